/*
 * Drives the binding between the parameter set and a real synthesizer: a test sets parameters as a
 * control would, calls the matching handler, and reads the result from the engine's fields or from
 * the recorded hooks. Setting a parameter alone usually changes nothing in the engine until its
 * handler runs; the arpeggiator's mode and octave listeners are the exception. The tests also pin
 * what happens on unreadable and non-finite values, while updates are blocked, and when a render
 * thread runs beside a handler.
 */
#include "params/parameter_binding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine_random.h"

namespace zarvo {
namespace {

// A real six-voice synthesizer behind a full parameter set, with every hook recorded.
class BindingTest : public ::testing::Test {
  protected:
    // The hooks are installed in the constructor's body, when the vectors they write to already
    // exist, although those are declared after the binding.
    BindingTest() : synth(44100, 6, false), binding(make_model(), synth) {
        binding.console_line = [this](const std::string& line) { console.push_back(line); };
        binding.show_feedback_knob = [this](bool shown) { feedback_shown.push_back(shown); };
        binding.select_algorithm_entry = [this](int n) { selected.push_back(n); };
        binding.set_lfo1_rate_range = [this](double lo, double hi) { lfo1_range = {lo, hi}; };
        binding.set_lfo2_rate_range = [this](double lo, double hi) { lfo2_range = {lo, hi}; };
        binding.update_music_scale = [this] { ++music_scale_calls; };
    }

    // Called while the binding is being initialized. This relies on the model being declared
    // before it, so that the layout parameters exist by the time the binding receives the model.
    ParameterModel& make_model() {
        model.add_layout_parameters();
        return model;
    }
    Parameter& var(const char* name) { return model.vars[name]; }
    // Every voice must agree; returns voice 0's value.
    template <typename F>
    auto all_voices(F field) {
        auto first = field(synth.voices[0]);
        for (auto& v : synth.voices) EXPECT_EQ(field(v), first);
        return first;
    }

