// The secret file's rules: what is the secret, which files are refused, and
// when a reader is warned that others can read it.
#include "common/secret_file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using keystrel::ReadSecretFile;
using keystrel::test::TempDir;

TEST(SecretFile, TheSecretIsTheFileWithoutItsLineEnd)
{
    TempDir dir;
    struct
    {
        const char *name;
        std::string bytes;
        std::string secret;
    } cases[] = {
        {"plain", "s3cret", "s3cret"},
        {"LF", "s3cret\n", "s3cret"},
        {"CR LF", "s3cret\r\n", "s3cret"},
        {"blank lines after", "s3cret\n\n\r\n", "s3cret"},
        {"inner blanks kept", " two words \n", " two words "},
        {"empty", "", ""},
        {"the largest", std::string(keystrel::kMaxSecretFileBytes, 'x'), std::string(keystrel::kMaxSecretFileBytes, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("secret", c.bytes);
        ::chmod(path.c_str(), 0600);
        const auto read = ReadSecretFile(path);
        EXPECT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.secret, c.secret);
        EXPECT_EQ(read.warning, "");
    }
}

TEST(SecretFile, RefusedFilesSayWhyWithoutTheSecret)
{
    TempDir dir;
    const std::string big = dir.write("big", "hunter2" + std::string(keystrel::kMaxSecretFileBytes, 'x'));
    std::filesystem::create_directory(dir.file("folder"));
    struct
    {
        const char *name;
        std::string path;
        std::string errorHas;
    } cases[] = {
        {"missing", dir.file("absent"), "cannot open"},
        {"a folder", dir.file("folder"), "not a regular file"},
        {"a device", "/dev/zero", "not a regular file"},
        {"too large", big, "larger than 4096"},
        {"no name", "", "no file named"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ReadSecretFile(c.path);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.secret, "");
        EXPECT_NE(read.error.find(c.errorHas), std::string::npos) << read.error;
        EXPECT_EQ(read.error.find("hunter2"), std::string::npos);
    }
}

TEST(SecretFile, WarnsWhenGroupOrOthersMayReadIt)
{
    TempDir dir;
    const std::string path = dir.write("secret", "s3cret\n");
    struct
    {
        mode_t mode;
        bool warned;
    } cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0644, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ::chmod(path.c_str(), c.mode);
        const auto read = ReadSecretFile(path);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.secret, "s3cret");
        EXPECT_EQ(!read.warning.empty(), c.warned);
        if (c.warned) {
            EXPECT_NE(read.warning.find(path), std::string::npos);
        }
    }
}
