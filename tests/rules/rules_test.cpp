// The project rules held against the real tools: `editorconfig FILE`, `git check-attr` and the
// bytes a fresh `git clone` checks out, on random trees with rule files at several levels.
#include "project_rules.h"
#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace zentrova::rules {
namespace {

namespace fs = std::filesystem;
using testing::Write_File;

// Wraps text for sh in single quotes, inside which only the quote itself is special. Each one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Runs a shell command; its standard output, and fails the test on a non-zero status.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  // The output is read to its end first: a command still writing into a closed pipe would be ended
  // by SIGPIPE and fail the check below. pclose waits for the shell and returns its wait status.
  const int status = pclose(pipe);
  // EXPECT and not ASSERT, which can only be used in a function that returns void.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

// Gives each test an empty folder of its own, named after the process and the test so that
// parallel runs do not meet. The environment set here is inherited by every command that Shell
// starts.
class Rules_Test : public ::testing::Test {
protected:
  void SetUp() override {
    Root_ = fs::temp_directory_path() /
            ("zentrova_rules_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root_);
    fs::create_directories(Root_);
    // Expected rule names are built as strings from Root_, so links in the temporary path are
    // resolved once, here. canonical throws for a path that does not exist, hence the order.
    Root_ = fs::canonical(Root_);
    // Neither the user's nor the system's git settings may change what the tests see.
    setenv("HOME", Root_.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("XDG_CONFIG_HOME", (Root_ / "xdg").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(Root_); }

  // The arguments reach the shell unquoted, so that one string can hold several words; a caller
  // must quote what needs it. Both output streams are dropped, so a failure shows the command but
  // not git's message.
  void Git(const fs::path& folder, const std::string& arguments) {
    Shell("git -C " + Quote(folder.string()) + " " + arguments + " >/dev/null 2>&1");
  }

  fs::path Root_;
};

// What git and editorconfig say of one file, combined as the rules combine them.
std::string Oracle(const fs::path& tree, const fs::path& clone, const std::string& relative) {
  // Prints one "path: attribute: value" line for each attribute. An attribute no rule mentions is
  // "unspecified", which none of the searches below match.
  const std::string attrs =
      Shell("git -C " + Quote(tree.string()) + " check-attr text eol -- " + Quote(relative));
  std::string git;
  // -text is looked at before the bytes: git then converts nothing, even with eol=lf on the same
  // line. The binary macro shows up here too, as it includes -text.
  if (attrs.find(": text: unset") != std::string::npos) {
    git = "skip";
  } else {
    const std::string bytes = testing::Read_File((clone / relative).string());
    // The files were committed with LF alone, so a CRLF in the clone can only come from git's
    // conversion at checkout, whether an attribute or a core setting asked for it.
    if (bytes.find("\r\n") != std::string::npos) {
      git = "pc";
    } else if (attrs.find(": text: set") != std::string::npos ||
               attrs.find(": text: auto") != std::string::npos ||
               attrs.find(": eol: lf") != std::string::npos) {
      // LF in the clone proves no rule by itself, since it is also what an unconverted file holds.
      // Without one of these attributes git stays empty, meaning that git has no say.
      git = "unix";
    }
  }
  const std::string properties = Shell("editorconfig " + Quote((tree / relative).string()));
  std::string editor;
  // The newline belongs to each key: without it "end_of_line=cr" would also be found in
  // "end_of_line=crlf" and turn pc into mac. Any other value, such as unset, leaves editor empty.
  for (const auto& [key, name] :
       {std::pair{"end_of_line=lf\n", "unix"}, std::pair{"end_of_line=crlf\n", "pc"},
        std::pair{"end_of_line=cr\n", "mac"}}) {
    if (properties.find(key) != std::string::npos) {
      editor = name;
    }
  }
  // Must come before the comparison: a -text file under end_of_line=crlf is left alone, not
  // reported as a conflict.
  if (git == "skip") {
    return git;
  }
  if (!git.empty() && !editor.empty() && git != editor) {
    return "conflict";
  }
  return !git.empty() ? git : !editor.empty() ? editor : "consistent";
}

// Each round builds a tree of 4 folders with 13 names each, commits and clones it, then holds
// Rule_For against Oracle for all 52 files, 312 over the six rounds.
TEST_F(Rules_Test, RandomTreesAgreeWithGitAndEditorconfig) {
  const std::vector<std::string> folders = {"", "src/", "src/deep/", "doc/"};
  // Names that share an ending with another, or nearly do, so that answers kept for one kind
  // of name in a folder are put to the test on the others.
  const std::vector<std::string> names = {"a.txt",   "b.c",  "c.h",       "Makefile", "d.bat",
                                          ".hidden", "e.md", "f.txt",     "x.tar.h",  "bat",
                                          "c.h.txt", ".c",   "Makefile.c"};
  const std::vector<std::string> patterns = {"*",   "*.txt",  "*.c",   "*.bat",
                                             "b.*", "/a.txt", "deep/*"};
  // Every other round only patterns a file's name alone decides, as with the sections below.
  const std::vector<std::string> name_patterns = {"*",   "*.txt", "*.c",      "*.bat",
                                                  "*.h", "bat",   "Makefile", "*.h.txt"};
  const std::vector<std::string> attributes = {
      "text",     "-text",         "binary",       "text=auto",         "eol=lf",
      "eol=crlf", "text eol=crlf", "-text eol=lf", "text=auto eol=crlf"};
  const std::vector<std::string> sections = {"*",     "*.txt",    "*.{c,h}", "**.c",
                                             "src/*", "Makefile", "*.bat",   "deep/**"};
  // Every other round only globs a file's name alone decides: answers are then kept per kind
  // of name in a folder, which the others never are.
  const std::vector<std::string> name_sections = {"*",        "*.txt", "*.{c,h}",
                                                  "Makefile", "*.bat", "*.{txt,md,h}"};
  const std::vector<std::string> endings = {"lf", "crlf", "cr", "unset", "LF"};
  const std::vector<std::string> configs = {"", "core.autocrlf true", "core.autocrlf input",
                                            "core.eol crlf", "core.eol lf"};
  // The fixed seed repeats the same trees from run to run, though uniform_int_distribution may
  // pick differently in another standard library. A draw added or removed anywhere shifts all
  // later ones, and the check on seen at the end may then miss an answer.
  std::mt19937 random(20261215);
  // Captures the engine by reference, so that every pick advances the one sequence. The list must
  // not be empty: size() - 1 would wrap around.
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::map<std::string, int> seen; // every answer must come up, or the trees prove little
  for (int round = 0; round < 6; ++round) {
    const fs::path tree = Root_ / ("tree" + std::to_string(round));
    fs::create_directories(tree);
    Git(tree, "init -q");
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
      fs::create_directories(tree / folder);
      if (random() % 3 != 0) {
        std::string text;
        for (int line = 0; line < 3; ++line) {
          text += pick(round % 2 == 0 ? patterns : name_patterns) + " " + pick(attributes) + "\n";
        }
        Write_File((tree / folder / ".gitattributes").string(), text);
      }
      // The top folder always gets a file with root = true, so no .editorconfig above the
      // temporary folder can have a say. A folder below gets one half of the time, and a quarter
      // of those cut off the files above them.
      if (folder.empty() || random() % 2 == 0) {
        std::string text = folder.empty() || random() % 4 == 0 ? "root = true\n" : "";
        for (int section = 0; section < 3; ++section) {
          text += "[" + pick(round % 2 == 0 ? sections : name_sections) +
                  "]\nend_of_line = " + pick(endings) + "\n";
        }
        Write_File((tree / folder / ".editorconfig").string(), text);
      }
      for (const std::string& name : names) {
        Write_File((tree / folder / name).string(), "one\ntwo\n");
        files.push_back(folder + name);
      }
    }
    const std::string config = pick(configs);
    Git(tree, "add -A");
    // The identity is given on the command line because HOME points to a folder without git
    // settings. The commit must precede the clone, which receives only what is committed.
    Git(tree, "-c user.name=t -c user.email=t@t commit -q -m tree");
    // A .gitattributes gone from the work tree but still in the index: git reads the index's.
    if (round % 3 == 2) {
      for (const std::string& folder : folders) {
        if (fs::remove(tree / folder / ".gitattributes")) {
          break;
        }
      }
    }
    const fs::path clone = Root_ / ("clone" + std::to_string(round));
    // Turns the space into an equals sign for the clone: "core.eol lf" becomes "-c core.eol=lf",
    // which is in force before the checkout writes any bytes.
    std::string clone_config = config.empty() ? ""
                                              : "-c " + config.substr(0, config.find(' ')) + "=" +
                                                    config.substr(config.find(' ') + 1);
    Shell("git clone -q " + clone_config + " " + Quote(tree.string()) + " " +
          Quote(clone.string()) + " 2>&1");
    // The rules look at the tree while Oracle reads the clone's bytes, so both need the same
    // setting.
    if (!config.empty()) {
      Git(tree, "config " + config);
    }
    // One object serves the whole round, so that an answer kept for one file can show up wrongly
    // on another. The next round starts with a new one.
    TProject_Rules rules;
    for (const std::string& file : files) {
      const TFile_Rule rule = rules.Rule_For((tree / file).string());
      ASSERT_EQ(rule.Error, "") << file;
      const std::string expected = Oracle(tree, clone, file);
      ++seen[expected];
      EXPECT_EQ(Wanted_Name(rule.Wanted), expected)
          << "round " << round << " " << file << " with config '" << config << "'";
    }
  }
  // Counts Oracle's answers, not those of the rules under test. An answer that never came up is
  // created by the lookup as 0 and fails here.
  for (const char* answer : {"consistent", "unix", "pc", "mac", "skip", "conflict"}) {
    EXPECT_GT(seen[answer], 0) << answer;
  }
}

TEST_F(Rules_Test, ConflictNamesBothRuleLines) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree / "sub");
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(), "# endings\n*.txt text\n*.bat eol=crlf\n");
  Write_File((tree / "sub/.editorconfig").string(),
             "root = true\n[*]\nend_of_line = lf\n\n[*.bat]\nend_of_line = lf\n");
  Write_File((tree / "sub/run.bat").string(), "x\n");
  Write_File((tree / "sub/notes.txt").string(), "x\n");
  TProject_Rules rules;
  const TFile_Rule conflict = rules.Rule_For((tree / "sub/run.bat").string());
  EXPECT_EQ(conflict.Wanted, TWanted::Conflict);
  EXPECT_EQ(conflict.Rule, (tree / ".gitattributes").string() + ":3");
  EXPECT_EQ(conflict.Other_Rule, (tree / "sub/.editorconfig").string() + ":6");
  const TFile_Rule agreed = rules.Rule_For((tree / "sub/notes.txt").string());
  EXPECT_EQ(agreed.Wanted, TWanted::Unix);
  // Where both sides agree on unix, git's line is the one named.
  EXPECT_EQ(agreed.Rule, (tree / ".gitattributes").string() + ":2");
}