    // The order of these three matters: the binding is built from the model and the synthesizer,
    // and is destroyed before them.
    ParameterModel model;
    PolyFMSynth synth;
    ParameterBinding binding;
    std::vector<std::string> console;
    std::vector<bool> feedback_shown;
    std::vector<int> selected;
    // No range switch sets -1, so a hook that was never called is easy to tell from one that was.
    std::pair<double, double> lfo1_range{-1, -1}, lfo2_range{-1, -1};
    int music_scale_calls = 0;
};

// The bank adds an offset to the position: Pulse 3, Rectify 6, Irregular 9, Classic nothing. Pulse
// at 3.0 is therefore 6.0. Irregular never goes below 9.0001, even for a negative position, and an
// unknown bank passes the position through.
TEST(Conversions, WaveBankAndPositionGiveTheEngineMorph) {
    struct Case {
        const char* bank;
        double position, morph;
    };
    for (const Case& c :
         {Case{"Classic", 1.5, 1.5}, Case{"Pulse", 3.0, 6.0}, Case{"Rectify", 0.25, 6.25},
          Case{"Irregular", 0.0, 9.0001}, Case{"Irregular", -1.0, 9.0001},
          Case{"Irregular", 0.5, 9.5}, Case{"Noise", 2.0, 2.0}, Case{"", 0.0, 0.0}}) {
        EXPECT_EQ(wave_morph_value(c.bank, c.position), c.morph) << c.bank << " " << c.position;
    }
}

// Offsets here are 0, 3 and 6. An unknown bank gets the last one, unlike the wave banks above,
// where it adds nothing: "anything" at 0.0 gives 6.0.
TEST(Conversions, LfoShapeBanks) {
    struct Case {
        const char* bank;
        double position, shape;
    };
    for (const Case& c :
         {Case{"Classic", 1.0, 1.0}, Case{"Pulse+Rectify", 1.0, 4.0}, Case{"Irregular", 1.0, 7.0},
          Case{"Pulse+Rectify", 2.0, 6.0}, Case{"anything", 0.0, 6.0}}) {
        EXPECT_EQ(lfo_shape_value(c.bank, c.position), c.shape) << c.bank;
    }
}

TEST(Conversions, LoopStepsRoundHalfToEvenAndNeverBelowOne) {
    struct Case {
        double len_s, rate_hz;
        long long steps;
    };
    // The count is length times rate, with halves going to the even neighbour: 0.5 s at 5 Hz is
    // 2.5 and gives 2, 1.5 s is 7.5 and gives 8. 0.1 s at 0.1 Hz rounds to 0 and is raised to 1.
    for (const Case& c : {Case{1.0, 5.0, 5}, Case{0.5, 5.0, 2}, Case{1.5, 5.0, 8},
                          Case{0.1, 0.1, 1}, Case{0.7, 5.0, 4}, Case{0.0, 5.0, 1}}) {
        EXPECT_EQ(lfo3_loop_steps_for(c.len_s, c.rate_hz), c.steps) << c.len_s << " s";
    }
    // An infinite length has no step count, so it throws instead of being clamped.
    EXPECT_THROW(lfo3_loop_steps_for(std::numeric_limits<double>::infinity(), 5.0),
                 std::domain_error);
}

TEST_F(BindingTest, ApplyInitialSettingsPushesWhatTheControlsShow) {
    // Engine values that differ from the parameter defaults, so a missing push shows.
    synth.update_all_voices(&FMSynth::fm_amount, 1.0);
    synth.filter.set_q(3.0);
    synth.compressor.threshold = -5.0;
    synth.set_glide_time(0.3);
    var("arp_oct").set(3);  // its listener already reaches the arpeggiator
    var("lfo_target").set("Osc1 Pan");
    // A target name the engine doesn't know becomes NONE without an error; the empty console at
    // the end confirms it.
    var("lfo2_target").set("Unknown Target");
    var("lfo3_target").set("Delay Time 2");
    var("osc3_wave_bank").set("Irregular");
    var("comp_auto").set(true);

    binding.apply_initial_settings();

    EXPECT_EQ(synth.master_volume, 1.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.fm_amount; }), 5.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.mix_level; }), 0.5);
    // The bank is Irregular and the position was left at its default, so the offset and its floor
    // show here.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc3_wave_morph; }), 9.0001);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_target; }), OSC1_PAN);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo2_target; }), NONE);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo3_target; }), DELAY_TIME2);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo2_frequency; }), 5.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.glide_time; }), 0.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.envelope.attack; }), 0.05);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc2_adsr.sustain; }), 0.7);
    EXPECT_EQ(synth.delay.time1_ms, 400.0);
    EXPECT_EQ(synth.filter.q, 0.707);
    EXPECT_EQ(synth.filter.order, 1);
    EXPECT_EQ(synth.compressor.threshold, -20.0);
    EXPECT_TRUE(synth.compressor.auto_makeup);
    EXPECT_EQ(synth.arpeggiator.octave_range, 3);
    EXPECT_FALSE(synth.arpeggiator.enabled);
    // The tuning is carried only by its own handler: fixed mode stays as the engine began.
    EXPECT_FALSE(all_voices([](FMSynth& v) { return v.osc1_fixed_mode; }));

    // One call pushes everything once: each of these hooks fires a single time, with the feedback
    // knob hidden for algorithm 0.
    EXPECT_EQ(music_scale_calls, 1);
    EXPECT_EQ(feedback_shown, std::vector<bool>{false});
    EXPECT_EQ(selected, std::vector<int>{0});
    EXPECT_TRUE(console.empty());
}

