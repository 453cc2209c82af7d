// The settings store's reads: parsed files kept while the file on disk is
// provably unchanged, and the calling thread's read scope.
#pragma once

#include "common/ini_text.h"

#include <memory>
#include <string>

#include <sys/types.h>

namespace keystrel::detail {

// The parse of file as a read sees it now: the one taken in the calling
// thread's read scope, a kept one while the file is unchanged, or a new
// one. Null when file is not a readable regular file.
std::shared_ptr<const ParsedFile> currentParse(const std::string &file);

// The store replaced the file (device, inode): its parse is dropped, and
// the calling thread sees its own write at once, in a read scope too.
void forgetReplaced(dev_t dev, ino_t ino);

} // namespace keystrel::detail
