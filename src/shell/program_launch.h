// The entry sequence: the splash on a fresh top-level window, two start-up steps, then the
// dashboard built on the same window.
#pragma once

#include <QWidget>
#include <memory>

#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "shell/program_options.h"
#include "shell/quit_signals.h"
#include "shell/retro_splash.h"

namespace zarvo {

// Everything the running program consists of; members end in reverse order, the window last.
struct Program {
    std::unique_ptr<QWidget> root;
    std::unique_ptr<RetroSplash> splash;  // its widgets are gone once the dashboard stands
    std::unique_ptr<CompactFMSynthGUI> gui;
    std::unique_ptr<MidiConnection> midi;         // none with --no-midi or without a MIDI system
    std::unique_ptr<QuitOnSignals> quit_signals;  // SIGTERM, SIGINT, SIGHUP → quit_app
};

// Needs a QApplication. Blocks the user-interface thread for two pauses of 0.1 s and the
// synthesizer's pre-roll, repainting the splash at every step. The dashboard plays through the
// chosen audio device and, unless turned off, opens the MIDI input once it stands; from then on
// SIGTERM, SIGINT and SIGHUP quit as the window's close request does.
std::unique_ptr<Program> launch_program(const ProgramOptions& options = {});

}  // namespace zarvo