TEST_F(BindingTest, AlgorithmListShowsFeedbackKnobOnlyForFeedbackAlgorithms) {
    for (int n = 0; n < 16; ++n) {
        // Cleared for each algorithm, so that the size check proves the handler reports exactly
        // once per change.
        feedback_shown.clear();
        binding.update_algorithm(n);  // from the list: written to the parameter first
        EXPECT_EQ(var("algorithm").get_int(), n);
        EXPECT_EQ(all_voices([](FMSynth& v) { return v.algorithm; }), n);
        ASSERT_EQ(feedback_shown.size(), 1u);
        EXPECT_EQ(feedback_shown[0], n == 4 || n == 5 || n == 6 || n == 15) << n;
    }
    EXPECT_TRUE(selected.empty());  // the list already shows its own choice

    binding.update_algorithm(-1);  // no selection: the parameter keeps its value
    EXPECT_EQ(var("algorithm").get_int(), 15);

    // Without an argument the handler reads the parameter instead of writing it first, and text
    // that is no number becomes a console line.
    var("algorithm").set("eight");
    binding.update_algorithm();
    ASSERT_EQ(console.size(), 1u);
    // rfind with position 0 matches only at the start of the string. Only the prefix is fixed; the
    // reason after it may vary.
    EXPECT_EQ(console[0].rfind("Algorithm Update Error: ", 0), 0u) << console[0];
}

TEST_F(BindingTest, WaveMorphAndBankHandlers) {
    var("osc2_wave_bank").set("Pulse");
    var("osc2_wave_morph").set(1.5);
    binding.update_wave_bank("osc2");
    // Pulse adds 3 to the position 1.5. The next line shows that the handler touches only the
    // oscillator it was given.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc2_wave_morph; }), 4.5);
    EXPECT_EQ(synth.voices[0].osc1_wave_morph, 0.0);

    var("osc2_wave_morph").set("half");  // unreadable: ignored without a word
    binding.update_wave_morph("osc2");
    // There is no such oscillator; the call is ignored just as quietly as the unreadable value.
    binding.update_wave_morph("osc4");
    EXPECT_EQ(synth.voices[0].osc2_wave_morph, 4.5);
    EXPECT_TRUE(console.empty());
}

TEST_F(BindingTest, LfoHandlersConvertShapeBanksAndClampStartPhase) {
    var("lfo1_shape_bank").set("Pulse+Rectify");
    var("lfo_shape").set(1.0);
    // The start phase is kept between 0 and 0.95, so 0.97 comes back as 0.95 and, for the second
    // LFO, -0.2 as 0.
    var("lfo_start_phase").set(0.97);
    var("lfo_retrig").set(true);
    var("lfo2_shape_bank").set("Irregular");
    var("lfo2_shape").set(1.0);
    var("lfo2_start_phase").set(-0.2);
    binding.update_lfo();
    binding.update_lfo2();

    // Position 1.0 plus the bank's offset: 3 for Pulse+Rectify, 6 for Irregular.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_shape; }), 4.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo2_shape; }), 7.0);
    EXPECT_EQ(var("lfo_start_phase").get_double(), 0.95);  // written back for the knob
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_start_phase; }), 0.95);
    EXPECT_EQ(var("lfo2_start_phase").get_double(), 0.0);
    EXPECT_TRUE(all_voices([](FMSynth& v) { return v.lfo_retrig; }));
}

