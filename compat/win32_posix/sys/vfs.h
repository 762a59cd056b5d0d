// Windows: no file system type to ask for. statfs and fstatfs say they are not there
// (ENOSYS), so the shared code syncs file by file; syncfs fails the same way.
#pragma once

#include <cerrno>

struct statfs {
  long f_type;
};

inline int statfs(const char*, struct statfs* info) {
  info->f_type = 0;
  errno = ENOSYS;
  return -1;
}

inline int fstatfs(int, struct statfs* info) {
  info->f_type = 0;
  errno = ENOSYS;
  return -1;
}

inline int syncfs(int) {
  errno = ENOSYS;
  return -1;
}
