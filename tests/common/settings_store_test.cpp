// The settings store against a table of tricky files.
#include "common/settings_store.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace keystrel;
using keystrel::test::readFile;
using keystrel::test::TempDir;

namespace {

// One row of the read table: the bytes of a settings file, the lookup made in it and the text it
// must give. The strings are plain C strings, so a row cannot hold a zero byte, and a byte-order
// mark or 8-bit character has to be spelled as an escape.
struct ReadCase
{
    // Printed only when the row fails.
    const char *what;
    const char *file;
    const char *section;
    const char *key;
    // "DEF" here means that nothing was found, since ReadTable passes that as the default. A row
    // whose file really held DEF could not tell the two outcomes apart.
    const char *expected;
};

// Longer than the 254 characters a read hands back, so that the cut has something to remove.
const std::string kLong(300, 'x');

// Adds nothing to the base class, which supplies GetParam(). Each row runs as a test of its own,
// with its own folder.
class ReadTable : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadTable, ReadsAsTheProfileFunctionsDo)
{
    TempDir dir;
    const ReadCase &c = GetParam();
    std::string path = dir.write("Keystrel.ini", c.file);
    EXPECT_EQ(ReadSetting(path, c.section, c.key, "DEF"), c.expected) << c.what;
}

// Reading drops blanks around a value first and then one matching pair of quotes, so blanks inside
// the quotes survive: A=" x y " gives " x y " with its blanks, and A=""q"" gives "q" with one pair
// left. A lone quote stays. A line is split at its first '=', so K=a=b gives a=b. In the escapes,
// \xFC ends before the n because n is no hex digit; a letter from a to f there would be taken into
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Store, ReadTable,
    ::testing::Values(
        ReadCase{"plain", "[Options]\nHostName=hs\n", "Options", "HostName", "hs"},
        ReadCase{"case of section and key", "[oPTIONS]\nhostname=hs\n", "Options", "HostName", "hs"},
        ReadCase{"blanks around", "[Options]\n  HostName  =   hs  \t\n", "Options", "HostName", "hs"},
        ReadCase{"double quotes", "[Options]\nA=\" x y \"\n", "Options", "A", " x y "},
        ReadCase{"single quotes", "[Options]\nA='q'\n", "Options", "A", "q"},
        ReadCase{"one pair only", "[Options]\nA=\"\"q\"\"\n", "Options", "A", "\"q\""},
        ReadCase{"unbalanced quote kept", "[Options]\nA=\"q\n", "Options", "A", "\"q"},
        ReadCase{"empty value is empty, not default", "[Section1]\nEnabled=\n", "Section1", "Enabled", ""},
        ReadCase{"absent key gives default", "[Section1]\nOther=1\n", "Section1", "Enabled", "DEF"},
        ReadCase{"absent section gives default", "[Section2]\nEnabled=1\n", "Section1", "Enabled", "DEF"},
        ReadCase{"key of another section not taken", "[A]\n[B]\nK=b\n", "A", "K", "DEF"},
        ReadCase{"CRLF file", "[Options]\r\nHostName=hs\r\nPort=1\r\n", "Options", "HostName", "hs"},
        ReadCase{"first of two equal keys", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        ReadCase{"value holds '='", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"no final line break", "[S]\nK=v", "S", "K", "v"},
        ReadCase{"lines without '=' ignored", "[S]\njunk\nK=v\n", "S", "K", "v"},
        ReadCase{"blanks in section header", "[ S ]\nK=v\n", "S", "K", "v"},
        ReadCase{"byte-order mark before the first section", "\xEF\xBB\xBF[Options]\nHostName=hs\n", "Options",
                 "HostName", "hs"},
        ReadCase{"8-bit value as stored", "[S]\nCity=M\xFCnchen\n", "S", "City", "M\xFCnchen"}));

// The file holds 300 characters and the read returns the first 254. An overlong value is
// shortened, not refused, so the default plays no part.
TEST(Store, CutsLongValuesTo254)
{
    TempDir dir;
    std::string path = dir.write("a.ini", "[S]\nK=" + kLong + "\n");
    EXPECT_EQ(ReadSetting(path, "S", "K", ""), std::string(254, 'x'));
}

