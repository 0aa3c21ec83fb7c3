// A small LV2 host on lilv for the plugin's tests and benchmark: loads the plugins found on a
// path (the build tree's bundle, the system's), runs an instance with MIDI atom sequences and
// control values, saves and restores its state and loads its presets. One thread; a worker's
// jobs run at once, inside the run that schedules them (as an offline export does).
#pragma once

#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::test {

// A MIDI message at a frame of the next period.
struct MidiEventAt {
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
};

class Lv2World {
  public:
    // Loads every bundle in `lv2_path` (colon-separated folders, as LV2_PATH).
    explicit Lv2World(const std::string& lv2_path);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin(const std::string& uri) const;  // nullptr when not found
    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }
    LV2_URID urid(const std::string& uri);

  private:
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmap_uri(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    LilvWorld* world_;
    std::map<std::string, LV2_URID, std::less<>> ids_;
    std::vector<std::unique_ptr<std::string>> uris_;  // by URID − 1
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

class Lv2Instance {
  public:
    // Instantiates the plugin at `sample_rate` with room for periods of up to `max_frames`.
    // Every control input starts at its default; audio inputs read silence. ok() tells whether
    // instantiation worked.
    Lv2Instance(Lv2World& world, const std::string& uri, double sample_rate = 44100.0,
                std::uint32_t max_frames = 8192);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    void activate();
    void deactivate();

    // Control inputs by symbol; false when there is no such control input.
    bool set_control(const std::string& symbol, float value);
    float control(const std::string& symbol) const;
    std::vector<std::string> control_symbols() const;  // the control inputs, in port order

    // Runs one period of `frames` with these MIDI events on the MIDI input; the outputs stay in
    // output(0), output(1)... (the audio outputs in port order) until the next run.
    void run(std::uint32_t frames, const std::vector<MidiEventAt>& events = {});
    // Runs with these raw bytes as the MIDI input port's whole atom (for malformed input).
    void run_with_atom(std::uint32_t frames, const std::vector<std::uint8_t>& atom);
    const std::vector<float>& output(std::size_t i) const { return audio_out_[i].data; }
    std::size_t output_count() const { return audio_out_.size(); }

    // The state as a string, and back (lilv's own text form).
    std::string save_state();
    bool restore_state(const std::string& text);
    // The plugin's presets by label, and loading one (port values and state).
    std::vector<std::string> preset_labels();
    bool load_preset(const std::string& label);

    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
    const LV2_State_Interface* state_interface() const {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    }

  private:
    struct AudioPort {
        std::uint32_t index;
        std::vector<float> data;
    };
    struct ControlPort {
        std::uint32_t index;
        std::string symbol;
        float value;
        bool input;
    };
    void write_sequence(const std::vector<MidiEventAt>& events);
    void run_period(std::uint32_t frames);
    bool restore(LilvState* state);
    std::map<std::string, const LilvNode*> presets();
    static const void* get_port_value(const char* symbol, void* self, std::uint32_t* size,
                                      std::uint32_t* type);
    static void set_port_value(const char* symbol, void* self, const void* value,
                               std::uint32_t size, std::uint32_t type);
    static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle self, std::uint32_t size,
                                           const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle self, std::uint32_t size,
                                     const void* data);

    Lv2World& world_;
    const LilvPlugin* plugin_;
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::vector<AudioPort> audio_in_, audio_out_;
    std::vector<ControlPort> controls_;
    std::vector<std::uint64_t> midi_in_;  // atom sequence buffer, 8-byte aligned
    std::uint32_t midi_in_port_ = UINT32_MAX;
    std::vector<std::vector<std::uint64_t>> atom_out_;  // other atom ports
    std::vector<std::uint32_t> atom_out_index_;
    LV2_Worker_Schedule schedule_;
    const LV2_Worker_Interface* worker_ = nullptr;
    std::vector<std::vector<std::uint8_t>> responses_;
    LilvNodes* presets_ = nullptr;
    LV2_URID sequence_type_ = 0, midi_type_ = 0, chunk_type_ = 0;  // looked up once
    LV2_Feature map_feature_, unmap_feature_, schedule_feature_;
    std::vector<const LV2_Feature*> features_;
};

}  // namespace zarvo::test
