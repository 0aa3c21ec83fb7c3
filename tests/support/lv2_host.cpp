/*
 * A small LV2 host for tests, built on lilv. Lv2World discovers the plugins and owns the
 * URI-to-number mapping that host and plugin share; Lv2Instance instantiates one plugin and gives
 * its ports memory that the instance itself holds. A period is run by writing events into the MIDI
 * input buffer, calling the plugin, and then delivering the worker responses gathered meanwhile.
 * State and presets pass through lilv, which reads and sets control values through two callbacks.
 * An instance keeps a reference to its world, so the world must outlive it.
 */
#include "support/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zarvo::test {

namespace {

// 1 << 16 is 65536 bytes; the buffers are sized with this divided by 8, which gives 8192 elements.
constexpr std::size_t kAtomBufferBytes = 1 << 16;

LilvNode* new_uri(LilvWorld* world, const char* uri) {
    return lilv_new_uri(world, uri);
}

bool is_a(LilvWorld* world, const LilvPlugin* plugin, const LilvPort* port, const char* uri) {
    LilvNode* node = new_uri(world, uri);
    const bool yes = lilv_port_is_a(plugin, port, node);
    lilv_node_free(node);
    return yes;
}

}  // namespace

Lv2World::Lv2World(const std::string& lv2_path) {
    // lilv looks for bundles during lilv_world_load_all, so the path has to be in the environment
    // before that call.
    setenv("LV2_PATH", lv2_path.c_str(), 1);
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    // Both structures carry this object's address as their handle, so the world must stay where it
    // is while plugins use them.
    map_ = {this, &Lv2World::map_uri};
    unmap_ = {this, &Lv2World::unmap_uri};
}

Lv2World::~Lv2World() {
    lilv_world_free(world_);
}

// The result belongs to the world and is null if no plugin has that URI.
const LilvPlugin* Lv2World::plugin(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return found;
}

LV2_URID Lv2World::urid(const std::string& uri) {
    return map_uri(this, uri.c_str());
}

// Numbers are handed out from 1, because LV2 reserves 0 for "no URID": the first URI gets 1, the
// second 2, and a repeated one its earlier number.
LV2_URID Lv2World::map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<Lv2World*>(handle);
    if (const auto it = self->ids_.find(uri); it != self->ids_.end()) return it->second;
    const LV2_URID id = static_cast<LV2_URID>(self->uris_.size() + 1);
    self->ids_.emplace(uri, id);
    // Each string has its own heap allocation, so the pointers that unmap_uri gives out stay valid
    // when the vector grows.
    self->uris_.push_back(std::make_unique<std::string>(uri));
    return id;
}

// Reverses map_uri by position: number 1 is uris_[0]. Zero and numbers not yet handed out give
// null.
const char* Lv2World::unmap_uri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto* self = static_cast<Lv2World*>(handle);
    return urid >= 1 && urid <= self->uris_.size() ? self->uris_[urid - 1]->c_str() : nullptr;
}

