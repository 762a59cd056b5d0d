// Windows: the open flags and fcntl commands the shared code passes that the C runtime does
// not know (open itself is in io.h). A folder never opens through the C runtime, whatever
// the flags; O_PATH gives a descriptor over a handle that only looks (a folder's, for openat
// and fstatat, as Linux's O_PATH | O_DIRECTORY does). Descriptors there are never non-blocking, so
// F_GETFL answers no flags and F_SETFL grants what it can be asked (O_NONBLOCK is 0); every other
// command, pipe sizes included, fails with ENOSYS, as do posix_fadvise and tee.
#pragma once

#include <cerrno>
#include_next <fcntl.h>
#include <io.h>

#include "posix_calls.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
// A bit the C runtime's _O_ flags leave free; open() takes it off before the runtime sees it.
#ifndef O_PATH
#define O_PATH 0x01000000
#endif
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define F_GETFL 3
#define F_SETFL 4
#define F_SETPIPE_SZ 1031
#define POSIX_FADV_SEQUENTIAL 2
#define SPLICE_F_NONBLOCK 2

inline int fcntl(int descriptor, int command, long = 0) {
  if (::_get_osfhandle(descriptor) == -1) {
    errno = EBADF;
    return -1;
  }
  if (command == F_GETFL || command == F_SETFL) {
    return 0;
  }
  errno = ENOSYS;
  return -1;
}

// Returns the error number, as the POSIX call does.
inline int posix_fadvise(int, long long, long long, int) {
  return ENOSYS;
}

// No way to copy a pipe's content without taking it: the caller goes without.
inline long long tee(int, int, std::size_t, unsigned) {
  errno = ENOSYS;
  return -1;
}

inline int openat(int folder_fd, const char* name, int flags, int mode = 0666) {
  return zentrova::compat::Open_At_Utf8(folder_fd, name, flags, mode);
}
