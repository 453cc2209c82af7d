// Listing a folder's entries: one pass, for the options dialog's skin list
// (which asks Retry or Cancel when a pass fails) and any other caller that
// offers the user a folder's names.
#pragma once

#include <string>
#include <vector>

namespace keystrel {

struct FolderListing
{
    std::vector<std::string> names; // as the file system gives them, bytes
    int error = 0; // errno of the step that failed; 0 when complete
};

// The names of the entries of path (only folders when foldersOnly) in the
// order the file system gives them, "." and ".." skipped. A missing folder
// lists nothing and is no error. When a step fails, the names found before
// it and its error; listing again starts from the beginning.
FolderListing listFolder(std::string path, bool foldersOnly);

} // namespace keystrel
