// The command protocol: request framing and parsing, the reply page, joined
// commands and list answers.
#include "protocol/command_request.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"
#include "protocol/http_reply.h"
#include "protocol/reply_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace keystrel::protocol;

namespace {

// Feeds literal texts to the protocol functions and compares the results, with no socket or server
// involved. The tests follow a command's way: received bytes are framed, the request line yields a
// command, the command is split or recognised as an extension, and the answer is wrapped for
// sending and unwrapped for reading. Where a writer and a reader exist for the same text, several
// tests pass the output of one to the other. The tests share only these two constants, the fixed
// text before and after an answer, so they can run in any order.
const std::string head(kReplyHeader);
const std::string foot(kReplyFooter);

} // namespace

TEST(CommandRequest, TakesTheCommandVerbatimFromEitherTargetForm)
{
    struct Case
    {
        std::string line, method, target, command;
    };
    // The fields stand in the order line, method, target, command. Spaces are data apart from the
    // one after the method and the one before the version: "get  /a" keeps its second space in the
    // target, which then does not begin with a slash, so the command keeps both the space and the
    // slash.
    const std::vector<Case> cases = {
        { "GET http://127.0.0.1:8888/device:count HTTP/1.0", "GET", "http://127.0.0.1:8888/device:count",
            "device:count" },
        { "GET HTTP://Host:8080/X HTTP/1.0\r", "GET", "HTTP://Host:8080/X", "X" },
        { "GET /winamp:play:playlist:3~winamp:stop:after HTTP/1.0", "GET",
            "/winamp:play:playlist:3~winamp:stop:after", "winamp:play:playlist:3~winamp:stop:after" },
        { "GET http://h:1/evGood Night HTTP/1.0", "GET", "http://h:1/evGood Night", "evGood Night" },
        { "GET http://h:1/a%20b HTTP/1.0", "GET", "http://h:1/a%20b", "a%20b" },
        { "GET http://h:1 HTTP/1.0", "GET", "http://h:1", "" },
        { "GET http://h:1/ HTTP/1.0", "GET", "http://h:1/", "" },
        { "GET http://h:1//x HTTP/1.0", "GET", "http://h:1//x", "/x" },
        { "POST /x HTTP/1.1", "POST", "/x", "x" },
        { "GET /stA1", "GET", "/stA1", "stA1" },
        { "GET stA1 HTTP/1.0", "GET", "stA1", "stA1" },
        { "GET //stA1 HTTP/1.0", "GET", "//stA1", "/stA1" },
        // The version is the last one on the line; an earlier one is part of the command.
        { "GET /a HTTP/1.0 HTTP/1.0", "GET", "/a HTTP/1.0", "a HTTP/1.0" },
        // Every line end goes, only line ends.
        { "GET /a HTTP/1.0\r\r\n\n", "GET", "/a", "a" },
        { "GET /a \t HTTP/1.0", "GET", "/a \t", "a \t" },
        { "GET ", "GET", "", "" },
        { "get  /a HTTP/1.0", "get", " /a", " /a" },
    };
    for (const auto &c : cases) {
        auto r = parseRequestLine(c.line);
        // The lines below dereference r, so a line that fails to parse must end the test here.
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(r->method, c.method) << c.line;
        EXPECT_EQ(r->target, c.target) << c.line;
        EXPECT_EQ(r->command, c.command) << c.line;
    }
    // The space after a non-empty method is what makes a request: "GET " in the table above parses
    // with an empty target, while "GET" does not. A leading space leaves no method, and "\r\n" is
    // empty once its line ends are gone.
    for (const char *notARequest : { "", "GARBAGE", "GET", " GET /a HTTP/1.0", "\r\n" })
        EXPECT_FALSE(parseRequestLine(notARequest)) << notARequest;
}