// Leaves early if the plugin is not found or refuses to start, before any port is connected.
// Otherwise it sorts the ports by kind, creates their storage, connects them, and finishes with an
// empty MIDI sequence so that the first run has valid input.
Lv2Instance::Lv2Instance(Lv2World& world, const std::string& uri, double sample_rate,
                         std::uint32_t max_frames)
    : world_(world), plugin_(world.plugin(uri)) {
    if (plugin_ == nullptr) return;
    sequence_type_ = world.urid(LV2_ATOM__Sequence);
    midi_type_ = world.urid(LV2_MIDI__MidiEvent);
    chunk_type_ = world.urid(LV2_ATOM__Chunk);
    map_feature_ = {LV2_URID__map, world.map()};
    unmap_feature_ = {LV2_URID__unmap, world.unmap()};
    schedule_ = {this, &Lv2Instance::schedule_work};
    schedule_feature_ = {LV2_WORKER__schedule, &schedule_};
    // The list ends in null, as LV2 requires, and is a member because saving and restoring state
    // pass it again later.
    features_ = {&map_feature_, &unmap_feature_, &schedule_feature_, nullptr};
    instance_ = lilv_plugin_instantiate(plugin_, sample_rate, features_.data());
    if (instance_ == nullptr) return;
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));

    LilvWorld* w = world.world();
    LilvNode* midi_event = new_uri(w, LV2_MIDI__MidiEvent);
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        const bool input = is_a(w, plugin_, port, LV2_CORE__InputPort);
        if (is_a(w, plugin_, port, LV2_CORE__AudioPort)) {
            (input ? audio_in_ : audio_out_).push_back({i, std::vector<float>(max_frames, 0.0f)});
        } else if (is_a(w, plugin_, port, LV2_CORE__ControlPort)) {
            // lilv reports NaN for a port without a default; such a control starts at 0.
            const float value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            controls_.push_back(
                {i, lilv_node_as_string(lilv_port_get_symbol(plugin_, port)), value, input});
        } else if (is_a(w, plugin_, port, LV2_ATOM__AtomPort)) {
            // The first atom input that accepts MIDI events becomes the MIDI port; UINT32_MAX
            // means that none has been found yet.
            if (input && midi_in_port_ == UINT32_MAX &&
                lilv_port_supports_event(plugin_, port, midi_event)) {
                midi_in_port_ = i;
                midi_in_.assign(kAtomBufferBytes / 8, 0);
            } else {
                atom_out_.emplace_back(kAtomBufferBytes / 8, 0);
                atom_out_index_.push_back(i);
            }
        } else {
            lilv_instance_connect_port(instance_, i, nullptr);
        }
    }
    lilv_node_free(midi_event);
    // Ports are connected only after the loop: push_back can move the elements, and a plugin given
    // &p.value earlier would be left with a dangling address. For the same reason controls_ must
    // not grow afterwards.
    for (AudioPort& p : audio_in_) lilv_instance_connect_port(instance_, p.index, p.data.data());
    for (AudioPort& p : audio_out_) lilv_instance_connect_port(instance_, p.index, p.data.data());
    for (ControlPort& p : controls_) lilv_instance_connect_port(instance_, p.index, &p.value);
    if (midi_in_port_ != UINT32_MAX)
        lilv_instance_connect_port(instance_, midi_in_port_, midi_in_.data());
    for (std::size_t k = 0; k < atom_out_.size(); ++k)
        lilv_instance_connect_port(instance_, atom_out_index_[k], atom_out_[k].data());
    write_sequence({});
}

Lv2Instance::~Lv2Instance() {
    lilv_nodes_free(presets_);
    if (instance_ == nullptr) return;
    // LV2 requires an activated instance to be deactivated before its cleanup, so the flag kept by
    // activate and deactivate decides this call.
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

void Lv2Instance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Instance::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// The plugin's port is connected to p.value itself, so the new value is seen at the next run
// without further calls. Output ports and unknown symbols give false.
bool Lv2Instance::set_control(const std::string& symbol, float value) {
    for (ControlPort& p : controls_) {
        if (p.input && p.symbol == symbol) {
            p.value = value;
            return true;
        }
    }
    return false;
}

// Reads outputs as well as inputs. An unknown symbol gives NaN, which compares unequal to
// everything, itself included.
float Lv2Instance::control(const std::string& symbol) const {
    for (const ControlPort& p : controls_) {
        if (p.symbol == symbol) return p.value;
    }
    return std::nanf("");
}

std::vector<std::string> Lv2Instance::control_symbols() const {
    std::vector<std::string> symbols;
    for (const ControlPort& p : controls_) {
        if (p.input) symbols.push_back(p.symbol);
    }
    return symbols;
}

// Builds the sequence in place, with atom.size both as the running length and as the offset of the
// next event. It starts at 8 bytes for the body header; a 3-byte note adds 16 bytes of event
// header plus 3, padded from 19 to 24, so the next event begins 32 bytes into the body. Events are
// stored in the order given and LV2 expects ascending times, so the caller must pass them by
// frame.
void Lv2Instance::write_sequence(const std::vector<MidiEventAt>& events) {
    if (midi_in_port_ == UINT32_MAX) return;
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(midi_in_.data());
    seq->atom.type = sequence_type_;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    // Unit 0 means that the time stamps are audio frames, which is why time.frames is filled in
    // below.
    seq->body.unit = 0;
    seq->body.pad = 0;
    const LV2_URID midi = midi_type_;
    for (const MidiEventAt& e : events) {
        auto* event = reinterpret_cast<LV2_Atom_Event*>(
            reinterpret_cast<std::uint8_t*>(&seq->body) + seq->atom.size);
        event->time.frames = e.frame;
        event->body.type = midi;
        event->body.size = static_cast<std::uint32_t>(e.bytes.size());
        if (!e.bytes.empty()) std::memcpy(event + 1, e.bytes.data(), e.bytes.size());
        seq->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + event->body.size);
    }
}

