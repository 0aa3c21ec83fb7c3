// The LV2 C interface of the instrument: the descriptor, the ports, run() and the state
// extension. run() splits the host's period at each MIDI event's frame, so every note starts on
// its own frame, and renders the stretches between on the engine's fixed grid.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/flush_denormals.h"
#include "plugin/plugin_identity.h"
#include "plugin/plugin_instrument.h"

namespace zarvo {
namespace {

// The URIs used here, mapped once to integers at instantiation, so run() checks an event's type by
// comparing integers rather than strings.
struct Uris {
    LV2_URID atom_sequence, atom_string, atom_bool, atom_long, atom_beat_time, midi_event;
    LV2_URID settings, tuning, loop_seed;

    explicit Uris(LV2_URID_Map* map) {
        const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        atom_sequence = m(LV2_ATOM__Sequence);
        atom_string = m(LV2_ATOM__String);
        atom_bool = m(LV2_ATOM__Bool);
        atom_long = m(LV2_ATOM__Long);
        atom_beat_time = m(LV2_ATOM__beatTime);
        midi_event = m(LV2_MIDI__MidiEvent);
        settings = m(kStateSettingsUri);
        tuning = m(kStateTuningUri);
        loop_seed = m(kStateLoopSeedUri);
    }
};

// What an LV2_Handle points to: instantiate() creates it and cleanup() deletes it. The port
// pointers refer to the host's memory and are null until connect_port() sets them.
struct Plugin {
    Plugin(int sample_rate, LV2_URID_Map* map) : instrument(sample_rate), uris(map) {
        // One slot per control. connect_port() checks its index against this size, and run()
        // passes the bare array without a length.
        controls.assign(instrument.control_count(), nullptr);
    }
    PluginInstrument instrument;
    Uris uris;
    const LV2_Atom_Sequence* midi_in = nullptr;
    float* out[2] = {nullptr, nullptr};
    std::vector<const float*> controls;
};

// The list ends with a null pointer and may itself be null. The result is null both for an absent
// feature and for one whose data is null.
const void* find_feature(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    }
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    auto* map =
        static_cast<LV2_URID_Map*>(const_cast<void*>(find_feature(features, LV2_URID__map)));
    const long sample_rate = std::lround(rate);
    // Written as !(rate >= 1.0) so that NaN, for which >= is false, is refused too. The upper
    // bound keeps the later cast to int in range.
    if (map == nullptr || !(rate >= 1.0) || sample_rate > 10'000'000) return nullptr;
    try {
        return new Plugin(static_cast<int>(sample_rate), map);
    } catch (...) {
        return nullptr;
    }
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    Plugin& p = *static_cast<Plugin*>(handle);
    if (port == kMidiInPort) {
        p.midi_in = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == kLeftOutPort || port == kRightOutPort) {
        // The index is 0 for left and 1 for right, which needs kRightOutPort to be kLeftOutPort +
        // 1. In the next branch the lower bound is tested first, so the unsigned subtraction
        // cannot wrap; other port numbers are ignored.
        p.out[port - kLeftOutPort] = static_cast<float*>(data);
    } else if (port >= kFirstControlPort && port - kFirstControlPort < p.controls.size()) {
        p.controls[port - kFirstControlPort] = static_cast<const float*>(data);
    }
}

void activate(LV2_Handle handle) {
    try {
        static_cast<Plugin*>(handle)->instrument.activate();
    } catch (...) {  // out of memory: the previous engine plays on
    }
}

// Calls on_event(frame, atom) for each event of the sequence that lies wholly inside it, in
// order, frames held within [first, frames]. A sequence that is no sequence, or an event whose
// size runs past the sequence's end, ends the walk there: garbage is read no further.
template <class OnEvent>
void for_each_event(const LV2_Atom_Sequence* seq, const Uris& uris, uint32_t frames,
                    OnEvent&& on_event) {
    // The port may be unconnected or hold another kind of atom. The size test makes offset start
    // no greater than size, so size - offset below cannot wrap.
    if (seq == nullptr || seq->atom.type != uris.atom_sequence ||
        seq->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    const bool frame_times = seq->body.unit != uris.atom_beat_time;
    const auto* body = reinterpret_cast<const uint8_t*>(&seq->body);
    // atom.size counts the bytes after the atom header, so offsets are measured from the body. A
    // sequence with one 3-byte MIDI message has size 32: 8 for the sequence body, 16 for the event
    // header, 3 of data and 5 of padding.
    const uint32_t size = seq->atom.size;
    uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
    uint32_t last = 0;
    while (size - offset >= sizeof(LV2_Atom_Event)) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
        const uint32_t room = size - offset - static_cast<uint32_t>(sizeof(LV2_Atom_Event));
        if (event->body.size > room) return;
        // Events are in time order; one out of order, or in beats, plays where the walk is.
        if (frame_times && event->time.frames > last)
            last = static_cast<uint32_t>(std::min<int64_t>(event->time.frames, frames));
        on_event(last, event->body);
        // Events are padded to multiples of 8 bytes, so 16 + 3 = 19 steps 24. A last event without
        // its full padding has already been delivered when the walk stops here.
        const uint64_t step =
            lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + event->body.size);
        if (step > size - offset) return;
        offset += static_cast<uint32_t>(step);
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    Plugin& p = *static_cast<Plugin*>(handle);
    PluginInstrument& instrument = p.instrument;
    const ScopedFlushDenormals flush;  // as on the standalone's audio thread
    std::lock_guard lock(instrument.synth_mutex());
    // A new loop seed drawn for a control comes from this instance's own random source too.
    const ScopedRandomSource random(instrument.random_source());
    // Controls are read once, ahead of all events and rendering, so their new numbers are in
    // before a note at frame 0.
    instrument._read_controls(p.controls.data());
    uint32_t done = 0;
    // Renders from done up to frame, and nothing if that frame is already reached. With 256 frames
    // and MIDI events at 0, 100 and 100, the calls render 0, 100, 0 and finally 156 frames, so
    // both notes at 100 start together. An unconnected output is passed as null, without adding
    // done to it.
    const auto render_to = [&](uint32_t frame) {
        if (frame <= done) return;
        instrument._render(static_cast<int>(frame - done), p.out[0] ? p.out[0] + done : nullptr,
                           p.out[1] ? p.out[1] + done : nullptr);
        done = frame;
    };
    for_each_event(p.midi_in, p.uris, frames, [&](uint32_t frame, const LV2_Atom& atom) {
        if (atom.type != p.uris.midi_event) return;
        render_to(frame);
        instrument._midi(static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&atom)), atom.size);
    });
    render_to(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    delete static_cast<Plugin*>(handle);
}