// The render thread takes the mutex between blocks: a handler that wrote its fields under
// several holds would let a block start with some of the LFO's fields new and some old.
TEST_F(BindingTest, LfoHandlerLandsWithinOneBlock) {
    using Lfo = std::tuple<int, double, double, bool, double, double, double>;
    // Takes every field that set_lfo below changes. A field added to one needs adding to the
    // other, or a partial update of it would go unnoticed.
    auto lfo_of = [](const FMSynth& v) {
        return Lfo{v.lfo_target,      v.lfo_frequency, v.lfo_depth,   v.lfo_retrig,
                   v.lfo_start_phase, v.lfo_shape,     v.lfo_quantize};
    };
    // The two settings differ in all seven fields, so any mixture equals neither of them, for
    // example rate 7.0 with depth 0.1.
    auto set_lfo = [&](bool second) {
        var("lfo_target").set(second ? "Osc2 Pan" : "Osc1 Pan");
        var("lfo_freq").set(second ? 7.0 : 2.0);
        var("lfo_depth").set(second ? 0.9 : 0.1);
        var("lfo_retrig").set(second);
        var("lfo_start_phase").set(second ? 0.5 : 0.1);
        var("lfo_shape").set(second ? 1.5 : 0.5);
        var("lfo_quantize").set(second ? 0.5 : 0.25);
        binding.update_lfo();
    };
    // Each setting is applied once before the thread starts, to record how it looks in the engine.
    // The second recording also leaves the voices in a known state for the first check.
    set_lfo(true);
    const Lfo second = lfo_of(synth.voices[0]);
    set_lfo(false);
    const Lfo first = lfo_of(synth.voices[0]);
    ASSERT_NE(first, second);

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0}, straddles{0};
    std::thread render([&] {
        std::vector<float> out(2 * 64);
        synth.trigger_note("a", 220.0);
        while (!done) {
            {
                // The mutex is held while all voices are compared, so the check sees the state a
                // block starting at this moment would use.
                std::lock_guard lock(synth.mutex);
                for (const FMSynth& v : synth.voices) {
                    const Lfo now = lfo_of(v);
                    // Only counted here; the expectation runs in the main thread after the join.
                    if (now != first && now != second) ++straddles;
                }
            }
            synth.generate_samples(64, out.data());
            ++blocks;
        }
    });
    // Runs at least 2000 updates and goes on until 50 blocks have rendered. Otherwise a slow start
    // of the render thread could let the test pass with nothing checked. The setting alternates,
    // so every call changes all seven fields.
    for (int i = 0; i < 2000 || blocks < 50; ++i) set_lfo(i % 2 == 0);
    done = true;
    render.join();
    EXPECT_EQ(straddles, 0) << "over " << blocks << " blocks";
}

TEST_F(BindingTest, HandlerErrorsPrintTheirLineAndKeepEarlierWrites) {
    struct Case {
        const char* bad_param;
        void (ParameterBinding::*handler)();
        const char* line;
    };
    // Each row spoils one parameter, runs the handler that reads it, and gives the start of the
    // line that handler prints.
    const Case cases[] = {
        {"osc2_pan", &ParameterBinding::update_osc2, "Error updating Osc 2: "},
        {"osc3_freq_hz", &ParameterBinding::update_tuning, "Error updating tuning: "},
        {"lfo_depth", &ParameterBinding::update_lfo, "LFO Update Error: "},
        {"lfo2_freq", &ParameterBinding::update_lfo2, "LFO 2 Update Error: "},
        {"lfo3_tension", &ParameterBinding::update_lfo3, "LFO 3 Update Error: "},
        {"arp_rate", &ParameterBinding::update_arp, "Arp Update Error: "},
        {"vol", &ParameterBinding::update_vol, "Exception in callback update_vol: "},
    };
    // These two are read before the values that get spoiled in their handlers, so they must reach
    // the engine although the handler then fails.
    var("osc2_amp").set(0.9);
    var("lfo_freq").set(3.0);
    for (const Case& c : cases) {
        console.clear();
        var(c.bad_param).set("oops");
        (binding.*c.handler)();
        ASSERT_EQ(console.size(), 1u) << c.bad_param;
        EXPECT_EQ(console[0].rfind(c.line, 0), 0u) << console[0];
        // Made readable again, so a later case can only fail on its own parameter.
        var(c.bad_param).set(0.5);
    }
    // Written before the failing read: they stay.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc2_amplitude; }), 0.9);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_frequency; }), 3.0);

    // These fail without a word and keep the engine as it was.
    console.clear();
    // Unlike the handlers in the table, these two print nothing when a value can't be read.
    var("filter_order").set("steep");
    binding.update_filter_order();
    var("delay_mix").set("wet");
    binding.update_delay();
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(synth.filter.order, 1);
}

