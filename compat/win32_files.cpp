// Windows: stat, fstat, utimensat and futimens in the POSIX shape (sys/stat.h), answered from
// the file's handle: the volume serial number and file index for identity, the link count,
// and the 100 ns times the file system keeps.
#include "posix_calls.h"
#include "utf16.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <poll.h>
#include <sys/stat.h>
#include <windows.h>

namespace zentrova::compat {
namespace {

// Holding a handle with this sharing does not stop others from reading, writing, renaming or
// deleting the file meanwhile.
constexpr DWORD Share_All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100 ns intervals between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr long long Epoch_Difference = 116444736000000000ll;

timespec Time_Of(const FILETIME& time) {
  const long long ticks =
      static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                             time.dwLowDateTime) -
      Epoch_Difference;
  long long seconds = ticks / 10000000;
  long long rest = ticks % 10000000;
  // Division rounds towards zero, but tv_nsec must not be negative: one tick before 1970 gives 0
  // and -1, turned into -1 seconds and 9999999 ticks, thus 999999900 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(rest * 100);
  return result;
}

FILETIME File_Time_Of(const timespec& time) {
  // The reverse of Time_Of; what is finer than 100 ns is dropped, so 1 s and 250 ns become
  // 10000002 ticks past 1970.
  const unsigned long long ticks = static_cast<unsigned long long>(
      static_cast<long long>(time.tv_sec) * 10000000 + time.tv_nsec / 100 + Epoch_Difference);
  FILETIME result{};
  result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return result;
}

// Fills info for an open handle; false with errno set.
bool Fill_From_Handle(HANDLE handle, struct zentrova_stat* info) {
  std::memset(info, 0, sizeof *info);
  // The type is asked first because the calls further down, which read file information, apply to
  // disk files.
  switch (::GetFileType(handle)) {
  case FILE_TYPE_CHAR:
    info->st_mode = S_IFCHR | S_IREAD | S_IWRITE;
    info->st_nlink = 1;
    return true;
  case FILE_TYPE_PIPE: {
    info->st_mode = S_IFIFO | S_IREAD | S_IWRITE;
    info->st_nlink = 1;
    DWORD available = 0;
    // A failed peek, as on a handle without read access, is no error here: the size stays 0.
    if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      info->st_size = available;
    }
    return true;
  }
  case FILE_TYPE_DISK:
    break;
  default:
    errno = EBADF;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handle, &file)) {
    errno = Errno_Of(::GetLastError());
    return false;
  }
  info->st_dev = file.dwVolumeSerialNumber;
  info->st_ino = (static_cast<unsigned long long>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  // ReFS has 128-bit file identifiers: folded, the low half being the whole of an NTFS one.
  FILE_ID_INFO id{};
  // Where the file system answers this, volume and file number are both replaced, so the pair
  // comes from one source; otherwise the 64-bit index above stands.
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    unsigned long long halves[2];
    static_assert(sizeof halves == sizeof id.FileId);
    std::memcpy(halves, &id.FileId, sizeof halves);
    // Mixing the upper half of the serial into the lower keeps it from being lost in a narrower
    // dev_t: 0x100000002 gets the low half 2 ^ 1 = 3.
    info->st_dev = static_cast<dev_t>(id.VolumeSerialNumber ^ (id.VolumeSerialNumber >> 32));
    info->st_ino = halves[0] ^ halves[1];
  }
  const bool folder = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->st_mode = static_cast<unsigned short>(
      (folder ? S_IFDIR | S_IEXEC : S_IFREG) | S_IREAD |
      ((file.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : S_IWRITE));
  info->st_nlink = file.nNumberOfLinks;
  info->st_size =
      folder ? 0
             : static_cast<long long>((static_cast<unsigned long long>(file.nFileSizeHigh) << 32) |
                                      file.nFileSizeLow);
  info->st_atim = Time_Of(file.ftLastAccessTime);
  info->st_mtim = Time_Of(file.ftLastWriteTime);
  info->st_birthtim = Time_Of(file.ftCreationTime);
  // The change time is missing from the first structure and needs its own query; if that fails,
  // the creation time takes its place.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    FILETIME change{};
    change.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart & 0xFFFFFFFF);
    change.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart >> 32);
    info->st_ctim = Time_Of(change);
  } else {
    info->st_ctim = Time_Of(file.ftCreationTime);
  }
  return true;
}

// A handle on the file at a wide system path for looking at it (or, with write, for setting
// its times), links followed; INVALID_HANDLE_VALUE with errno set.
HANDLE Open_For_Looking(const std::wstring& path, bool write) {
  if (path.empty()) {
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  // Backup semantics are what lets CreateFileW open a folder. Asking for attributes alone needs no
  // right to the contents.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), write ? FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES : FILE_READ_ATTRIBUTES,
      Share_All, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = Errno_Of(::GetLastError());
  }
  return handle;
}

int Stat_Wide(const std::wstring& path, struct zentrova_stat* info) {
  const HANDLE handle = Open_For_Looking(path, false);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const bool filled = Fill_From_Handle(handle, info);
  // errno is carried over the close so that the caller reads the reason the fill failed.
  const int error = errno;
  ::CloseHandle(handle);
  errno = error;
  return filled ? 0 : -1;
}