void Lv2Instance::run_period(std::uint32_t frames) {
    const LV2_URID chunk = chunk_type_;
    // Repeated every period because the plugin overwrites this header with the sequence it
    // produces. The size leaves out the 8-byte atom header: 65536 - 8 = 65528.
    for (auto& buffer : atom_out_) {  // an output sequence's capacity, as hosts give it
        auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
        atom->type = chunk;
        atom->size = kAtomBufferBytes - sizeof(LV2_Atom);
    }
    lilv_instance_run(instance_, frames);
    if (worker_ != nullptr) {
        // Responses are held back until run has returned, since LV2 has the host deliver them
        // after the run call and then call end_run, which a plugin may leave out.
        for (const auto& response : responses_)
            worker_->work_response(handle(), static_cast<std::uint32_t>(response.size()),
                                   response.data());
        responses_.clear();
        if (worker_->end_run != nullptr) worker_->end_run(handle());
    }
}

void Lv2Instance::run(std::uint32_t frames, const std::vector<MidiEventAt>& events) {
    write_sequence(events);
    run_period(frames);
    // Empties the input again, so that a later period does not replay the same events.
    write_sequence({});
}

// Copies the bytes in unchanged, header included, so the plugin sees the type and size the test
// chose instead of those write_sequence would produce. Anything beyond 65536 bytes is cut off.
void Lv2Instance::run_with_atom(std::uint32_t frames, const std::vector<std::uint8_t>& atom) {
    std::memcpy(midi_in_.data(), atom.data(), std::min(atom.size(), kAtomBufferBytes));
    run_period(frames);
    write_sequence({});
}

