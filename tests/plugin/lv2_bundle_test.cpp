// The bundle as hosts see it: Turtle files that pass lv2_validate, ports as the sound-control
// table describes them, and jalv starting the plugin on a JACK server, playing a note from
// another client and quitting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "params/sound_controls.h"
#include "plugin_host.h"
#include "support/jack_server.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status and what it printed (both streams).
std::pair<int, std::string> run_command(const std::string& command) {
    std::string output;
    // popen carries only standard output, so the redirection folds the error stream into the same
    // pipe, where a failing expectation can print it.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    // fread returns 0 at the end of the stream, which ends the loop. Reading to the end before
    // pclose keeps a talkative command from blocking on a full pipe.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code. A command killed by a signal has no exit code
    // and yields -1, the same value as a pipe that could not be opened.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(PluginBundle, TurtleFilesPassTheValidator) {
    // These names are relative to the bundle, which works because the command below changes into
    // that folder first.
    std::string files = "manifest.ttl zarvo-fm.ttl";
    for (const auto& entry : fs::directory_iterator(testing::kBundle / "presets"))
        files += " 'presets/" + entry.path().filename().string() + "'";
    const auto [status, output] =
        run_command("cd '" + testing::kBundle.string() + "' && lv2_validate " + files);
    EXPECT_EQ(status, 0) << output.substr(0, 4000);
    EXPECT_NE(output.find("Found 0 errors"), std::string::npos) << output.substr(0, 4000);
}

TEST(PluginBundle, ControlPortsAreTheSoundControls) {
    test::Lv2World& world = testing::lv2_world();
    const LilvPlugin* plugin = world.plugin(kPluginUri);
    ASSERT_NE(plugin, nullptr);
    const auto& controls = sound_controls();
    // The controls sit in one unbroken run after the fixed ports, so a port added or dropped on
    // either side shows here before the loop pairs them by index.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kFirstControlPort + controls.size());
    // lilv writes one value per port of any kind, so the arrays are sized by the port count and
    // indexed by port, not by control.
    std::vector<float> min(lilv_plugin_get_num_ports(plugin)), max(min.size()), def(min.size());
    lilv_plugin_get_port_ranges_float(plugin, min.data(), max.data(), def.data());
    LilvNode* enumeration = lilv_new_uri(world.world(), LV2_CORE__enumeration);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const SoundControl& c = controls[i];
        const auto index = static_cast<std::uint32_t>(kFirstControlPort + i);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        SCOPED_TRACE(std::string(c.param));
        // The symbol belongs to the port and is not freed here, while the name node below is the
        // caller's and must be.
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), c.param);
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(lilv_node_as_string(name), c.label);
        lilv_node_free(name);
        // The comparison is exact: the default written in Turtle must read back as the same float
        // that the table's number rounds to.
        EXPECT_EQ(def[index], static_cast<float>(c.default_number));
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), c.kind == ControlKind::choice);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // A port without scale points gives a null collection, which counts as 0 choices.
        EXPECT_EQ(points ? lilv_scale_points_size(points) : 0u, c.choices.size());
        lilv_scale_points_free(points);
    }
    lilv_node_free(enumeration);
}

// A JACK client of the test's own: a MIDI output that strikes a note once the plugin's input is
// connected, and two audio inputs that keep the loudest sample heard.
class Listener {
  public:
    explicit Listener(jack_client_t* client) {
        midi_ = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        for (int c = 0; c < 2; ++c)
            audio_[c] = jack_port_register(client, c == 0 ? "in_l" : "in_r",
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // JACK keeps this pointer and calls back through it, so the object must stay in place
        // until the client is closed. The ports are registered first because process uses them
        // from its first cycle.
        jack_set_process_callback(client, &Listener::process, this);
    }
    std::atomic<bool> strike{false};
    std::atomic<float> loudest{0.0f};

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* me = static_cast<Listener*>(self);
        void* midi = jack_port_get_buffer(me->midi_, frames);
        // An output MIDI buffer has to be cleared in each cycle before anything is written to it,
        // even when no note follows.
        jack_midi_clear_buffer(midi);
        // The exchange reads and lowers the flag in one step, so one request from the test thread
        // gives one note and not one per cycle.
        if (me->strike.exchange(false)) {
            const jack_midi_data_t on[3] = {0x90, 60, 110};
            jack_midi_event_write(midi, 0, on, 3);
        }
        // Only this callback writes the peak, so a plain load and store are enough; the test
        // thread just reads it.
        float peak = me->loudest.load();
        for (jack_port_t* port : me->audio_) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(in[i]));
        }
        me->loudest.store(peak);
        return 0;
    }
    jack_port_t* midi_;
    jack_port_t* audio_[2];
};

