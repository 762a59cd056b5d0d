// project_rules.h for the command-line tool: the rules library is loaded when a run first
// asks for a file's rules, or for what git sees in a folder that lies in a work tree.
#include "git_entry.h"
#include "project_rules.h"
#include "rules_plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace zentrova::rules {

namespace {

// Where the library lies: at a fixed place beside the program (ZENTROVA_RULES_PLUGIN_FROM_BIN,
// relative to the program's folder, the same in the build tree as when installed), never
// anywhere the environment or the working folder could point to.
std::string Plugin_Path() {
  char self[PATH_MAX];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) {
    return ZENTROVA_RULES_PLUGIN_INSTALLED;
  }
  const std::string program(self, static_cast<std::size_t>(got));
  return program.substr(0, program.find_last_of('/') + 1) + ZENTROVA_RULES_PLUGIN_FROM_BIN;
}

struct TLoaded {
  const TRules_Plugin* Plugin = nullptr;
  std::string Error;
};

// Loaded once per process, on first use; never unloaded.
const TLoaded& Loaded() {
  static const TLoaded loaded = [] {
    TLoaded result;
    const std::string path = Plugin_Path();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      result.Error = "cannot load the project rules: " + std::string(why != nullptr ? why : path);
      return result;
    }
    using TEntry = const TRules_Plugin* (*)();
    const auto entry = reinterpret_cast<TEntry>(dlsym(library, Rules_Plugin_Entry));
    const TRules_Plugin* plugin = entry != nullptr ? entry() : nullptr;
    if (plugin == nullptr || plugin->Version != Rules_Plugin_Version) {
      result.Error = path + ": not the project rules of this zentrova-cli";
      return result;
    }
    result.Plugin = plugin;
    return result;
  }();
  return loaded;
}

} // namespace

struct TProject_Rules::TState {
  TRules_Options Options;
  void* Rules = nullptr; // made by the library when first asked
};

TProject_Rules::TProject_Rules() : TProject_Rules(TRules_Options{}) {}

TProject_Rules::TProject_Rules(const TRules_Options& options)
    : State_(std::make_unique<TState>(TState{options, nullptr})) {}

TProject_Rules::~TProject_Rules() {
  if (State_->Rules != nullptr) {
    Loaded().Plugin->Destroy(State_->Rules);
  }
}

TFile_Rule TProject_Rules::Rule_For(const std::string& path, const struct stat* info, int fd) {
  const TLoaded& loaded = Loaded();
  if (loaded.Plugin == nullptr) {
    TFile_Rule failed;
    failed.Error = loaded.Error;
    return failed;
  }
  if (State_->Rules == nullptr) {
    State_->Rules = loaded.Plugin->Create(State_->Options);
  }
  return loaded.Plugin->Rule_For(State_->Rules, path, info, fd);
}

bool Files_Git_Sees(const std::string& folder, std::vector<std::string>& files,
                    std::string& error) {
  // The library is not loaded for a folder outside any work tree.
  std::string canonical;
  if (!Lies_Below_Git_Entry(folder, canonical)) {
    return false;
  }
  const TLoaded& loaded = Loaded();
  if (loaded.Plugin == nullptr) {
    error = loaded.Error;
    return false;
  }
  return loaded.Plugin->Files_Git_Sees(folder, files, error);
}

} // namespace zentrova::rules
