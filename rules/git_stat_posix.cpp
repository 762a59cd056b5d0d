/*
 * Cuts inode, owner and group to 32 bits, the width Unchanged_Since_Index compares: inode
 * 4294967301 becomes 5.
 */
#include "git_stat.h"

namespace zentrova::rules {

TGit_Stat_Data Git_Stat_Data(const struct stat& info) {
  TGit_Stat_Data data;
  data.Ctime = info.st_ctim;
  data.Ino = static_cast<std::uint32_t>(info.st_ino);
  data.Uid = static_cast<std::uint32_t>(info.st_uid);
  data.Gid = static_cast<std::uint32_t>(info.st_gid);
  return data;
}

} // namespace zentrova::rules
