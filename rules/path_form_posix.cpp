/*
 * The POSIX half of the path rules, where '/' is the one separator and the one root.
 */
#include "path_form.h"

#include <sys/stat.h>

namespace zentrova::rules {

std::string Slashed(const std::string& path) {
  return path;
}

std::size_t Root_Size(const std::string& path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::optional<std::string> Resolved_Below(const std::string& folder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const std::string path = Join_Path(folder, name);
  struct stat info {};
  // lstat reports a link as a link, so it fails the folder test and the caller resolves it in
  // full.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return path;
}

} // namespace zentrova::rules
