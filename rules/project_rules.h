// The line breaks a project wants for each of its files, read from its .gitattributes (and
// the git configuration) and its .editorconfig files. No user interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zentrova::rules {

// What a file's rules ask of its line breaks.
enum class TWanted {
  Consistent, // no rule: the file must only use one kind of break
  Unix,       // LF
  PC,         // CR LF
  Mac,        // CR
  Skip,       // leave the bytes alone (-text, binary)
  Conflict,   // two rules ask for different breaks: never rewritten
};

// "consistent", "unix", "pc", "mac", "skip" or "conflict".
const char* Wanted_Name(TWanted wanted);

// The answer for one file.
struct TFile_Rule {
  TWanted Wanted = TWanted::Consistent;
  // "FILE:LINE" of the rule that decided (a git setting reads "core.autocrlf=true"); empty
  // when nothing did. For a conflict, Rule is git's and Other_Rule the .editorconfig's.
  std::string Rule;
  std::string Other_Rule;
  // git converts the file only if it takes the content as text (text=auto, core.autocrlf).
  bool Only_If_Text = false;
  // .editorconfig's insert_final_newline = true.
  bool Final_Newline = false;
  // One line naming a rule file (and line) that could not be read or is malformed; when
  // set, nothing may be written for the file and the rest of the answer is empty.
  std::string Error;
};

// Answers for many files, each folder's rule files looked up once. Not thread-safe: one
// object per thread. Never throws for a bad rule file (see TFile_Rule::Error).
class TProject_Rules {
public:
  TProject_Rules();
  ~TProject_Rules();
  TProject_Rules(const TProject_Rules&) = delete;
  TProject_Rules& operator=(const TProject_Rules&) = delete;

  // The rule for the file at path (relative to the working folder, or absolute).
  TFile_Rule Rule_For(const std::string& path);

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
