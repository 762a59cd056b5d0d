// Windows: lstat taking a UTF-8 path. Windows links are reparse points that the C runtime
// follows, so it answers for the file a link leads to, as stat does.
#pragma once

#include_next <sys/stat.h>

#include "../posix_calls.h"

inline int lstat(const char* path, struct stat* info) {
  return zentrova::compat::Stat_Utf8(path, info);
}

// realpath belongs to stdlib.h, which the C++ library reaches past this folder; it is
// declared here because the code that calls it also looks at files.
inline char* realpath(const char* path, char* resolved) {
  return zentrova::compat::Real_Path_Utf8(path, resolved);
}

// Links are followed whatever the flags: the callers refuse reparse points by other means.
inline int fstatat(int folder_fd, const char* name, struct stat* info, int) {
  return zentrova::compat::Stat_At_Utf8(folder_fd, name, info);
}
