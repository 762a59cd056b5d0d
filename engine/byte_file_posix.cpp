// The byte-file layer on POSIX systems.
#include "byte_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zentrova {

namespace {

TIO_Failure Failure_From_Errno(int error_number, TFile_Call call) {
  const bool opening = call == TFile_Call::Open_Source || call == TFile_Call::Create_Target;
  switch (error_number) {
  case ENOENT:
    if (call == TFile_Call::Open_Source) {
      return TIO_Failure(2, Text_For_IO_Code(2));
    }
    // With O_CREAT the file itself may be missing, so ENOENT means a folder of the path is:
    // a bad name, which is also how Windows reports a missing path.
    if (call == TFile_Call::Create_Target) {
      return TIO_Failure(3, Text_For_IO_Code(3));
    }
    break;
  case EINVAL:
    // Only a bad path when it comes from open; from read or write it means something else.
    if (opening) {
      return TIO_Failure(3, Text_For_IO_Code(3));
    }
    break;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return TIO_Failure(3, Text_For_IO_Code(3));
  case EMFILE:
  case ENFILE:
    return TIO_Failure(4, Text_For_IO_Code(4));
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ETXTBSY:
    return TIO_Failure(5, Text_For_IO_Code(5));
  case ENOSPC:
  case EDQUOT:
    return TIO_Failure(101, Text_For_IO_Code(101));
  case EFBIG:
    // Also what a file size limit (ulimit -f) gives once SIGXFSZ is ignored.
    return TIO_Failure(EFBIG, "File too large");
  default:
    break;
  }
  // Not built from Text_For_IO_Code: an errno may equal one of its codes (EIO is 5) and
  // must not be shown as that code's text.
  return TIO_Failure(error_number, "I/O error " + std::to_string(error_number) + ": " +
                                       std::generic_category().message(error_number));
}

} // namespace

TIO_Failure IO_Failure_From_Errno(int error_number, TFile_Call call) {
  const TIO_Failure failure = Failure_From_Errno(error_number, call);
  const bool source = call == TFile_Call::Open_Source || call == TFile_Call::Read_Source;
  return TIO_Failure(failure.Code(), failure.what(), source);
}

namespace {

int Fd_Of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

[[noreturn]] void Throw_Errno(TFile_Call call) {
  throw IO_Failure_From_Errno(errno, call);
}

std::intptr_t Open_Retrying(const std::string& path, int flags, TFile_Call call) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
      return fd;
    }
    if (errno != EINTR) {
      Throw_Errno(call);
    }
  }
}

struct stat Stat_Of(std::intptr_t handle) {
  struct stat info {};
  if (::fstat(Fd_Of(handle), &info) != 0) {
    Throw_Errno(TFile_Call::Use_Open_File);
  }
  return info;
}

} // namespace

TByte_File::TByte_File(TByte_File&& other) noexcept
    : Handle_(std::exchange(other.Handle_, Closed)) {}

TByte_File& TByte_File::operator=(TByte_File&& other) noexcept {
  if (this != &other) {
    Close_Quietly();
    Handle_ = std::exchange(other.Handle_, Closed);
  }
  return *this;
}

TByte_File::~TByte_File() {
  Close_Quietly();
}

TByte_File TByte_File::Open_Source(const std::string& path) {
  TByte_File file(Open_Retrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, TFile_Call::Open_Source));
  // A folder opens for reading here and fails only at the first read, after the target has
  // been created; refused now, it leaves the target untouched like any other bad source.
  if (S_ISDIR(Stat_Of(file.Handle_).st_mode)) {
    throw IO_Failure_From_Errno(EISDIR, TFile_Call::Open_Source);
  }
  return file;
}

TByte_File TByte_File::Open_Regular_Source(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly for ever.
  TByte_File file(
      Open_Retrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, TFile_Call::Open_Source));
  if (!S_ISREG(Stat_Of(file.Handle_).st_mode)) {
    throw TIO_Failure(Code_Not_Regular_File, Text_For_IO_Code(Code_Not_Regular_File));
  }
  // None of the flags F_SETFL sets was asked for but O_NONBLOCK, so clearing all is enough.
  if (::fcntl(Fd_Of(file.Handle_), F_SETFL, 0) != 0) {
    Throw_Errno(TFile_Call::Use_Open_File);
  }
  return file;
}