TEST_F(BindingTest, NonFiniteValuesKeepTheEngineValueAndSayWhy) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* param;
        double value;
        void (ParameterBinding::*handler)();
        const char* line;
    } cases[] = {
        {"comp_makeup", inf, &ParameterBinding::update_compressor,
         "Exception in callback update_compressor: "},
        {"arp_rate", std::nan(""), &ParameterBinding::update_arp, "Arp Update Error: "},
        {"lfo_freq", -inf, &ParameterBinding::update_lfo, "LFO Update Error: "},
        {"vol", std::nan(""), &ParameterBinding::update_vol, "Exception in callback update_vol: "},
    };
    // Puts the good defaults into the engine first; the checks at the end expect exactly those
    // values.
    binding.apply_initial_settings();
    for (const auto& c : cases) {
        console.clear();
        // The parameter itself accepts the value. It is the handler that refuses to pass it on,
        // and it prints one line when it does.
        var(c.param).set(c.value);
        (binding.*c.handler)();
        ASSERT_EQ(console.size(), 1u) << c.param;
        EXPECT_EQ(console[0].rfind(c.line, 0), 0u) << console[0];
    }
    EXPECT_EQ(synth.compressor.makeup, 0.0);
    EXPECT_EQ(synth.arpeggiator.rate_hz, 5.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_frequency; }), 1.0);
    EXPECT_EQ(synth.master_volume, 1.0);
}

// Every numeric parameter in turn takes NaN, ±infinity and ±1e308 while a note sounds (the
// handlers run and a block renders after each), then the good values come back. Once the note
// has died away, a new one must sound as it does on an instrument that never saw them.
TEST(BindingSweep, BadValuesLeaveNoTraceOnceGoodValuesReturn) {
    // Two of these are compared: one goes through the bad values, the other never sees them.
    // Everything else they do has to match, block for block.
    struct Instrument {
        ParameterModel model;
        PolyFMSynth synth{44100, 6, false};
        // A pointer, because the binding can only be created after the constructor has filled the
        // model.
        std::unique_ptr<ParameterBinding> binding;
        Instrument() {
            model.add_layout_parameters();
            binding = std::make_unique<ParameterBinding>(model, synth);
            // The sweep makes handlers fail many times, and their lines are not what is tested
            // here.
            binding->console_line = [](const std::string&) {};
            // Good values under which carried phases and the delay line are heard.
            model.vars["lfo_depth"].set(0.4);
            model.vars["lfo2_depth"].set(0.3);
            model.vars["lfo_retrig"].set(true);
            model.vars["lfo2_retrig"].set(true);
            model.vars["delay_mix"].set(0.3);
            binding->apply_initial_settings();
        }
        void render(int blocks) {
            for (int b = 0; b < blocks; ++b) synth.generate_samples(512);
        }
        std::vector<float> play() {
            // Both instruments restart the engine's random numbers from the same seed before
            // playing, so random choices can't cause a difference between them.
            seed_engine_random(7);
            synth.trigger_note("z", 261.63);
            std::vector<float> out;
            for (int b = 0; b < 30; ++b) {
                // 20 blocks with the key down, then 10 of the release, so both parts of the note
                // are compared.
                if (b == 20) synth.release_note("z");
                const auto block = synth.generate_samples(512);
                out.insert(out.end(), block.begin(), block.end());
            }
            return out;
        }
    };
    Instrument swept, fresh;
    const double inf = std::numeric_limits<double>::infinity();
    int blocks = 0;
    swept.synth.trigger_note("a", 220.0);
    for (Parameter& p : swept.model.vars) {
        // Switches and texts can't take these numbers in a meaningful way, so they are passed
        // over.
        if (p.kind() != ParamKind::real && p.kind() != ParamKind::integer) continue;
        // Copied before the loop overwrites it, and in its raw form, so that the parameter gets
        // back the same kind of value.
        const ParamValue good = p.raw();
        // 1e308 is still finite, so it passes a test for infinity, but a multiplication by 2
        // already overflows a double.
        for (double bad : {std::nan(""), inf, -inf, 1e308, -1e308}) {
            p.set(bad);
            swept.binding->apply_initial_settings();
            for (float x : swept.synth.generate_samples(512))
                ASSERT_TRUE(std::isfinite(x)) << p.name() << " = " << bad;
            // Counted so that the untouched instrument can render just as many blocks with the
            // same note held.
            ++blocks;
        }
        p.set(good);
    }
    // The last bad value was pushed by the previous call and is still in force until the restored
    // parameters are pushed as well.
    swept.binding->apply_initial_settings();
    swept.synth.release_note("a");
    fresh.synth.trigger_note("a", 220.0);
    fresh.render(blocks);
    fresh.synth.release_note("a");
    // 600 blocks of 512 frames are about 7 s at 44100 Hz.
    swept.render(600);  // the tail, its echoes and the chain's memories die away
    fresh.render(600);

    const std::vector<float> heard = swept.play();
    const std::vector<float> expected = fresh.play();
    ASSERT_EQ(heard.size(), expected.size());
    double largest = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        ASSERT_TRUE(std::isfinite(heard[i])) << "sample " << i;
        largest = std::max(largest, std::fabs(static_cast<double>(expected[i])));
        difference = std::max(difference, std::fabs(static_cast<double>(heard[i]) - expected[i]));
    }
    // Two silent recordings would also agree, so the reference has to be audible before the small
    // difference means anything.
    EXPECT_GT(largest, 0.05);
    EXPECT_LT(difference, 1e-6);
}

