#include "path_form.h"

namespace zentrova::rules {

std::string Slashed(const std::string& path) {
  return path;
}

std::size_t Root_Size(const std::string& path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

} // namespace zentrova::rules
