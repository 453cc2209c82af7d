// The folder listing: what a pass lists, and what a pass that fails gives.
#include "common/folder_list.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

using namespace keystrel;
using keystrel::test::TempDir;

namespace {

// Builds one small folder tree in a temporary directory and runs listFolder over a table of paths,
// with and without foldersOnly, checking both the names and the error code. Names are sorted
// before the comparison, so the order in which a listing returns them does not matter.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderList, ListsEntriesOrOnlyFoldersAndAMissingFolderIsNoError)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "skin/Blue");
    std::filesystem::create_directories(dir.path() / "skin/Slate");
    dir.write("skin/readme.txt", "not a skin");
    std::filesystem::create_directory_symlink(dir.path() / "skin/Blue", dir.path() / "skin/Linked");
    // The target is never created, so this link counts as an entry in the full listing but not as
    // a folder.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "skin/Dangling");
    const std::string skin = dir.file("skin");
    struct Case
    {
        std::string path;
        bool foldersOnly;
        // Must be written in byte order, capitals before small letters, because only the listed
        // names get sorted: "readme.txt" comes after "Slate".
        std::vector<std::string> names;
        // An errno value; a missing folder expects 0 with no names, just as an empty one would
        // look.
        int error;
    } const cases[] = {
        { skin, true, { "Blue", "Linked", "Slate" }, 0 }, // a link to a folder is one
        { skin + "/", true, { "Blue", "Linked", "Slate" }, 0 },
        { skin, false, { "Blue", "Dangling", "Linked", "Slate", "readme.txt" }, 0 },
        { dir.file("missing"), true, {}, 0 },
        { skin + "/readme.txt", true, {}, ENOTDIR }, // a file where the folder belongs
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.foldersOnly ? " folders" : " all"));
        const FolderListing listing = listFolder(c.path, c.foldersOnly);
        EXPECT_EQ(sorted(listing.names), c.names);
        EXPECT_EQ(listing.error, c.error);
    }
}

} // namespace
