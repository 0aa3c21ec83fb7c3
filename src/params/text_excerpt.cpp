/*
 * Walks the input once from the front, copying or escaping one character per step until the text
 * or the character budget runs out. Bytes from 0x80 up go through the decoder, which decides
 * whether a whole character is copied or a single byte escaped.
 */
#include "params/text_excerpt.h"

namespace zarvo {

namespace {

// Length of the valid UTF-8 character starting at text[0], or 0 when it is not one.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned min_code = 0;
    // 0x80 to 0xC1 never lead a valid character: they are continuation bytes or would spend two
    // bytes on a code below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min_code = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min_code = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min_code = 0x10000;
    else
        return 0;
    if (text.size() < length) return 0;
    // The mask leaves the lead's payload bits: for length 3 it is 0x7F >> 3 = 0x0F, so 0xE2 gives
    // 2.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < min_code || code > 0x10FFFF || surrogate ? 0 : length;
}

void append_hex(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

}  // namespace

std::string text_excerpt(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    std::size_t i = 0;
    // An escape counts as one character, so the output can reach four times max_chars bytes, plus
    // the dots.
    for (; i < text.size() && chars < max_chars; ++chars) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = utf8_length(text.substr(i)); n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            append_hex(out, c);
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex(out, c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    // A text of exactly max_chars characters has no bytes left here and gets no dots.
    if (i < text.size()) out += "...";
    return out;
}

}  // namespace zarvo
