// git attributes as git reads them where core.ignorecase makes patterns match names in any
// case: libgit2 1.5 matches them case by case whatever the setting says. Internal to the
// rules library.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zentrova::rules::detail {

// One attribute as a path gets it: Set, Unset (-name), a Value (name=value), or Unspecified.
struct TAttribute {
  enum class TState { Unspecified, Set, Unset, Value } State = TState::Unspecified;
  std::string Value;
};

// One attribute file: its text, the folder its patterns are relative to ("" for the work
// tree's top and files outside it, else ending in '/'), and whether it may define macros
// (the top's .gitattributes, .git/info/attributes, the global and system files).
struct TAttribute_Source {
  std::string Text;
  std::string Base;
  bool Macros = false;
};

// The attributes names gets at path (relative to the work tree) from sources, the one that
// wins first (.git/info/attributes, then the nearest .gitattributes up to the top, then the
// global and system files), patterns matched in any case as git's wildmatch does.
std::map<std::string, TAttribute> Folded_Attributes(const std::vector<TAttribute_Source>& sources,
                                                    const std::string& path,
                                                    const std::vector<std::string>& names);

} // namespace zentrova::rules::detail
