// One pass over a folder's entries.
#include "common/folder_list.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace keystrel {

FolderListing listFolder(std::string path, bool foldersOnly)
{
    FolderListing listing;
    // The later stat joins path and name directly, so the slash must be there; an empty path
    // becomes "/", the root folder.
    if (path.empty() || path.back() != '/')
        path += '/';
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        if (errno != ENOENT) // no folder: nothing to list
            listing.error = errno;
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and a
        // failed stat below may have left it set.
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            listing.error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (foldersOnly) {
            struct stat st
            {
            };
            // stat follows links, so a link to a folder is listed; an entry that cannot be
            // examined is skipped without setting error.
            if (stat((path + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        listing.names.push_back(name);
    }
    closedir(dir);
    return listing;
}

} // namespace keystrel
