// keystrel-config killed at any moment of a write, and several writers at
// once: the settings file is always whole, old or new, and no write is lost.
#include "common/settings_store.h"
#include "support/run_program.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keystrel;
using namespace keystrel::test;
using namespace std::chrono_literals;

namespace {

// Starts bin/keystrel-config with args; stdout and stderr go nowhere.
pid_t startConfig(const std::vector<std::string> &args)
{
    const std::string program = binDir() + "/keystrel-config";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the child ended by a signal or had to be
// killed after `limit`.
int finish(pid_t child, std::chrono::milliseconds limit)
{
    if (auto status = waitForExit(child, limit))
        return *status;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return -1;
}

std::vector<std::string> entriesOf(const std::filesystem::path &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(ConfigCrash, KilledWriterLeavesTheOldFileOrTheNewOne)
{
    TempDir dir;
    // Enough lines that a write takes a while, so kills land all through it.
    std::string tail;
    for (int i = 0; i < 4000; ++i)
        tail += "Line" + std::to_string(i) + "=some value of a hand-written file\r\n";
    auto contentWith = [&](int n) { return "[Skin]\r\nValue=" + std::to_string(n) + "\r\n" + tail; };
    const std::string ini = dir.write("skin.ini", contentWith(0));

    // How long a whole run of the tool takes here and now (the machine may
    // be busy): the kills are spread over that time and a little beyond.
    std::vector<long long> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(finish(startConfig({"set", ini, "Skin", "Value", "0"}), 10s), 0);
        runs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                           .count());
    }
    std::sort(runs.begin(), runs.end());
    const long long spread = runs[2] * 5 / 4 + 1;

    std::mt19937 random(20261215);
    int current = 0, oldSeen = 0, newSeen = 0;
    for (int round = 1; round <= 200; ++round) {
        const pid_t writer = startConfig({"set", ini, "Skin", "Value", std::to_string(round)});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % spread)); // the moment of the kill
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);

        const std::string now = readFile(ini);
        if (now == contentWith(current)) {
            ++oldSeen;
        } else {
            ASSERT_EQ(now, contentWith(round)) << "round " << round << ": the file is neither old nor new";
            current = round;
            ++newSeen;
        }
        // A writer killed between naming its finished file and renaming it
        // over the old one leaves that one name; the next writer removes it.
        const auto entries = entriesOf(dir.path());
        ASSERT_LE(entries.size(), 2u) << "round " << round;
        for (const auto &e : entries)
            ASSERT_TRUE(e == "skin.ini" || e.starts_with("skin.ini.keystrel-tmp-")) << e;
    }
    // The kills fell both before and after the moment the new file took over.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // Nothing stays locked and nothing is left behind.
    ASSERT_EQ(finish(startConfig({"set", ini, "Skin", "Done", "1"}), 10s), 0);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"skin.ini"});
    EXPECT_EQ(ReadSetting(ini, "Skin", "Value", ""), std::to_string(current));
    EXPECT_EQ(ReadSetting(ini, "Skin", "Line3999", ""), "some value of a hand-written file");
}

// The options dialog writes through the store while a script runs
// keystrel-config on the same file: both sets of keys arrive.
TEST(ConfigCrash, ToolAndPanelWritingAtOnceLoseNothing)
{
    TempDir dir;
    const std::string ini = dir.write("Keystrel.ini", "[Options]\nHostName=hs\n");
    constexpr int kKeys = 40;
    const pid_t script = fork();
    if (script == 0) {
        int failed = 0;
        for (int k = 0; k < kKeys; ++k)
            failed += finish(startConfig({"set", ini, "Section2", "Tool" + std::to_string(k), std::to_string(k)}),
                             10s) != 0;
        _exit(failed == 0 ? 0 : 1);
    }
    int refused = 0;
    for (int k = 0; k < kKeys; ++k)
        refused += WriteSetting(ini, "Options", "Panel" + std::to_string(k), std::to_string(k)) != WriteResult::Written;
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(finish(script, 60s), 0);
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(ReadSetting(ini, "Section2", "Tool" + std::to_string(k), "lost"), std::to_string(k));
        EXPECT_EQ(ReadSetting(ini, "Options", "Panel" + std::to_string(k), "lost"), std::to_string(k));
    }
    EXPECT_EQ(ReadSetting(ini, "Options", "HostName", ""), "hs");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"Keystrel.ini"});
}