TEST(CommandRequest, FindsTheEndOfTheHeader)
{
    struct Case
    {
        std::string received;
        std::size_t end;
    };
    // The header ends at two equal line ends in a row, \n\n or \r\n\r\n. In "\r\n\n" the last two
    // bytes match, giving 17. In "\n\r\n\r\n" the mixed \n\r\n at the front does not count, so the
    // end is 19 and not 17.
    const std::vector<Case> cases = {
        { "GET / HTTP/1.0\r\nA: b\r\n\r\nrest", 24u },
        { "GET / HTTP/1.0\n\n", 16u },
        { "GET / HTTP/1.0\r\nA: b\r\n", std::string::npos },
        { "GET / HTTP/1.0\r\n\n", 17u },
        { "GET / HTTP/1.0\n\r\n\r\n", 19u },
        { "", std::string::npos },
    };
    for (const auto &c : cases)
        EXPECT_EQ(headerEnd(c.received), c.end) << c.received;
}

// The servers take a request once its blank line has come, and give up on a
// client past their limits: the music server bounds the line and the whole
// request, the simulator only what it holds while the request goes on.
TEST(CommandRequest, FramesWhatArrivedWithinTheLimits)
{
    // Each set of limits leaves the other's fields at their defaults, and the last cases of the
    // table show that a line limit left unset refuses nothing.
    const RequestLimits front { .maxLineBytes = 20, .maxRequestBytes = 40 };
    const RequestLimits pending { .maxPendingBytes = 30 };
    struct Case
    {
        const char *what;
        std::string received;
        RequestLimits limits;
        RequestProgress progress;
        // Set as soon as the first line end has come, whatever the progress: an incomplete or
        // refused request can still have its line.
        std::optional<std::string> line;
    };
    using enum RequestProgress;
    // This line is 34 bytes and the whole request 38. That is under the 40 allowed for a request,
    // so with the front limits only the line limit of 20 can refuse it.
    const std::string longLine = "GET /" + std::string(20, 'x') + " HTTP/1.0\r\n\r\n";
    // The request line is 15 bytes, well within its limit, but the whole request is 17 + 33 + 4 =
    // 54 bytes. It is past both the 40 of front and the 30 of pending, yet pending accepts it
    // because its blank line has come.
    const std::string manyHeaders = "GET /a HTTP/1.0\r\nX: " + std::string(30, 'h') + "\r\n\r\n";
    // "GET /abcde HTTP/1.0" is 19 bytes, 20 with its CR, and passes; one letter more makes 21 and
    // fails. The request limit is measured to the blank line, so 100 bytes after a complete
    // request of 19 do not make it too long.
    const std::vector<Case> cases = {
        { "nothing yet", "", front, Incomplete, std::nullopt },
        { "part of the line", "GET /a", front, Incomplete, std::nullopt },
        { "the line alone", "GET /a HTTP/1.0\r\n", front, Incomplete, "GET /a HTTP/1.0" },
        { "whole request", "GET /a HTTP/1.0\r\n\r\n", front, Complete, "GET /a HTTP/1.0" },
        { "line ends of one byte", "GET /a HTTP/1.0\n\n", front, Complete, "GET /a HTTP/1.0" },
        { "only one CR goes", "GET /a HTTP/1.0\r\r\n\r\n", front, Complete, "GET /a HTTP/1.0\r" },
        { "bytes after the request", "GET /a HTTP/1.0\r\n\r\n" + std::string(100, 'z'), front, Complete,
            "GET /a HTTP/1.0" },
        // The limit counts a CR before the line end.
        { "line of exactly the limit", "GET /abcde HTTP/1.0\r\n\r\n", front, Complete,
            "GET /abcde HTTP/1.0" },
        { "line past the limit by its CR", "GET /abcdef HTTP/1.0\r\n\r\n", front, TooLong,
            "GET /abcdef HTTP/1.0" },
        { "line past the limit", longLine, front, TooLong, longLine.substr(0, longLine.size() - 4) },
        { "unended line past the limit", std::string(21, 'G'), front, TooLong, std::nullopt },
        { "headers past the limit", manyHeaders, front, TooLong, "GET /a HTTP/1.0" },
        { "unended headers past the limit", "GET /a HTTP/1.0\r\nX: " + std::string(30, 'h'), front, TooLong,
            "GET /a HTTP/1.0" },
        { "held past the limit, unended", std::string(31, 'G'), pending, TooLong, std::nullopt },
        { "held up to the limit, unended", std::string(30, 'G'), pending, Incomplete, std::nullopt },
        { "held past the limit, ended", manyHeaders, pending, Complete, "GET /a HTTP/1.0" },
        { "long line, no line limit", longLine, pending, Complete, longLine.substr(0, longLine.size() - 4) },
    };
    for (const auto &c : cases) {
        const auto frame = frameRequest(c.received, c.limits);
        EXPECT_EQ(frame.progress, c.progress) << c.what;
        // Both must have a line or both must lack one before the comparison below may dereference
        // them.
        ASSERT_EQ(frame.line.has_value(), c.line.has_value()) << c.what;
        if (c.line) {
            EXPECT_EQ(*frame.line, *c.line) << c.what;
        }
    }
}

