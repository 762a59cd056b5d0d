// The line breaks a project wants for each of its files, read from its .gitattributes (and
// the git configuration) and its .editorconfig files. No user interface.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zentrova::rules {

// What a file's rules ask of its line breaks.
enum class TWanted {
  Consistent, // no rule: the file must only use one kind of break
  Unix,       // LF
  PC,         // CR LF
  Mac,        // CR
  Skip,       // leave the bytes alone (see TSkip)
  Conflict,   // two rules ask for different breaks: never rewritten
};

// "consistent", "unix", "pc", "mac", "skip" or "conflict".
const char* Wanted_Name(TWanted wanted);

// Why a file is left alone.
enum class TSkip {
  None,
  Text_Unset,     // the attribute -text
  Binary,         // the attribute binary
  Binary_Content, // text=auto (or core.autocrlf) and git's own check takes the content as binary
  // The index entry is marked skip-worktree (`update-index --skip-worktree`, a sparse checkout
  // that expects files outside its patterns): git never writes the file nor looks at it.
  Skip_Worktree,
  // The index entry is marked assume-unchanged: git's status never looks at the file, so its
  // content is the user's own.
  Assume_Unchanged,
};

// The line breaks of a tracked file's index copy as `git ls-files --eol` names them (i/...).
enum class TIndex_Breaks { Unknown, None, LF, CRLF, Mixed, Binary };

// How the answers are asked.
struct TRules_Options {
  bool Renormalize = false; // what `git add --renormalize` stores, not what a checkout writes
};

// The answer for one file.
struct TFile_Rule {
  TWanted Wanted = TWanted::Consistent;
  // "FILE:LINE" of the rule that decided (a git setting reads "core.autocrlf=true"), followed
  // by ", index: LF" (CR LF, mixed, binary, unchanged) where the index copy decided, or
  // "index: LF" alone; "index: skip-worktree" (assume-unchanged) where the entry's bit did;
  // empty when nothing did. For a conflict, Rule is git's and Other_Rule
  // the .editorconfig's.
  std::string Rule;
  std::string Other_Rule;
  // git converts the file only if it takes the content as text (text=auto, core.autocrlf).
  bool Only_If_Text = false;
  TSkip Skip = TSkip::None; // why, when Wanted is Skip
  bool Tracked = false;     // the file's index entry (stage 0) decided the answer
  bool Unchanged = false;   // git's stat data says the file is as last checked out or added
  // git keeps the line breaks as they are (Unchanged, or an index copy that mixes them):
  // none is rewritten. Wanted reads Consistent, or, Unchanged with an .editorconfig rule, its
  // convention: breaks of another kind are then a conflict of Rule (git's) and Other_Rule.
  bool Keep_Breaks = false;
  TIndex_Breaks Index_Breaks = TIndex_Breaks::Unknown; // of the index copy, when it was read
  // .editorconfig's insert_final_newline = true, and "FILE:LINE" of the line that says so.
  bool Final_Newline = false;
  std::string Final_Rule;
  // One line naming a rule file (and line) that could not be read or is malformed; when
  // set, nothing may be written for the file and the rest of the answer is empty.
  std::string Error;
};

// Answers for many files, each folder's rule files looked up once. Not thread-safe: one
// object per thread. Never throws for a bad rule file (see TFile_Rule::Error).
class TProject_Rules {
public:
  TProject_Rules();
  explicit TProject_Rules(const TRules_Options& options);
  ~TProject_Rules();
  TProject_Rules(const TProject_Rules&) = delete;
  TProject_Rules& operator=(const TProject_Rules&) = delete;

  // The rule for the file at path (relative to the working folder, or absolute). info: the
  // file's own stat data where the caller has it (fstat of the descriptor it reads, opened
  // without following a link), which spares looking at it again; null to have it looked up.
  // Data that does not match git's index entry only costs reading the index copy. fd: the
  // caller's open descriptor of the file, read from its start (its offset left as it is) where
  // the file's own bytes decide (--renormalize), so that the answer is for the file the caller
  // opened; -1 to have the file opened by its path.
  TFile_Rule Rule_For(const std::string& path, const struct stat* info = nullptr, int fd = -1);

private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// What git sees below folder in the work tree that holds it: tracked files and untracked
// files that are not ignored (.gitignore, .git/info/exclude, the global excludes), never
// anything in .git, sorted by path, each path starting with folder as given. False (and
// files untouched) when folder is not inside a work tree; error gets the text of a git
// failure (then false too).
bool Files_Git_Sees(const std::string& folder, std::vector<std::string>& files, std::string& error);

} // namespace zentrova::rules
