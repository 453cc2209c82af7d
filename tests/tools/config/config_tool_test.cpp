// keystrel-config behaves exactly like the store, with clear exit statuses.
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace keystrel::test;

// Runs the keystrel-config program as a child process on files in a temporary folder and checks
// what it prints, its exit status and the exact bytes it leaves behind. Status 0 means done, 1
// that the file cannot be used as asked, and 2 that the arguments are wrong. Error text goes to
// err.txt, which is read straight after the run that wrote it, because the next run replaces it.
TEST(ConfigTool, GetSetClearRoundTrip)
{
    TempDir dir;
    std::string ini = dir.write("Keystrel.ini", "; hand-written\r\n[Options]\r\nHostName=hs\r\n");
    // Section and key are matched without regard to case: the file spells them Options and
    // HostName.
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "options", "HOSTNAME"}).out, "hs\n");
    // HostPort is not in the file yet, so the fourth argument comes back; without one the answer
    // is an empty line.
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "Options", "HostPort", "8888"}).out, "8888\n");
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "Options", "HostPort"}).out, "\n");

    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "Options", "HostPort", "9000"}).status, 0);
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "Section2", "HostIP1", "10.1.1.2"}).status, 0);
    EXPECT_EQ(runProgram("keystrel-config", {"clear", ini, "Options", "HostName"}).status, 0);
    // HostPort joined the end of its section, the new Section2 came last after a blank line, and
    // the comment and CR LF endings survived. A cleared key keeps its line with nothing after the
    // equals sign.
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
    // Reading a file that is not there counts as success and gives the default.
    auto get = runProgram("keystrel-config", {"get", ini, "S", "K", "dflt"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "dflt\n");

    // Changes never create the file: a mistyped path must fail instead of leaving a stray settings
    // file.
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "S", "K", "v"}, err).status, 1);
    EXPECT_NE(readFile(err).find("does not exist"), std::string::npos);
    EXPECT_EQ(runProgram("keystrel-config", {"clear", ini, "S", "K"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(ini));

    // In turn: no arguments, get without section and key, set without a value, an unknown command,
    // and clear with one argument too many.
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
    // Status 2, not 1, because the key itself is at fault whatever the file holds.
    EXPECT_NE(readFile(err).find("begins with '['"), std::string::npos);
    EXPECT_EQ(readFile(ini), before);
    EXPECT_EQ(runProgram("keystrel-config", {"get", ini, "B", "y"}).out, "2\n");

    // A read-only file stays as it is, for root too.
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
    // The request is well formed this time, so the status is 1.
    EXPECT_EQ(runProgram("keystrel-config", {"set", ini, "A", "x", "9"}, err).status, 1);
    EXPECT_NE(readFile(err).find("read-only"), std::string::npos);
    EXPECT_NE(readFile(err).find("nothing changed"), std::string::npos);
    EXPECT_EQ(readFile(ini), before);
}

// Whatever FILE turns out to be, the tool says why in one line, exits
// non-zero and leaves it as it was, with nothing left beside it.
TEST(ConfigTool, RefusesWhatIsNoSettingsFile)
{
    namespace fs = std::filesystem;
    const std::string text = "[A]\nx=1\n";
    const struct
    {
        const char *what;
        std::string content; // of FILE; a folder when `folder`
        bool folder = false;
        bool readOnlyFile = false;
        bool readOnlyFolder = false;
        bool getWorks = false; // reading is fine, only changes are refused
        // Part of the expected message; get is held to it only where getWorks is false.
        const char *reason;
    } cases[] = {
        {"a folder", "", true, false, false, false, "is a folder"},
        {"a binary file", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + text, false, false, false, false,
         "binary data"},
        {"a 10 MB line", text + std::string(10 << 20, 'x') + "\n", false, false, false, false, "longer than"},
        {"a read-only file", text, false, true, false, true, "read-only"},
        {"a file in a read-only folder", text, false, false, true, true, "read-only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The file gets a folder of its own, so that err.txt can still be written when that folder
        // is read-only and does not count among its entries.
        const fs::path folder = dir.path() / "conf";
        fs::create_directory(folder);
        const std::string ini = (folder / "k.ini").string();
        if (c.folder)
            fs::create_directory(ini);
        else
            dir.write("conf/k.ini", c.content);
        if (c.readOnlyFile)
            fs::permissions(ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        if (c.readOnlyFolder)
            fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const std::string err = dir.file("err.txt");

        const auto get = runProgram("keystrel-config", {"get", ini, "A", "x", "d"}, err);
        if (c.getWorks) {
            EXPECT_EQ(get.status, 0);
            EXPECT_EQ(get.out, "1\n");
        } else {
            // Unlike a missing file, an unusable one does not yield the default "d": a script
            // would take it for a real setting.
            EXPECT_EQ(get.status, 1);
            EXPECT_EQ(get.out, "");
            EXPECT_NE(readFile(err).find(c.reason), std::string::npos) << readFile(err);
        }
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"set", ini, "A", "x", "2"}, std::vector<std::string>{"clear", ini, "A", "x"}}) {
            const auto r = runProgram("keystrel-config", args, err);
            EXPECT_EQ(r.status, 1) << args[0];
            const std::string said = readFile(err);
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        if (!c.folder) {
            EXPECT_EQ(readFile(ini), c.content);
        }
        // Entries of a folder without write permission cannot be deleted, so the permission
        // returns before the temporary folder goes.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        // Just k.ini: a temporary or lock file left by a refused write would make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}
