#include "detail/same_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace zentrova::detail {
namespace {

constexpr long Overlay_Magic = 0x794c7630;
constexpr long Fuse_Magic = 0x65735546;
constexpr std::size_t Probe_Size = 4096;

// The file system type of the file, or 0 when it cannot be told.
long Type_Of_Descriptor(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 ? static_cast<long>(info.f_type) : 0;
}

long Type_Of_Path(const std::string& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 ? static_cast<long>(info.f_type) : 0;
}

// Reads count bytes at offset, or fewer only at the end of the file; -1 on failure.
ssize_t Read_At(int fd, std::uint8_t* bytes, std::size_t count, off_t offset) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got =
        ::pread(fd, bytes + total, count - total, offset + static_cast<off_t>(total));
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<ssize_t>(total);
}

// True unless the block at offset differs between the two files.
bool Blocks_Match(int source_fd, int target_fd, off_t offset, std::size_t count) {
  std::array<std::uint8_t, Probe_Size> mine{};
  std::array<std::uint8_t, Probe_Size> theirs{};
  const ssize_t got_mine = Read_At(source_fd, mine.data(), count, offset);
  const ssize_t got_theirs = Read_At(target_fd, theirs.data(), count, offset);
  if (got_mine < 0 || got_theirs < 0) {
    return true;
  }
  return got_mine == got_theirs &&
         std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(got_mine)) == 0;
}

bool Same_Time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool Same_File(int source_fd, const struct stat& source_info, const std::string& target_path,
               const struct stat& target_info) {
  if (source_info.st_dev == target_info.st_dev && source_info.st_ino == target_info.st_ino) {
    return true;
  }
  if (!S_ISREG(source_info.st_mode) || !S_ISREG(target_info.st_mode) ||
      source_info.st_size != target_info.st_size) {
    return false;
  }
  // Overlayfs passes the real inode number through; across two file systems an equal
  // number, size and modification time to the nanosecond is no coincidence.
  if (source_info.st_ino == target_info.st_ino &&
      Same_Time(source_info.st_mtim, target_info.st_mtim)) {
    return true;
  }
  const long source_type = Type_Of_Descriptor(source_fd);
  const long target_type = Type_Of_Path(target_path);
  // Within one overlay mount inode numbers are the real ones, so a different number is a
  // different file: a container's root file system must not make look-alikes refused. A
  // FUSE file system may number one file differently under each of its names.
  const bool fuse = source_type == Fuse_Magic || target_type == Fuse_Magic;
  const bool overlay_across = (source_type == Overlay_Magic || target_type == Overlay_Magic) &&
                              source_info.st_dev != target_info.st_dev;
  if (!fuse && !overlay_across) {
    return false;
  }
  // Two empty files have no blocks to compare: only the time can tell them apart.
  if (source_info.st_size == 0) {
    return Same_Time(source_info.st_mtim, target_info.st_mtim);
  }
  const int target_fd = ::open(target_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (target_fd < 0) {
    return true;
  }
  const auto size = static_cast<std::size_t>(source_info.st_size);
  const std::size_t probe = size < Probe_Size ? size : Probe_Size;
  const bool same = Blocks_Match(source_fd, target_fd, 0, probe) &&
                    Blocks_Match(source_fd, target_fd, static_cast<off_t>(size - probe), probe);
  ::close(target_fd);
  return same;
}

} // namespace zentrova::detail