// Answers are kept per kind of name for the folders that read the same rule files: sibling
// folders whose own files say different things with the same patterns must not share them.
TEST_F(Rules_Test, FoldersWithDifferentRuleFilesKeepTheirOwnAnswers) {
  const fs::path tree = Root_ / "tree";
  for (const char* folder : {"a", "b", "a/deep"}) {
    fs::create_directories(tree / folder);
  }
  Git(tree, "init -q");
  Write_File((tree / "a/.gitattributes").string(), "*.txt eol=lf\n");
  Write_File((tree / "b/.gitattributes").string(), "*.txt eol=crlf\n");
  Write_File((tree / "a/.editorconfig").string(), "root = true\n[*.md]\nend_of_line = cr\n");
  Write_File((tree / "b/.editorconfig").string(), "root = true\n[*.md]\nend_of_line = lf\n");
  struct TCase {
    const char* File;
    TWanted Wanted;
    const char* Rule;
  };
  const TCase cases[] = {
      {"a/x.txt", TWanted::Unix, "a/.gitattributes:1"},
      {"b/x.txt", TWanted::PC, "b/.gitattributes:1"},
      {"a/deep/x.txt", TWanted::Unix, "a/.gitattributes:1"},
      {"a/x.md", TWanted::Mac, "a/.editorconfig:3"},
      {"b/x.md", TWanted::Unix, "b/.editorconfig:3"},
      {"a/deep/x.md", TWanted::Mac, "a/.editorconfig:3"},
  };
  // A single object is asked about folder a before folder b: an answer kept for *.txt or *.md in a
  // and wrongly reused would give b the wrong ending and rule path. a/deep has no rule files and
  // must get a's answers.
  TProject_Rules rules;
  for (const TCase& c : cases) {
    const TFile_Rule rule = rules.Rule_For((tree / c.File).string());
    EXPECT_EQ(rule.Wanted, c.Wanted) << c.File;
    EXPECT_EQ(rule.Rule, (tree / c.Rule).string()) << c.File;
  }
}

