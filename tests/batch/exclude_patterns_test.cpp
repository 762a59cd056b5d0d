// --exclude's patterns held against git itself: each case's patterns go into the .gitignore of
// a scratch repository holding the case's files and folders, and `git check-ignore --no-index`
// says which paths are ignored.
#include "exclude_patterns.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zentrova::batch {
namespace {

namespace fs = std::filesystem;
using testing::Shell_Output;

// Wraps text in single quotes for the shell. A quote inside closes the quoted part, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'. Only the repository's path goes
// through here; patterns and paths reach git by way of files.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A path of a case: a trailing '/' makes it a folder.
struct TExclude_Case {
  // One line of the .gitignore each. Their order counts: a later "!important.log" takes back what
  // an earlier "*.log" excluded.
  std::vector<std::string> Patterns;
  // Relative to the repository and never empty, as the last character is read unchecked. A name
  // cannot be both a file and a folder within one case, which is why "/build" has two rows in the
  // table.
  std::vector<std::string> Paths;
};

class Exclude_Patterns_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders.
    Root_ = fs::temp_directory_path() /
            ("zentrova_exclude_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root_);
    fs::create_directories(Root_ / "xdg");
    // Neither the user's nor the system's git settings (nor a global excludes file) may
    // change what git says.
    setenv("HOME", Root_.c_str(), 1);
    // Git looks for a global ignore file in git/ignore below this folder, which is left empty.
    setenv("XDG_CONFIG_HOME", (Root_ / "xdg").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  }
  void TearDown() override { fs::remove_all(Root_); }

  // The paths of the case git ignores, with a new repository for each case.
  std::set<std::string> Ignored_By_Git(const TExclude_Case& c, int number) {
    // The number must be new within a test: the folder is not emptied here, so a repeated one
    // would still hold the earlier case's files.
    const fs::path repo = Root_ / ("case" + std::to_string(number));
    fs::create_directories(repo);
    int status = 0;
    Shell_Output("git init -q " + Quote(repo.string()) + " 2>&1", status);
    EXPECT_EQ(status, 0) << "git init";
    std::string gitignore;
    for (const std::string& pattern : c.Patterns) {
      gitignore += pattern + "\n";
    }
    // The unnamed stream is closed at the end of the statement, so the file is complete before git
    // reads it.
    std::ofstream(repo / ".gitignore", std::ios::binary) << gitignore;
    std::string list;
    for (const std::string& path : c.Paths) {
      // The slash is cut off because git repeats each path as it was given, and the result is
      // looked up by the bare name. Git learns from the disk whether the name is a folder, so the
      // files and folders really have to exist.
      const bool folder = path.back() == '/';
      const std::string name = folder ? path.substr(0, path.size() - 1) : path;
      const fs::path where = repo / name;
      // A file brings its parent folders with it: "src/b.c" needs no "src/" in the list.
      fs::create_directories(folder ? where : where.parent_path());
      if (!folder) {
        std::ofstream(where, std::ios::binary) << "x\n";
      }
      list += name;
      // With -z names end in a NUL on the way in and out. Without it git would quote a name
      // holding a tab or "\xC3\xA9" in its output, and the lookup by name would miss it.
      list += '\0';
    }
    std::ofstream(repo / ".git" / "paths", std::ios::binary) << list;
    const std::string out = Shell_Output(
        "cd " + Quote(repo.string()) + " && git check-ignore --no-index -z --stdin < .git/paths",
        status);
    // 0: some ignored, 1: none.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "git check-ignore failed";
    std::set<std::string> ignored;
    std::size_t from = 0;
    // For "a.o\0src/a.o\0" the first NUL is at 3, giving "a.o", and the search goes on from 4. The
    // loop's last expression runs after the body has moved from, so it finds the next NUL, not the
    // same one. Empty output gives an empty set.
    for (std::size_t nul = out.find('\0'); nul != std::string::npos; nul = out.find('\0', from)) {
      ignored.insert(out.substr(from, nul - from));
      from = nul + 1;
    }
    return ignored;
  }

  // Fails for each path on which the patterns and git disagree.
  void Expect_As_Git(const TExclude_Case& c, int number) {
    TExclude_Patterns patterns;
    std::string shown;
    for (const std::string& pattern : c.Patterns) {
      patterns.Add(pattern);
      // Printed as a quoted literal, so that trailing spaces and unusual bytes can be seen in a
      // failure.
      shown += (shown.empty() ? "" : " ") + ::testing::PrintToString(pattern);
    }
    const std::set<std::string> ignored = Ignored_By_Git(c, number);
    for (const std::string& path : c.Paths) {
      const bool folder = path.back() == '/';
      const std::string name = folder ? path.substr(0, path.size() - 1) : path;
      // A disagreement does not end the loop, so one run shows all the paths of a case that
      // differ.
      EXPECT_EQ(patterns.Excluded(name, folder), ignored.count(name) == 1)
          << "patterns " << shown << ", " << (folder ? "folder " : "file ")
          << ::testing::PrintToString(name)
          << (ignored.count(name) ? ": git ignores it" : ": git does not ignore it");
    }
  }

  // The scratch folder of one test, which also serves as git's HOME.
  fs::path Root_;
};

TEST_F(Exclude_Patterns_Test, TableAgainstGit) {
  const std::vector<TExclude_Case> cases = {
      {{"*.o"}, {"a.o", "src/a.o", "b.o/", "a.c", "src/b.c", "x.o.txt", ".o"}},
      {{"/build"}, {"build/", "src/build", "lib/build/", "builds"}},
      {{"/build"}, {"build", "src/build/x.c"}},
      {{"build/"}, {"build", "src/build/", "lib/build/x/y.c", "builder/"}},
      {{"build/"}, {"build/", "build/x/y.c"}},
      {{"doc/*.txt"}, {"doc/a.txt", "doc/sub/a.txt", "a/doc/a.txt", "doc/.txt"}},
      {{"**/logs"}, {"logs/", "a/logs/", "a/b/logs", "xlogs", "c/logs/x"}},
      {{"logs/**"}, {"logs/", "logs/a", "logs/c/b", "d/logs/a"}},
      {{"a/**/b"}, {"a/b", "a/x/b", "a/x/y/b", "a/xb", "b", "x/a/b"}},
      {{"*", "!*.c", "!*/"}, {"a.txt", "a.c", "d/", "d/x.c", "d/x.h"}},
      {{"*.log", "!important.log"}, {"a.log", "important.log", "d/important.log", "d/b.log"}},
      {{"/*", "!/keep"}, {"keep/", "keep/x", "other/", "x.txt", "other/y"}},
      {{"[abc].txt"}, {"a.txt", "d.txt", "[abc].txt", "ab.txt"}},
      {{"[!a-c]*.txt"}, {"a1.txt", "d1.txt", "-1.txt"}},
      {{"[^a-c]x"}, {"ax", "dx"}},
      {{"[[:digit:]]*"}, {"1a", "a1", "9"}},
      {{"[[:alpha:][:digit:]]z"}, {"az", "5z", "_z"}},
      {{"[[:bogus:]]"}, {"b", "[[:bogus:]]"}},
      {{"[[:alpha:]"}, {"a", "[[:alpha:]"}},
      {{"[a-]x", "[]]y"}, {"ax", "-x", "bx", "]y", "y"}},
      {{"[a\\]]z"}, {"az", "]z", "\\z"}},
      {{"[unclosed"}, {"[unclosed", "u"}},
      {{"\\#hash", "#comment"}, {"#hash", "#comment", "comment", "hash"}},
      {{"\\!bang"}, {"!bang", "bang"}},
      {{"!"}, {"a", "!"}},
      {{"trail  ", "esc\\ "}, {"trail", "trail  ", "esc ", "esc"}},
      {{"a?c"}, {"abc", "a/c", "ac", "a.c"}},
      {{"foo/bar/"}, {"foo/bar/", "x/foo/bar/", "foo/barx/"}},
      {{"foo/bar/"}, {"foo/bar"}},
      {{"*.txt", "!sub/"}, {"sub/", "sub/a.txt", "b.txt"}},
      {{"sub", "!sub/a.txt"}, {"sub/a.txt", "sub/b.txt", "other/sub"}},
      {{"sub/*", "!sub/a.txt"}, {"sub/a.txt", "sub/b.txt"}},
      {{"name\\*"}, {"name*", "namex"}},
      {{"name\\"}, {"name\\", "name"}},
      {{"**"}, {"a", "b/c", "d/"}},
      {{"a/**/"}, {"a/b/", "a/c", "a/", "a/d/e/"}},
      {{"*/x"}, {"d/x", "d/e/x", "x"}},
      {{"**foo"}, {"foo", "xfoo", "d/foo", "d/xfoo"}},
      {{"foo**"}, {"foo", "foox", "d/foox"}},
      {{"a**b"}, {"ab", "axb", "a/b"}},
      {{"d/**/*.c"}, {"d/a.c", "d/e/f/a.c", "a.c", "e/d/a.c"}},
      {{"**/*.md", "!README.md"}, {"README.md", "d/README.md", "d/a.md", "x.md"}},
      {{"/"}, {"a"}},
      {{"*.[ch]", "?"}, {"a.c", "a.h", "a.o", "b", "bb"}},
      {{"Case"}, {"case", "Case"}},
      {{"/a/b"}, {"a/b", "x/a/b"}},
      {{"a/b"}, {"a/b", "x/a/b"}},
      {{"*/"}, {"d/", "f", "d/e/"}},
      {{"*.txt", "!/d/*.txt", "d/keep/"}, {"a.txt", "d/b.txt", "d/keep/c.txt", "e/d/b.txt"}},
      {{"with space", "tab\there"}, {"with space", "tab\there", "with"}},
      {{"caf\xC3\xA9", "*.\xE2\x9C\x93"}, {"caf\xC3\xA9", "x.\xE2\x9C\x93", "cafe"}},
      {{"a/b/c", "!a/b"}, {"a/b/c", "a/b/d"}},
      {{"*", "!.gitignore"}, {"x", ".hidden", "d/y"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Expect_As_Git(cases[i], static_cast<int>(i));
  }
}

// Random patterns made of the pieces that interact (stars, brackets, slashes, escapes) over a
// fixed tree of short names.
TEST_F(Exclude_Patterns_Test, RandomPatternsAgainstGit) {
  // Names such as "[a]" and "a*" give escaped stars and brackets something to match literally.
  const std::vector<std::string> paths = {
      "a",     "b",     "ab",    "ba",     "a.c", "b.h",   "d/",      "d/a",    "d/ab",
      "d/b.c", "d/e/",  "d/e/a", "d/e/ba", "e/",  "e/d/",  "e/d/a.c", "e/a",    "x/",
      "x/y/",  "x/y/z", "x/a.c", "[a]",    "a*",  "d/a*b", "aa",      "d/e/aa", "e/ab",
  };
  const std::vector<std::string> pieces = {"a",    "b",    "d",  "e",   "*",     "**", "?", "/",
                                           "[ab]", "[!a]", ".c", "\\*", "[a-c]", "x",  "y", "z"};
  // The seed is fixed and the numbers are reduced with %, not by a library distribution, whose
  // results may differ between standard libraries. A failing set of patterns therefore comes back
  // on every run.
  std::mt19937_64 rng(20270101);
  for (int n = 0; n < 150; ++n) {
    TExclude_Case c;
    c.Paths = paths;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) {
      // The first pattern is never negated, as there would be nothing before it to take back; each
      // later one is in about one case of five.
      std::string pattern = rng() % 5 == 0 && k > 0 ? "!" : "";
      const int length = 1 + static_cast<int>(rng() % 4);
      for (int j = 0; j < length; ++j) {
        pattern += pieces[rng() % pieces.size()];
      }
      c.Patterns.push_back(pattern);
    }
    Expect_As_Git(c, 1000 + n);
    // Stops at the first set that disagrees, since every further round starts git twice more.
    if (HasFailure()) {
      break;
    }
  }
}

// Patterns whose stars could be split in exponentially many ways still get their answer (a
// plain backtracking search would not end in a lifetime here).
TEST(Exclude_Patterns, ManyStarsEndQuickly) {
  std::string stars;
  for (int i = 0; i < 30; ++i) {
    stars += "*a";
  }
  const std::string as(2000, 'a');
  // No 'b' occurs in the text, so the answer is false only once every way of sharing 2000 letters
  // among 30 stars is ruled out.
  EXPECT_FALSE(Glob_Matches(stars + "b", as));
  // Here a match exists: 30 letters go to the "a"s and the last star can take the other 1970.
  EXPECT_TRUE(Glob_Matches(stars + "*", as));
  std::string folders;
  for (int i = 0; i < 20; ++i) {
    folders += "**/a/";
  }
  std::string path;
  for (int i = 0; i < 200; ++i) {
    path += "a/";
  }
  EXPECT_FALSE(Glob_Matches(folders + "b", path + "c"));
  EXPECT_TRUE(Glob_Matches(folders + "c", path + "c"));
}

// Excluded also finds a path excluded through a folder above it, here vendor. Excluded_Entry
// judges the given path alone, so it suffices only for a caller that has already asked about the
// folders above.
TEST(Exclude_Patterns, EntryAloneDoesNotLookAbove) {
  TExclude_Patterns patterns;
  EXPECT_TRUE(patterns.Empty());
  patterns.Add("vendor/");
  EXPECT_FALSE(patterns.Empty());
  EXPECT_TRUE(patterns.Excluded("vendor/lib/a.c", false));
  EXPECT_FALSE(patterns.Excluded_Entry("vendor/lib/a.c", false));
  EXPECT_TRUE(patterns.Excluded_Entry("vendor", true));
  // The pattern's trailing slash limits it to folders, so a file named vendor stays.
  EXPECT_FALSE(patterns.Excluded_Entry("vendor", false));
}

} // namespace
} // namespace zentrova::batch
