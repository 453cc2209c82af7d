// The settings store as a file on a shared disk: several writers at once,
// writers killed half-way, owners and read-only files, and reads that reuse
// a parsed file only while it is unchanged.
#include "common/settings_store.h"
#include "support/bytes_read.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace keystrel;
using keystrel::test::readFile;
using keystrel::test::TempDir;
using namespace std::chrono_literals;

namespace {

int filesIn(const std::filesystem::path &dir)
{
    int files = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir))
        ++files;
    return files;
}

// Runs body in a child process; its exit status is what body returns.
template <typename Body> pid_t spawn(Body body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

// The exit status of child, or -1 when it has not ended within the limit
// (it is then killed) or was killed.
int waitFor(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat statOf(const std::string &path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return st;
}

TEST(StoreFiles, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    std::string path = dir.write("Keystrel.ini", "[Options]\nHostName=hs\n");
    constexpr int kWriters = 3;
    constexpr int kKeys = 100;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(spawn([&, w] {
            int failed = 0;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "W" + std::to_string(w) + "Key" + std::to_string(k);
                failed += WriteSetting(path, "Section" + std::to_string(w % 2 + 1), key, std::to_string(k)) !=
                          WriteResult::Written;
            }
            return failed == 0 ? 0 : 1;
        }));
    }
    for (pid_t c : children)
        EXPECT_EQ(waitFor(c, 60s), 0);

    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            lost += ReadSetting(path, "Section" + std::to_string(w % 2 + 1),
                                "W" + std::to_string(w) + "Key" + std::to_string(k), "lost") != std::to_string(k);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ReadSetting(path, "Options", "HostName", ""), "hs");
    EXPECT_EQ(filesIn(dir.path()), 1);
}

TEST(StoreFiles, KilledWritersLeaveNothingBehind)
{
    TempDir dir;
    const std::string big(4 << 20, 'v');
    std::string path = dir.write("skin.ini", "[S]\nK=" + big + "\n");
    std::mt19937 random(12345);
    for (int round = 0; round < 8; ++round) {
        const ino_t before = statOf(path).st_ino;
        pid_t child = spawn([&] {
            for (int i = 0;; ++i)
                WriteSetting(path, "S", "K", big + std::to_string(i));
            return 0;
        });
        // Once the child has replaced the file it is in its loop. It is
        // killed as soon as anything shows up beside the file, or else at a
        // varying moment of its next write.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (statOf(path).st_ino == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 300);
        while (filesIn(dir.path()) == 1 && std::chrono::steady_clock::now() < killAt)
            std::this_thread::sleep_for(100us);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    // The next write finds the file whole and unlocked.
    ASSERT_EQ(WriteSetting(path, "S", "Done", "1"), WriteResult::Written);
    EXPECT_EQ(filesIn(dir.path()), 1);
    EXPECT_EQ(ReadSetting(path, "S", "K", "").substr(0, 4), "vvvv");
    EXPECT_EQ(ReadSetting(path, "S", "Done", ""), "1");
}

TEST(StoreFiles, WriteRemovesLeftoversOfItsOwnTemporaryNames)
{
    // What a writer killed between naming its file and the rename, or one
    // on a file system without anonymous files, left behind.
    TempDir dir;
    std::string path = dir.write("a.ini", "[S]\nK=1\n");
    dir.write("a.ini.keystrel-tmp-Ab3xYz", "[S]\nK=old\n");
    const char *kept[] = {"a.ini.keystrel-tmp-notes", "b.ini.keystrel-tmp-Ab3xYz", "a.ini.bak"};
    for (const char *name : kept)
        dir.write(name, "mine");
    ASSERT_EQ(WriteSetting(path, "S", "K", "2"), WriteResult::Written);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.ini.keystrel-tmp-Ab3xYz")));
    for (const char *name : kept)
        EXPECT_EQ(readFile(dir.file(name)), "mine") << name;
}

TEST(StoreFiles, ReadOnlyFileIsLeftAlone)
{
    TempDir dir;
    const std::string before = "[S]\nK=1\n";
    std::string path = dir.write("a.ini", before);
    chmod(path.c_str(), 0444);
    // Root could write it, but someone made it read-only on purpose.
    EXPECT_EQ(WriteSetting(path, "S", "K", "2"), WriteResult::NotWritable);
    EXPECT_EQ(ClearSetting(path, "S", "K"), WriteResult::NotWritable);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(statOf(path).st_mode & 0777, 0444u);
    EXPECT_EQ(filesIn(dir.path()), 1);
}

TEST(StoreFiles, RootKeepsTheOwnersFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TempDir dir;
    std::string path = dir.write("Keystrel.ini", "[S]\nK=1\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    chmod(path.c_str(), 0640);
    ASSERT_EQ(WriteSetting(path, "S", "K", "2"), WriteResult::Written);
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadSetting(path, "S", "K", ""), "2");
}

TEST(StoreFiles, UserCannotReplaceAnotherUsersFileInAnOpenFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The folder lets anyone rename over the file, but the file is root's
    // and not writable by others: the user must not end up owning it.
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string before = "[S]\nK=1\n";
    std::string path = dir.write("Keystrel.ini", before);
    chmod(path.c_str(), 0644);
    pid_t child = spawn([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        return WriteSetting(path, "S", "K", "2") == WriteResult::NotWritable ? 0 : 1;
    });
    EXPECT_EQ(waitFor(child, 30s), 0);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(statOf(path).st_uid, 0u);
    EXPECT_EQ(filesIn(dir.path()), 1);
}

// Files written once and left alone long enough for a read to trust them, as
// an installed skin or a settings file is.
class SettledFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        std::string big;
        for (int s = 0; big.size() < (10u << 20); ++s) {
            big += "[View" + std::to_string(s) + "]\r\n";
            for (int k = 0; k < 200; ++k)
                big += "Control" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\r\n";
        }
        s_dir->write("big.ini", big);
        for (const char *name : {"inplace.ini", "timesback.ini", "renamed.ini", "ours.ini"})
            s_dir->write(name, "[S]\nK=1\n");
        for (int i = 0; i < 12; ++i)
            s_dir->write("many" + std::to_string(i) + ".ini", "[S]\nK=" + std::to_string(i) + "\n");
        // Trusted only once no change can hide within a time stamp tick.
        std::this_thread::sleep_for(2500ms);
    }
    static void TearDownTestSuite() { delete s_dir; }

    static TempDir *s_dir;
};
TempDir *SettledFiles::s_dir = nullptr;

