// The stat data git keeps in an index entry beside a file's times and size, as git on this
// system takes it from the file: git's own check that a file is as it was checked out or
// added compares these.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

namespace zentrova::rules {

// What git on this system records as an entry's ctime, inode, owner and group.
struct TGit_Stat_Data {
  struct timespec Ctime {};
  std::uint32_t Ino = 0;
  std::uint32_t Uid = 0;
  std::uint32_t Gid = 0;
};

// info's fields as git on this system records them: POSIX git the status change time, the
// inode and the owner; git on Windows (and libgit2 there) the creation time and zeros.
TGit_Stat_Data Git_Stat_Data(const struct stat& info);

} // namespace zentrova::rules
