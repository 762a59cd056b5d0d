// Windows: the open flags and fcntl commands the shared code passes that the C runtime does
// not know (open itself is in io.h). A folder never opens through the
// C runtime, whatever the flags; fcntl changes nothing (no non-blocking descriptors, no
// pipe sizes to set), which the callers treat as a request that could not be granted.
#pragma once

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
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define F_GETFL 3
#define F_SETFL 4
#define F_SETPIPE_SZ 1031
#define POSIX_FADV_SEQUENTIAL 2
#define SPLICE_F_NONBLOCK 2

inline int fcntl(int, int, long = 0) {
  return 0;
}

inline int posix_fadvise(int, long long, long long, int) {
  return 0;
}

// No way to copy a pipe's content without taking it: the caller goes without.
inline long long tee(int, int, std::size_t, unsigned) {
  return -1;
}

inline int openat(int folder_fd, const char* name, int flags, int mode = 0666) {
  return zentrova::compat::Open_At_Utf8(folder_fd, name, flags, mode);
}
