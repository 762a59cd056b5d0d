// Windows: '\' separates names as '/' does; drive letters and UNC shares are roots.
#include "path_form.h"

namespace zentrova::rules {

std::string Slashed(const std::string& path) {
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') {
      c = '/';
    }
  }
  return slashed;
}

std::size_t Root_Size(const std::string& path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') {
    // "C:/" is the root of a drive, while "C:" alone or in "C:x" counts only its two characters.
    return path.size() >= 3 && path[2] == '/' ? 3 : 2;
  }
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    // //server/share/
    std::size_t end = path.find('/', 2);
    if (end != std::string::npos) {
      end = path.find('/', end + 1);
    }
    // For "//server/share/a" the slashes found are at 8 and 14, so the root is 15 long. Without a
    // slash after the share, the whole path is the root.
    return end == std::string::npos ? path.size() : end + 1;
  }
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::optional<std::string> Resolved_Below(const std::string&, const std::string&) {
  // Callers such as Canonical_Of then fall back to Resolved_Path.
  return std::nullopt;
}

} // namespace zentrova::rules