TEST_F(BindingTest, TuningAndEnvelopesReachEveryVoice) {
    var("osc2_fine").set(12.7);
    var("osc3_fixed").set(false);
    var("osc1_freq_hz").set(330.0);
    binding.update_tuning();
    // Cents are whole numbers in the engine, and the fraction is dropped, not rounded: 12.7 gives
    // 12, not 13.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc2_cents; }), 12);
    // Nothing in this test switched fixed mode on for oscillator 1. It comes from the parameter's
    // default, which reaches the voices only through update_tuning.
    EXPECT_TRUE(all_voices([](FMSynth& v) { return v.osc1_fixed_mode; }));
    EXPECT_FALSE(all_voices([](FMSynth& v) { return v.osc3_fixed_mode; }));
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc1_fixed_freq; }), 330.0);

    var("mst_rel").set(1.25);
    var("osc3_atk").set(0.4);
    binding.update_adsr();
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.mst_rel_base; }), 1.25);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc3_adsr.attack; }), 0.4);
    // An envelope whose parameter wasn't changed keeps its default, so a value written to the
    // wrong oscillator would show here.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.osc1_adsr.attack; }), 0.05);
}

TEST_F(BindingTest, LinkedDelayTimesFollowTheKnobThatMoved) {
    struct Case {
        bool link;
        int source;
        double t1, t2;  // after the knob wrote its value
        double want1, want2;
    };
    const Case cases[] = {
        {true, 2, 400.0, 750.0, 750.0, 750.0},   // Time 2 turned: copied into Time 1
        {true, 1, 300.0, 500.0, 300.0, 300.0},   // Time 1 turned: copied into Time 2
        {true, 0, 250.0, 900.0, 250.0, 250.0},   // Link switched on: Time 1 wins
        {false, 2, 400.0, 750.0, 400.0, 750.0},  // unlinked: independent
        {false, 0, 400.0, 750.0, 400.0, 750.0},
    };
    // The knob has already written its own parameter when the handler runs, so the two times alone
    // don't tell which one is new. The source argument does: 1 or 2 for a knob, 0 for the link
    // switch. Linked or not, both times must then reach the delay.
    for (const Case& c : cases) {
        var("delay_link").set(c.link);
        var("delay_time1").set(c.t1);
        var("delay_time2").set(c.t2);
        binding.sync_delay_times(c.source);
        EXPECT_EQ(var("delay_time1").get_double(), c.want1) << c.source;
        EXPECT_EQ(var("delay_time2").get_double(), c.want2) << c.source;
        EXPECT_EQ(synth.delay.time1_ms, c.want1);
        EXPECT_EQ(synth.delay.time2_ms, c.want2);
        EXPECT_EQ(synth.delay.linked, c.link);
    }
}

