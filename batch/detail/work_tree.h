// Whether a folder lies in the work tree of the repository that holds it, found without
// libgit2, before git's list of files below the folder is trusted to name them.
#pragma once

#include <string>

namespace zentrova::batch {

// True when folder, resolved, lies in the work tree of the nearest repository above it: the
// folder holding its .git entry, or the core.worktree its configuration names instead. False
// when it lies elsewhere (a core.worktree pointing away) or when that cannot be told for
// sure (an unreadable or including configuration): then git's list does not describe it.
bool Lies_In_Own_Work_Tree(const std::string& folder);

} // namespace zentrova::batch
