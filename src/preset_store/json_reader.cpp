#include "preset_store/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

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
        throw JsonParseError("Invalid number '" + std::string(text) + "'");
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
        throw JsonParseError("Invalid number '" + std::string(text) + "'");
    }
    return real;
}

// Builds the value tree from rapidjson's reading events.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  public:
    JsonValue root;
    std::string failure;  // why building stopped, when it did

    bool Null() { return add(JsonValue(nullptr)); }
    bool Bool(bool b) { return add(JsonValue(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        try {
            return add(number_from_text(std::string_view(s, length)));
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
    auto fail = [&path]() {
        const std::error_code ec(errno, std::generic_category());
        return std::runtime_error(ec.message() + ": '" + path + "'");
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw fail();
    std::string text;
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, n);
    if (std::ferror(file.get())) throw fail();
    return parse_json(text);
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
    terminated.append(4, '\0');
    rapidjson::StringStream stream(terminated.c_str());
    rapidjson::Reader reader;
    TreeBuilder builder;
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
