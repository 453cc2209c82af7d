// The JSON object reader both the panel and the house server build on, and
// the UTF-8 rule behind it.
#include "common/json_text.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace keystrel;

namespace {

using K = JsonValue::Kind;
using Member = std::tuple<std::string, K, std::string>;

// The members handed over, or nothing when the text was refused.
std::optional<std::vector<Member>> members(std::string_view text, JsonRules rules = {})
{
    std::vector<Member> got;
    if (!readJsonMembers(text, rules, [&](std::string &&name, JsonValue &&v) {
            got.emplace_back(std::move(name), v.kind, std::move(v.text));
        }))
        return std::nullopt;
    return got;
}

std::string nested(int levels)
{
    return "{\"a\":" + std::string(levels, '[') + "1" + std::string(levels, ']') + "}";
}

} // namespace

TEST(JsonText, HandsOverTheTopLevelInOrderRepeatsIncluded)
{
    const auto got = members(
        R"( {"a":"x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "n" : -0.5e+3,"b":true,"f":false,"z":null,)"
        R"("o":{"a":1,"q":[]},"l":[1,"s",{}],"a":2,"":"e"} )");
    ASSERT_TRUE(got);
    const std::vector<Member> expected = {
        { "a", K::String, "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80" },
        { "n", K::Number, "-0.5e+3" },
        { "b", K::Bool, "true" },
        { "f", K::Bool, "false" },
        { "z", K::Null, "" },
        { "o", K::Nested, "" },
        { "l", K::Nested, "" },
        { "a", K::Number, "2" },
        { "", K::String, "e" },
    };
    EXPECT_EQ(*got, expected);
    EXPECT_EQ(members("{}"), std::vector<Member>{});
    // Bytes in a string pass as they are: checking them is the caller's rule.
    EXPECT_EQ(members("{\"a\":\"\xFF\"}"), (std::vector<Member>{ { "a", K::String, "\xFF" } }));
}

