// Lenient numbers, rounding, colour triples and clock lines.
#include "common/text_rules.h"
#include "support/sample_time.h"

#include <gtest/gtest.h>

using namespace keystrel;

// The longest start of the text that forms a number counts, after leading blanks, and 0 stands for
// none. In 1e the exponent has no digits, so only the 1 is used, while 1e2x gives 100. A comma
// ends the number.
TEST(TextRules, LeadingNumber)
{
    struct
    {
        const char *text;
        double value;
    } cases[] = {{"12", 12},     {"  12px", 12}, {"-2", -2},    {"+3.5", 3.5}, {"abc", 0},  {"", 0},
                 {"1e2x", 100},  {"1e", 1},      {".5", 0.5},   {"-", 0},      {"7,9", 7},  {"1.2.3", 1.2}};
    for (auto &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << c.text;
}

// A half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Anything past the half, such
// as 2.51, rounds as usual.
TEST(TextRules, RoundsHalvesToEven)
{
    struct
    {
        double in;
        long long out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.51, 3}, {14.5, 14}, {15.5, 16}};
    for (auto &c : cases)
        EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(TextRules, NumericTestAndPairs)
{
    // Unlike leadingNumber, this needs the whole text to be a number, apart from spaces and tabs
    // around it.
    EXPECT_TRUE(isNumeric(" 10 "));
    EXPECT_TRUE(isNumeric("-1.5"));
    EXPECT_FALSE(isNumeric("10px"));
    EXPECT_FALSE(isNumeric(""));
    EXPECT_FALSE(isNumeric("x"));
    EXPECT_EQ(parsePair("10, 20.5"), std::make_pair(10.0, 20.5));
    EXPECT_FALSE(parsePair("10"));        // one number does not move anything
    EXPECT_FALSE(parsePair("10,20,30")); // the rest after the first comma is the second number
    EXPECT_FALSE(parsePair("a,1"));
}

// A setting's value loses spaces and tabs around it; a server's line its
// line breaks as well; a song title's parts only spaces. Nothing inside is
// touched, and no byte outside the set is a blank, whatever the locale says.
TEST(TextRules, TrimsTheBlanksOfItsKind)
{
    using namespace std::string_view_literals;
    struct
    {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    } cases[] = {
        {" \t10 \t", kSettingBlanks, "10"},
        {"\r\n10\r\n", kSettingBlanks, "\r\n10\r\n"},
        {"\r\n PLAYING \r\n", kLineBlanks, "PLAYING"},
        {"a b\tc", kSettingBlanks, "a b\tc"},
        {" \t ", kSettingBlanks, ""},
        {"\r\n\t ", kLineBlanks, ""},
        {"", kLineBlanks, ""},
        {"x", kSettingBlanks, "x"},
        {" \tABBA ", kSpaceBlanks, "\tABBA"},
        {"  ", kSpaceBlanks, ""},
        // Never blanks: vertical tab, form feed, NUL, and no byte of a
        // no-break space in Windows-1252 or UTF-8, nor UTF-8's next line.
        {"\v\f7\f\v", kLineBlanks, "\v\f7\f\v"},
        {"\0 7 \0"sv, kLineBlanks, "\0 7 \0"sv},
        {" \xA0"
         "7\xA0 ",
         kLineBlanks,
         "\xA0"
         "7\xA0"},
        {" \xC2\xA0"
         "7\xC2\x85 ",
         kSettingBlanks,
         "\xC2\xA0"
         "7\xC2\x85"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trimBlanks(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
        // The first byte past the leading blanks is where the trimmed text starts.
        EXPECT_EQ(skipBlanks(c.text, 0, c.blanks), c.trimmed.empty() ? c.text.size() : c.text.find(c.trimmed))
            << '"' << c.text << '"';
    }
    EXPECT_EQ(skipBlanks(" a \t b", 2, kSettingBlanks), 5u);
    EXPECT_EQ(skipBlanks("a", 1, kSettingBlanks), 1u);
    EXPECT_EQ(trimBlanks(" 7\t"), "7");
    EXPECT_TRUE(isNumeric("\t7 "));
    EXPECT_FALSE(isNumeric("7\r\n"));
}

// Parts above 255 are cut to 255, but a negative part refuses the triple. Fractions round half to
// even, so 1.5 and 2.5 both give 2, and a fourth part is ignored.
TEST(TextRules, ColourTriples)
{
    struct
    {
        const char *text;
        std::optional<Rgb> colour;
    } cases[] = {{"255,0,0", makeRgb(255, 0, 0)}, {"300,0,0", makeRgb(255, 0, 0)},
                 {"0,0,255,7", makeRgb(0, 0, 255)}, {"255,0", std::nullopt},
                 {"blue", std::nullopt},          {"1.5, 2.5 ,3", makeRgb(2, 2, 3)},
                 {"-1,0,0", std::nullopt},        {"a,0,0", std::nullopt}};
    for (auto &c : cases)
        EXPECT_EQ(parseColorTriple(c.text), c.colour) << c.text;

    EXPECT_EQ(ColorToRGBText(makeRgb(74, 84, 117)), "74,84,117");
    EXPECT_EQ(ColorToRGBText(0), "0,0,0");
    // The bits above the three colour bytes do not reach the text.
    EXPECT_EQ(ColorToRGBText(0xFFFFFFFFu), "255,255,255");
}

TEST(TextRules, ClockLines)
{
    // The expected lines rest on this sample being 5 January 2024, 21:07:30.
    std::tm t = keystrel::test::sampleTime();
    EXPECT_EQ(formatDateLine(t), "Jan-05-2024");
    EXPECT_EQ(formatTimeLine(t), "09:07:30 PM");
    // Midnight and noon both show as 12, told apart only by AM and PM.
    t.tm_hour = 0;
    EXPECT_EQ(formatTimeLine(t), "12:07:30 AM");
    t.tm_hour = 12;
    EXPECT_EQ(formatTimeLine(t), "12:07:30 PM");
    // tm_mon counts from 0, so 11 is December.
    t.tm_mon = 11;
    t.tm_mday = 31;
    EXPECT_EQ(formatDateLine(t), "Dec-31-2024");
}
