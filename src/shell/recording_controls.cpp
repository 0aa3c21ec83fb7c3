// The "Record" panel's actions: the REC toggle with its lamp and the recording folder chooser.
#include <QFileDialog>
#include <QGraphicsEllipseItem>
#include <QMessageBox>
#include <QPen>
#include <QToolButton>

#include "audio/audio_recorder.h"
#include "params/parameter_model.h"
#include "shell/compact_fm_synth_gui.h"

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

void CompactFMSynthGUI::toggle_recording() {
    bool on = false;
    try {
        on = model->vars["recording"].get_bool();
    } catch (const ParamReadError&) {
    }
    const auto light_lamp = [this](const QColor& colour) {
        if (led_id == nullptr) return;
        led_id->setBrush(colour);
        led_id->setPen(QPen(colour));
    };
    if (on) {
        if (!recorder->start()) {
            // Nothing records: the button springs back and the lamp stays dark.
            model->vars["recording"].set(false);
            show_message(
                true, "Error",
                "Recording could not start:\n" + QString::fromStdString(recorder->take_error()));
            return;
        }
        rec_btn->setText("STOP");
        light_lamp(QColor(0xff, 0x00, 0x00));
        return;
    }
    const auto path = recorder->stop();
    rec_btn->setText("REC");
    light_lamp(QColor(0x50, 0x00, 0x00));
    if (path)
        show_message(false, "Saved",
                     "Recording saved to:\n" + QString::fromStdString(path->filename().string()));
    else
        show_message(true, "Error", "Recording failed or empty.");
}

void CompactFMSynthGUI::choose_rec_folder() {
    const QString chosen = pick_folder("Select Recording Folder",
                                       QString::fromStdString(recorder->output_dir.string()));
    if (!chosen.isEmpty()) recorder->output_dir = chosen.toStdString();
}

}  // namespace zarvo
