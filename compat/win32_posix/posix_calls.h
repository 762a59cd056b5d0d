// Windows: the implementations behind the POSIX-shaped headers beside this one
// (win32_posix.cpp). UTF-8 paths throughout; descriptors always in binary mode.
#pragma once

#include <cstddef>
#include <cstdint>

struct zentrova_stat;
struct timespec;
struct pollfd;

namespace zentrova::compat {

// A failure leaves the system's error code in errno (not the C runtime's errno value): on
// Windows the engine's IO_Failure_From_Errno reads system error codes.
// errno for a system error code: ENOENT, ENOTDIR, EACCES, EBUSY (another program holds
// the file), ENAMETOOLONG, EMFILE, EBADF, ENOSPC, ENOMEM, else EINVAL.
int Errno_Of(unsigned long error);
int Open_Utf8(const char* path, int flags, int mode);
int Stat_Utf8(const char* path, struct zentrova_stat* info);
int Stat_Descriptor(int descriptor, struct zentrova_stat* info);
// utimensat and futimens (sys/stat.h); folder_fd is AT_FDCWD or a folder descriptor.
int Set_Times_Utf8(int folder_fd, const char* path, const struct timespec times[2]);
int Set_Times_Descriptor(int descriptor, const struct timespec times[2]);
// poll (poll.h); -1 with ENOSYS for an event other than POLLIN.
int Poll(pollfd* fds, unsigned long count, int timeout_ms);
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
// realpath of a UTF-8 path: the full path of what exists, links resolved, names in the case
// the file system has them, with '/' between names ("C:/Users/x", "//server/share/x") as
// the shared code takes paths apart; into resolved (PATH_MAX bytes) or, when it is null, a
// buffer from malloc. nullptr with errno set when nothing is there.
char* Real_Path_Utf8(const char* path, char* resolved);
// openat and fstatat: name in the folder open as folder_fd (a descriptor over a folder
// handle, as Open_Folder_Utf8 gives), links followed.
int Open_At_Utf8(int folder_fd, const char* name, int flags, int mode);
int Stat_At_Utf8(int folder_fd, const char* name, struct zentrova_stat* info);
// Same_File_Handles for two C runtime descriptors, both regular files.
bool Same_Open_File(int first, int second);

} // namespace zentrova::compat
