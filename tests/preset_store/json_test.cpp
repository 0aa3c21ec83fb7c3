/*
 * Pins the JSON text of presets in both directions: how reals are spelled, how a value tree is
 * laid out, which texts the parser takes and which it refuses. Writer and reader are checked
 * against fixed texts and also against each other, so a change on one side that the other does not
 * follow breaks a round trip. The tests share no state, and the layout test alone needs a fixture
 * file from the test data folder.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "preset_store/json_reader.h"
#include "preset_store/json_writer.h"

namespace zarvo {
namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(ZARVO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The rows sit on both sides of each switch of layout: 0.0001 is still fixed but 1e-05 takes an
// exponent, and 9999999999999998.0 is fixed while 1e16 is not. Whole values keep their ".0",
// without which they would read back as integers.
TEST(JsonRealFormat, ShortestTextWithPointOrExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-20.0, "-20.0"},
        {0.1, "0.1"},
        {0.707, "0.707"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.0, "123456789.0"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {-1.5e16, "-1.5e+16"},
        {1e100, "1e+100"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-05, "1e-05"},
        {2.5e-07, "2.5e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_real(c.value), c.text) << c.text;
    }
}

TEST(JsonRealFormat, EveryDoubleReadsBackBitForBit) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 bits(12345);
    for (int i = 0; i < 5000; ++i) {
        double value = std::bit_cast<double>(bits());
        // The word NaN has no room for payload bits, so a random NaN could not come back bit for
        // bit.
        if (!std::isfinite(value)) continue;
        // Also values of everyday size, where the fixed layout is used.
        if (i % 2) {
            int exponent = 0;
            // frexp leaves a magnitude in [0.5, 1) and ldexp scales it again. Only odd i come
            // here, so i % 80 - 30 runs from -29 to 49: i = 1 gives a magnitude just under 2^-29,
            // i = 79 one just under 2^49.
            value = std::ldexp(std::frexp(value, &exponent), i % 80 - 30);
        }
        const std::string text = format_json_real(value);
        const JsonValue back = parse_json(text);
        ASSERT_TRUE(back.is_real()) << text;
        // Comparing bits also catches a lost sign of zero, which == on doubles would let through.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back.as_real()), std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

TEST(JsonWriter, PresetLayoutByteForByte) {
    const std::string expected = read_fixture("layout.json");
    // Stops here when the fixture is missing or empty, before the comparisons fail with a less
    // helpful message.
    ASSERT_FALSE(expected.empty());
    // The members are written in the order they are given here, and the fixture has the same
    // order. The values cover each kind: real, integer, boolean, string, null, and both empty
    // containers.
    JsonValue::Object settings{
        {"vol", 1.0},
        {"algorithm", 3},
        {"sync", true},
        {"delay_time1", 1e-05},
        {"osc1_wave", "SINE"},
        {"preset_name", "Gdańsk \"Nova\" \\ II\n\t\x01"},
        {"empty", JsonValue::Object{}},
        {"list", JsonValue::Array{-0.0, JsonValue::Array{}, nullptr}},
    };
    JsonValue preset(JsonValue::Object{
        {"settings", settings},
        {"metadata", JsonValue::Object{{"name", "Gdańsk Nova II"},
                                       {"created_at", "2024-03-05T07:08:09.000123"},
                                       {"version", "1.0"}}},
    });
    EXPECT_EQ(write_json(preset, "\n"), expected);
    // Reading the file and writing it again changes nothing.
    EXPECT_EQ(write_json(parse_json(expected), "\n"), expected);
    EXPECT_EQ(parse_json(expected), preset);
    // The remaining escapes; DEL is no control character to JSON.
    EXPECT_EQ(write_json(JsonValue("\r\b\f\x1f\x7f")), "\"\\r\\b\\f\\u001f\x7f\"");
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    // The first is a byte that UTF-8 never uses, the second a two-byte character cut after its
    // first byte.
    for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80" /* surrogate */,
                            "\xc0\xaf" /* overlong */, "\xf4\x90\x80\x80" /* past U+10FFFF */}) {
        EXPECT_THROW(write_json(JsonValue(bad)), std::runtime_error) << bad;
        // Keys are held to the same rule as values.
        EXPECT_THROW(write_json(JsonValue(JsonValue::Object{{bad, 1}})), std::runtime_error);
    }
    EXPECT_EQ(write_json(JsonValue("\xf0\x9f\x8e\xb9 \xc5\x84")), "\"\xf0\x9f\x8e\xb9 \xc5\x84\"");
}