TEST_F(SettledFiles, ManyReadsOfABigFileAreQuick)
{
    // Parsing 10 MB for every key made start-up take seconds.
    const std::string path = s_dir->file("big.ini");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ReadSetting(path, "view" + std::to_string(i * 3), "CONTROL" + std::to_string(i), "err"),
                  std::to_string(i * 3 * 1000 + i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(SettledFiles, EveryChangeIsSeenAtTheNextRead)
{
    struct timespec times[2];
    struct
    {
        const char *file;
        std::function<void(const std::string &)> change;
    } cases[] = {
        {"inplace.ini", [](const std::string &p) { std::ofstream(p, std::ios::binary) << "[S]\nK=2\n"; }},
        {"timesback.ini",
         [&](const std::string &p) {
             std::ofstream(p, std::ios::binary) << "[S]\nK=2\n";
             utimensat(AT_FDCWD, p.c_str(), times, 0); // same size, same times, same inode
         }},
        {"renamed.ini",
         [&](const std::string &p) {
             std::string other = s_dir->write("other.ini", "[S]\nK=2\n");
             utimensat(AT_FDCWD, other.c_str(), times, 0);
             std::filesystem::rename(other, p);
         }},
        {"ours.ini", [](const std::string &p) { WriteSetting(p, "S", "K", "2"); }},
    };
    for (auto &c : cases) {
        const std::string path = s_dir->file(c.file);
        struct stat st = statOf(path);
        times[0] = st.st_atim;
        times[1] = st.st_mtim;
        ASSERT_EQ(ReadSetting(path, "S", "K", ""), "1") << c.file;
        ASSERT_EQ(ReadSetting(path, "S", "K", ""), "1") << c.file; // now from the kept parse
        c.change(path);
        EXPECT_EQ(ReadSetting(path, "S", "K", ""), "2") << c.file;
    }
}

TEST(StoreFiles, FreshFileChangedInPlaceAtOnceIsSeen)
{
    // Within one time stamp tick an in-place change of the same size leaves
    // size and times as they were.
    TempDir dir;
    std::string path = dir.write("a.ini", "[S]\nK=1\n");
    for (int i = 2; i < 10; ++i) {
        ASSERT_EQ(ReadSetting(path, "S", "K", ""), std::to_string(i - 1));
        std::ofstream(path, std::ios::binary) << "[S]\nK=" << i << "\n";
        ASSERT_EQ(ReadSetting(path, "S", "K", ""), std::to_string(i));
    }
}

TEST(StoreFiles, ATimeStampIsTrustedOnceNoChangeCanHideInIt)
{
    const timespec readAt { 1'000'000, 500'000'000 };
    auto before = [&](long long ns, bool wholeSeconds = false) {
        long long t = readAt.tv_sec * 1'000'000'000LL + readAt.tv_nsec - ns;
        if (wholeSeconds)
            t -= t % 1'000'000'000LL;
        return timespec { static_cast<time_t>(t / 1'000'000'000LL), static_cast<long>(t % 1'000'000'000LL) };
    };
    struct Case
    {
        const char *what;
        timespec modified, changed;
        bool trusted;
    } const cases[] = {
        { "nanosecond stamps past the clock tick", before(60'000'000), before(60'000'000), true },
        { "nanosecond stamps within the clock tick", before(10'000'000), before(10'000'000), false },
        { "whole seconds (FAT, old file systems), one second ago", before(1'000'000'000, true),
            before(1'000'000'000, true), false },
        { "whole seconds, three seconds ago", before(3'000'000'000LL, true), before(3'000'000'000LL, true),
            true },
        { "a modification time set long ago, changed just now", before(400'000'000'000LL, true),
            before(5'000'000), false },
        { "a modification time set long ago, changed a while ago", before(400'000'000'000LL, true),
            before(80'000'000), true },
        { "a modification time set in the future", before(-60'000'000'000LL), before(80'000'000), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(detail::stampOutlivesChanges(c.modified, c.changed, readAt), c.trusted) << c.what;
}

TEST(StoreFiles, AFileWrittenMomentsAgoIsParsedOnceForManyReads)
{
    // A settings file written just before the panel starts: read once, not
    // once per key.
    TempDir dir;
    std::string text;
    for (int s = 0; text.size() < (2u << 20); ++s) {
        text += "[View" + std::to_string(s) + "]\n";
        for (int k = 0; k < 100; ++k)
            text += "Key" + std::to_string(k) + "=" + std::to_string(s) + "\n";
    }
    const std::string path = dir.write("Keystrel.ini", text);
    std::this_thread::sleep_for(100ms); // past the clock tick, well within the old two seconds
    const long long start = test::bytesRead();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(
            ReadSetting(path, "View" + std::to_string(i), "key" + std::to_string(i), ""), std::to_string(i));
    EXPECT_LT(test::bytesRead() - start, 2 * static_cast<long long>(text.size()));
}

TEST(StoreFiles, AReadScopeReadsEachFileOnce)
{
    TempDir dir;
    const std::string path = dir.write("Keystrel.ini", "[S]\nK=1\nL=1\n");
    const std::string other = dir.write("skin.ini", "[S]\nK=a\n");
    {
        const SettingsReadScope step;
        EXPECT_EQ(ReadSetting(path, "S", "K", ""), "1");
        EXPECT_EQ(ReadSetting(other, "S", "K", ""), "a");
        // Another program changes both in place: this step goes on with
        // what it read, snapshots included.
        std::ofstream(path, std::ios::binary) << "[S]\nK=2\nL=2\n";
        std::ofstream(other, std::ios::binary) << "[S]\nK=b\n";
        {
            const SettingsReadScope inner;
            EXPECT_EQ(ReadSetting(path, "S", "L", ""), "1");
        }
        EXPECT_EQ(SettingsSnapshot(path).value("S", "L", ""), "1");
        // Its own write is seen at once, and the other file is read again.
        ASSERT_EQ(WriteSetting(path, "S", "M", "3"), WriteResult::Written);
        EXPECT_EQ(ReadSetting(path, "S", "K", ""), "2");
        EXPECT_EQ(ReadSetting(path, "S", "M", ""), "3");
        EXPECT_EQ(ReadSetting(other, "S", "K", ""), "b");
        // Other threads read the file as it is.
        std::ofstream(other, std::ios::binary) << "[S]\nK=c\n";
        std::string elsewhere;
        std::thread([&] { elsewhere = ReadSetting(other, "S", "K", ""); }).join();
        EXPECT_EQ(elsewhere, "c");
        EXPECT_EQ(ReadSetting(other, "S", "K", ""), "b");
    }
    EXPECT_EQ(ReadSetting(other, "S", "K", ""), "c");
}

TEST_F(SettledFiles, ThreadsReadingMoreFilesThanAreKept)
{
    auto reader = [](int offset, int *wrong) {
        for (int round = 0; round < 200; ++round) {
            const int i = (round + offset) % 12;
            *wrong += ReadSetting(s_dir->file("many" + std::to_string(i) + ".ini"), "S", "K", "") !=
                      std::to_string(i);
        }
    };
    int wrong[2] = {0, 0};
    std::thread a(reader, 0, &wrong[0]);
    std::thread b(reader, 5, &wrong[1]);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0] + wrong[1], 0);
}

} // namespace
