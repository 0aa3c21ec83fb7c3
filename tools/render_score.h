// The note list of the offline renderer: one event per line, "B on KEY FREQ" or "B off KEY",
// where B is the 0-based index of the 512-frame block before whose render the event is applied.
// Blank lines and lines whose first non-blank character is '#' are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// A note at or above half the renderer's 44100 Hz sample rate cannot sound: the score refuses it.
inline constexpr double SCORE_MAX_FREQ_HZ = 22050.0;

// Bad input of the renderer; the message is one line naming the file (and line, where there is
// one).
class RenderInputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ScoreEvent {
    long long block = 0;  // applied before this block renders
    bool note_on = false;
    std::string key;    // note identity
    double freq = 0.0;  // Hz, note-on only
    int line = 0;       // 1-based line in the score file
};

// Parses a whole score; events come back in file order. Throws RenderInputError
// "<file_name>:<line>: <what is wrong>" at the first bad line.
std::vector<ScoreEvent> parse_score(std::string_view text, const std::string& file_name);

}  // namespace zarvo
