#include "preset_store/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

#include "params/text_excerpt.h"
#include "preset_store/bounded_file.h"

namespace zarvo {

namespace {

// A number whose magnitude a double cannot hold: decide between overflow (±infinity) and
// underflow (±0) from the decimal exponent of its first significant digit.
double out_of_range_real(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    long long exponent = 0;
    if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool exponent_negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);  // saturate
        }
        if (exponent_negative) exponent = -exponent;
        text = text.substr(0, e);
    }
    std::string_view integer_part = text.substr(0, text.find('.'));
    std::string_view fraction = text.size() > integer_part.size()
                                    ? text.substr(integer_part.size() + 1)
                                    : std::string_view{};
    long long magnitude = 0;
    if (auto first = integer_part.find_first_not_of('0'); first != std::string_view::npos) {
        magnitude = static_cast<long long>(integer_part.size() - first);
    } else {
        auto first_fraction = fraction.find_first_not_of('0');
        magnitude = -static_cast<long long>(
            first_fraction == std::string_view::npos ? fraction.size() : first_fraction);
    }
    const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

JsonValue number_from_text(std::string_view text) {
    // rapidjson has checked the grammar; only the three words need a check of their own, because
    // it also takes "Inf", "-Inf" and "-NaN".
    if (text.find_first_of("NI") != std::string_view::npos) {
        if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity") return std::numeric_limits<double>::infinity();
        if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
        throw JsonParseError("Invalid number '" + text_excerpt(text) + "'");
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t integer = 0;
        auto [end, ec] = std::from_chars(first, last, integer);
        if (ec == std::errc{} && end == last) return integer;
    }
    double real = 0.0;
    auto [end, ec] = std::from_chars(first, last, real);
    if (ec == std::errc::result_out_of_range) return out_of_range_real(text);
    if (ec != std::errc{} || end != last) {
        throw JsonParseError("Invalid number '" + text_excerpt(text) + "'");
    }
    return real;
}

// The length of the JSON number at the start of `text`, or 0 when none starts there.
std::size_t number_length(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t integer_start = i;
    const std::size_t integer_digits = digits();
    if (integer_digits == 0 || (integer_digits > 1 && text[integer_start] == '0')) return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return 0;
    }
    return i;
}

// rapidjson refuses ("Number too big") a number whose exponent or integer part it cannot fold
// into a double, where we read ±infinity (or 0 for a zero significand). Such numbers are
// replaced, in the text rapidjson reads, by a "0" padded with spaces to the same length, and
// read from their own text when rapidjson reports the "0".
class LargeNumbers {
  public:
    // Replaces the large numbers of `text` in place; strings are left alone.
    explicit LargeNumbers(std::string& text) {
        bool in_string = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (in_string) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_string = false;
                continue;
            }
            if (c == '"') {
                in_string = true;
                continue;
            }
            if (c != '-' && (c < '0' || c > '9')) continue;
            const std::size_t length = number_length(std::string_view(text).substr(i));
            if (length == 0) continue;
            const std::string_view number = std::string_view(text).substr(i, length);
            if (is_large(number)) {
                originals_.emplace(i, number);
                text[i] = '0';
                std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, length - 1, ' ');
            }
            i += length - 1;
        }
    }

    // The original text of the number rapidjson read as `text` at `offset`.
    std::string_view original(std::size_t offset, std::string_view text) const {
        if (text != "0") return text;
        const auto it = originals_.find(offset);
        return it == originals_.end() ? text : std::string_view(it->second);
    }

  private:
    // Generously past what rapidjson folds itself: a positive exponent of 300 or more, or an
    // integer part of 300 digits or more. Reading one of these ourselves changes nothing else.
    static bool is_large(std::string_view number) {
        const std::size_t e = number.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view exponent = number.substr(e + 1);
            if (!exponent.empty() && exponent.front() == '-') return false;
            if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
            exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
            if (exponent.size() > 3 || (exponent.size() == 3 && exponent >= "300")) return true;
        }
        const std::size_t integer_end = number.find_first_of(".eE");
        return number.substr(0, integer_end).size() >= 300;
    }

    std::unordered_map<std::size_t, std::string> originals_;
};

