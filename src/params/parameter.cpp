/*
 * Holds a named value of a declared kind and converts it between real, integer, boolean and text.
 * A write stores the value as given and notifies the listeners; conversion to the parameter's kind
 * happens on each read. Unreadable text therefore raises ParamReadError at the reader and not in
 * set. The typed getters first convert to the parameter's kind and then to the requested type.
 */
#include "params/parameter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "params/text_excerpt.h"

namespace zarvo {

namespace {

std::string_view trim(std::string_view s) {
    // The cast matters because std::isspace has undefined behaviour for negative char values,
    // which non-ASCII bytes can be.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// from_chars does not take a leading '+'; users and old presets may write one.
std::string_view strip_plus(std::string_view s) {
    // "+5" becomes "5", while "+-5" and a lone "+" stay as they are and are then rejected by the
    // parser.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
    return s;
}

[[noreturn]] void fail_read(const std::string& text, const char* what) {
    throw ParamReadError("expected " + std::string(what) + " but got \"" + text_excerpt(text) +
                         "\"");
}

double text_to_double(const std::string& text) {
    std::string_view s = strip_plus(trim(text));
    double out = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole trimmed text must be consumed: "1.5x" stops at the "x" and fails, as do empty text
    // and out-of-range numbers such as "1e999".
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) fail_read(text, "a number");
    return out;
}

long long truncate_to_integer(double v) {
    // 2^63 is exactly representable; everything strictly inside (-2^63, 2^63) truncates safely.
    constexpr double limit = 9223372036854775808.0;
    // Converting NaN, an infinity or a value beyond the integer range would be undefined
    // behaviour, so those throw first. Accepted values drop their fraction toward zero: -3.7 gives
    // -3.
    if (!std::isfinite(v) || v <= -limit || v >= limit) {
        throw ParamReadError("expected an integer but got " + value_to_text(ParamValue{v}));
    }
    return static_cast<long long>(std::trunc(v));
}

long long text_to_integer(const std::string& text) {
    std::string_view s = strip_plus(trim(text));
    long long out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Parsing as an integer first keeps large values exact: 9007199254740993 would become
    // 9007199254740992 if it went through a double.
    if (!s.empty() && ec == std::errc{} && end == s.data() + s.size()) return out;
    return truncate_to_integer(text_to_double(text));  // "3.7" reads 3, as a real would
}

// Tries the words first, ignoring case, and then any number, where nonzero means true: "Yes" and
// "2" are true, "off" and "0.0" are false.
bool text_to_bool(const std::string& text) {
    std::string word(trim(text));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::string_view truths[] = {"true", "yes", "on"};
    static constexpr std::string_view lies[] = {"false", "no", "off"};
    if (std::find(std::begin(truths), std::end(truths), word) != std::end(truths)) return true;
    if (std::find(std::begin(lies), std::end(lies), word) != std::end(lies)) return false;
    try {
        return text_to_double(text) != 0.0;
    } catch (const ParamReadError&) {
        // Replaces the number parser's message, so the error names the type the caller asked for.
        fail_read(text, "a boolean");
    }
}

}  // namespace

std::string_view param_kind_name(ParamKind kind) {
    switch (kind) {
        case ParamKind::real:
            return "real";
        case ParamKind::integer:
            return "integer";
        case ParamKind::boolean:
            return "boolean";
        case ParamKind::text:
            return "text";
    }
    return "?";
}

double value_to_double(const ParamValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    // With the other three alternatives ruled out, only text is left, and parsing it may throw.
    return text_to_double(std::get<std::string>(v));
}

long long value_to_integer(const ParamValue& v) {
    if (auto* d = std::get_if<double>(&v)) return truncate_to_integer(*d);
    if (auto* i = std::get_if<long long>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return text_to_integer(std::get<std::string>(v));
}

bool value_to_bool(const ParamValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
    if (auto* i = std::get_if<long long>(&v)) return *i != 0;
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return text_to_bool(std::get<std::string>(v));
}

std::string value_to_text(const ParamValue& v) {
    if (auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, which fits easily in the buffer.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        std::string out(buf, end);
        // Reals always look like reals ("1.0", not "1"), so a text round trip keeps the kind.
        if (std::isfinite(*d) && out.find_first_of(".e") == std::string::npos) out += ".0";
        return out;
    }
    if (auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    // text_to_bool reads these back through its numeric branch.
    if (auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
    return std::get<std::string>(v);
}

Parameter::Parameter(std::string name, ParamKind kind, ParamValue initial)
    : name_(std::move(name)), kind_(kind), raw_(std::move(initial)) {}

// Leaves raw_ untouched: an integer parameter holding 3.7 reads as 3, but the 3.7 stays stored.
ParamValue Parameter::value() const {
    switch (kind_) {
        case ParamKind::real:
            return value_to_double(raw_);
        case ParamKind::integer:
            return value_to_integer(raw_);
        case ParamKind::boolean:
            return value_to_bool(raw_);
        case ParamKind::text:
            return value_to_text(raw_);
    }
    return raw_;
}

double Parameter::get_double() const {
    return value_to_double(value());
}
long long Parameter::get_int() const {
    return value_to_integer(value());
}
bool Parameter::get_bool() const {
    return value_to_bool(value());
}

std::string Parameter::get_string() const {
    // A value that its own kind cannot read is still shown as written.
    try {
        return value_to_text(value());
    } catch (const ParamReadError&) {
        return value_to_text(raw_);
    }
}

// Neither checks the value nor compares it with the old one, so writing the same value notifies
// again. A listener that writes this parameter re-enters set before the outer call has finished.
void Parameter::set(const ParamValue& v) {
    raw_ = v;
    // Snapshot: listeners may add or remove listeners while we notify. One removed meanwhile is
    // not called any more (its owner may be gone).
    auto snapshot = listeners_;
    // The shared pointer in the snapshot keeps a listener alive even if it removes itself while
    // running. Listeners added during this pass are first called on the next write.
    for (const auto& [id, listener] : snapshot) {
        bool still_there = std::any_of(listeners_.begin(), listeners_.end(),
                                       [id = id](const auto& entry) { return entry.first == id; });
        if (still_there) (*listener)();
    }
}

Parameter::ListenerId Parameter::add_listener(Listener listener) {
    // Ids count upward and are not reused after removal, so an old id cannot remove a newer
    // listener.
    ListenerId id = next_listener_id_++;
    listeners_.emplace_back(id, std::make_shared<const Listener>(std::move(listener)));
    return id;
}

void Parameter::remove_listener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace zarvo
