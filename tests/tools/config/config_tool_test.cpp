// keystrel-config behaves exactly like the store, with clear exit statuses.
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace keystrel::test;

TEST(ConfigTool, GetSetClearRoundTrip)
{
    TempDir dir;
    std::string ini = dir.write("Keystrel.ini", "; hand-written\r\n[Options]\r\nHostName=hs\r\n");
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "options", "HOSTNAME"}).out, "hs\n");
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "Options", "HostPort", "8888"}).out, "8888\n");
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "Options", "HostPort"}).out, "\n");

    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "Options", "HostPort", "9000"}).status, 0);
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "Section2", "HostIP1", "10.1.1.2"}).status, 0);
    EXPECT_EQ(runProgram("keystrel-config", {"clear", ini, "Options", "HostName"}).status, 0);
    EXPECT_EQ(readFile(ini), "; hand-written\r\n[Options]\r\nHostName=\r\nHostPort=9000\r\n\r\n"
                             "[Section2]\r\nHostIP1=10.1.1.2\r\n");
    // Cleared is empty, not the default.
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "Options", "HostName", "d"}).out, "\n");
}

TEST(ConfigTool, MissingFileAndUsageErrors)
{
    TempDir dir;
    std::string ini = dir.file("Keystrel.ini");
    std::string err = dir.file("err.txt");
    auto get = runProgram("keystrel-config", {"get", ini, "S", "K", "dflt"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "dflt\n");

    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "S", "K", "v"}, err).status, 1);
    EXPECT_NE(readFile(err).find("does not exist"), std::string::npos);
    EXPECT_EQ(runProgram("keystrel-config", {"clear", ini, "S", "K"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(ini));

    struct
    {
        std::vector<std::string> args;
    } bad[] = {{{}}, {{"get", ini}}, {{"set", ini, "S", "K"}}, {{"frob", ini, "S", "K"}},
               {{"clear", ini, "S", "K", "extra"}}};
    for (auto &b : bad) {
        auto r = runProgram("keystrel-config", b.args, err);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(readFile(err).find("usage:"), std::string::npos);
    }
}

TEST(ConfigTool, RefusesWhatWouldSpoilTheFile)
{
    TempDir dir;
    const std::string before = "[A]\nx=1\n[B]\ny=2\n";
    std::string ini = dir.write("k.ini", before);
    std::string err = dir.file("err.txt");

    // A key "[B]" would read back as a second header and hide section B.
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "A", "[B]", "evil"}, err).status, 2);
    EXPECT_NE(readFile(err).find("begins with '['"), std::string::npos);
    EXPECT_EQ(readFile(ini), before);
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "B", "y"}).out, "2\n");

    // A read-only file stays as it is, for root too.
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "A", "x", "9"}, err).status, 1);
    EXPECT_NE(readFile(err).find("read-only"), std::string::npos);
    EXPECT_NE(readFile(err).find("nothing changed"), std::string::npos);
    EXPECT_EQ(readFile(ini), before);
}
