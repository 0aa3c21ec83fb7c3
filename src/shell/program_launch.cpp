/*
 * Sets up the running program in a fixed order on one top-level window: the splash, then the
 * dashboard, then the MIDI input and the signal handling, which both need the finished dashboard.
 */
#include "shell/program_launch.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "panels/look.h"

namespace zarvo {

std::unique_ptr<Program> launch_program(const ProgramOptions& options) {
    auto program = std::make_unique<Program>();
    program->root = std::make_unique<QWidget>();
    program->root->hide();
    look::install_font_substitutions();  // the splash already asks for its faces by name
    program->splash = std::make_unique<RetroSplash>(program->root.get());
    program->root->show();
    // Lets the window and its splash appear before the first pause blocks this thread.
    QCoreApplication::processEvents();

    using namespace std::chrono_literals;
    program->splash->update_progress(0.05, "Initializing Runtime...");
    std::this_thread::sleep_for(100ms);
    program->splash->update_progress(0.1, "Loading Audio Libraries...");
    std::this_thread::sleep_for(100ms);

    program->gui = std::make_unique<CompactFMSynthGUI>(
        program->root.get(), program->splash.get(),
        PlaySettings{options.audio_device.value_or(""), options.live_buffer, options.bend_range});
    if (options.midi) program->midi = connect_midi_input(*program->gui);
    // The raw pointer stays valid: Program declares quit_signals after gui, so it is destroyed
    // first.
    program->quit_signals =
        std::make_unique<QuitOnSignals>([gui = program->gui.get()] { gui->quit_app(); });
    return program;
}

}  // namespace zarvo
