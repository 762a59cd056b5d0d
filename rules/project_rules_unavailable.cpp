// Where libgit2 and libeditorconfig cannot be had (the Windows build: Debian ships neither for
// mingw-w64), a project has no rules: every file only has to be consistent, and -t decides.
#include "project_rules.h"

namespace zentrova::rules {

struct TProject_Rules::TState {};

TProject_Rules::TProject_Rules() = default;
TProject_Rules::TProject_Rules(const TRules_Options&) {}
TProject_Rules::~TProject_Rules() = default;

TFile_Rule TProject_Rules::Rule_For(const std::string&, const struct stat*) {
  return {};
}

bool Files_Git_Sees(const std::string&, std::vector<std::string>&, std::string&) {
  return false;
}

} // namespace zentrova::rules
