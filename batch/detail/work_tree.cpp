/*
 * Climbs from the resolved folder to the nearest .git entry, finds the git folder behind it, reads
 * core.worktree from its config and tests whether the folder lies in the tree so named. The first
 * .git met settles the answer, and no repository further up is tried. Whatever cannot be read or
 * understood ends as false, so true is returned only on a positive finding.
 */
#include "detail/work_tree.h"

#include "batch_path.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace zentrova::batch {

namespace {

// realpath allocates the result with malloc, hence the free deleter. An empty string means the
// path could not be resolved, and both callers turn that into false.
std::string Resolved(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string Parent_Of(const std::string& path) {
  return TPath(path).Folder().Text();
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) {
    ++begin;
  }
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// Used on section and key names, which git compares without regard to case; values keep theirs.
std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// core.worktree of the configuration file at path: worktree gets it (empty when unset);
// false when the file cannot be read or includes others, so that the answer is unsure.
bool Configured_Work_Tree(const std::string& path, std::string& worktree) {
  std::ifstream file(path);
  if (!file) {
    return false;
  }
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') {
      continue;
    }
    if (text[0] == '[') {
      const std::size_t close = text.find(']');
      // For "[core]" close is 5, so four characters from 1 give "core". Without a ']' the section
      // becomes empty and its keys are passed over.
      section = Lower(Trimmed(text.substr(1, close == std::string::npos ? 0 : close - 1)));
      // The prefix also catches includeIf. An included file could set core.worktree itself, so
      // even a value already found is dropped.
      if (section.rfind("include", 0) == 0) {
        return false;
      }
      // A key may follow its header on the same line, as in "[core] worktree = x", so the
      // remainder goes on to the key test.
      text = close == std::string::npos ? std::string() : Trimmed(text.substr(close + 1));
      if (text.empty()) {
        continue;
      }
    }
    if (section != "core") {
      continue;
    }
    const std::size_t equals = text.find('=');
    if (Lower(Trimmed(text.substr(0, equals))) != "worktree" || equals == std::string::npos) {
      continue;
    }
    std::string value = Trimmed(text.substr(equals + 1));
    if (value.find_first_of("\\;#") != std::string::npos) {
      return false; // escapes and comments are git's to read
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // No return here: a later setting replaces this one, and an include further down must still be
    // seen.
    worktree = value;
  }
  return !file.bad();
}

bool Lies_In(const std::string& inner, const std::string& outer) {
  return TPath(inner).Lies_In(TPath(outer));
}

std::string Joined(const std::string& folder, const std::string& name) {
  return TPath(folder).Join(name).Text();
}

} // namespace

bool Lies_In_Own_Work_Tree(const std::string& folder) {
  const std::string canonical = Resolved(folder);
  if (canonical.empty()) {
    return false;
  }
  for (std::string top = canonical;; top = Parent_Of(top)) {
    const std::string entry = Joined(top, ".git");
    struct stat info {};
    // lstat does not follow links, so a .git that is a symbolic link is neither a file nor a
    // folder below and gives false.
    if (lstat(entry.c_str(), &info) == 0) {
      std::string git_folder = entry;
      if (S_ISREG(info.st_mode)) {
        // A gitlink: "gitdir: PATH", relative to the folder holding it.
        std::ifstream link(entry);
        std::string line;
        if (!std::getline(link, line) || line.rfind("gitdir:", 0) != 0) {
          return false;
        }
        std::string named = Trimmed(line.substr(7));
        git_folder = named.empty() || TPath(named).Absolute() ? named : Joined(top, named);
        // A linked work tree is where its gitlink is, whatever the shared configuration says.
        struct stat common {};
        if (stat(Joined(git_folder, "commondir").c_str(), &common) == 0) {
          return true;
        }
      } else if (!S_ISDIR(info.st_mode)) {
        return false;
      }
      std::string worktree;
      if (!Configured_Work_Tree(Joined(git_folder, "config"), worktree)) {
        return false;
      }
      if (worktree.empty()) {
        return true; // the folder holding .git is the top, and folder lies below it
      }
      // A relative core.worktree counts from the git folder, not from top: "../../../sub" in
      // /w/.git/modules/sub means /w/sub. Resolving it makes it comparable with canonical, which
      // has no links left either.
      const std::string tree =
          Resolved(TPath(worktree).Absolute() ? worktree : Joined(git_folder, worktree));
      return !tree.empty() && Lies_In(canonical, tree);
    }
    // Tested after the lookup, so that a .git in the root itself is still found.
    if (Parent_Of(top) == top) {
      return false; // the root
    }
  }
}

} // namespace zentrova::batch
