// The servers' password file: its first line whatever the line end, and a
// refusal, not a hang or an exhausted memory, for anything that is not a
// small regular file; a warning for a file others may read.
#include "common/secret_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel {
namespace {

using keystrel::test::TempDir;

std::string privateFile(const TempDir &dir, const std::string &bytes)
{
    const std::string file = dir.write("password", bytes);
    ::chmod(file.c_str(), 0600);
    return file;
}

TEST(SecretFile, TheFirstLineWithoutItsLineEnd)
{
    TempDir dir;
    struct Case
    {
        std::string bytes, secret;
    } cases[] = {
        { "s3cret\n", "s3cret" },
        { "s3cret\r\n", "s3cret" },
        { "s3cret", "s3cret" },
        { "s3cret\r\nsecond line\r\n", "s3cret" },
        { " spaced out \n", " spaced out " }, // blanks are the password's own
        { "\n", "" },
        { std::string(kMaxSecretFileBytes - 1, 'x') + "\n", std::string(kMaxSecretFileBytes - 1, 'x') },
    };
    for (const auto &c : cases) {
        std::string error;
        const auto read = readSecretFile(privateFile(dir, c.bytes), error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->secret, c.secret);
        EXPECT_EQ(read->warning, "");
    }
}

TEST(SecretFile, RefusesWhatIsNoSmallRegularFile)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A line as long as a disk: the size alone refuses it, nothing is read.
    const std::string huge = privateFile(dir, "");
    ASSERT_EQ(::truncate(huge.c_str(), 100 << 20), 0);
    const std::string over = dir.write("over", std::string(kMaxSecretFileBytes + 1, 'x'));
    struct Case
    {
        std::string file, error;
    } cases[] = {
        { "/dev/zero", "not a regular file" },
        { fifo, "not a regular file" }, // and no wait for a writer
        { dir.path().string(), "not a regular file" },
        { huge, "larger than 4096 bytes" },
        { over, "larger than 4096 bytes" },
        { dir.write("empty", ""), "the file is empty" },
        { dir.file("absent"), "No such file or directory" },
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(readSecretFile(c.file, error)) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
}

TEST(SecretFile, WarnsOfAFileItsGroupOrOthersCanRead)
{
    TempDir dir;
    const std::string file = dir.write("password", "s3cret\n");
    for (const mode_t mode : { 0640, 0604, 0644 }) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        std::string error;
        const auto read = readSecretFile(file, error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->secret, "s3cret"); // still used
        EXPECT_NE(read->warning.find(file + " holds a password and can be read by its group or others"),
            std::string::npos)
            << read->warning;
        EXPECT_EQ(read->warning.find("s3cret"), std::string::npos);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    std::string error;
    EXPECT_EQ(readSecretFile(file, error)->warning, "");
}

} // namespace
} // namespace keystrel
