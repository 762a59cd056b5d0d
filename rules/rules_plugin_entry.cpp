// The entry of the loadable rules library: everything else in it stays hidden.
#include "rules_plugin.h"

namespace zentrova::rules {
namespace {

void* Create(const TRules_Options& options) {
  return new TProject_Rules(options);
}

void Destroy(void* rules) {
  delete static_cast<TProject_Rules*>(rules);
}

TFile_Rule Rule_For(void* rules, const std::string& path, const struct stat* info, int fd) {
  return static_cast<TProject_Rules*>(rules)->Rule_For(path, info, fd);
}

} // namespace
} // namespace zentrova::rules

extern "C" __attribute__((visibility("default"))) const zentrova::rules::TRules_Plugin*
zentrova_rules_plugin() {
  static const zentrova::rules::TRules_Plugin plugin{
      zentrova::rules::Rules_Plugin_Version, zentrova::rules::Create, zentrova::rules::Destroy,
      zentrova::rules::Rule_For, zentrova::rules::Files_Git_Sees};
  return &plugin;
}
