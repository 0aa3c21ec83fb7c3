/*
 * Checks text made fit for display against a table of exact results: control bytes, backslashes
 * and invalid UTF-8 become escapes, valid UTF-8 passes unchanged, and long text is cut and ends in
 * three dots.
 */
#include "params/text_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

TEST(TextExcerpt, EscapesWhatATerminalShouldNotSeeAndCutsLongText) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"0 on z 220", "0 on z 220"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0bell\x07\x1b[2J\x7f", 14), "nul\\x00bell\\x07\\x1b[2J\\x7f"},
        {"Gda\xc5\x84sk \xf0\x9f\x8e\xb9", "Gda\xc5\x84sk \xf0\x9f\x8e\xb9"},  // valid UTF-8 stays
        {"Gda\xf1sk", "Gda\\xf1sk"},                                           // Latin-1 byte
        {"\xc0\xaf \xed\xa0\x80 \xe2\x82",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x82"},  // overlong,
                                                    // surrogate, cut
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(80, 'x') + "..."},
        {std::string(10'000'000, '\x01'),
         [] {
             std::string s;
             // The limit counts characters of the input, not of the result: 80 are kept and each
             // grows to four, so 320 characters and the dots stand for ten million bytes.
             for (int i = 0; i < 80; ++i) s += "\\x01";
             return s + "...";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(text_excerpt(c.text), c.shown) << c.shown;
    // Characters, not bytes, are counted.
    EXPECT_EQ(text_excerpt("\xc5\x84\xc5\x84\xc5\x84", 2), "\xc5\x84\xc5\x84...");
}

}  // namespace
}  // namespace zarvo