// A snapshot keeps what it read when it was built. Code that needs a later change has to build a
// new one; ReadSetting, by contrast, is handed the path with each call.
TEST(Store, ASnapshotAnswersFromItsOneRead)
{
    TempDir dir;
    const std::string path = dir.write("Orvanta.ini", "[DeviceList]\nNumberofDevices=1\n");
    // Must be built before the write below, or it would see the new value and the test would prove
    // nothing.
    const SettingsSnapshot before(path);
    ASSERT_EQ(WriteSetting(path, "DeviceList", "NumberofDevices", "2"), WriteResult::Written);
    // The file already says 2, yet the older snapshot answers 1. The lookup also ignores the case
    // of the section and the blanks around the key, as ReadSetting does.
    EXPECT_EQ(before.value("devicelist", " NumberofDevices ", "0"), "1");
    EXPECT_EQ(SettingsSnapshot(path).value("DeviceList", "NumberofDevices", "0"), "2");
    // A snapshot of a missing file is usable and answers with the default.
    EXPECT_EQ(SettingsSnapshot((dir.path() / "missing.ini").string()).value("DeviceList", "NumberofDevices", "0"), "0");
}

TEST(Store, MissingFileGivesDefaultsAndDropsWrites)
{
    TempDir dir;
    // Only a path; nothing is created there, unlike with dir.write.
    std::string path = dir.file("Keystrel.ini");
    EXPECT_EQ(ReadSetting(path, "S", "K", "8888"), "8888");
    EXPECT_EQ(WriteSetting(path, "S", "K", "1"), WriteResult::NoFile);
    EXPECT_EQ(ClearSetting(path, "S", "K"), WriteResult::NoFile);
    // Neither the write nor the clear may bring the file into being.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A folder of that name is not a settings file either.
    std::filesystem::create_directory(path);
    EXPECT_EQ(ReadSetting(path, "S", "K", "d"), "d");
    EXPECT_EQ(WriteSetting(path, "S", "K", "1"), WriteResult::NoFile);
}

// One row of the write table: a file, one setting to write into it and the file that must result.
struct WriteCase
{
    const char *what;
    const char *before;
    const char *section;
    const char *key;
    const char *value;
    // The whole file, not just the changed line, so a lost comment, a changed line ending or an
    // extra blank line fails the row.
    const char *after;
};

class WriteTable : public ::testing::TestWithParam<WriteCase>
{
};

// Checks the bytes first and then reads the setting back by the same names. A row therefore needs
// a value that reads back just as it was written.
TEST_P(WriteTable, ChangesOnlyWhatItMust)
{
    TempDir dir;
    const WriteCase &c = GetParam();
    std::string path = dir.write("Keystrel.ini", c.before);
    // Stops the row here on failure, as the checks below would only repeat it.
    ASSERT_EQ(WriteSetting(path, c.section, c.key, c.value), WriteResult::Written) << c.what;
    EXPECT_EQ(readFile(path), c.after) << c.what;
    EXPECT_EQ(ReadSetting(path, c.section, c.key, "DEF"), c.value) << c.what;
}