TEST_F(BindingTest, LoopLengthAndLoopSwitch) {
    var("lfo3_freq").set(5.0);
    var("lfo3_loop_len").set(0.5);
    binding.update_lfo3_loop_len();
    // 0.5 s at 5 Hz is 2.5 steps, and the half goes to the even 2.
    EXPECT_EQ(var("lfo3_loop_steps").get_int(), 2);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo3_loop_steps; }), 2);

    // A rate change alone leaves the count; switching the loop on recomputes it and reseeds.
    var("lfo3_freq").set(10.0);
    binding.update_lfo3();
    EXPECT_EQ(var("lfo3_loop_steps").get_int(), 2);
    // -1 lies outside the range of seeds, so the check below can tell a newly drawn seed from an
    // untouched one.
    synth.update_all_voices(&FMSynth::lfo3_loop_seed, -1.0);
    var("lfo3_loop").set(true);
    binding.on_lfo3_loop_toggle();
    // Now the new rate counts: 0.5 s at 10 Hz is 5 steps.
    EXPECT_EQ(var("lfo3_loop_steps").get_int(), 5);
    EXPECT_TRUE(all_voices([](FMSynth& v) { return v.lfo3_loop_enabled; }));
    const long long seed = all_voices([](FMSynth& v) { return v.lfo3_loop_seed; });
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, 99999);

    var("lfo3_loop").set(false);
    binding.on_lfo3_loop_toggle();
    EXPECT_FALSE(all_voices([](FMSynth& v) { return v.lfo3_loop_enabled; }));
    // Switching the loop off doesn't draw a new seed.
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo3_loop_seed; }), seed);
}

TEST_F(BindingTest, RateRangeSwitchesClampOnlyWhenNarrowing) {
    var("lfo_freq").set(5.0);
    var("lfo1_ultra_low").set(true);
    binding.toggle_lfo_range();
    EXPECT_EQ(lfo1_range, std::make_pair(0.0, 1.0));
    // 5.0 lies above the new maximum and is pulled down to 1.0, in the parameter and in the
    // voices. Going back to the wide range doesn't bring 5.0 back, since the old rate isn't
    // remembered.
    EXPECT_EQ(var("lfo_freq").get_double(), 1.0);
    EXPECT_EQ(all_voices([](FMSynth& v) { return v.lfo_frequency; }), 1.0);
    var("lfo1_ultra_low").set(false);
    binding.toggle_lfo_range();
    EXPECT_EQ(lfo1_range, std::make_pair(0.1, 20.0));
    EXPECT_EQ(var("lfo_freq").get_double(), 1.0);

    var("lfo2_freq").set(150.0);
    var("lfo2_low_mode").set(true);
    binding.toggle_lfo2_range();
    EXPECT_EQ(lfo2_range, std::make_pair(0.01, 20.0));
    // The same rule for the second LFO, whose low mode ends at 20 instead of 1: 150 becomes 20.
    EXPECT_EQ(var("lfo2_freq").get_double(), 20.0);
    var("lfo2_low_mode").set(false);
    binding.toggle_lfo2_range();
    EXPECT_EQ(lfo2_range, std::make_pair(0.01, 200.0));
}

TEST_F(BindingTest, ArpeggiatorFollowsModeAndOctaveListsThroughTheirListeners) {
    var("arp_mode").set("Down");
    // No handler has been called yet; the listener on the parameter carries the change by itself.
    EXPECT_EQ(synth.arpeggiator.mode, "Down");
    var("arp_oct").set("4");  // the octave list writes text
    EXPECT_EQ(synth.arpeggiator.octave_range, 4);
    var("arp_oct").set(40);  // hand-edited preset: kept to the list's range
    EXPECT_EQ(synth.arpeggiator.octave_range, 5);

    // The key goes down before the arpeggiator is switched on and must still end up in its
    // pattern.
    synth.trigger_note("z", 261.63);
    var("arp_on").set(true);
    var("arp_rate").set(8.0);
    binding.update_arp();
    EXPECT_TRUE(synth.arpeggiator.enabled);
    EXPECT_EQ(synth.arpeggiator.rate_hz, 8.0);
    EXPECT_EQ(synth.arpeggiator.sorted_notes.size(), 5u);  // one note over five octaves
}

