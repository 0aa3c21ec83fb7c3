/*
 * Turns score text into a list of events in one pass over its lines. Each line is cut into words,
 * the second word selects the note-on or note-off form, and the number parsers check the fields.
 * They are handed a ready-made "file:line: " prefix, so the first bad line ends the parse with an
 * exception that says where it is. Events are neither sorted nor paired here.
 */
#include "render_score.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "params/text_excerpt.h"

namespace zarvo {

namespace {

// The words are views into the caller's text and must not outlive it. Runs of spaces and tabs
// count as one separator.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave i equal to start, so no empty word gets in; parse_score relies on
        // this when it reads words[0][0].
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

long long parse_block(std::string_view word, const std::string& where) {
    if (!word.empty() && word[0] == '-')
        throw RenderInputError(where + "negative block index '" + text_excerpt(word) + "'");
    long long value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range)
        throw RenderInputError(where + "block index '" + text_excerpt(word) + "' is too large");
    // from_chars stops at the first character it cannot use: "12x" yields 12 without an error, and
    // only the end pointer shows the leftover.
    if (ec != std::errc() || end != word.data() + word.size())
        throw RenderInputError(where + "block index '" + text_excerpt(word) +
                               "' is not a whole number");
    return value;
}

double parse_freq(std::string_view word, const std::string& where) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars also accepts "inf" and "nan", so a clean parse alone is not enough.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value) ||
        value <= 0.0)
        throw RenderInputError(where + "frequency '" + text_excerpt(word) +
                               "' is not a positive number of hertz");
    if (value >= SCORE_MAX_FREQ_HZ)
        throw RenderInputError(where + "frequency '" + text_excerpt(word) +
                               "' is not below 22050 Hz, half the sample rate");
    return value;
}

}  // namespace

std::vector<ScoreEvent> parse_score(std::string_view text, const std::string& file_name) {
    std::vector<ScoreEvent> events;
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        // After a last line without a newline this passes text.size() and ends the loop.
        pos = eol + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF files

        const auto words = split_words(line);
        // A '#' further along is an ordinary word: "4 off A # x" has five words and is refused.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = file_name + ":" + std::to_string(line_no) + ": ";

        ScoreEvent e;
        e.line = line_no;
        if (words.size() >= 2 && words[1] == "on") {
            if (words.size() != 4)
                throw RenderInputError(where + "expected 'BLOCK on KEY FREQ', got '" +
                                       text_excerpt(line) + "'");
            e.block = parse_block(words[0], where);
            e.note_on = true;
            e.key = std::string(words[2]);
            e.freq = parse_freq(words[3], where);
        } else if (words.size() >= 2 && words[1] == "off") {
            if (words.size() != 3)
                throw RenderInputError(where + "expected 'BLOCK off KEY', got '" +
                                       text_excerpt(line) + "'");
            e.block = parse_block(words[0], where);
            e.key = std::string(words[2]);
        } else {
            throw RenderInputError(where +
                                   "expected 'BLOCK on KEY FREQ' or 'BLOCK off KEY', got '" +
                                   text_excerpt(line) + "'");
        }
        events.push_back(std::move(e));
    }
    return events;
}

}  // namespace zarvo
