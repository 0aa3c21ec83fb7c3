// The "Record" panel's actions: the REC toggle with its lamp and the recording folder chooser.
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QToolButton>
#include <filesystem>
#include <optional>

#include "audio/audio_recorder.h"
#include "panels/top_bar.h"
#include "params/parameter_model.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/dialogs.h"

namespace zarvo {

QString pick_folder_with_dialog(const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(nullptr, title, start_dir);
}

void show_message_box(bool error, const QString& title, const QString& text) {
    if (error)
        QMessageBox::critical(nullptr, title, text);
    else
        QMessageBox::information(nullptr, title, text);
}

namespace {

// What the box says when a take ends: saved, cut short (and where it went), kept for another try
// or lost.
void report_take(CompactFMSynthGUI& gui, const std::optional<std::filesystem::path>& path) {
    const QString reason = QString::fromStdString(gui.recorder->take_error());
    if (path && reason.isEmpty()) {
        gui.show_message(
            false, "Saved",
            "Recording saved to:\n" + QString::fromStdString(path->filename().string()));
    } else if (path) {
        gui.show_message(true, "Recording stopped",
                         "Recording stopped early:\n" + reason +
                             "\n\nWhat was recorded is saved in:\n" +
                             QString::fromStdString(path->string()));
    } else if (const auto kept = gui.recorder->kept_take()) {
        gui.show_message(true, "Error",
                         "Recording could not be saved:\n" + reason +
                             "\n\nThe audio is kept in:\n" +
                             QString::fromStdString(kept->string()) +
                             "\nand is saved at the next REC or start.");
    } else if (!reason.isEmpty()) {
        gui.show_message(true, "Error", "Recording failed:\n" + reason);
    } else {
        gui.show_message(true, "Error", "Recording failed or empty.");
    }
}

}  // namespace

void CompactFMSynthGUI::toggle_recording() {
    bool on = false;
    try {
        on = model->vars["recording"].get_bool();
    } catch (const ParamReadError&) {
    }
    if (on) {
        // A disk that fills up ends the take from the writer thread: the news is carried over to
        // this thread, where the take is stopped as if STOP had been pressed.
        recorder->on_write_failure = [this] {
            QMetaObject::invokeMethod(
                panels.record->rec_button,
                [this] {
                    if (!recorder->is_recording.load()) return;  // already stopped
                    model->vars["recording"].set(false);
                    toggle_recording();
                },
                Qt::QueuedConnection);
        };
        if (!recorder->start()) {
            // Nothing records: the button springs back and the lamp stays dark.
            model->vars["recording"].set(false);
            show_message(
                true, "Error",
                "Recording could not start:\n" + QString::fromStdString(recorder->take_error()));
            return;
        }
        panels.record->show_take(true);
        return;
    }
    const auto path = recorder->stop();
    panels.record->show_take(false);
    report_take(*this, path);
}

void CompactFMSynthGUI::choose_rec_folder() {
    const QString chosen = pick_folder("Select Recording Folder",
                                       QString::fromStdString(recorder->output_dir.string()));
    if (!chosen.isEmpty()) recorder->output_dir = chosen.toStdString();
}

}  // namespace zarvo
