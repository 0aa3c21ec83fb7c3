// zarvo-render: plays a score through the synthesizer offline and writes WAV and/or raw float32.
// See render_tool.h for the behaviour.
#include <iostream>
#include <string>
#include <vector>

#include "render_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zarvo::run_render_tool(args, std::cout, std::cerr);
}
