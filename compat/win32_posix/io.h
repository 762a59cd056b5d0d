// Windows: open() taking UTF-8 paths, in binary mode. The C runtime's own open, which takes
// the ANSI code page and text mode, is declared under another name so that no call reaches
// it.
#pragma once

#define open Zentrova_Ansi_Open_Unused
#include_next <io.h>
#undef open

#include "posix_calls.h"

inline int open(const char* path, int flags) {
  return zentrova::compat::Open_Utf8(path, flags, 0666);
}
inline int open(const char* path, int flags, int mode) {
  return zentrova::compat::Open_Utf8(path, flags, mode);
}

// The C runtime takes an unsigned int count; the shared code passes a size_t.
inline long long read(int descriptor, void* bytes, std::size_t count) {
  return ::_read(descriptor, bytes, static_cast<unsigned>(count < (1u << 30) ? count : (1u << 30)));
}
