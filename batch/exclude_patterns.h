// --exclude: gitignore-style patterns that keep files and folders out of a walk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::batch {

// Patterns read as lines of a .gitignore in the folder a walk starts from: '#' comments,
// '!' re-includes, a trailing '/' matches folders only, a pattern with a '/' before its end
// is anchored to the folder (a leading '/' only anchors), one without matches a name at any
// depth; '*', '?', '[...]' (ranges, '!' or '^' negation, [:classes:]) never match a '/',
// "**" between slashes matches any number of folders, '\' quotes the next character, and
// trailing blanks are dropped unless quoted. The last pattern that matches decides. As in
// git, a file in an excluded folder stays excluded whatever a later '!' says.
//
// libgit2 matches gitignore rules only inside a repository (git_ignore_path_is_ignored needs
// one, and reads the repository's own ignore files beside the given rules), and its
// repository-free git_pathspec has pathspec rules, not gitignore's: no '!', no folder-only or
// name-at-any-depth patterns. Hence this matcher, held against git check-ignore in the tests.
class TExclude_Patterns {
public:
  // Adds one pattern; a line that can match nothing (empty, a comment, a lone "!") is kept
  // but never matches.
  void Add(std::string_view pattern);

  // True when no pattern was added: a walk can skip the matching altogether.
  bool Empty() const { return Patterns_.empty(); }

  // Whether path is excluded: path is relative to the walk's folder, names joined by '/',
  // without "./" or a trailing '/'; is_folder tells whether it names a folder. The folders
  // above path are looked at first: a path inside an excluded folder is excluded.
  bool Excluded(std::string_view path, bool is_folder) const;

  // The same without looking at the folders above path, for a walk that never enters an
  // excluded folder and so has already looked at them.
  bool Excluded_Entry(std::string_view path, bool is_folder) const;

private:
  struct TPattern {
    std::string Glob; // without '!', the trailing '/' and a leading '/'
    bool Negative = false;
    bool Folder_Only = false;
    bool Name_Only = false; // no '/': matched against the last name of a path
    bool Never = false;     // a line that matches nothing
  };
  std::vector<TPattern> Patterns_;
};

// Whether text matches glob as gitignore matches it (see TExclude_Patterns), '/' being
// matched by a literal '/' or "**" only.
bool Glob_Matches(std::string_view glob, std::string_view text);

} // namespace zentrova::batch