TEST(JsonText, RefusesAnythingButOneWellFormedObject)
{
    for (const std::string bad : { "", " ", "[]", "\"a\"", R"({"a":1} x)", R"({"a":1}{})", R"({"a":1,})",
             R"({"a":1)", R"({"a")", R"({a:1})", R"({"a" 1})", R"({"a":})", R"({"a":nul})", R"({"a":True})",
             R"({"a":"\ud83d"})", R"({"a":"\ud83d\u0041"})", R"({"a":"\ude00"})", R"({"a":"\x"})",
             R"({"a":"\u12g4"})", R"({"a":"\u12)", R"({"a":"open)", "{\"a\":\"a\tb\"}", R"({"a":1.})",
             R"({"a":.5})", R"({"a":-})", R"({"a":1e})", R"({"a":+1})", R"({"a":[1,]})", R"({"a":{"b"}})" })
        EXPECT_FALSE(members(bad)) << bad;
}

TEST(JsonText, NestingBoundCountsTheTopLevelObject)
{
    for (const int bound : { 1, 3, 16, 32 }) {
        EXPECT_TRUE(members(nested(bound - 1), { bound })) << bound;
        EXPECT_FALSE(members(nested(bound), { bound })) << bound;
    }
    EXPECT_FALSE(members(nested(100000), { 32 })); // refused, not a stack overflow
}

TEST(JsonText, LeadingZerosOnlyWhereTheRulesTakeThem)
{
    struct
    {
        const char *number;
        bool strict, lenient;
    } cases[] = { { "0", true, true }, { "-0", true, true }, { "0.5", true, true }, { "10", true, true },
        { "01", false, true }, { "-007", false, true }, { "00.5e1", false, true } };
    for (const auto &c : cases) {
        const std::string doc = std::string("{\"n\":") + c.number + "}";
        const auto strict = members(doc, { 16, false });
        const auto lenient = members(doc, { 16, true });
        EXPECT_EQ(strict.has_value(), c.strict) << c.number;
        ASSERT_EQ(lenient.has_value(), c.lenient) << c.number;
        EXPECT_EQ(std::get<2>(lenient->at(0)), c.number);
    }
}

TEST(Utf8, OneRuleForWellFormedText)
{
    struct
    {
        std::string bytes;
        char32_t cp;
        std::size_t length; // 0: not well-formed
    } cases[] = {
        { "A", 'A', 1 }, { std::string(1, '\0'), 0, 1 }, { "\xC3\xA9", 0xE9, 2 }, { "\xDF\xBF", 0x7FF, 2 },
        { "\xE0\xA0\x80", 0x800, 3 }, { "\xEF\xBF\xBF", 0xFFFF, 3 }, { "\xF0\x90\x80\x80", 0x10000, 4 },
        { "\xF4\x8F\xBF\xBF", 0x10FFFF, 4 },
        { "\x80", 0, 0 },             // a stray continuation byte
        { "\xC3", 0, 0 },             // cut short
        { "\xC3" "A", 0, 0 },         // missing continuation
        { "\xC0\x80", 0, 0 },         // overlong
        { "\xE0\x9F\xBF", 0, 0 },     // overlong
        { "\xF0\x8F\xBF\xBF", 0, 0 }, // overlong
        { "\xED\xA0\x80", 0, 0 },     // a surrogate
        { "\xF4\x90\x80\x80", 0, 0 }, // past U+10FFFF
        { "\xF5\x80\x80\x80", 0, 0 },
        { "\xFF", 0, 0 },
    };
    for (const auto &c : cases) {
        const Utf8Char got = decodeUtf8(c.bytes, 0);
        EXPECT_EQ(got.length, c.length) << c.bytes;
        if (c.length == 0)
            continue;
        EXPECT_EQ(got.cp, c.cp) << c.bytes;
        std::string encoded;
        appendUtf8(encoded, c.cp);
        EXPECT_EQ(encoded, c.bytes);
    }
    EXPECT_TRUE(eachCodePoint("a\xC3\xA9", [](char32_t) { return true; }));
    EXPECT_FALSE(eachCodePoint("a\xC3\xA9", [](char32_t cp) { return cp < 0x80; }));
    EXPECT_FALSE(eachCodePoint("a\xC3", [](char32_t) { return true; }));
}

// A text cut to a number of bytes ends before a character, never inside one;
// bytes that are no UTF-8 are no character and are cut where the limit is.
TEST(Utf8, CutsBeforeACharacterNeverInsideOne)
{
    struct
    {
        std::string bytes;
        std::size_t maxBytes;
        std::size_t kept;
    } cases[] = {
        {"abc", 3, 3},
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"", 0, 0},
        {"a", 0, 0},
        {"a\xC3\xA9", 2, 1},
        {"a\xC3\xA9", 3, 3},
        {"a\xC3\xA9z", 3, 3},
        {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
        {"\xF0\x9F\x98\x80!", 1, 0},
        {"\xF0\x9F\x98\x80!", 3, 0},
        {"\xF0\x9F\x98\x80!", 4, 4},
        // Windows-1252: stray continuation bytes, a lead byte without its
        // continuation, a lead byte before bytes that make no character.
        {"x\x92\x92\x92\x92\x92", 4, 4},
        {"ab\xE9z", 3, 3},
        {"a\xE9\x80z", 2, 2},
        {"a\xC0\x80z", 2, 2},
        {"a\xED\xA0\x80z", 3, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8CutLength(c.bytes, c.maxBytes), c.kept) << c.bytes << " at " << c.maxBytes;
    EXPECT_TRUE(isUtf8(""));
    EXPECT_TRUE(isUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isUtf8("caf\xE9"));
    EXPECT_FALSE(isUtf8("ok\xED\xA0\x80"));
}

// The string reader other JSON shapes read with: from its opening quote to
// just past its closing one, with the object reader's rules.
TEST(JsonText, ReadsOneStringWhereItStarts)
{
    struct
    {
        std::string text;
        std::size_t at;
        bool read;
        std::string value;
        std::size_t end;
    } cases[] = {
        {R"("a\"b",1)", 0, true, "a\"b", 6},
        {R"([ "caf\u00e9\ud83d\ude00" ])", 2, true, "caf\xC3\xA9\xF0\x9F\x98\x80", 25},
        {"\"\xFF\"", 0, true, "\xFF", 3}, // bytes pass as they are
        {R"(x"")", 1, true, "", 3},
        {R"( "a")", 0, false, "", 0}, // no quote where it starts
        {R"("open)", 0, false, "", 0},
        {R"("\ud83d")", 0, false, "", 0}, // a lone half
        {R"("\ud83d\u0041")", 0, false, "", 0},
        {R"("\ude00")", 0, false, "", 0},
        {R"("\ud83d\)", 0, false, "", 0},
        {R"("\u12)", 0, false, "", 0},
        {"\"a\tb\"", 0, false, "", 0},
        {R"("")", 2, false, "", 0}, // at the end
    };
    for (const auto &c : cases) {
        std::size_t at = c.at;
        std::string out;
        ASSERT_EQ(readJsonString(c.text, at, out), c.read) << c.text;
        if (!c.read)
            continue;
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(at, c.end) << c.text;
    }
}