int Set_Times(HANDLE handle, const timespec times[2]) {
  // One clock reading serves both entries, so access and write time come out equal when both are
  // set to now.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  FILETIME chosen[2]{};
  // A null entry tells SetFileTime to leave that time as it is, which is how UTIME_OMIT works.
  const FILETIME* given[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (times == nullptr || times[i].tv_nsec == UTIME_NOW) {
      chosen[i] = now;
      given[i] = &chosen[i];
    } else if (times[i].tv_nsec != UTIME_OMIT) {
      // A bad value in either entry returns before SetFileTime, so no request is carried out by
      // half.
      if (times[i].tv_nsec < 0 || times[i].tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
      }
      chosen[i] = File_Time_Of(times[i]);
      given[i] = &chosen[i];
    }
  }
  // Index 0 is the access time and index 1 the write time; the creation time is left as it is.
  if (!::SetFileTime(handle, nullptr, given[0], given[1])) {
    errno = Errno_Of(::GetLastError());
    return -1;
  }
  return 0;
}

} // namespace

// Several system codes share one errno, so the exact cause can't be recovered from it, and
// unlisted codes become EINVAL. Sharing and lock violations give EBUSY, apart from the EACCES of
// missing rights.
int Errno_Of(unsigned long error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME:
    return ENOENT;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_ACCESS_DENIED:
  case ERROR_PRIVILEGE_NOT_HELD:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EBUSY;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_INVALID_HANDLE:
    return EBADF;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  default:
    return EINVAL;
  }
}

int Stat_Utf8(const char* path, struct zentrova_stat* info) {
  return Stat_Wide(Long_Path_Of(path), info);
}

int Stat_At_Utf8(int folder_fd, const char* name, struct zentrova_stat* info) {
  // With AT_FDCWD the name is taken by itself; otherwise the path is built from the folder behind
  // the descriptor.
  return Stat_Wide(folder_fd == AT_FDCWD ? Long_Path_Of(name) : Path_In_Folder(folder_fd, name),
                   info);
}

int Stat_Descriptor(int descriptor, struct zentrova_stat* info) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return Fill_From_Handle(handle, info) ? 0 : -1;
}

int Set_Times_Utf8(int folder_fd, const char* path, const timespec times[2]) {
  const HANDLE handle = Open_For_Looking(
      folder_fd == AT_FDCWD ? Long_Path_Of(path) : Path_In_Folder(folder_fd, path), true);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const int result = Set_Times(handle, times);
  const int error = errno;
  ::CloseHandle(handle);
  errno = error;
  return result;
}

int Set_Times_Descriptor(int descriptor, const timespec times[2]) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return Set_Times(handle, times);
}

} // namespace zentrova::compat

namespace zentrova::compat {
namespace {

// Where one descriptor stands for POLLIN: the revents, 0 while it must still be waited on.
short Poll_One(const pollfd& entry) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(entry.fd));
  if (handle == INVALID_HANDLE_VALUE) {
    return POLLNVAL;
  }
  switch (::GetFileType(handle)) {
  case FILE_TYPE_PIPE: {
    DWORD available = 0;
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      // A broken pipe means the other end has gone: POLLHUP ends the wait, where 0 would keep Poll
      // looking for bytes that can't come.
      return ::GetLastError() == ERROR_BROKEN_PIPE ? POLLHUP : POLLERR;
    }
    return available > 0 ? POLLIN : 0;
  }
  case FILE_TYPE_CHAR: {
    DWORD events = 0;
    if (!::GetNumberOfConsoleInputEvents(handle, &events)) {
      return POLLIN; // NUL and other devices: a read returns at once
    }
    // A console handle is signalled while input is unread; the zero timeout only tests it.
    return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 ? POLLIN : 0;
  }
  default:
    return POLLIN;
  }
}

} // namespace

int Poll(pollfd* fds, unsigned long count, int timeout_ms) {
  for (unsigned long i = 0; i < count; ++i) {
    // Refused before the first look, since Poll_One can only answer for reading.
    if ((fds[i].events & ~POLLIN) != 0) {
      errno = ENOSYS;
      return -1;
    }
  }
  const ULONGLONG start = ::GetTickCount64();
  DWORD pause = 0;
  for (;;) {
    int ready = 0;
    for (unsigned long i = 0; i < count; ++i) {
      // POLLIN passes only if asked for, while the failure bits pass regardless: with events 0, a
      // waiting byte gives 0 but a broken pipe still gives POLLHUP.
      fds[i].revents = static_cast<short>(Poll_One(fds[i]) & (fds[i].events | ~POLLIN));
      ready += fds[i].revents != 0 ? 1 : 0;
    }
    // The look comes before the time check, so a timeout of 0 looks once and a negative one waits
    // without limit. Only positive values reach the unsigned cast.
    if (ready > 0 || timeout_ms == 0 ||
        (timeout_ms > 0 && ::GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms))) {
      return ready;
    }
    // Pipes have no event to wait on: looked at again, soon at first, then every 10 ms.
    ::Sleep(pause);
    // Sleeps of 0, 1, 2 up to 9 ms add up to 45 ms before the steady 10 begins, and a timeout may
    // be overrun by the last one.
    pause = pause < 10 ? pause + 1 : 10;
  }
}

} // namespace zentrova::compat