// A replaced key keeps the spelling found in the file: writing HostName over hostname=old gives
// hostname=new. A missing key goes after the last filled line of its section, ahead of the blank
// line that parts it from the next. A new section gets a blank line before it, except in a file
// that is empty or holds only a byte-order mark. Added lines take the file's own line ending, and
// a last line without a break gets one before anything is added after it.
INSTANTIATE_TEST_SUITE_P(
    Store, WriteTable,
    ::testing::Values(
        WriteCase{"replace keeps other lines and CRLF", "; note\r\n[Options]\r\nA = 1\r\nhostname=old\r\n\r\n[B]\r\nx=y",
                  "OPTIONS", "HostName", "new",
                  "; note\r\n[Options]\r\nA = 1\r\nhostname=new\r\n\r\n[B]\r\nx=y"},
        WriteCase{"missing key at end of its section", "[A]\nk=1\n\n[B]\nz=2\n", "a", "New", "v",
                  "[A]\nk=1\nNew=v\n\n[B]\nz=2\n"},
        WriteCase{"missing key in last section without final break", "[A]\nk=1", "A", "n", "2",
                  "[A]\nk=1\nn=2\n"},
        WriteCase{"missing section appended", "[A]\nk=1\n", "Section2", "HostIP1", "10.0.0.5",
                  "[A]\nk=1\n\n[Section2]\nHostIP1=10.0.0.5\n"},
        WriteCase{"empty file", "", "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"byte-order mark kept, first section found", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "n", "2",
                  "\xEF\xBB\xBF[A]\r\nk=1\r\nn=2\r\n"},
        WriteCase{"byte-order mark kept on replace", "\xEF\xBB\xBF[A]\nk=1\n", "a", "K", "3",
                  "\xEF\xBB\xBF[A]\nk=3\n"},
        WriteCase{"byte-order mark alone", "\xEF\xBB\xBF", "S", "K", "v", "\xEF\xBB\xBF[S]\nK=v\n"},
        WriteCase{"Windows-1252 byte kept as it is", "[S]\nCity=x\n", "S", "City", "M\xFCnchen",
                  "[S]\nCity=M\xFCnchen\n"}));

// Each run of line-break characters becomes one blank, so a\r\nInjected=1\nb is stored as a
// Injected=1 b. Written as it came, its middle part would be a line of its own and read as another
// key.
TEST(Store, LineBreakInValueIsFlattened)
{
    TempDir dir;
    std::string path = dir.write("a.ini", "[S]\nK=1\n");
    ASSERT_EQ(WriteSetting(path, "S", "K", "a\r\nInjected=1\nb"), WriteResult::Written);
    EXPECT_EQ(readFile(path), "[S]\nK=a Injected=1 b\n");
    EXPECT_EQ(ReadSetting(path, "S", "Injected", "none"), "none");
}

// Each name here would read back as something else. The key a=b would be split at its first '='
// into key a with value b=1, and the section name with a break in it would start a second header.
// The value evil] matters for the bracket keys: it supplies the closing bracket that makes
// [B=evil] look like a header.
TEST(Store, RefusesNamesThatWouldBreakTheFormat)
{
    TempDir dir;
    const std::string before = "[S]\nK=1\n";
    std::string path = dir.write("a.ini", before);
    EXPECT_EQ(WriteSetting(path, "S", "K\nX", "1"), WriteResult::BadName);
    EXPECT_EQ(WriteSetting(path, "S]\n[T", "K", "1"), WriteResult::BadName);
    EXPECT_EQ(WriteSetting(path, "S", "a=b", "1"), WriteResult::BadName);
    EXPECT_EQ(WriteSetting(path, "S", "", "1"), WriteResult::BadName);
    // A key line beginning with '[' would read as a section header and hide
    // the keys after it.
    for (const char *key : {"[B]", "[B", " \t[x"})
        EXPECT_EQ(WriteSetting(path, "S", key, "evil]"), WriteResult::BadName) << key;
    // One check after all the refusals is enough, because any of them touching the file would show
    // here.
    EXPECT_EQ(readFile(path), before);
}

TEST(Store, OddNamesThatReadBackAreAccepted)
{
    // Blanks around names are dropped when writing and reading alike, and ';'
    // is no comment marker to the reader, so these all come back.
    struct
    {
        const char *section;
        const char *key;
        // Text to be found somewhere in the file, not the whole file. Section [T gives [[T]
        // because the name is put between brackets as it is, while " T " is trimmed to [T].
        const char *line;
    } cases[] = {{"S", "  K  ", "K=v"}, {"S", ";K", ";K=v"}, {"S", "K]", "K]=v"}, {"S", "a[b]", "a[b]=v"},
                 {"[T", "K", "[[T]"}, {" T ", "K", "[T]"}};
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.write("a.ini", "[S]\nOther=1\n[B]\nz=2\n");
        ASSERT_EQ(WriteSetting(path, c.section, c.key, "v"), WriteResult::Written) << c.key;
        EXPECT_NE(readFile(path).find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(ReadSetting(path, c.section, c.key, "DEF"), "v") << c.key;
        // The neighbouring section must stay readable whatever odd line was put in.
        EXPECT_EQ(ReadSetting(path, "B", "z", "DEF"), "2") << c.key;
    }
}