TEST_F(BindingTest, BlockUpdatesStopsEveryGuardedHandlerButNotTheCompressorOrRanges) {
    binding.apply_initial_settings();
    // A copy, not a reference, so it keeps the values from before the blocked calls.
    const FMSynth before = synth.voices[0];
    const double delay_time_before = synth.delay.time1_ms;
    const std::string mode_before = synth.arpeggiator.mode;

    // A preset transition writes everything while the flag is set.
    binding.block_updates = true;
    for (Parameter& p : model.vars) {
        // Shifts every real value, so a handler that ignores the flag would push something
        // different from what the engine holds.
        if (p.kind() == ParamKind::real) p.set(p.get_double() + 0.25);
    }
    var("arp_mode").set("Random");
    // With the link on, an unguarded sync from Time 1 would copy 400.25 into Time 2. The check for
    // 500.25 below rules that out.
    var("delay_link").set(true);
    var("lfo3_loop").set(true);
    var("lfo1_ultra_low").set(true);
    binding.update_vol();
    binding.update_mix();
    binding.update_fm();
    binding.update_feedback();
    binding.update_ratio();
    // Blocked before it writes the parameter: the algorithm is still 0 afterwards, not 7.
    binding.update_algorithm(7);
    binding.update_filter();
    binding.update_filter_res();
    binding.update_filter_order();
    binding.update_osc1();
    binding.update_wave_bank("osc1");
    binding.update_tuning();
    binding.update_adsr();
    binding.sync_delay_times(1);
    binding.update_arp();
    binding.update_lfo();
    binding.update_lfo2();
    binding.update_lfo3();
    binding.update_lfo3_loop_len();
    binding.on_lfo3_loop_toggle();
    binding.update_compressor();
    binding.toggle_lfo_range();

    // A reference to the live voice, compared field by field with the earlier copy.
    const FMSynth& after = synth.voices[0];
    EXPECT_EQ(synth.master_volume, 1.0);
    EXPECT_EQ(after.mix_level, before.mix_level);
    EXPECT_EQ(after.fm_amount, before.fm_amount);
    EXPECT_EQ(after.algorithm, before.algorithm);
    EXPECT_EQ(after.hard_sync_ratio, before.hard_sync_ratio);
    EXPECT_EQ(after.osc1_amplitude, before.osc1_amplitude);
    EXPECT_EQ(after.osc1_wave_morph, before.osc1_wave_morph);
    EXPECT_EQ(after.osc1_fixed_freq, before.osc1_fixed_freq);
    EXPECT_EQ(after.mst_atk_base, before.mst_atk_base);
    EXPECT_EQ(after.lfo_frequency, before.lfo_frequency);
    EXPECT_EQ(after.lfo3_loop_enabled, before.lfo3_loop_enabled);
    EXPECT_EQ(synth.delay.time1_ms, delay_time_before);
    // Mode was set to Random through the parameter, so this shows that the flag stops the listener
    // too, not only the handlers.
    EXPECT_EQ(synth.arpeggiator.mode, mode_before);
    EXPECT_EQ(synth.filter.q, 0.707);
    EXPECT_EQ(var("algorithm").get_int(), 0);
    EXPECT_EQ(var("delay_time2").get_double(), 500.25);  // no linked copy either

    // The default -20 plus the 0.25 added above.
    EXPECT_EQ(synth.compressor.threshold, -19.75);    // unguarded
    EXPECT_EQ(lfo1_range, std::make_pair(0.0, 1.0));  // the switch still sets its knob
    // The rate stood at 1.25 after the shift, above the narrow range's maximum of 1.
    EXPECT_EQ(var("lfo_freq").get_double(), 1.0);     // and clamps the rate
    EXPECT_TRUE(feedback_shown.size() == 1 && selected.size() == 1);  // only the first apply
    EXPECT_TRUE(console.empty());
}

}  // namespace
}  // namespace zarvo
