// Zarvo FM: the command line, then the splash, the dashboard and the event loop until quit_app
// ends the process.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "shell/program_launch.h"
#include "shell/program_options.h"
#include "shell/screen_fit.h"

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts, so they work without a display.
    zarvo::ProgramOptions options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto exit_code = zarvo::handle_command_line(args, options, std::cout, std::cerr))
        return *exit_code;

    zarvo::fit_scale_to_screen(argc, argv, std::cout);
    QApplication app(argc, argv);
    const auto program = zarvo::launch_program(options);
    return QApplication::exec();
}
