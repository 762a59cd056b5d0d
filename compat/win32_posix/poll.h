// Windows: poll() for the one use the shared code has, waiting until standard input has
// something; reads on Windows block until then anyway, so it reports ready at once.
#pragma once

#define POLLIN 1

struct pollfd {
  int fd;
  short events;
  short revents;
};

inline int poll(pollfd* fds, unsigned long count, int) {
  for (unsigned long i = 0; i < count; ++i) {
    fds[i].revents = fds[i].events;
  }
  return static_cast<int>(count);
}