// lilv calls this for port values while saving. It answers for input controls only, with a pointer
// to the live value; for other symbols it reports size 0 and null.
const void* Lv2Instance::get_port_value(const char* symbol, void* self, std::uint32_t* size,
                                        std::uint32_t* type) {
    auto* me = static_cast<Lv2Instance*>(self);
    for (const ControlPort& p : me->controls_) {
        if (p.input && p.symbol == symbol) {
            *size = sizeof(float);
            *type = me->world_.urid(LV2_ATOM__Float);
            return &p.value;
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// The counterpart used while restoring. Each accepted number type must also have its exact size
// and is converted to float, so an Int of 3 becomes 3.0f; anything else leaves the control as it
// was. memcpy is used because the value need not be aligned for its type.
void Lv2Instance::set_port_value(const char* symbol, void* self, const void* value,
                                 std::uint32_t size, std::uint32_t type) {
    auto* me = static_cast<Lv2Instance*>(self);
    float v = 0.0f;
    if (type == me->world_.urid(LV2_ATOM__Float) && size == sizeof(float)) {
        std::memcpy(&v, value, sizeof v);
    } else if (type == me->world_.urid(LV2_ATOM__Double) && size == sizeof(double)) {
        double d;
        std::memcpy(&d, value, sizeof d);
        v = static_cast<float>(d);
    } else if ((type == me->world_.urid(LV2_ATOM__Int) ||
                type == me->world_.urid(LV2_ATOM__Bool)) &&
               size == sizeof(std::int32_t)) {
        std::int32_t i;
        std::memcpy(&i, value, sizeof i);
        v = static_cast<float>(i);
    } else if (type == me->world_.urid(LV2_ATOM__Long) && size == sizeof(std::int64_t)) {
        std::int64_t i;
        std::memcpy(&i, value, sizeof i);
        v = static_cast<float>(i);
    } else {
        return;
    }
    me->set_control(symbol, v);
}

// Returns the state as text that restore_state can read back, or an empty string if lilv yields no
// state or no text. The text and the state are lilv allocations, so both are freed here once
// copied.
std::string Lv2Instance::save_state() {
    LilvState* state =
        lilv_state_new_from_instance(plugin_, instance_, world_.map(), nullptr, nullptr, nullptr,
                                     nullptr, get_port_value, this, 0, features_.data());
    if (state == nullptr) return {};
    char* text = lilv_state_to_string(world_.world(), world_.map(), world_.unmap(), state,
                                      "urn:zarvo-fm:test-state", nullptr);
    std::string out = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return out;
}

// Takes ownership of the state and frees it. True means that there was a state to apply; it does
// not report how the plugin received it.
bool Lv2Instance::restore(LilvState* state) {
    if (state == nullptr) return false;
    lilv_state_restore(state, instance_, set_port_value, this, 0, features_.data());
    lilv_state_free(state);
    return true;
}

bool Lv2Instance::restore_state(const std::string& text) {
    return restore(lilv_state_new_from_string(world_.world(), world_.map(), text.c_str()));
}

// Maps labels to preset nodes that are owned by presets_, not by the map. Another call frees the
// previous collection, so pointers from an earlier map must not be used after it. If two presets
// share a label, the later one replaces the earlier.
std::map<std::string, const LilvNode*> Lv2Instance::presets() {
    std::map<std::string, const LilvNode*> found;
    LilvWorld* w = world_.world();
    LilvNode* preset_class = new_uri(w, LV2_PRESETS__Preset);
    LilvNode* label = new_uri(w, LILV_NS_RDFS "label");
    LilvNodes* nodes = lilv_plugin_get_related(plugin_, preset_class);
    LILV_FOREACH(nodes, i, nodes) {
        const LilvNode* preset = lilv_nodes_get(nodes, i);
        // A preset's description may sit in a separate file, which has to be loaded before its
        // label can be found.
        lilv_world_load_resource(w, preset);
        LilvNode* name = lilv_world_get(w, preset, label, nullptr);
        if (name != nullptr) {
            found[lilv_node_as_string(name)] = preset;
            lilv_node_free(name);
        }
    }
    lilv_nodes_free(presets_);
    presets_ = nodes;  // kept until the instance goes
    lilv_node_free(label);
    lilv_node_free(preset_class);
    return found;
}

// The labels come out sorted, because the map is ordered by name.
std::vector<std::string> Lv2Instance::preset_labels() {
    std::vector<std::string> labels;
    for (const auto& [name, node] : presets()) labels.push_back(name);
    return labels;
}

bool Lv2Instance::load_preset(const std::string& label) {
    // The map's nodes stay valid for the lookup and the load below, since presets() is not called
    // again in between.
    const auto all = presets();
    const auto it = all.find(label);
    if (it == all.end()) return false;
    return restore(lilv_state_new_from_world(world_.world(), world_.map(), it->second));
}

// Does the work at once on the calling thread, in place of the separate worker thread a real-time
// host would use, which makes test results repeatable. A plugin without the worker interface gets
// an error.
LV2_Worker_Status Lv2Instance::schedule_work(LV2_Worker_Schedule_Handle self, std::uint32_t size,
                                             const void* data) {
    auto* me = static_cast<Lv2Instance*>(self);
    if (me->worker_ == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    return me->worker_->work(me->handle(), &Lv2Instance::respond, me, size, data);
}

LV2_Worker_Status Lv2Instance::respond(LV2_Worker_Respond_Handle self, std::uint32_t size,
                                       const void* data) {
    auto* me = static_cast<Lv2Instance*>(self);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied because the plugin's data need only last for this call. They wait here
    // until the end of a period, so a response to work scheduled outside run is delivered after
    // the next one.
    me->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

}  // namespace zarvo::test
