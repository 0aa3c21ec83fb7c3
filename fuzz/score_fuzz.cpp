// libFuzzer target: any bytes as a score for the offline renderer. The parser either returns
// events or throws RenderInputError with a short one-line message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "render_score.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarvo;
    try {
        const auto events =
            parse_score(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt");
        for (const ScoreEvent& e : events) {
            if (e.key.empty() || e.line < 1) std::abort();
            if (e.note_on && !(e.freq > 0.0)) std::abort();
        }
    } catch (const RenderInputError& e) {
        const std::string_view message = e.what();
        // The file name, the line, what is wrong and at most 80 escaped characters of the input
        // (4 bytes at most for each).
        if (message.size() > 600 || message.find('\n') != std::string_view::npos) std::abort();
    }
    return 0;
}
