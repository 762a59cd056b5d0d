// Windows: git's stat leaves the inode, owner and group 0 and gives the creation time as
// ctime; an index entry written there holds them so.
#include "git_stat.h"

namespace zentrova::rules {

TGit_Stat_Data Git_Stat_Data(const struct stat& info) {
  TGit_Stat_Data data;
  data.Ctime = info.st_birthtim;
  return data;
}

} // namespace zentrova::rules
