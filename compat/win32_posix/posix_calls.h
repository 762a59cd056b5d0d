// Windows: the implementations behind the POSIX-shaped headers beside this one
// (win32_posix.cpp). UTF-8 paths throughout; descriptors always in binary mode.
#pragma once

#include <cstddef>
#include <cstdint>

struct _stat64;

namespace zentrova::compat {

// A failure leaves the system's error code in errno (not the C runtime's errno value): on
// Windows the engine's IO_Failure_From_Errno reads system error codes.
int Open_Utf8(const char* path, int flags, int mode);
int Stat_Utf8(const char* path, struct _stat64* info);
long long Read_At(int descriptor, void* bytes, std::size_t count, long long offset);
int Count_Processors();

} // namespace zentrova::compat