// Clearing keeps the key and empties its value. A later read therefore gives an empty string and
// not the default, which is only for keys that are absent.
TEST(Store, ClearLeavesAnEmptyKey)
{
    TempDir dir;
    std::string path = dir.write("a.ini", "[Section2]\nHostIP2=1.2.3.4\n");
    ASSERT_EQ(ClearSetting(path, "Section2", "HostIP2"), WriteResult::Written);
    EXPECT_EQ(readFile(path), "[Section2]\nHostIP2=\n");
    EXPECT_EQ(ReadSetting(path, "Section2", "HostIP2", "default"), "");
}

TEST(Store, WriteReplacesTheFileWholeAndKeepsItsMode)
{
    TempDir dir;
    std::string path = dir.write("a.ini", "[S]\nK=1\n");
    // Set explicitly, so the bits do not depend on the process's umask.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(WriteSetting(path, "S", "K", "2"), WriteResult::Written);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left behind beside it.
    int files = 0;
    // The iterator leaves out the entries . and .., so the settings file itself is the one that is
    // counted.
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(Store, WriteThroughALinkChangesTheRealFile)
{
    TempDir dir;
    std::string real = dir.write("real.ini", "[S]\nK=1\n");
    std::string link = dir.file("link.ini");
    std::filesystem::create_symlink(real, link);
    ASSERT_EQ(WriteSetting(link, "S", "K", "2"), WriteResult::Written);
    // Putting a new file in place under the link's own name would turn the link into a plain file
    // and leave the real one old.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadSetting(real, "S", "K", ""), "2");
}

TEST(Store, FailedWriteLeavesTheFileAsItWas)
{
    // A file size limit makes the write fail as a full disk would.
    TempDir dir;
    const std::string before = "[S]\nK=1\n";
    std::string path = dir.write("a.ini", before);
    // The lambda confines the limit to this one write, so that it is gone before the checks below.
    const WriteResult r = [&] {
        // The old file has 8 bytes, but the new one would need 107: 4 for the header line, 2 for
        // K=, 100 for the value and 1 for the break.
        const test::FileSizeLimit full(16);
        return WriteSetting(path, "S", "K", std::string(100, 'v'));
    }();
    EXPECT_EQ(r, WriteResult::IoError);
    EXPECT_EQ(readFile(path), before);
    int files = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // A failed write must also clear away whatever it had begun.
    EXPECT_EQ(files, 1);
}

// A dialog's save: many keys in one change of the file, which must come out
// exactly as the same keys written one by one.
TEST(Store, ManyEditsInOneWriteEqualEachWrittenInTurn)
{
    struct Case
    {
        const char *what;
        const char *before;
        // Applied in order. In the first case n=1 is followed by N=3 for the same section, so the
        // line ends as n=3, with the first spelling and in the first place.
        std::vector<SettingEdit> edits;
        // Both ways of writing are compared with this text, so a mistake they share is caught too.
        const char *after;
    } const cases[] = {
        { "keys added to one section in order, the last value of a key wins", "[A]\r\nk=1\r\n\r\n[B]\r\nz=2",
            { { "A", "n", "1" }, { "a", "M", "2" }, { "A", "N", "3" }, { "b", "Z", "4" } },
            "[A]\r\nk=1\r\nn=3\r\nM=2\r\n\r\n[B]\r\nz=4" },
        { "new sections at the end, a later key joins its new section", "[A]\nk=1",
            { { "S2", "x", "1" }, { "A", "n", "2" }, { "S3", "y", "" }, { "s2", "w", "3" } },
            "[A]\nk=1\nn=2\n\n[S2]\nx=1\nw=3\n\n[S3]\ny=\n" },
        { "only the first of two sections of one name", "[A]\nk=1\n[A]\nk=2\n",
            { { "A", "k", "3" }, { "A", "j", "4" } }, "[A]\nk=3\nj=4\n[A]\nk=2\n" },
        { "empty file", "", { { "S", "K", "v" }, { "T", "K", "w" } }, "[S]\nK=v\n\n[T]\nK=w\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string one = dir.write("one.ini", c.before);
        const std::string each = dir.write("each.ini", c.before);
        ASSERT_EQ(WriteSettings(one, c.edits), WriteResult::Written);
        for (const SettingEdit &e : c.edits)
            ASSERT_EQ(WriteSetting(each, e.section, e.key, e.value), WriteResult::Written);
        EXPECT_EQ(readFile(one), c.after);
        EXPECT_EQ(readFile(each), c.after);
    }

    // Random files and edits of the shapes a hand-edited file has.
    std::mt19937 random(20240611);
    // Includes lines that only resemble settings: a header without its closing bracket, a word
    // without '=', and a value in brackets that must not pass for a header.
    const char *const fragments[]
        = { "[A]", "[b]", "[ A ]", "[C]", "k=1", " K = 2 ", "j=", "; note", "", "  ", "x", "[D", "l=[x]" };
    // The empty ending stands last on purpose: the ending for the whole file is drawn from the
    // first three, and only the final line may draw it.
    const char *const endings[] = { "\n", "\r\n", "\r", "" };
    // The first four are used as sections and the other six as keys. The draws below rely on this
    // split, so a new name needs their numbers changed as well.
    const char *const names[] = { "A", "a", "B", "C", "New", "k", "K", "j", "l", "m" };
    TempDir dir;
    // The seed is fixed, so a failing round comes back when the test is run again.
    for (int round = 0; round < 100; ++round) {
        std::string before = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const char *eol = endings[random() % 3];
        // From 0 to 8 lines. The generator's results are unsigned, so the remainder cannot be
        // negative.
        for (int n = random() % 9; n > 0; --n)
            before += std::string(fragments[random() % std::size(fragments)])
                + (n > 1 ? eol : endings[random() % 4]);
        std::vector<SettingEdit> edits;
        // From 1 to 6 edits from a small set of names, so repeated keys and sections are common.
        for (int n = 1 + random() % 6; n > 0; --n)
            edits.push_back({ names[random() % 4], names[4 + random() % 6], std::to_string(random() % 100) });
        const std::string one = dir.write("one.ini", before);
        const std::string each = dir.write("each.ini", before);
        ASSERT_EQ(WriteSettings(one, edits), WriteResult::Written);
        for (const SettingEdit &e : edits)
            ASSERT_EQ(WriteSetting(each, e.section, e.key, e.value), WriteResult::Written);
        // Stops at the first difference. PrintToString shows line breaks and the byte-order mark
        // as escapes, which plain output would hide.
        ASSERT_EQ(readFile(one), readFile(each)) << "before: " << ::testing::PrintToString(before);
    }
}

TEST(Store, ARefusedWriteOfManyEditsChangesNothing)
{
    TempDir dir;
    const std::string before = "[S]\nK=1\n";
    const std::string path = dir.write("a.ini", before);
    // A bad name anywhere refuses them all.
    EXPECT_EQ(WriteSettings(path, { { "S", "K", "2" }, { "S", "A=B", "3" }, { "T", "K", "4" } }),
        WriteResult::BadName);
    // The first edit was valid by itself, yet it must not have been applied.
    EXPECT_EQ(readFile(path), before);
    // A failure while writing (a full disk) keeps the old file whole.
    const WriteResult r = [&] {
        // The three edits would make a file of 21 bytes, just over the limit.
        const test::FileSizeLimit full(16);
        return WriteSettings(path, { { "S", "K", "2" }, { "S", "L", "3" }, { "T", "K", "4" } });
    }();
    EXPECT_EQ(r, WriteResult::IoError);
    EXPECT_EQ(readFile(path), before);
    // Nothing at all is a write that changes nothing.
    EXPECT_EQ(WriteSettings(path, {}), WriteResult::Written);
    EXPECT_EQ(readFile(path), before);
}

} // namespace
