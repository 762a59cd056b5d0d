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

// For FUSE, where the sizes seen may be stale: true unless the first bytes both files
// deliver differ, or the block ending at the source's size is there in full in both and
// differs. A read cut short by a stale size proves nothing.
bool Fuse_Blocks_Match(int source_fd, int target_fd, off_t source_size) {
  std::array<std::uint8_t, Probe_Size> mine{};
  std::array<std::uint8_t, Probe_Size> theirs{};
  const ssize_t got_mine = Read_At(source_fd, mine.data(), Probe_Size, 0);
  const ssize_t got_theirs = Read_At(target_fd, theirs.data(), Probe_Size, 0);
  if (got_mine < 0 || got_theirs < 0) {
    return true;
  }
  const auto common = static_cast<std::size_t>(got_mine < got_theirs ? got_mine : got_theirs);
  if (common == 0) {
    return got_mine == got_theirs;
  }
  if (std::memcmp(mine.data(), theirs.data(), common) != 0) {
    return false;
  }
  if (source_size <= static_cast<off_t>(Probe_Size)) {
    return true;
  }
  const off_t tail = source_size - static_cast<off_t>(Probe_Size);
  const ssize_t tail_mine = Read_At(source_fd, mine.data(), Probe_Size, tail);
  const ssize_t tail_theirs = Read_At(target_fd, theirs.data(), Probe_Size, tail);
  const auto full = static_cast<ssize_t>(Probe_Size);
  return tail_mine != full || tail_theirs != full ||
         std::memcmp(mine.data(), theirs.data(), Probe_Size) == 0;
}

} // namespace

bool Same_File(int source_fd, const struct stat& source_info, int folder_fd,
               const std::string& name, const struct stat& target_info) {
  if (source_info.st_dev == target_info.st_dev && source_info.st_ino == target_info.st_ino) {
    return true;
  }
  if (!S_ISREG(source_info.st_mode) || !S_ISREG(target_info.st_mode)) {
    return false;
  }
  // Overlayfs passes the real inode number through; across two file systems an equal
  // number, size and modification time to the nanosecond is no coincidence.
  if (source_info.st_ino == target_info.st_ino && source_info.st_size == target_info.st_size &&
      Same_Time(source_info.st_mtim, target_info.st_mtim)) {
    return true;
  }
  const long source_type = Type_Of_Descriptor(source_fd);
  const long target_type = Type_Of_Descriptor(folder_fd);
  // Within one overlay mount inode numbers are the real ones, so a different number is a
  // different file: a container's root file system must not make look-alikes refused. A
  // FUSE file system may number one file differently under each of its names.
  const bool fuse = source_type == Fuse_Magic || target_type == Fuse_Magic;
  const bool overlay_across = (source_type == Overlay_Magic || target_type == Overlay_Magic) &&
                              source_info.st_dev != target_info.st_dev;
  if (!fuse && !(overlay_across && source_info.st_size == target_info.st_size)) {
    return false;
  }
  const int target_fd =
      ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (target_fd < 0) {
    return true;
  }
  bool same = false;
  if (fuse) {
    // What the descriptors show, not the attributes the kernel may have cached.
    struct stat opened {};
    same = (::fstat(target_fd, &opened) == 0 && opened.st_dev == source_info.st_dev &&
            opened.st_ino == source_info.st_ino) ||
           Fuse_Blocks_Match(source_fd, target_fd, source_info.st_size);
  } else if (source_info.st_size == 0) {
    // Two empty files have no blocks to compare: only the time can tell them apart.
    same = Same_Time(source_info.st_mtim, target_info.st_mtim);
  } else {
    const auto size = static_cast<std::size_t>(source_info.st_size);
    const std::size_t probe = size < Probe_Size ? size : Probe_Size;
    same = Blocks_Match(source_fd, target_fd, 0, probe) &&
           Blocks_Match(source_fd, target_fd, static_cast<off_t>(size - probe), probe);
  }
  ::close(target_fd);
  return same;
}

} // namespace zentrova::detail
