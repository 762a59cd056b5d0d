/*
 * Looks for a .git entry in a resolved folder and then in each folder above it, the root included.
 */
#include "git_entry.h"

#include "path_form.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace zentrova::rules {

bool Holds_Git_Entry(const std::string& folder) {
  // lstat does not follow links, so a .git link that leads nowhere still counts.
  struct stat info {};
  return lstat(Join_Path(folder, ".git").c_str(), &info) == 0;
}

bool Lies_Below_Git_Entry(const std::string& path, std::string& canonical) {
  const std::optional<std::string> resolved = Resolved_Path(path);
  if (!resolved) {
    return false;
  }
  canonical = *resolved;
  std::string at = canonical;
  while (!Holds_Git_Entry(at)) {
    if (Is_Root(at) || Root_Size(at) == 0) {
      return false;
    }
    at = Parent_Folder(at);
  }
  return true;
}

} // namespace zentrova::rules