TByte_File TByte_File::Open_Regular_Source_At(int folder_fd, const std::string& name,
                                              bool expect_unchanged) {
  int fd = -1;
  do {
    fd = ::openat(folder_fd, name.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      const int code = expect_unchanged ? Code_File_Changed : Code_Link_Not_Followed;
      throw TIO_Failure(code, Text_For_IO_Code(code));
    }
    Throw_Errno(TFile_Call::Open_Source);
  }
  TByte_File file(fd);
  if (!S_ISREG(Stat_Of(file.Handle_).st_mode)) {
    throw TIO_Failure(Code_Not_Regular_File, Text_For_IO_Code(Code_Not_Regular_File));
  }
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    Throw_Errno(TFile_Call::Use_Open_File);
  }
  return file;
}

TByte_File TByte_File::Open_Target(const std::string& path) {
  // No O_TRUNC: the target may turn out to be the source, which must then stay whole.
  return TByte_File(
      Open_Retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, TFile_Call::Create_Target));
}

void TByte_File::Truncate_If_Regular() {
  // An empty file, such as one created just now, is left alone: on ext4 a truncation to 0
  // marks the file for a flush of all its data at close (the replace-by-truncate safeguard),
  // which makes closing a newly written 1 GiB target take a third of a second.
  const struct stat info = Stat_Of(Handle_);
  if (!S_ISREG(info.st_mode) || info.st_size == 0) {
    return;
  }
  while (::ftruncate(Fd_Of(Handle_), 0) != 0) {
    if (errno != EINTR) {
      Throw_Errno(TFile_Call::Use_Open_File);
    }
  }
}

std::int64_t TByte_File::Size() const {
  const struct stat info = Stat_Of(Handle_);
  return S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
}

void TByte_File::Advise_Sequential() noexcept {
#if defined(POSIX_FADV_SEQUENTIAL)
  (void)::posix_fadvise(Fd_Of(Handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

std::size_t TByte_File::Read(std::uint8_t* bytes, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(Fd_Of(Handle_), bytes + total, count - total);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      Throw_Errno(TFile_Call::Read_Source);
    }
  }
  return total;
}

std::size_t TByte_File::Read_Some(std::uint8_t* bytes, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(Fd_Of(Handle_), bytes, count);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      Throw_Errno(TFile_Call::Read_Source);
    }
  }
}

TByte_File::TLock_Result TByte_File::Lock(bool exclusive, bool wait) {
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(Fd_Of(Handle_), operation) == 0) {
      return Lock_Held;
    }
    if (errno == EWOULDBLOCK) {
      return Lock_Busy;
    }
    // NFS takes flock for a byte-range lock, which an exclusive one refuses on a file open
    // for reading (EBADF); ENOLCK, ENOSYS, EOPNOTSUPP: no locks here at all.
    if (errno != EINTR) {
      return Lock_Unavailable;
    }
  }
}

bool TByte_File::Is_Regular() const {
  return S_ISREG(Stat_Of(Handle_).st_mode);
}

void TByte_File::Write_All(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(Fd_Of(Handle_), bytes, count);
    if (put > 0) {
      bytes += put;
      count -= static_cast<std::size_t>(put);
    } else if (put == 0) {
      throw TIO_Failure(101, Text_For_IO_Code(101));
    } else if (errno != EINTR) {
      Throw_Errno(TFile_Call::Use_Open_File);
    }
  }
}

void TByte_File::Close() {
  if (!Is_Open()) {
    return;
  }
  const int fd = Fd_Of(std::exchange(Handle_, Closed));
  // Never retried: Linux has released the descriptor even when close reports EINTR, and a
  // second close could hit a descriptor opened meanwhile. EINTR therefore counts as done.
  if (::close(fd) != 0 && errno != EINTR) {
    Throw_Errno(TFile_Call::Use_Open_File);
  }
}

void TByte_File::Close_Quietly() noexcept {
  if (Is_Open()) {
    (void)::close(Fd_Of(std::exchange(Handle_, Closed)));
  }
}

} // namespace zentrova