TEST_F(Rules_Test, BadRuleFilesNameFileAndLine) {
  struct TCase {
    const char* Name;
    const char* File;
    const char* Text;
    const char* Said;
  };
  const TCase cases[] = {
      {"malformed editorconfig", ".editorconfig", "root = true\n[*]\nend_of_line = lf\njunk\n",
       ".editorconfig:4: "},
      {"negative attribute pattern", ".gitattributes", "*.c text\n!*.h text\n",
       ".gitattributes:2: negative patterns"},
  };
  for (const TCase& c : cases) {
    const fs::path tree = Root_ / c.Name;
    fs::create_directories(tree / "ok");
    Git(tree, "init -q");
    Write_File((tree / c.File).string(), c.Text);
    Write_File((tree / "a.c").string(), "x\n");
    TProject_Rules rules;
    const TFile_Rule rule = rules.Rule_For((tree / "a.c").string());
    // The path join only puts the tree's folder before the expected text, giving
    // "<tree>/.editorconfig:4: ". In both cases a.c matches a good line earlier in the file, yet
    // the bad line still makes its answer an error.
    EXPECT_NE(rule.Error.find((tree / c.Said).string()), std::string::npos)
        << c.Name << ": " << rule.Error;
    EXPECT_EQ(rule.Error.find('\n'), std::string::npos) << c.Name;
  }
}

