// Windows: no file system type to ask for, so every file is treated as being on a file
// system of unknown type, which the shared code syncs file by file. syncfs is never reached
// then, and fails if it is.
#pragma once

#include <cerrno>

struct statfs {
  long f_type;
};

inline int statfs(const char*, struct statfs* info) {
  info->f_type = 0;
  return 0;
}

inline int fstatfs(int, struct statfs* info) {
  info->f_type = 0;
  return 0;
}

inline int syncfs(int) {
  errno = ENOSYS;
  return -1;
}
