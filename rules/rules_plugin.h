// The project rules as a library loaded when a run first needs them. libgit2 and
// libeditorconfig, with the libraries they load in turn, cost more to load than a small run
// costs in all, and most runs (a convention given with -t, no work tree) never use them.
#pragma once

#include "project_rules.h"

#include <string>
#include <vector>

namespace zentrova::rules {

// The functions of project_rules.h, as the loadable library offers them. Both sides come
// from one build, so C++ types may cross.
struct TRules_Plugin {
  int Version; // Rules_Plugin_Version of the build that made the library
  void* (*Create)(const TRules_Options& options); // a new TProject_Rules
  void (*Destroy)(void* rules);                   // deletes what Create made
  TFile_Rule (*Rule_For)(void* rules, const std::string& path, const struct stat* info, int fd);
  bool (*Files_Git_Sees)(const std::string& folder, std::vector<std::string>& files,
                         std::string& error);
};

inline constexpr int Rules_Plugin_Version = 3;

// The one symbol the library exports: returns its TRules_Plugin.
inline constexpr const char* Rules_Plugin_Entry = "zentrova_rules_plugin";

} // namespace zentrova::rules