// A FIFO in a rule file's place would hold the run forever if it were waited on: it is a rule
// file that cannot be read. A folder of that name is no rule file at all.
TEST_F(Rules_Test, RuleFilesThatAreNoFiles) {
  for (const char* name : {".editorconfig", ".gitattributes"}) {
    const fs::path tree = Root_ / (std::string("fifo") + name);
    fs::create_directories(tree);
    Git(tree, "init -q");
    ASSERT_EQ(mkfifo((tree / name).c_str(), 0644), 0) << name;
    Write_File((tree / "a.txt").string(), "x\n");
    TProject_Rules rules;
    EXPECT_EQ(rules.Rule_For((tree / "a.txt").string()).Error,
              (tree / name).string() + ": cannot be read: not a regular file")
        << name;

    const fs::path folder = Root_ / (std::string("folder") + name);
    // Creates the tree and, inside it, a folder bearing the rule file's name.
    fs::create_directories(folder / name);
    Git(folder, "init -q");
    TProject_Rules folder_rules;
    // a.txt is never written: a path is enough for Rule_For, which must answer without an error.
    const TFile_Rule rule = folder_rules.Rule_For((folder / "a.txt").string());
    EXPECT_EQ(rule.Error, "") << name;
    EXPECT_EQ(rule.Wanted, TWanted::Consistent) << name;
  }
}