// The plugin's ports appear some time after jalv starts, so a failed connection is tried again
// every 50 ms for up to 20 seconds. A connection that already exists counts as made.
bool connect_when_there(jack_client_t* client, const std::string& from, const std::string& to) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const int result = jack_connect(client, from.c_str(), to.c_str());
        if (result == 0 || result == EEXIST) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(PluginBundle, JalvPlaysANoteOnAJackServerAndQuits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "jalv cannot load a plugin built with the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "jalv cannot load a plugin built with the address sanitizer";
#endif
#endif
    testing::JackServer server;
    if (!server.running()) GTEST_SKIP() << "no JACK server for this test: " << server.error();

    // jalv reads commands from its standard input and quits when it ends.
    int to_jalv[2];
    ASSERT_EQ(pipe(to_jalv), 0);
    // The process id keeps runs side by side from sharing a client name, and the port names below
    // are built from it.
    const std::string client_name = "zarvo-jalv-" + std::to_string(getpid());
    const pid_t jalv = fork();
    if (jalv == 0) {
        dup2(to_jalv[0], 0);
        // A write end left open in the child would keep the pipe from ever ending, and jalv would
        // not see its input close.
        close(to_jalv[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // LV2_PATH lists folders that contain bundles, hence the parent of the bundle and not the
        // bundle itself.
        setenv("LV2_PATH", (testing::kBundle.parent_path().string() + ":/usr/lib/lv2").c_str(), 1);
        execlp("jalv", "jalv", "-x", "-n", client_name.c_str(), kPluginUri, nullptr);
        // Reached only if jalv could not be started. _exit leaves without running the exit
        // handlers or flushing the buffers copied from the test process.
        _exit(127);
    }
    ASSERT_GT(jalv, 0);
    close(to_jalv[0]);

    jack_status_t status{};
    jack_client_t* client = jack_client_open("zarvo-jalv-listener", JackNoStartServer, &status);
    ASSERT_NE(client, nullptr);
    Listener listener(client);
    ASSERT_EQ(jack_activate(client), 0);
    // JACK may alter a requested name that is already taken, so the ports are addressed by the
    // name actually given.
    const std::string me = jack_get_client_name(client);
    // These are expectations, not assertions, so a failed connection still leads on to the code
    // that ends jalv and collects it.
    EXPECT_TRUE(connect_when_there(client, me + ":midi_out", client_name + ":midi_in"))
        << "jalv did not show the plugin's MIDI input";
    EXPECT_TRUE(connect_when_there(client, client_name + ":out_l", me + ":in_l"));
    EXPECT_TRUE(connect_when_there(client, client_name + ":out_r", me + ":in_r"));

    // The note is struck once, so it waits until the connections have been tried; sent earlier, it
    // would reach nobody.
    listener.strike = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listener.loudest.load() < 1e-3f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(listener.loudest.load(), 1e-3f) << "no sound came from jalv";
    // Closing the client stops the callbacks while the listener they use still exists.
    jack_client_close(client);

    close(to_jalv[1]);  // jalv's input ends: it quits
    int exit_status = -1;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        // With WNOHANG, waitpid returns 0 while jalv runs and its pid once it has ended. 500
        // rounds of 20 ms allow about 10 seconds.
        ended = waitpid(jalv, &exit_status, WNOHANG) == jalv;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(jalv, SIGKILL);
        // The killed process is still waited for, so it does not linger as a zombie.
        waitpid(jalv, nullptr, 0);
        FAIL() << "jalv did not quit when its input ended";
    }
    // The printed number is the raw wait status: an exit code of 127 shows as 32512, which is 127
    // * 256.
    EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << exit_status;
}

}  // namespace
}  // namespace zarvo
