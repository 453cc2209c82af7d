// The command-line tools where they meet hostile input: what keystrel-query
// prints for empty and binary answers, where keystrel-fetch takes a proxy
// password from, and a clean exit while names are being looked up.
#include "raw_server.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace keystrel::test;

namespace {

Script answerWith(const std::string &body)
{
    return {Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\n\r\n" + body)};
}

std::string server(const RawServer &s)
{
    return "127.0.0.1:" + std::to_string(s.port());
}

} // namespace

TEST(QueryTool, SaysWhatHappenedAndPrintsAnswersWhole)
{
    TempDir dir;
    const std::string err = dir.file("err");
    {
        RawServer empty({answerWith("")});
        const auto r = runProgram("keystrel-query", {"--attempts", "2", server(empty), "stA1"}, err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readFile(err), "keystrel-query: stA1: no answer after 2 attempts (the server sent an empty reply)\n");
    }
    {
        RawServer binary({answerWith(std::string("a\0b", 3))});
        const auto r = runProgram("keystrel-query", {server(binary), "stA1"}, err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("a\0b\n", 4));
    }
    {
        // A command's bytes go out as given: no re-encoding on the way.
        RawServer echo({answerWith("ok")});
        const auto r = runProgram("keystrel-query", {server(echo), "ex\xFC"}, err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(echo.received(0).substr(0, echo.received(0).find(" HTTP/1.0")),
                  "GET http://" + server(echo) + "/ex\xFC");
    }
}

TEST(QueryTool, TakesEachReplyUpToTheCapOfItsKindOfCommand)
{
    // Larger than a music status answer and a house answer may be: the two
    // playlist lists are taken whole, any other music command's answer is
    // cut at 4 KiB and anything else at 64 KiB, the reply page included.
    std::string list;
    for (int i = 0; list.size() < 100000; ++i)
        list += "song" + std::to_string(100000 + i) + ".mp3<BR>";
    RawServer lists({answerWith(list)});
    TempDir dir;
    const auto r = runProgram(
        "keystrel-query",
        {server(lists), "winamp:playlist:title:all", "winamp:current:title", "stA1", "keystrel:features"},
        dir.file("err"));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> answers;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        answers.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], list);
    for (const std::string &cut : {answers[1], answers[2], answers[3]})
        EXPECT_EQ(list.compare(0, cut.size(), cut), 0) << "not the reply's start";
    EXPECT_GT(answers[1].size(), 2048u);
    EXPECT_LE(answers[1].size(), 4096u);
    for (const std::string &answer : {answers[2], answers[3]}) {
        EXPECT_GT(answer.size(), 32768u);
        EXPECT_LE(answer.size(), 65536u);
    }
}

TEST(FetchTool, ProxyPasswordsStayOffTheCommandLine)
{
    TempDir dir;
    const std::string err = dir.file("err");
    for (const char *proxy : {"socks5://alice:hunter2@127.0.0.1:1080", "socks5://alice:hunter2@127.0.0.1",
                              "ftp://alice:hunter2@host:1"}) {
        const auto r = runProgram("keystrel-fetch", {"--proxy", proxy, "http://127.0.0.1:9/x"}, err);
        EXPECT_EQ(r.status, 2) << proxy;
        const std::string said = readFile(err);
        EXPECT_EQ(said.find("hunter2"), std::string::npos) << said;
        EXPECT_NE(said.find("KEYSTREL_PROXY_PASSWORD"), std::string::npos) << said;
    }
    // A malformed proxy without a password is still named in the message.
    EXPECT_EQ(runProgram("keystrel-fetch", {"--proxy", "socks5://alice@host", "http://127.0.0.1:9/x"}, err).status, 2);
    EXPECT_NE(readFile(err).find("cannot use the proxy socks5://alice@host"), std::string::npos);
}

// A close before the reply header ended is no reply: the tool says so and
// fails, while a whole header with an empty body is a reply like any other.
TEST(FetchTool, ACloseBeforeTheHeaderEndedIsAFailure)
{
    TempDir dir;
    const std::string err = dir.file("err");
    const std::string said = "keystrel-fetch: the server closed the connection before the reply header ended\n";
    struct Case
    {
        const char *what;
        Script script;
        int status;
        std::string err;
    } const cases[] = {
        {"half a status line", {Step::readHeader(), Step::write("HTTP/1.0 20")}, 1, said},
        {"header without its empty line", {Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\nX: y\r\n")}, 1, said},
        {"nothing at all", {Step::readHeader()}, 1, said},
        {"whole header, empty body", {Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\n\r\n")}, 0, ""},
    };
    for (const Case &c : cases) {
        RawServer s({c.script});
        const auto r = runProgram("keystrel-fetch", {"http://" + server(s) + "/x"}, err);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(readFile(err), c.err) << c.what;
    }
}

TEST(Lookups, ExitWhileNamesAreLookedUpIsClean)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(runProgram("lookup_exit_probe", {}).status, 0) << "run " << i;
}