TEST_F(Rules_Test, FinalNewlineAndSkip) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree);
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(), "*.png binary\n");
  Write_File((tree / ".editorconfig").string(),
             "root = true\n[*]\nend_of_line = crlf\ninsert_final_newline = true\n");
  TProject_Rules rules;
  const TFile_Rule text = rules.Rule_For((tree / "a.txt").string());
  EXPECT_EQ(text.Wanted, TWanted::PC);
  EXPECT_TRUE(text.Final_Newline);
  // Names the end_of_line line, not the insert_final_newline line after it.
  EXPECT_EQ(text.Rule, (tree / ".editorconfig").string() + ":3");
  const TFile_Rule image = rules.Rule_For((tree / "i.png").string());
  EXPECT_EQ(image.Wanted, TWanted::Skip);
  // The [*] section covers i.png as well, but a skipped file must not be given a final newline
  // either.
  EXPECT_FALSE(image.Final_Newline);
  EXPECT_EQ(image.Rule, (tree / ".gitattributes").string() + ":1");
}

TEST_F(Rules_Test, GitSeesTrackedAndUntrackedButNotIgnored) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree / "src/build");
  fs::create_directories(tree / "new");
  Git(tree, "init -q");
  Write_File((tree / ".gitignore").string(), "*.o\nbuild/\n");
  // The exclude file lies inside .git, so it can only be written after init. It hides secret.txt
  // as .gitignore hides *.o and build/.
  Write_File((tree / ".git/info/exclude").string(), "secret.txt\n");
  for (const char* name :
       {"a.c", "src/b.c", "src/b.o", "src/build/x.c", "secret.txt", "new/n.txt", "-dash.txt"}) {
    Write_File((tree / name).string(), "x\n");
  }
  Git(tree, "add a.c src/b.c");
  Git(tree, "add -f src/b.o"); // tracked although ignored
  const std::string listed =
      Shell("git -C " + Quote(tree.string()) + " ls-files --cached --others --exclude-standard");
  std::vector<std::string> expected;
  std::size_t at = 0;
  while (at < listed.size()) {
    const std::size_t end = listed.find('\n', at);
    // git prints names relative to the tree, one to a line with a newline after the last too, so
    // find always hits. The prefix makes them the absolute paths that Files_Git_Sees is expected
    // to return.
    expected.push_back(tree.string() + "/" + listed.substr(at, end - at));
    at = end + 1;
  }
  // git lists tracked and untracked files as separate groups, while the result is expected in one
  // sorted order.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> seen;
  std::string error;
  ASSERT_TRUE(Files_Git_Sees(tree.string(), seen, error)) << error;
  EXPECT_EQ(seen, expected);

  std::vector<std::string> below;
  ASSERT_TRUE(Files_Git_Sees((tree / "src").string(), below, error));
  // Asked about a subfolder, only files below it come back, still with absolute paths. b.o is
  // there because it is tracked; build/x.c is ignored.
  EXPECT_EQ(below,
            (std::vector<std::string>{(tree / "src/b.c").string(), (tree / "src/b.o").string()}));
  std::vector<std::string> none;
  // Root_ only contains repositories and is in none itself, which must be a failure and not an
  // empty list. The .git folder, which is no work tree, must fail as well.
  EXPECT_FALSE(Files_Git_Sees(Root_.string(), none, error));
  EXPECT_FALSE(Files_Git_Sees((tree / ".git").string(), none, error));
}

} // namespace
} // namespace zentrova::rules
