// Windows: the descriptor limit of the C runtime, in the shape of the POSIX call, for the
// code the platforms share. Found only on Windows builds (a private include folder).
#pragma once

#include <cerrno>
#include <stdio.h>

#define RLIMIT_NOFILE 7
#define RLIM_INFINITY (~0ull)

using rlim_t = unsigned long long;

struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};

inline int getrlimit(int resource, rlimit* limit) {
  if (resource != RLIMIT_NOFILE) {
    errno = EINVAL;
    return -1;
  }
  limit->rlim_cur = static_cast<rlim_t>(_getmaxstdio());
  limit->rlim_max = 2048; // the C runtime's ceiling for _setmaxstdio
  return 0;
}

inline int setrlimit(int resource, const rlimit* limit) {
  if (resource != RLIMIT_NOFILE || _setmaxstdio(static_cast<int>(limit->rlim_cur)) < 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
