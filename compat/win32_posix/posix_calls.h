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
// True when two open handles are one file: equal volume serial number and file index
// (FILE_ID_INFO where the system has it, as ReFS needs). True too when either cannot be
// told: doubt counts as the same file, since a missed alias would change a source.
bool Same_File_Handles(void* first, void* second);
// The volume serial number and file index of the file at path (links followed), and whether
// it is a folder; false when it cannot be opened.
bool File_Key_Utf8(const char* path, unsigned long long& volume, unsigned long long& index,
                   bool& folder);
// realpath of a UTF-8 path: the full path of what exists, or nullptr with errno set.
char* Real_Path_Utf8(const char* path, char* resolved);
// openat and fstatat: name in the folder open as folder_fd (a descriptor over a folder
// handle, as Open_Folder_Utf8 gives), links followed.
int Open_At_Utf8(int folder_fd, const char* name, int flags, int mode);
int Stat_At_Utf8(int folder_fd, const char* name, struct _stat64* info);
// Same_File_Handles for two C runtime descriptors, both regular files.
bool Same_Open_File(int first, int second);

} // namespace zentrova::compat
