// Windows: poll() for POLLIN on the descriptors the shared code waits on: pipes (ready when
// bytes are there or the writer has gone, POLLHUP), consoles (ready when input waits) and
// files (always ready, as on POSIX). Other events are not there: a request for any other
// event fails with ENOSYS.
#pragma once

#include "posix_calls.h"

#define POLLIN 1
#define POLLERR 8
#define POLLHUP 16
#define POLLNVAL 32

struct pollfd {
  int fd;
  short events;
  short revents;
};

inline int poll(pollfd* fds, unsigned long count, int timeout_ms) {
  return zentrova::compat::Poll(fds, count, timeout_ms);
}
