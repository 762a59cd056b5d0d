#include "output_name.h"

#include <algorithm>

namespace zentrova {

namespace {

char Ascii_Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Is_New_Extension(const std::string& extension) {
  static const std::string New_Extension = ".NEW";
  return extension.size() == New_Extension.size() &&
         std::equal(extension.begin(), extension.end(), New_Extension.begin(),
                    [](char a, char b) { return Ascii_Upper(a) == b; });
}

} // namespace

std::string Propose_Output_Name(const std::string& source_path) {
  // A dot in a folder's name is no extension. Front ends on systems with other separators
  // give the name alone (the run layer's Proposed_Target).
  const std::size_t last_slash = source_path.rfind('/');
  const std::size_t name_start = last_slash == std::string::npos ? 0 : last_slash + 1;
  // A dot-file such as ".profile" is a name, not an extension with an empty name: proposing
  // "/home/u/.NEW" for it would throw the user's file name away.
  const std::size_t stem_start = source_path.find_first_not_of('.', name_start);
  std::size_t extension_start = source_path.size();
  if (stem_start != std::string::npos) {
    const std::size_t last_dot = source_path.rfind('.');
    if (last_dot != std::string::npos && last_dot > stem_start) {
      extension_start = last_dot;
    }
  }
  const std::string extension = source_path.substr(extension_start);
  return source_path.substr(0, extension_start) + (Is_New_Extension(extension) ? ".TXT" : ".NEW");
}

} // namespace zentrova
