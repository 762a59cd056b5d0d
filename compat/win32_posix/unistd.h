// Windows: pread and pipe2 for the shared code.
#pragma once

#include <fcntl.h>
#include <io.h>
#include_next <unistd.h>

#include "posix_calls.h"

// Reads at offset without moving the descriptor's position.
inline long long pread(int descriptor, void* bytes, std::size_t count, long long offset) {
  return zentrova::compat::Read_At(descriptor, bytes, count, offset);
}

inline int pipe2(int descriptors[2], int) {
  return _pipe(descriptors, 65536, _O_BINARY);
}
