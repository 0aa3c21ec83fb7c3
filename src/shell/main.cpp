// Zarvo FM: splash, then the dashboard, then the event loop until quit_app ends the process.
#include <QApplication>

#include "shell/program_launch.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const auto program = zarvo::launch_program();
    return QApplication::exec();
}