// Text without a point or exponent becomes an integer, which is why "-0" loses its sign. If it
// does not fit a long long, as 12345678901234567890 does not, it becomes a real. Reals too large
// for a double turn into infinity and those too small into zero, both keeping their sign.
TEST(JsonReader, NumbersKeepTheirKind) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        JsonValue value;
    } cases[] = {
        {"16", JsonValue(16)},
        {"-0", JsonValue(0)},
        {"16.0", JsonValue(16.0)},
        {"1e2", JsonValue(100.0)},
        {"-9223372036854775808", JsonValue(std::numeric_limits<long long>::min())},
        {"12345678901234567890", JsonValue(12345678901234567890.0)},
        {"Infinity", JsonValue(inf)},
        {"-Infinity", JsonValue(-inf)},
        {"9.9e308", JsonValue(inf)},
        {"1e400", JsonValue(inf)},
        {"-1E+0400", JsonValue(-inf)},
        {"0.5e99999999999999999999", JsonValue(inf)},
        {"0e999", JsonValue(0.0)},
        {"-1e-400", JsonValue(-0.0)},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         JsonValue(0.0)},
    };
    for (const auto& c : cases) {
        const JsonValue v = parse_json(c.text);
        // The index tells which alternative the variant holds, so 16 and 16.0 cannot pass for each
        // other.
        EXPECT_EQ(v.data.index(), c.value.data.index()) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        if (v.is_real()) {
            // -0.0 equals 0.0, so the sign needs its own check.
            EXPECT_EQ(std::signbit(v.as_real()), std::signbit(c.value.as_real())) << c.text;
        }
    }
    // NaN is not equal to itself and so cannot be a row of the table.
    EXPECT_TRUE(std::isnan(parse_json("[NaN]").as_array().at(0).as_real()));
    // 400 digits without an exponent lie beyond both the integer and the double range, and end as
    // infinity too.
    EXPECT_EQ(parse_json(std::string(400, '9')), JsonValue(inf));
    // A large number inside a string is text, and one beside other values changes none of them.
    EXPECT_EQ(parse_json(R"({"a": "1e400", "b": [1e400, 0], "c\"1e400": 2})"),
              JsonValue(JsonValue::Object{
                  {"a", "1e400"}, {"b", JsonValue::Array{inf, 0}}, {"c\"1e400", 2}}));
}

// The last expected string gives its length because it ends in a NUL: 2 + 4 + 1 + 2 + 1 = 10
// bytes. The surrogate pair in the input must join into one four-byte character.
TEST(JsonReader, AnyTopLevelTypeAndRepeatedKeys) {
    EXPECT_EQ(parse_json(" [1, \"a\", null, false] \n"),
              JsonValue(JsonValue::Array{1, "a", nullptr, false}));
    EXPECT_EQ(parse_json("\"x\""), JsonValue("x"));
    EXPECT_TRUE(parse_json("null").is_null());
    // A repeated key keeps its first place and its last value.
    EXPECT_EQ(parse_json(R"({"a": 1, "b": 2, "a": 3})"),
              JsonValue(JsonValue::Object{{"a", 3}, {"b", 2}}));
    // Escapes decode to UTF-8, raw UTF-8 stays as it is.
    EXPECT_EQ(parse_json(R"("\u0144\ud83c\udfb9 ń\u0000")"),
              JsonValue(std::string("\xc5\x84\xf0\x9f\x8e\xb9 \xc5\x84\0", 10)));
}

TEST(JsonReader, RefusesWhatIsNotJson) {
    const std::string deep =
        std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']');
    // An array of std::string rather than char pointers, so that the entry with a NUL inside keeps
    // its full length.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "{} {}",
        "[1,]",
        "{'a': 1}",
        "\xEF\xBB\xBF{}",          // byte-order mark
        "\"\xff\"",                // not UTF-8
        std::string("{}\0{}", 5),  // NUL hides the rest from the parser
        "Inf",
        "-NaN",
        "nan",
        "01",
        "\"a\nb\"",  // raw control character in a string
        deep,
        // Cut inside an unclosed string, on the first byte of a 2-, 3- or 4-byte character.
        "{\"settings\":{\"preset_name\":\"xxxx\xc5",
        "{\"settings\":{\"preset_name\":\"xxxx\xe2",
        "{\"settings\":{\"preset_name\":\"xxxx\xf1",
        "\"\xf0\x9f",
    };
    for (const auto& text : cases) {
        // The message is cut to 20 characters because the nested case is very long.
        EXPECT_THROW(parse_json(text), JsonParseError) << text.substr(0, 20);
    }
    // Just within the nesting limit is fine.
    const std::string ok = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
    // JSON_MAX_DEPTH itself is allowed; one level more is the refused case above.
    EXPECT_NO_THROW(parse_json(ok));
}

TEST(JsonReader, ErrorNamesLineAndColumn) {
    // Both texts lack a value on their third line, where the brace is the eighth character,
    // counted from 1. The second has an oversized number on the line before, which must not shift
    // the reported position.
    for (const char* text : {"{\n  \"a\": 1,\n  \"b\": }", "{\n  \"a\": 1e400,\n  \"b\": }"}) {
        try {
            parse_json(text);
            FAIL() << text;
        } catch (const JsonParseError& e) {
            EXPECT_NE(std::string(e.what()).find("line 3 column 8"), std::string::npos) << e.what();
        }
    }
    // A large number that breaks the grammar is still refused where it breaks it.
    EXPECT_THROW(parse_json("[1e400.5]"), JsonParseError);
    // A leading zero stays an error even when the number is too large for a double.
    EXPECT_THROW(parse_json("[01e400]"), JsonParseError);
}

}  // namespace
}  // namespace zarvo
