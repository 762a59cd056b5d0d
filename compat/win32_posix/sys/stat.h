// Windows: lstat taking a UTF-8 path. Windows links are reparse points that the C runtime
// follows, so it answers for the file a link leads to, as stat does.
#pragma once

#include_next <sys/stat.h>

#include "../posix_calls.h"

inline int lstat(const char* path, struct stat* info) {
  return zentrova::compat::Stat_Utf8(path, info);
}
