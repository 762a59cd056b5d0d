// Where a work tree's top may be, found without libgit2: the rules library and the tool that
// loads it both ask before anything of git is started.
#pragma once

#include <string>

namespace zentrova::rules {

// Whether folder holds a .git entry (a folder, or a file naming one), as a work tree's top does.
bool Holds_Git_Entry(const std::string& folder);

// Whether the folder at path, resolved (no links, absolute), or one above it holds a .git
// entry; canonical gets the resolved path. False when path cannot be resolved.
bool Lies_Below_Git_Entry(const std::string& path, std::string& canonical);

} // namespace zentrova::rules
