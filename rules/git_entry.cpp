/*
 * Climbs from the resolved folder towards the root, one lstat per level, until a .git entry turns
 * up.
 */
#include "git_entry.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace zentrova::rules {

bool Holds_Git_Entry(const std::string& folder) {
  struct stat info {};
  // lstat does not follow links, so a dangling .git link counts too.
  return lstat((folder == "/" ? std::string("/.git") : folder + "/.git").c_str(), &info) == 0;
}

bool Lies_Below_Git_Entry(const std::string& path, std::string& canonical) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    return false;
  }
  // Filled even when the climb then finds nothing.
  canonical = resolved;
  std::string at = canonical;
  while (!Holds_Git_Entry(at)) {
    if (at == "/") {
      return false;
    }
    const std::size_t slash = at.find_last_of('/');
    // From /a/b this gives /a, then /, the last folder tested.
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return true;
}

} // namespace zentrova::rules