TEST(ReplyEnvelope, WrapsAnswersInTheFixedPage)
{
    // The page is spelled out here because the other tests build theirs from the constants and
    // would follow a change in them unnoticed.
    EXPECT_EQ(replyPage("on"),
        "<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">"
        "<META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"></HEAD><BODY>on<BR></BODY></HTML>");
    EXPECT_EQ(replyPage(""), head + foot);
}

// Every header goes, then every footer, wherever they stand: what the panel
// has always read out of a reply.
TEST(ReplyEnvelope, TakesThePageOut)
{
    struct Case
    {
        std::string raw, answer;
    };
    // Headers are removed in a first pass and footers in a second. Taking the header out of
    // "<BR></BO" + head + "DY></HTML>" joins a footer, which the second pass removes. In the
    // reverse case the header is joined only after the first pass is over. With the doubled
    // footer, the match at offset 4 goes and the search continues from there, so the footer now
    // formed at offset 0 stays.
    const std::vector<Case> cases = {
        { "on", "on" },
        { "", "" },
        { "<BR>", "<BR>" },
        { head + "on" + foot, "on" },
        { head + "one<BR>two<BR></BODY></HTML>", "one<BR>two" },
        { "x" + head + "a" + head + "b" + foot + foot, "xab" },
        { "plain", "plain" },
        { head, "" },
        { foot + "a", "a" },
        // A footer that the header's removal makes goes too; a header the
        // footer's removal makes stays.
        { "<BR></BO" + head + "DY></HTML>", "" },
        { head.substr(0, 10) + foot + head.substr(10), head },
        // Matches do not overlap.
        { "<BR><BR></BODY></HTML></BODY></HTML>", "<BR></BODY></HTML>" },
        { std::string("a\0b", 3) + foot, std::string("a\0b", 3) },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stripEnvelope(c.raw), c.answer) << c.raw;
        // The in-place form overwrites its input and returns the new length, so it works on a
        // copy, and the resize cuts off what is left behind the answer. Both forms must give the
        // same answer.
        std::string buffer = c.raw;
        buffer.resize(stripEnvelopeInPlace(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, c.answer) << c.raw;
    }
}

// A long reply (a playlist) is searched with skips; the outcome is the
// same as the plain search's, pages anywhere in it included.
TEST(ReplyEnvelope, TakesThePageOutOfALongReplyAsOutOfAShortOne)
{
    std::string list;
    // Grows the list to at least 300 KiB. Each item ends in <BR>, which is also how the footer
    // begins, so the search meets a false start at every song.
    for (int i = 0; list.size() < 300 * 1024; ++i)
        list += "C:\\Music\\Folder " + std::to_string(i % 7) + "\\Band - Song " + std::to_string(i) + ".mp3<BR>";
    const std::string middle = list.substr(0, list.size() / 2) + head + "x" + foot + list.substr(list.size() / 2);
    // In turn: an ordinary page, a second page in the middle of the list, a header at both ends
    // with no footer, and a footer lacking its last byte, which must stay in the answer.
    const std::string raws[] = {head + list + foot, middle + foot, head + list + head, list + "<BR></BODY></HTM"};
    for (const std::string &raw : raws) {
        // What the plain search gives: the same removals, a short piece at a time.
        std::string expected = raw;
        // Headers go before footers, as in the short cases. After an erase the search resumes at
        // the same offset and not at the start, so a match formed across the cut is left alone.
        for (const std::string &page : {head, foot})
            for (std::size_t at = 0; (at = expected.find(page, at)) != std::string::npos;)
                expected.erase(at, page.size());
        std::string buffer = raw;
        buffer.resize(stripEnvelopeInPlace(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, expected) << raw.size();
    }
}

TEST(HttpReply, WritesTheStatusLineAndHeaders)
{
    // Content-Length counts the body alone: 3 for "abc", and 89 for the error page below, whose
    // title repeats the status code.
    EXPECT_EQ(okReply("abc", "keystrel-sim"),
        "HTTP/1.0 200 OK\r\nServer: keystrel-sim\r\nContent-Type: text/html\r\n"
        "Content-Length: 3\r\n\r\nabc");
    EXPECT_EQ(errorReply(400, "Bad Request", "x"),
        "HTTP/1.0 400 Bad Request\r\nServer: x\r\nContent-Type: text/html\r\nContent-Length: 89\r\n\r\n"
        "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY><H1>Bad Request</H1></BODY></HTML>");
    // The head takes the body's length as a number and needs no body.
    EXPECT_EQ(replyHead(200, "OK", 12345, "s"),
        "HTTP/1.0 200 OK\r\nServer: s\r\nContent-Type: text/html\r\nContent-Length: 12345\r\n\r\n");
    // A picture's bytes go out as they are, NULs and line ends included.
    const std::string picture("\x89PNG\r\n\x1a\n\0\r\n\r\n\xff", 14);
    EXPECT_EQ(contentReply(picture, "image/png", "s"),
        "HTTP/1.0 200 OK\r\nServer: s\r\nContent-Type: image/png\r\nContent-Length: 14\r\n\r\n" + picture);
}

// Every ~ separates, so n of them give n + 1 commands, empty ones included: "a~~b" gives three.
// Empty text is one empty command and not an empty list.
TEST(CommandText, SplitsJoinedCommands)
{
    struct Case
    {
        std::string text;
        std::vector<std::string_view> commands;
    };
    const std::vector<Case> cases = {
        { "stA1", { "stA1" } },
        { "", { "" } },
        { "a~b", { "a", "b" } },
        { "winamp:playlist:length~winamp:current:status~winamp:play",
            { "winamp:playlist:length", "winamp:current:status", "winamp:play" } },
        { "a~", { "a", "" } },
        { "~a", { "", "a" } },
        { "~", { "", "" } },
        { "a~~b", { "a", "", "b" } },
        { "evGood Night~stA1", { "evGood Night", "stA1" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitCommands(c.text), c.commands) << c.text;
}

// Unlike commands, a list drops the empty piece after a final separator, so "a<BR>" is one item
// and empty text is none. Joining and splitting are therefore not exact opposites: two empty items
// join to "<BR>", which splits into one.
TEST(CommandText, JoinsAndSplitsLists)
{
    EXPECT_EQ(joinList({ "one", "two" }), "one<BR>two");
    EXPECT_EQ(joinList({ "one" }), "one");
    EXPECT_EQ(joinList({}), "");
    EXPECT_EQ(joinList({ "", "" }), "<BR>");
    struct Case
    {
        std::string text;
        std::vector<std::string_view> items;
    };
    const std::vector<Case> cases = {
        { "", {} },
        { "a", { "a" } },
        { "a<BR>b", { "a", "b" } },
        { "a<BR>", { "a" } },
        { "<BR>a", { "", "a" } },
        { "a<BR><BR>b", { "a", "", "b" } },
        { "<BR>", { "" } },
        { "a<br>b", { "a<br>b" } },
        { "a<BR", { "a<BR" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitList(c.text), c.items) << c.text;

    // A neutralised item stays one item wherever it stands in a list.
    std::string item = "5<BR>on<BR";
    // Left as it was, the item joined with ">x" would read 5<BR>on<BR<BR>>x and split into three
    // items. With its angle brackets turned into round ones it counts as one.
    neutraliseListText(item);
    EXPECT_EQ(item, "5(BR)on(BR");
    EXPECT_EQ(splitList(joinList({ item, ">x" })).size(), 2u);
}

// The whole text must be the number: one sign may lead, but spaces and trailing letters refuse it.
// A value one past the largest long long gives nothing instead of wrapping round.
TEST(CommandText, ReadsWholeNumbers)
{
    struct Case
    {
        std::string text;
        std::optional<long long> value;
    };
    const std::vector<Case> cases = {
        { "0", 0 },
        { "42", 42 },
        { "+7", 7 },
        { "-3", -3 },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "4x", std::nullopt },
        { " 4", std::nullopt },
        { "4 ", std::nullopt },
        { "9223372036854775807", 9223372036854775807LL },
        { "9223372036854775808", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseWhole(c.text), c.value) << c.text;
}

// A song number runs from 1 to 2147483647 and has one accepted spelling, so 0, 01 and +1 are
// refused. The parsed command has lost one leading slash, which is why //cover/1 arrives as
// /cover/1 and does not match.
TEST(Extensions, RecognisesOnlyCanonicalCoverRequests)
{
    struct Case
    {
        std::string line;
        std::optional<int> song;
    };
    const std::vector<Case> cases = {
        { "GET /cover/1 HTTP/1.0", 1 },
        { "GET /cover/42 HTTP/1.0", 42 },
        { "GET http://127.0.0.1:8888/cover/7 HTTP/1.0", 7 },
        { "GET /cover/2147483647 HTTP/1.0", 2147483647 },
        { "GET /cover/2147483648 HTTP/1.0", std::nullopt },
        { "GET /cover/99999999999999999999 HTTP/1.0", std::nullopt },
        { "GET /cover/0 HTTP/1.0", std::nullopt },
        { "GET /cover/01 HTTP/1.0", std::nullopt },
        { "GET /cover/ HTTP/1.0", std::nullopt },
        { "GET /cover HTTP/1.0", std::nullopt },
        { "GET /cover/-1 HTTP/1.0", std::nullopt },
        { "GET /cover/+1 HTTP/1.0", std::nullopt },
        { "GET /cover/1x HTTP/1.0", std::nullopt },
        { "GET /cover/1/ HTTP/1.0", std::nullopt },
        { "GET /cover/1?size=big HTTP/1.0", std::nullopt },
        { "GET /cover/1 2 HTTP/1.0", std::nullopt },
        { "GET /cover/1~winamp:play HTTP/1.0", std::nullopt },
        { "GET /Cover/1 HTTP/1.0", std::nullopt },
        { "GET //cover/1 HTTP/1.0", std::nullopt },
        { "GET /xcover/1 HTTP/1.0", std::nullopt },
        { "GET /cover/%31 HTTP/1.0", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto request = parseRequestLine(c.line);
        // Every line in the table is a valid request, so an empty song below comes from coverSong
        // and not from the parser.
        ASSERT_TRUE(request) << c.line;
        EXPECT_EQ(coverSong(request->command), c.song) << c.line;
    }
    EXPECT_EQ(coverTarget(12), "/cover/12");
    // The target starts with a slash and coverSong expects none, so the way back goes through the
    // request parser.
    EXPECT_EQ(coverSong(parseRequestLine("GET " + coverTarget(12) + " HTTP/1.0")->command), 12);
}

TEST(Extensions, ReadsSeekSecondsFromZero)
{
    struct Case
    {
        std::string command;
        // Three outcomes: an outer empty value means the command is no seek, an inner empty value
        // means a seek whose seconds cannot be used, and a number is the position.
        std::optional<std::optional<long long>> seek;
    };
    // An empty inner value needs a variable of its own, because std::nullopt written in the table
    // would empty the outer one.
    const std::optional<long long> bad;
    // The prefix with its second colon decides whether it is a seek, so "keystrel:seek" is none
    // and "keystrel:seek:" is a bad one. Only digits may follow: +5 is refused here though
    // parseWhole takes a plus sign.
    const std::vector<Case> cases = {
        { "keystrel:seek:0", 0LL },
        { "keystrel:seek:95", 95LL },
        { "keystrel:seek:02", 2LL }, // plain digits, read as the number they spell
        { "keystrel:seek:000", 0LL },
        { "keystrel:seek:9223372036854775807", 9223372036854775807LL },
        { "keystrel:seek:9223372036854775808", bad },
        { "keystrel:seek:", bad },
        { "keystrel:seek:-1", bad },
        { "keystrel:seek:+5", bad },
        { "keystrel:seek:1.5", bad },
        { "keystrel:seek: 5", bad },
        { "keystrel:seek:5 ", bad },
        { "keystrel:seek:5s", bad },
        { "keystrel:seek", std::nullopt },
        { "keystrel:seekx:5", std::nullopt },
        { "winamp:seek:5", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseSeek(c.command), c.seek) << c.command;
    EXPECT_EQ(seekCommand(83), "keystrel:seek:83");
    EXPECT_EQ(seekCommand(0), "keystrel:seek:0");
}

// The writer puts cover before seek, while the reader takes any order. An empty set is written as
// the word none, which reads back as an unknown item and so sets nothing.
TEST(Extensions, WritesAndReadsTheFeaturesAnswer)
{
    EXPECT_EQ(featuresAnswer({ .cover = true, .seek = true }), "cover<BR>seek");
    EXPECT_EQ(featuresAnswer({ .cover = true }), "cover");
    EXPECT_EQ(featuresAnswer({ .seek = true }), "seek");
    EXPECT_EQ(featuresAnswer({}), "none");

    struct Case
    {
        std::string answer;
        Features features;
    };
    // An item counts only when the whole of it matches, in lower case, after the blanks around it
    // are trimmed: " cover \r\n" counts, "covers" and "cover seek" do not. An error page or an
    // empty answer therefore means no features.
    const std::vector<Case> cases = {
        { "cover<BR>seek", { .cover = true, .seek = true } },
        { "seek<BR>cover<BR>", { .cover = true, .seek = true } },
        { "cover", { .cover = true } },
        { "seek", { .seek = true } },
        // Items a later server may add are passed over.
        { "lyrics<BR>seek<BR>queue-edit", { .seek = true } },
        { " cover \r\n<BR>seek", { .cover = true, .seek = true } },
        { "none", {} },
        { "error", {} },
        { "", {} },
        { "Cover<BR>SEEK", {} },
        { "cover seek", {} },
        { "covers<BR>seeking", {} },
        { "<HTML><BODY><H1>Not Found</H1></BODY></HTML>", {} },
        // A house server's items.
        { "level<BR>colortemp", { .level = true, .colortemp = true } },
        { "colortemp", { .colortemp = true } },
        { "Level<BR>color_temp", {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseFeatures(c.answer), c.features) << c.answer;
    EXPECT_EQ(featuresAnswer({ .level = true, .colortemp = true }), "level<BR>colortemp");
    // The answer as it comes out of a reply page.
    EXPECT_EQ(parseFeatures(stripEnvelope(replyPage(featuresAnswer({ .cover = true, .seek = true })))),
        (Features { .cover = true, .seek = true }));
}

TEST(LightExtensions, ReadsTheCommandsWithTheirBounds)
{
    using Q = LightQuery;
    struct Case
    {
        std::string command;
        // Empty when the text is no light command. A command that is present may still lack a
        // value, either because it only asks or because it sets something out of range.
        std::optional<LightCommand> light;
    };
    // Both ends of the ranges are allowed: 0 to 100 for a level and 1000 to 20000 for a colour
    // temperature. Splitting at the last colon gives x:y and 7 from "x:y:7".
    // "keystrel:setlevel:50" has no colon left to split at, so it has no code and is no command.
    const std::vector<Case> cases = {
        { "keystrel:level:A1", LightCommand { Q::Level, "A1", std::nullopt } },
        { "keystrel:colortemp:A1", LightCommand { Q::ColorTemp, "A1", std::nullopt } },
        { "keystrel:caps:A1o", LightCommand { Q::Caps, "A1o", std::nullopt } },
        { "keystrel:setlevel:A1:0", LightCommand { Q::SetLevel, "A1", 0 } },
        { "keystrel:setlevel:A1:100", LightCommand { Q::SetLevel, "A1", 100 } },
        { "keystrel:setlevel:A1:045", LightCommand { Q::SetLevel, "A1", 45 } },
        // A code with a colon: the value is after the last one.
        { "keystrel:setlevel:x:y:7", LightCommand { Q::SetLevel, "x:y", 7 } },
        // Sets whose value is no level: still a set, refused by the server.
        { "keystrel:setlevel:A1:101", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1:-1", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1:+5", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1:5.5", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1:", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1: 5", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setlevel:A1:99999999999999999999", LightCommand { Q::SetLevel, "A1", std::nullopt } },
        { "keystrel:setcolortemp:A1:2700", LightCommand { Q::SetColorTemp, "A1", 2700 } },
        { "keystrel:setcolortemp:A1:1000", LightCommand { Q::SetColorTemp, "A1", 1000 } },
        { "keystrel:setcolortemp:A1:20000", LightCommand { Q::SetColorTemp, "A1", 20000 } },
        { "keystrel:setcolortemp:A1:999", LightCommand { Q::SetColorTemp, "A1", std::nullopt } },
        { "keystrel:setcolortemp:A1:20001", LightCommand { Q::SetColorTemp, "A1", std::nullopt } },
        { "keystrel:setcolortemp:A1:warm", LightCommand { Q::SetColorTemp, "A1", std::nullopt } },
        // No code, no value place, or no light command at all.
        { "keystrel:level:", std::nullopt },
        { "keystrel:setlevel:50", std::nullopt },
        { "keystrel:setlevel::50", std::nullopt },
        { "keystrel:features", std::nullopt },
        { "keystrel:seek:5", std::nullopt },
        { "stA1o", std::nullopt },
        { "KEYSTREL:level:A1", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseLightCommand(c.command), c.light) << c.command;

    // What the panel writes reads back as itself.
    for (const auto &[query, value] : std::vector<std::pair<Q, int>> {
             { Q::Level, 0 }, { Q::ColorTemp, 0 }, { Q::Caps, 0 }, { Q::SetLevel, 37 }, { Q::SetColorTemp, 4000 } }) {
        const std::string command = lightCommand(query, "B2o", value);
        const auto read = parseLightCommand(command);
        ASSERT_TRUE(read) << command;
        EXPECT_EQ(read->query, query);
        EXPECT_EQ(read->code, "B2o");
        // The 0 passed with the three asking commands only fills the argument, so the value is
        // compared for the two sets alone.
        if (query == Q::SetLevel || query == Q::SetColorTemp) {
            EXPECT_EQ(read->value, value);
        }
    }
    // The round trip above would still pass if writer and reader changed together; this fixes the
    // text itself.
    EXPECT_EQ(lightCommand(Q::SetLevel, "A1", 5), "keystrel:setlevel:A1:5");
}

TEST(LightExtensions, ReadsTheAnswers)
{
    EXPECT_EQ(lightValueAnswer(42), "42");
    EXPECT_EQ(lightValueAnswer(std::nullopt), "unknown");
    struct Case
    {
        std::string answer;
        std::optional<int> level, kelvin;
    };
    // Every answer goes to both readers. Their ranges do not meet, so 55 is only a level and 2700
    // only a colour temperature, while 101 and 25000 are neither. Blanks around an answer are
    // trimmed, unlike those around a value in a command.
    const std::vector<Case> cases = {
        { "0", 0, std::nullopt },
        { "100", 100, std::nullopt },
        { " 55\r\n", 55, std::nullopt },
        { "2700", std::nullopt, 2700 },
        { "101", std::nullopt, std::nullopt },
        { "unknown", std::nullopt, std::nullopt },
        { "error", std::nullopt, std::nullopt },
        { "none", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "-5", std::nullopt, std::nullopt },
        { "50%", std::nullopt, std::nullopt },
        { "25000", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseLevel(c.answer), c.level) << c.answer;
        EXPECT_EQ(parseKelvin(c.answer), c.kelvin) << c.answer;
    }
}

TEST(LightExtensions, WritesAndReadsWhatADeviceHas)
{
    const LightCaps both { .level = true, .colortemp = true, .minKelvin = 2200, .maxKelvin = 6500 };
    EXPECT_EQ(capsAnswer(both), "level<BR>colortemp:2200:6500");
    EXPECT_EQ(capsAnswer({ .level = true }), "level");
    EXPECT_EQ(capsAnswer({}), "none");
    struct Case
    {
        std::string answer;
        LightCaps caps;
    };
    // The items may come in any order and unknown ones such as rgb are passed over. A range of a
    // single value, 3000:3000, is valid. A refused range leaves the caps as if the item had not
    // been there.
    const std::vector<Case> cases = {
        { "level<BR>colortemp:2200:6500", both },
        { "colortemp:2200:6500<BR>level<BR>", both },
        { "level", { .level = true } },
        { "level<BR>rgb", { .level = true } },
        { "colortemp:3000:3000", { .colortemp = true, .minKelvin = 3000, .maxKelvin = 3000 } },
        // A range the wrong way round, out of bounds, or missing is no colour temperature.
        { "colortemp:6500:2200", {} },
        { "colortemp:500:6500", {} },
        { "colortemp", {} },
        { "colortemp:2200", {} },
        { "none", {} },
        { "error", {} },
        { "unknown", {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseCaps(c.answer), c.caps) << c.answer;
}

TEST(Extensions, KnowsPicturesByTheirFirstBytes)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string bytes;
        std::string_view type;
    };
    // The s suffix keeps the bytes after a NUL, where a plain literal would end. The type comes
    // from the content alone: RIFF is shared with sound files, so WEBP must follow the four size
    // bytes, and a signature cut short, such as six of PNG's eight bytes, gives an empty type.
    const std::vector<Case> cases = {
        { "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png" },
        { "\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg" },
        { "GIF89a\x01\0"s, "image/gif" },
        { "GIF87a", "image/gif" },
        { "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp" },
        { "RIFF\x24\0\0\0WAVEfmt "s, "" },
        { "RIFF", "" },
        { "\x89PNG\r\n", "" },
        { "\xff\xd8", "" },
        { "GIF90a", "" },
        { "<svg/>", "" },
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(pictureType(c.bytes), c.type) << c.bytes;
}