// Stores three properties, stopping at the first one the host refuses and returning its status.
// The flags go through fixed-width locals because an atom:Bool body has 32 bits and an atom:Long
// body 64.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
    Plugin& p = *static_cast<Plugin*>(handle);
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    try {
        const std::string settings = p.instrument.saved_settings();
        const EngineExtras extras = p.instrument.saved_extras();
        const int32_t tuning = extras.tuning_applied ? 1 : 0;
        const int64_t seed = extras.lfo3_loop_seed;
        // The size counts the terminating zero, as an atom:String's does; restore() strips it
        // again.
        LV2_State_Status status = store(state, p.uris.settings, settings.c_str(),
                                        settings.size() + 1, p.uris.atom_string, flags);
        if (status == LV2_STATE_SUCCESS)
            status = store(state, p.uris.tuning, &tuning, sizeof tuning, p.uris.atom_bool, flags);
        if (status == LV2_STATE_SUCCESS)
            status = store(state, p.uris.loop_seed, &seed, sizeof seed, p.uris.atom_long, flags);
        return status;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    Plugin& p = *static_cast<Plugin*>(handle);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* text = retrieve(state, p.uris.settings, &size, &type, &flags);
    // Both checks come before anything reaches the instrument, so a state without usable settings
    // leaves it unchanged.
    if (text == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != p.uris.atom_string) return LV2_STATE_ERR_BAD_TYPE;
    std::string_view json(static_cast<const char*>(text), size);
    while (!json.empty() && json.back() == '\0') json.remove_suffix(1);

    // The extras are there in states this plugin saved; a factory preset has none.
    std::optional<EngineExtras> extras;
    const void* tuning = retrieve(state, p.uris.tuning, &size, &type, &flags);
    // The tuning property decides whether there are extras at all: without a well-formed one the
    // seed is not looked up and extras stays empty. With it but no valid seed, the seed keeps its
    // default of 0.
    if (tuning != nullptr && type == p.uris.atom_bool && size == sizeof(int32_t)) {
        extras.emplace();
        int32_t on = 0;
        std::memcpy(&on, tuning, sizeof on);
        extras->tuning_applied = on != 0;
        const void* seed = retrieve(state, p.uris.loop_seed, &size, &type, &flags);
        if (seed != nullptr && type == p.uris.atom_long && size == sizeof(int64_t))
            std::memcpy(&extras->lfo3_loop_seed, seed, sizeof(int64_t));
    }
    try {
        return p.instrument.restore(json, extras) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extension_data(const char* uri) {
    // Static, because the host uses the pointer after this call has returned.
    static const LV2_State_Interface state = {save, restore};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

// The initialisers are positional and must follow LV2_Descriptor's field order. activate,
// deactivate and cleanup have the same signature, so swapping them would still compile.
const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connect_port, activate,
                                    run,        deactivate,  cleanup,      extension_data};

}  // namespace
}  // namespace zarvo

// Hosts count index up from 0 until they get null, so this library offers one plugin.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &zarvo::kDescriptor : nullptr;
}
