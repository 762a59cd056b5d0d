/*
 * The path operations common to all systems, built on each system's own Slashed and Root_Size.
 */
#include "path_form.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace zentrova::rules {

bool Is_Root(const std::string& path) {
  return !path.empty() && Root_Size(path) == path.size();
}

std::string Parent_Folder(const std::string& path) {
  const std::size_t root = Root_Size(path);
  const std::size_t slash = path.find_last_of('/');
  // A slash inside the root does not separate a name: for "/usr" the root is 1 long and the slash
  // at 0, so the parent is "/".
  if (slash == std::string::npos || slash < root) {
    return root > 0 ? path.substr(0, root) : std::string(".");
  }
  return path.substr(0, slash);
}

std::optional<std::string> Resolved_Path(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which is freed once copied.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::nullopt;
  }
  std::string full = Slashed(resolved);
  free(resolved);
  return full;
}

std::string Join_Path(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace zentrova::rules
