// The dashboard's own folder chooser and message boxes, which tests replace.
#pragma once

#include <QString>

namespace zarvo {

QString pick_folder_with_dialog(const QString& title, const QString& start_dir);
void show_message_box(bool error, const QString& title, const QString& text);

}  // namespace zarvo
