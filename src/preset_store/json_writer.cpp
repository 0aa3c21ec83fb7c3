/*
 * Turns a JsonValue tree into text in one recursive pass that appends to a single string.
 * write_json starts append_value at level 0; that dispatches on the stored type, sends reals to
 * format_json_real and keys and strings to append_escaped, and calls itself one level deeper for
 * nested values. append_escaped checks its text with is_valid_utf8 before adding anything, and its
 * exception ends the whole pass, so a caller gets the complete text or none.
 */
#include "preset_store/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zarvo {

namespace {

void append_escaped(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        throw std::runtime_error("text is not valid UTF-8");
    }
    // Characters with a short escape; other control characters become \u00XX.
    static constexpr std::pair<char, std::string_view> short_escapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"},
        {'\t', "\\t"}, {'\b', "\\b"},  {'\f', "\\f"},
    };
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above, so none matches an escape. Where char is signed those bytes are negative, hence the
    // unsigned cast before the control character test.
    for (char c : text) {
        auto it = std::find_if(std::begin(short_escapes), std::end(short_escapes),
                               [c](const auto& e) { return e.first == c; });
        if (it != std::end(short_escapes)) {
            out += it->second;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The line end comes before the indentation rather than after an element, which is why nothing
// follows the last closing bracket.
void append_indent(std::string& out, std::string_view line_end, int level) {
    out += line_end;
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void append_value(std::string& out, const JsonValue& value, std::string_view line_end, int level) {
    if (value.is_null()) {
        out += "null";
    } else if (value.is_bool()) {
        out += value.as_bool() ? "true" : "false";
    } else if (value.is_integer()) {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room and ec is not examined.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.as_integer());
        out.append(buf, end);
    } else if (value.is_real()) {
        out += format_json_real(value.as_real());
    } else if (value.is_string()) {
        append_escaped(out, value.as_string());
    } else if (value.is_array()) {
        const auto& array = value.as_array();
        if (array.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0) out += ',';
            append_indent(out, line_end, level + 1);
            append_value(out, array[i], line_end, level + 1);
        }
        append_indent(out, line_end, level);
        out += ']';
    } else {
        // Object is the only alternative left here; a type added to Storage needs its own branch
        // above.
        const auto& object = value.as_object();
        if (object.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (std::size_t i = 0; i < object.size(); ++i) {
            if (i > 0) out += ',';
            append_indent(out, line_end, level + 1);
            append_escaped(out, object[i].first);
            out += ": ";
            append_value(out, object[i].second, line_end, level + 1);
        }
        append_indent(out, line_end, level);
        out += '}';
    }
}

}  // namespace

std::string format_json_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-05", then laid out anew.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    // The sign is read from the text, not by comparing with zero, so that negative zero ("-0e+00")
    // keeps it and comes out as "-0.0".
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // atoi needs a terminating NUL, which a string_view does not promise, so the exponent is
    // copied first.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto int_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_digits) {
                out += digits;
                // 1500 arrives as "1.5e+03": digits "15", four integer digits, so two zeros are
                // added to give "1500.0".
                out.append(int_digits - digits.size(), '0');
                out += ".0";
            } else {
                // 12.5 arrives as "1.25e+01": two of the digits "125" go before the point.
                out += digits.substr(0, int_digits);
                out += '.';
                out += digits.substr(int_digits);
            }
        } else {
            out += "0.";
            // 0.00012 arrives as "1.2e-04": three zeros, then "12".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: sequence length and the allowed range of the second byte (excludes overlong
        // forms, surrogates and code points past U+10FFFF).
        std::size_t length = 0;
        // Narrowed below for four lead bytes: E0 80 would be overlong, ED A0 a surrogate, F0 80
        // overlong and F4 90 past U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes (80 to BF), C0 and C1, and F5 upwards cannot start a
            // character.
            return false;
        }
        // Must come before the reads below, which would otherwise run past the end of a text cut
        // off inside a character.
        if (i + length > n) return false;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string write_json(const JsonValue& value, std::string_view line_end) {
    std::string out;
    append_value(out, value, line_end, 0);
    return out;
}

}  // namespace zarvo
