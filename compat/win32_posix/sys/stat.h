// Windows: stat, fstat and lstat in the POSIX shape, taking UTF-8 paths (the C runtime's own
// stat takes the ANSI code page, where most names beyond ASCII do not exist). The C
// runtime's struct has a 16-bit st_ino that it leaves 0 and whole seconds only; this one has
// the volume serial number as st_dev and the file index as st_ino, so that two names of one
// file compare equal as on POSIX, the link count, and the 100 ns times of the file system.
#pragma once

#include_next <sys/stat.h>
#include <time.h>

#include "../posix_calls.h"

// The C runtime maps stat and fstat to its 64-bit calls by macro: both names are taken over.
#undef stat
#undef fstat
#define stat zentrova_stat
#define fstat zentrova_fstat

#ifndef UTIME_NOW
#define UTIME_NOW ((1l << 30) - 1l)
#define UTIME_OMIT ((1l << 30) - 2l)
#endif

// Not the C runtime's: see above. st_mode is S_IFREG, S_IFDIR, S_IFCHR (a device such as
// NUL or a console) or S_IFIFO (a pipe), with S_IREAD, and S_IWRITE unless read-only.
// The C runtime's ino_t is 16 bits wide; a file index is 64.
#define ino_t zentrova_ino_t
using zentrova_ino_t = unsigned long long;

struct zentrova_stat {
  dev_t st_dev;
  ino_t st_ino;
  unsigned short st_mode;
  unsigned int st_nlink;
  short st_uid;
  short st_gid;
  unsigned long long st_rdev;
  long long st_size;
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
  // The creation time, which Windows keeps and POSIX stat does not (BSD's birth time): git on
  // Windows records it in an index entry where POSIX git records st_ctim.
  struct timespec st_birthtim;
};

#define st_atime st_atim.tv_sec
#define st_mtime st_mtim.tv_sec
#define st_ctime st_ctim.tv_sec

// The file at path, links followed; -1 with errno (ENOENT, ENOTDIR, EACCES, EBUSY,
// ENAMETOOLONG, EINVAL) on failure.
inline int zentrova_stat(const char* path, struct zentrova_stat* info) {
  return zentrova::compat::Stat_Utf8(path, info);
}

inline int zentrova_fstat(int descriptor, struct zentrova_stat* info) {
  return zentrova::compat::Stat_Descriptor(descriptor, info);
}

// Links are followed (see lstat below): nothing stat answers for is a link.
#ifndef S_ISLNK
#define S_ISLNK(mode) ((void)(mode), 0)
#endif

// Windows links are reparse points that are followed, so lstat answers for the file a link
// leads to, as stat does; the callers refuse reparse points by other means.
inline int lstat(const char* path, struct zentrova_stat* info) {
  return zentrova::compat::Stat_Utf8(path, info);
}

// realpath belongs to stdlib.h, which the C++ library reaches past this folder; it is
// declared here because the code that calls it also looks at files.
inline char* realpath(const char* path, char* resolved) {
  return zentrova::compat::Real_Path_Utf8(path, resolved);
}

// Links are followed whatever the flags: the callers refuse reparse points by other means.
inline int fstatat(int folder_fd, const char* name, struct zentrova_stat* info, int) {
  return zentrova::compat::Stat_At_Utf8(folder_fd, name, info);
}

// The access and modification times of the file at path (folder_fd AT_FDCWD, or a folder
// descriptor), to the 100 ns the file system keeps, through the long path form; UTIME_NOW
// and UTIME_OMIT as on POSIX. Links are followed. -1 with errno on failure.
inline int utimensat(int folder_fd, const char* path, const struct timespec times[2], int) {
  return zentrova::compat::Set_Times_Utf8(folder_fd, path, times);
}

inline int futimens(int descriptor, const struct timespec times[2]) {
  return zentrova::compat::Set_Times_Descriptor(descriptor, times);
}