// rapidjson reads a plain string stream through a private copy and hands its position back only
// after each value; a stream type of our own is read in place, so its position is current
// while a number is reported.
struct PlacedStream : rapidjson::StringStream {
    using rapidjson::StringStream::StringStream;
};

// Builds the value tree from rapidjson's reading events.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  public:
    TreeBuilder(const PlacedStream& stream, const LargeNumbers& large)
        : stream_(stream), large_(large) {}

    JsonValue root;
    std::string failure;  // why building stopped, when it did

    bool Null() { return add(JsonValue(nullptr)); }
    bool Bool(bool b) { return add(JsonValue(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        try {
            const std::size_t start = stream_.Tell() - length;
            return add(number_from_text(large_.original(start, std::string_view(s, length))));
        } catch (const JsonParseError& e) {
            failure = e.what();
            return false;
        }
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        return add(JsonValue(std::string(s, length)));
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        frames_.back().key.assign(s, length);
        return true;
    }
    bool StartObject() { return open(JsonValue::Object{}); }
    bool StartArray() { return open(JsonValue::Array{}); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

  private:
    const PlacedStream& stream_;  // stands just past the number being reported
    const LargeNumbers& large_;

    struct Frame {
        JsonValue value;
        std::string key;                                     // key of the member being read
        std::unordered_map<std::string, std::size_t> index;  // key → position, for repeated keys
    };
    std::vector<Frame> frames_;

    bool open(JsonValue container) {
        if (static_cast<int>(frames_.size()) >= JSON_MAX_DEPTH) {
            failure = "Nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels";
            return false;
        }
        frames_.push_back(Frame{std::move(container), {}, {}});
        return true;
    }

    bool close() {
        JsonValue done = std::move(frames_.back().value);
        frames_.pop_back();
        return add(std::move(done));
    }

    bool add(JsonValue value) {
        if (frames_.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& frame = frames_.back();
        if (auto* array = std::get_if<JsonValue::Array>(&frame.value.data)) {
            array->push_back(std::move(value));
            return true;
        }
        auto& object = frame.value.as_object();
        auto [it, inserted] = frame.index.try_emplace(frame.key, object.size());
        if (inserted) {
            object.emplace_back(std::move(frame.key), std::move(value));
        } else {
            object[it->second].second = std::move(value);  // a repeated key: the last value wins
        }
        return true;
    }
};

std::string position_text(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1) +
           " (char " + std::to_string(offset) + ")";
}

}  // namespace

JsonValue read_json_file(const std::string& path) {
    return parse_json(read_bounded_file(path, MAX_PRESET_FILE_BYTES));
}

JsonValue parse_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        throw JsonParseError("Unexpected UTF-8 BOM: " + position_text(text, 0));
    }
    // rapidjson reads up to a NUL; JSON allows none anywhere, so refuse it before it hides the
    // rest.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw JsonParseError("Unexpected NUL character: " + position_text(text, nul));
    }
    // The UTF-8 check takes a character's continuation bytes before it looks at them, so a text
    // cut inside a 3- or 4-byte character would be read past its end: pad it with NULs.
    std::string terminated(text);
    const LargeNumbers large(terminated);
    terminated.append(4, '\0');
    PlacedStream stream(terminated.c_str());
    rapidjson::Reader reader;
    TreeBuilder builder(stream, large);
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
        rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;
    rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (!result) {
        std::string what = builder.failure;
        if (what.empty()) {
            what = rapidjson::GetParseError_En(result.Code());
            if (what.ends_with('.')) what.pop_back();
        }
        throw JsonParseError(what + ": " + position_text(text, result.Offset()));
    }
    return std::move(builder.root);
}

}  // namespace zarvo
