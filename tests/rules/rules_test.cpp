// The project rules held against the real tools: `editorconfig FILE`, `git check-attr` and the
// bytes a fresh `git clone` checks out, on random trees with rule files at several levels.
#include "project_rules.h"
#include "reference_translator.h"
#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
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

class TString_Sink : public TOutput_Sink {
public:
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    Bytes.append(reinterpret_cast<const char*>(bytes), count);
  }
  std::string Bytes;
};

// The bytes a run that follows the answer leaves: translated by the engine's reference for a
// convention, untouched where the answer leaves the breaks alone.
std::string Followed(const TFile_Rule& rule, const std::string& bytes) {
  if (rule.Keep_Breaks) {
    return bytes;
  }
  TTranslation_Options options;
  options.Encoding = TText_Encoding::Bytes;
  switch (rule.Wanted) {
  case TWanted::Unix:
    options.Mode = TLine_Break_Mode::Mode_UNIX;
    break;
  case TWanted::PC:
    options.Mode = TLine_Break_Mode::Mode_PC;
    break;
  case TWanted::Mac:
    options.Mode = TLine_Break_Mode::Mode_Mac;
    break;
  default:
    return bytes;
  }
  TString_Sink sink;
  TReference_Translator translator(options, sink);
  translator.Translate_Block(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  translator.End_Input();
  translator.Flush_Output();
  return sink.Bytes;
}

// Bytes shown so that a failure names CR and LF; a long text by its size and both ends.
std::string Shown(const std::string& bytes) {
  if (bytes.size() > 96) {
    return std::to_string(bytes.size()) + " bytes: " + Shown(bytes.substr(0, 32)) + "..." +
           Shown(bytes.substr(bytes.size() - 32));
  }
  std::string shown;
  for (const char c : bytes) {
    shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return shown;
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

// Runs a shell command; its exit status, with its standard output in out.
int Shell_Status(const std::string& command, std::string& out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What git and editorconfig say of one untracked file, combined as the rules combine them.
// git is asked from the file's own folder, as the rules find its repository (or none, under
// GIT_CEILING_DIRECTORIES).
std::string Oracle(const fs::path& tree, const fs::path& clone, const std::string& relative,
                   const std::string& config) {
  const fs::path full = tree / relative;
  std::string attrs;
  const bool in_git =
      Shell_Status("git -C " + Quote(full.parent_path().string()) + " check-attr text eol -- " +
                       Quote(full.filename().string()) + " 2>/dev/null",
                   attrs) == 0;
  std::string git;
  if (!in_git) {
    git = "";
  } else if (attrs.find(": text: unset") != std::string::npos) {
    git = "skip";
  } else {
    const std::string bytes = testing::Read_File((clone / relative).string());
    if (bytes.find("\r\n") != std::string::npos) {
      git = "pc";
    } else if (attrs.find(": text: set") != std::string::npos ||
               attrs.find(": text: auto") != std::string::npos ||
               attrs.find(": eol: lf") != std::string::npos || config == "core.autocrlf input") {
      git = "unix";
    }
  }
  const std::string properties = Shell("editorconfig " + Quote(full.string()));
  std::string editor;
  for (const auto& [key, name] :
       {std::pair{"end_of_line=lf\n", "unix"}, std::pair{"end_of_line=crlf\n", "pc"},
        std::pair{"end_of_line=cr\n", "mac"}}) {
    if (properties.find(key) != std::string::npos) {
      editor = name;
    }
  }
  if (git == "skip") {
    return git;
  }
  if (!git.empty() && !editor.empty() && git != editor) {
    return "conflict";
  }
  return !git.empty() ? git : !editor.empty() ? editor : "consistent";
}

// Random trees of rule files at several levels, the answers for every file held against
// `git check-attr`, a clone's bytes and `editorconfig`, and the answers shared between files
// of one kind of name held against each file's own answer. Some rounds decorate the rule
// files as real ones are: a byte-order mark, a form feed or vertical tab before a section, a
// comment line longer than libeditorconfig's lines, a global attributes file named with "~",
// GIT_CEILING_DIRECTORIES below the work tree's top, core.ignorecase.
TEST_F(Rules_Test, RandomTreesAgreeWithGitAndEditorconfig) {
  const std::vector<std::string> folders = {"", "src/", "src/deep/", "doc/", ".github/"};
  // Names that share an ending with another, or nearly do, so that answers kept for one kind
  // of name in a folder are put to the test on the others.
  const std::vector<std::string> names = {
      "a.txt",   "b.c", "c.h",     "Makefile", "d.bat",      ".hidden", "e.md", "f.txt",
      "x.tar.h", "bat", "c.h.txt", ".c",       "Makefile.c", "G.TXT",   "H.C",  "MAKEFILE"};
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
  // Before a section header: what libeditorconfig trims as it trims blanks.
  const std::vector<std::string> lead_ins = {"", "", "\f", "\v", " \f"};
  std::mt19937 random(20261215);
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::map<std::string, int> seen; // every answer must come up, or the trees prove little
  for (int round = 0; round < 8; ++round) {
    const fs::path tree = Root_ / ("tree" + std::to_string(round));
    fs::create_directories(tree);
    Git(tree, "init -q");
    const bool decorated = round >= 2;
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
      if (folder.empty() || random() % 2 == 0) {
        std::string text = decorated && random() % 3 == 0 ? "\xEF\xBB\xBF" : "";
        text += folder.empty() || random() % 4 == 0 ? "root = true\n" : "";
        if (decorated && random() % 3 == 0) {
          text += "#" + std::string(5000, 'x') + "=1\n";
        }
        for (int section = 0; section < 3; ++section) {
          text += (decorated ? pick(lead_ins) : "") + "[" +
                  pick(round % 2 == 0 ? sections : name_sections) +
                  "]\nend_of_line = " + pick(endings) + "\n";
        }
        Write_File((tree / folder / ".editorconfig").string(), text);
      }
      for (const std::string& name : names) {
        Write_File((tree / folder / name).string(), "one\ntwo\n");
        files.push_back(folder + name);
      }
    }
    // A global attributes file, named as users name it in their configuration.
    const bool home_attributes = decorated && round % 3 == 0;
    if (home_attributes) {
      Write_File((Root_ / "home-attributes").string(), "*.md -text\n*.h eol=crlf\n");
      Write_File((Root_ / ".gitconfig").string(), "[core]\n\tattributesFile = ~/home-attributes\n");
    } else {
      fs::remove(Root_ / ".gitconfig");
    }
    const std::string config = pick(configs);
    // Patterns then match names in any case, as git matches them.
    const bool ignore_case = decorated && round % 4 == 3;
    Git(tree, "add -A");
    Git(tree, "-c user.name=t -c user.email=t@t commit -q -m tree");
    const fs::path clone = Root_ / ("clone" + std::to_string(round));
    std::string clone_config = config.empty() ? ""
                                              : "-c " + config.substr(0, config.find(' ')) + "=" +
                                                    config.substr(config.find(' ') + 1);
    clone_config += ignore_case ? " -c core.ignorecase=true" : "";
    Shell("git clone -q " + clone_config + " " + Quote(tree.string()) + " " +
          Quote(clone.string()) + " 2>&1");
    // The files asked about are untracked (what a checkout makes of tracked ones is the
    // business of the table of git cases); the rule files stay in the index.
    Git(tree, "rm -r -q --cached .");
    Git(tree, "add -f -- ':(glob)**/.gitattributes' ':(glob)**/.editorconfig'");
    // A .gitattributes gone from the work tree but still in the index: git reads the index's.
    if (round % 3 == 2) {
      for (const std::string& folder : folders) {
        if (fs::remove(tree / folder / ".gitattributes")) {
          break;
        }
      }
    }
    if (!config.empty()) {
      Git(tree, "config " + config);
    }
    if (ignore_case) {
      Git(tree, "config core.ignorecase true");
    }
    const bool ceiling = decorated && round % 4 == 1;
    if (ceiling) {
      setenv("GIT_CEILING_DIRECTORIES", (tree / "src").c_str(), 1);
    }
    TProject_Rules rules;
    for (const std::string& file : files) {
      const std::string case_name =
          "round " + std::to_string(round) + " " + file + " with config '" + config + "'" +
          (home_attributes ? ", ~/ attributes" : "") + (ceiling ? ", ceiling at src" : "") +
          (ignore_case ? ", ignorecase" : "");
      const TFile_Rule rule = rules.Rule_For((tree / file).string());
      ASSERT_EQ(rule.Error, "") << case_name;
      TProject_Rules alone;
      const TFile_Rule own = alone.Rule_For((tree / file).string());
      EXPECT_EQ(Wanted_Name(rule.Wanted), Wanted_Name(own.Wanted)) << case_name << ": shared";
      EXPECT_EQ(rule.Rule, own.Rule) << case_name << ": shared";
      EXPECT_EQ(rule.Final_Newline, own.Final_Newline) << case_name << ": shared";
      EXPECT_EQ(rule.Final_Rule, own.Final_Rule) << case_name << ": shared";
      const std::string expected = Oracle(tree, clone, file, config);
      ++seen[expected];
      EXPECT_EQ(Wanted_Name(rule.Wanted), expected) << case_name;
    }
    unsetenv("GIT_CEILING_DIRECTORIES");
  }
  for (const char* answer : {"consistent", "unix", "pc", "mac", "skip", "conflict"}) {
    EXPECT_GT(seen[answer], 0) << answer;
  }
}

TEST_F(Rules_Test, ConflictNamesBothRuleLines) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree / "sub");
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(),
             "# endings\n*.txt text\n*.bat eol=crlf\n[attr]dos text eol=crlf\n*.cmd dos\n");
  Write_File((tree / "sub/.editorconfig").string(),
             "root = true\n[*]\nend_of_line = lf\n\n[*.bat]\nend_of_line = lf\n");
  Write_File((tree / "sub/run.bat").string(), "x\n");
  Write_File((tree / "sub/notes.txt").string(), "x\n");
  TProject_Rules rules;
  const TFile_Rule conflict = rules.Rule_For((tree / "sub/run.bat").string());
  EXPECT_EQ(conflict.Wanted, TWanted::Conflict);
  EXPECT_EQ(conflict.Rule, (tree / ".gitattributes").string() + ":3");
  EXPECT_EQ(conflict.Other_Rule, (tree / "sub/.editorconfig").string() + ":6");
  // Through a macro: the line that names the macro decided.
  const TFile_Rule macro = rules.Rule_For((tree / "sub/run.cmd").string());
  EXPECT_EQ(macro.Wanted, TWanted::Conflict);
  EXPECT_EQ(macro.Rule, (tree / ".gitattributes").string() + ":5");
  const TFile_Rule agreed = rules.Rule_For((tree / "sub/notes.txt").string());
  EXPECT_EQ(agreed.Wanted, TWanted::Unix);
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
  EXPECT_EQ(text.Rule, (tree / ".editorconfig").string() + ":3");
  EXPECT_EQ(text.Final_Rule, (tree / ".editorconfig").string() + ":4");
  // The answer shared with a file of the same kind names the same line.
  EXPECT_EQ(rules.Rule_For((tree / "b.txt").string()).Final_Rule, text.Final_Rule);
  const TFile_Rule image = rules.Rule_For((tree / "i.png").string());
  EXPECT_EQ(image.Wanted, TWanted::Skip);
  EXPECT_FALSE(image.Final_Newline);
  EXPECT_EQ(image.Final_Rule, "");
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

// What git sees does not hang on git's stat data: in a copy of a work tree, where no tracked
// file's stat data is its entry's any more, the same files are seen as in the tree itself,
// and as git lists them (tracked files less those gone, untracked files less the ignored),
// files changed since the index was written among them.
TEST_F(Rules_Test, GitSeesTheSameInACopyOfTheTree) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree);
  Git(tree, "init -q");
  Write_File((tree / ".gitignore").string(), "*.o\n");
  for (const char* name : {"a.c", "same.c", "longer.c", "gone.c", "kind.c", "link.c"}) {
    Write_File((tree / name).string(), "x\n");
  }
  Write_File((tree / "x.o").string(), "o\n");
  Git(tree, "add -A");
  Git(tree, "add -f x.o");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m t");
  Write_File((tree / "same.c").string(), "y\n");
  Write_File((tree / "longer.c").string(), "longer\n");
  fs::remove(tree / "gone.c");
  fs::remove(tree / "kind.c");
  fs::create_directories(tree / "kind.c");
  Write_File((tree / "kind.c/inner.c").string(), "i\n");
  fs::remove(tree / "link.c");
  fs::create_symlink("a.c", tree / "link.c");
  Write_File((tree / "new.txt").string(), "n\n");
  Write_File((tree / "y.o").string(), "o\n");
  const fs::path copy = Root_ / "copy";
  Shell("cp -r " + Quote(tree.string()) + " " + Quote(copy.string()));

  const auto seen_in = [&](const fs::path& folder) {
    std::vector<std::string> seen;
    std::string error;
    EXPECT_TRUE(Files_Git_Sees(folder.string(), seen, error)) << error;
    for (std::string& path : seen) {
      path.erase(0, folder.string().size() + 1);
    }
    return seen;
  };
  const std::vector<std::string> in_tree = seen_in(tree);
  EXPECT_EQ(seen_in(copy), in_tree);
  const std::string in_git = "git -C " + Quote(copy.string()) + " ";
  const std::string listed = Shell(in_git + "ls-files --cached --others --exclude-standard");
  const std::string deleted = Shell(in_git + "ls-files --deleted");
  for (const char* name :
       {"a.c", "same.c", "longer.c", "gone.c", "x.o", "new.txt", "y.o", "kind.c/inner.c"}) {
    const bool listed_by_git =
        ("\n" + listed).find("\n" + std::string(name) + "\n") != std::string::npos &&
        ("\n" + deleted).find("\n" + std::string(name) + "\n") == std::string::npos;
    EXPECT_EQ(std::count(in_tree.begin(), in_tree.end(), name), listed_by_git ? 1 : 0) << name;
  }
}

// What a checkout writes, case by case, with git itself as the judge: the bytes
// `git checkout-index` writes (or `git add --renormalize` stores) must be what a run that
// follows the answer leaves of the work-tree bytes; a file git's content check takes as
// binary under text=auto (`git ls-files --eol`: i/-text) is skipped; the rule names the
// index copy as ls-files does.
TEST_F(Rules_Test, TrackedFilesGetWhatGitWrites) {
  struct TCase {
    const char* Name;
    const char* Path;
    const char* Attributes; // committed after the file, so that it holds its bytes as given
    const char* Config; // "key=value;..." of the repository, or of GIT_CONFIG_GLOBAL with "global:"
    std::string Index;
    std::string Work; // "=" for a fresh checkout that git's stat data knows
    bool Renormalize = false;
    const char* Editorconfig = "";
  };
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0 ", 20);
  const std::string utf16("\xff\xfe"
                          "a\0\n\0b\0\n\0",
                          10);
  const TCase cases[] = {
      {"auto keeps CR LF as committed", "a.txt", "* text=auto\n", "", "a\r\nb\r\n", "a\nb\n"},
      {"auto, LF committed, CR LF copy", "a.txt", "* text=auto\n", "", "a\nb\n", "a\r\nb\r\n"},
      {"auto with autocrlf", "a.txt", "* text=auto\n", "core.autocrlf=true", "a\nb\n", "a\nb\n"},
      {"auto with autocrlf keeps CR LF", "a.txt", "* text=auto\n", "core.autocrlf=true",
       "a\r\nb\r\n", "a\nb\n"},
      {"auto, global autocrlf", "a.txt", "* text=auto\n", "global:core.autocrlf=true", "a\nb\n",
       "a\nb\n"},
      {"auto with core.eol", "a.txt", "* text=auto\n", "core.eol=crlf", "a\nb\n", "a\nb\n"},
      {"auto, UTF-16 is binary", "u.txt", "* text=auto\n", "", utf16, utf16 + "c\0"},
      {"auto, image is binary", "i.png", "* text=auto\n", "", png, png + "\n"},
      {"auto, lone CR is binary", "m.txt", "* text=auto eol=crlf\n", "", "a\rb\n", "a\rb\r\n"},
      {"auto, final Control-Z is text", "z.txt", "* text=auto\n", "", "a\nb\n\x1a",
       "a\r\nb\r\n\x1a"},
      {"auto, unchanged since checkout", "a.txt", "* text=auto\n", "core.autocrlf=true", "a\nb\n",
       "="},
      {"auto, mixed index copy", "x.txt", "* text=auto\n", "", "a\r\nb\nc\n", "="},
      // A final break to add asks git whether the file is text, unchanged or not.
      {"auto, unchanged image, final break wanted", "i.dat", "* text=auto\n", "", png, "=", false,
       "root = true\n[*]\ninsert_final_newline = true\n"},
      {"auto, unchanged, .editorconfig agrees", "a.txt", "* text=auto\n", "", "a\nb\n", "=", false,
       "root = true\n[*]\nend_of_line = lf\n"},
      {"no rule keeps the index's LF", "n.c", "", "", "a\nb\n", "a\r\nb\r\n"},
      {"no rule keeps the index's CR LF", "n.c", "", "", "a\r\nb\r\n", "a\nb\n"},
      {"no rule keeps the index's CR", "n.c", "", "", "a\rb\r", "a\nb\n"},
      {"no rule, unchanged", "n.c", "*.txt text\n", "", "a\r\nb\n", "="},
      {"autocrlf alone", "n.c", "", "core.autocrlf=true", "a\nb\n", "a\nb\n"},
      {"autocrlf input keeps CR LF", "n.c", "", "core.autocrlf=input", "a\r\nb\r\n", "a\nb\n"},
      {"eol=crlf", "a.txt", "*.txt eol=crlf\n", "", "a\nb\n", "a\nb\n"},
      {"text with core.eol", "a.txt", "*.txt text\n", "core.eol=crlf", "a\nb\n", "a\nb\n"},
      {"-text", "a.txt", "*.txt -text\n", "", "a\r\nb\r\n", "a\nb\n"},
      {"binary", "a.txt", "*.txt binary\n", "", "a\r\nb\r\n", "a\nb\n"},
      {"macro", "a.txt", "[attr]dos text eol=crlf\n*.txt dos\n", "", "a\nb\n", "a\nb\n"},
      {"workflow under .github", ".github/workflows/x.yml", "*.yml text eol=crlf\n", "",
       "on: push\n", "on: push\n"},
      {"renormalize auto", "a.txt", "* text=auto\n", "", "a\r\nb\r\n", "a\r\nb\r\n", true},
      {"renormalize eol=crlf", "a.txt", "*.txt eol=crlf\n", "", "a\nb\n", "a\r\nb\r\n", true},
      {"renormalize, CR LF across a block", "big.txt", "* text=auto\n", "", "a\n",
       std::string(65536, 'x') + "\r\nb\r\n\x1a", true},
      {"renormalize binary", "i.png", "* text=auto\n", "", png, png, true},
      {"renormalize autocrlf", "n.c", "", "core.autocrlf=true", "a\r\nb\r\n", "a\r\nb\r\n", true},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path tree = Root_ / ("case" + std::to_string(number++));
    const fs::path file = tree / c.Path;
    fs::create_directories(file.parent_path());
    Git(tree, "init -q");
    Write_File(file.string(), c.Index);
    Git(tree, "-c core.autocrlf=false add -- " + Quote(c.Path));
    Git(tree, "-c user.name=t -c user.email=t@t commit -q -m file");
    const std::string global = (Root_ / "global.gitconfig").string();
    std::string config = c.Config;
    const bool in_global = config.rfind("global:", 0) == 0;
    if (in_global) {
      config.erase(0, 7);
      Write_File(global, "");
      setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
    }
    for (std::size_t at = 0; !config.empty() && at != std::string::npos;) {
      const std::size_t end = config.find(';', at);
      const std::string item = config.substr(at, end == std::string::npos ? end : end - at);
      const std::size_t equals = item.find('=');
      Shell("git " +
            std::string(in_global ? "config --file " + Quote(global)
                                  : "-C " + Quote(tree.string()) + " config") +
            " " + item.substr(0, equals) + " " + item.substr(equals + 1));
      at = end == std::string::npos ? end : end + 1;
    }
    if (*c.Editorconfig != '\0') {
      Write_File((tree / ".editorconfig").string(), c.Editorconfig);
    }
    if (*c.Attributes != '\0') {
      Write_File((tree / ".gitattributes").string(), c.Attributes);
      Git(tree, "add .gitattributes");
      Git(tree, "-c user.name=t -c user.email=t@t commit -q -m attributes");
    }
    if (c.Work == "=") {
      fs::remove(file);
      Git(tree, "checkout -- " + Quote(c.Path));
      // An entry whose mtime falls in the index file's second is racy to git, which reads
      // the file rather than trust its stat data: with the mtime set back, a status
      // refreshes the entry and writes the index anew, in a later second than the entry's.
      fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(2));
      Git(tree, "status --porcelain");
    } else {
      Write_File(file.string(), c.Work);
    }
    const std::string work = testing::Read_File(file);

    const std::string in_git = "git -C " + Quote(tree.string()) + " ";
    const std::string eol = Shell(in_git + "ls-files --eol -- " + Quote(c.Path));
    const std::string index_kind = eol.substr(2, eol.find(' ') - 2);
    const std::string attrs = Shell(in_git + "check-attr text binary -- " + Quote(c.Path));
    const fs::path scratch = Root_ / "scratch";
    fs::remove_all(scratch);
    Shell(in_git + "checkout-index -f --prefix=" + Quote(scratch.string() + "/") + " -- " +
          Quote(c.Path));
    const std::string checkout = testing::Read_File(scratch / c.Path);
    std::string stored;
    if (c.Renormalize) {
      Git(tree, "add --renormalize -- " + Quote(c.Path));
      stored = Shell(in_git + "cat-file blob :" + Quote(c.Path));
    }

    TRules_Options options;
    options.Renormalize = c.Renormalize;
    TProject_Rules rules(options);
    const TFile_Rule rule = rules.Rule_For(file.string());
    // The caller's own look at the file gives the same answer.
    struct stat info {};
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    TProject_Rules told_rules(options);
    const TFile_Rule told = told_rules.Rule_For(file.string(), &info);
    EXPECT_EQ(told.Wanted, rule.Wanted);
    EXPECT_EQ(told.Rule, rule.Rule);
    EXPECT_EQ(told.Unchanged, rule.Unchanged);
    EXPECT_EQ(told.Keep_Breaks, rule.Keep_Breaks);
    if (in_global) {
      unsetenv("GIT_CONFIG_GLOBAL");
    }
    ASSERT_EQ(rule.Error, "");
    const bool auto_text = attrs.find("text: auto") != std::string::npos ||
                           (attrs.find("text: unspecified") != std::string::npos &&
                            config.find("autocrlf=") != std::string::npos);
    const std::string said = Wanted_Name(rule.Wanted) + std::string(" (") + rule.Rule + ")";
    if (attrs.find("text: unset") != std::string::npos) {
      EXPECT_EQ(rule.Wanted, TWanted::Skip) << said;
      EXPECT_EQ(rule.Skip,
                attrs.find("binary: set") != std::string::npos ? TSkip::Binary : TSkip::Text_Unset);
    } else if (auto_text && (c.Renormalize ? index_kind == "-text" && Followed(rule, work) == work
                                           : index_kind == "-text")) {
      EXPECT_EQ(rule.Wanted, TWanted::Skip) << said;
      EXPECT_EQ(rule.Skip, TSkip::Binary_Content) << said;
    } else if (c.Renormalize) {
      EXPECT_EQ(Shown(Followed(rule, work)), Shown(stored)) << said;
    } else if (index_kind == "mixed" && work != checkout) {
      // No one convention gives a mixed index copy back: its breaks are left as they are.
      EXPECT_TRUE(rule.Keep_Breaks) << said;
      EXPECT_EQ(rule.Wanted, TWanted::Consistent) << said;
    } else {
      EXPECT_EQ(Shown(Followed(rule, work)), Shown(checkout)) << said;
    }
    if (!c.Renormalize && (auto_text || *c.Attributes == '\0')) {
      EXPECT_TRUE(rule.Tracked) << said;
      if (c.Work == "=" && index_kind == "-text") {
        EXPECT_TRUE(rule.Unchanged) << said;
      } else if (c.Work == "=") {
        EXPECT_TRUE(rule.Unchanged) << said;
        EXPECT_TRUE(rule.Keep_Breaks) << said;
        EXPECT_NE(rule.Rule.find("index: unchanged"), std::string::npos) << said;
      } else {
        const std::map<std::string, std::string> index_names = {
            {"lf", "LF"}, {"crlf", "CR LF"}, {"mixed", "mixed"}, {"-text", "binary"}};
        const auto name = index_names.find(index_kind);
        const std::string named = name != index_names.end() ? name->second : "?";
        // Without a rule a lone CR is a break of its own, not binary.
        if (auto_text || index_kind != "-text") {
          EXPECT_NE(rule.Rule.find("index: " + named), std::string::npos) << said;
        }
        const std::map<std::string, TIndex_Breaks> index_breaks = {{"lf", TIndex_Breaks::LF},
                                                                   {"crlf", TIndex_Breaks::CRLF},
                                                                   {"mixed", TIndex_Breaks::Mixed},
                                                                   {"-text", TIndex_Breaks::Binary},
                                                                   {"none", TIndex_Breaks::None}};
        EXPECT_EQ(rule.Index_Breaks, index_breaks.at(index_kind)) << said;
      }
    }
    if (attrs.find("text: unspecified") == std::string::npos ||
        attrs.find("binary: set") != std::string::npos) {
      EXPECT_EQ(rule.Rule.rfind((tree / ".gitattributes").string() + ":", 0), 0u) << said;
    } else if (config.find("autocrlf=") != std::string::npos && !c.Renormalize) {
      EXPECT_EQ(rule.Rule.rfind("core.autocrlf=" + config.substr(config.find('=') + 1), 0), 0u)
          << said;
    }
  }
}

// Index entries whose work-tree copy git leaves alone, with git itself as the judge of which
// bit it honours (`git ls-files -v`: S for skip-worktree, a lower-case tag for
// assume-unchanged; a sparse checkout clears the skip bit of a present file as git reads the
// index) and of what it does with the file: `git checkout-index` writes no skip-worktree
// file, and `git status` looks at neither, changed or not. Such a file is skipped, whatever
// the rules ask of it; one whose bit git does not honour gets what a checkout writes.
TEST_F(Rules_Test, EntriesGitLeavesAloneAreSkipped) {
  struct TCase {
    const char* Name;
    const char* Attributes;
    const char* Config; // "key=value;..." of the repository
    const char* Bit;    // the update-index option
    std::string Work;
    bool Renormalize = false;
    const char* Editorconfig = "";
  };
  const TCase cases[] = {
      {"auto, skip-worktree, CR LF copy", "* text=auto\n", "", "--skip-worktree", "a\r\nb\r\n"},
      {"auto, assume-unchanged, CR LF copy", "* text=auto\n", "", "--assume-unchanged",
       "a\r\nb\r\n"},
      {"auto, skip-worktree, changed", "* text=auto\n", "", "--skip-worktree", "x\r\ny\n"},
      {"eol=crlf, skip-worktree, LF", "* text eol=crlf\n", "", "--skip-worktree", "a\nb\n"},
      {"eol=crlf, assume-unchanged, changed", "* text eol=crlf\n", "", "--assume-unchanged",
       "x\ny\r\n"},
      {"autocrlf, skip-worktree, LF", "", "core.autocrlf=true", "--skip-worktree", "a\nb\n"},
      {"autocrlf, assume-unchanged, LF", "", "core.autocrlf=true", "--assume-unchanged", "a\nb\n"},
      {"no rule, skip-worktree, CR LF", "", "", "--skip-worktree", "a\r\nb\r\n"},
      {".editorconfig, skip-worktree", "", "", "--skip-worktree", "a\nb\n", false,
       "root = true\n[*]\nend_of_line = crlf\ninsert_final_newline = true\n"},
      {"renormalize, skip-worktree", "* text=auto\n", "", "--skip-worktree", "a\r\nb\r\n", true},
      // git add --renormalize takes an assume-unchanged file, and clears its bit: the fix
      // run still leaves the user's bytes as they are, as status never shows them.
      {"renormalize, assume-unchanged", "* text=auto\n", "", "--assume-unchanged", "a\r\nb\r\n",
       true},
      {"sparse checkout, present file", "* text=auto\n", "core.sparseCheckout=true",
       "--skip-worktree", "a\r\nb\r\n"},
      {"sparse checkout expecting files outside", "* text=auto\n",
       "core.sparseCheckout=true;sparse.expectFilesOutsideOfPatterns=true", "--skip-worktree",
       "a\r\nb\r\n"},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path tree = Root_ / ("case" + std::to_string(number++));
    const fs::path file = tree / "a.txt";
    fs::create_directories(tree);
    const std::string in_git = "git -C " + Quote(tree.string()) + " ";
    Git(tree, "init -q");
    if (*c.Attributes != '\0') {
      Write_File((tree / ".gitattributes").string(), c.Attributes);
    }
    Write_File(file.string(), "a\nb\n");
    Git(tree, "-c core.autocrlf=false add .");
    Git(tree, "-c user.name=t -c user.email=t@t commit -q -m file");
    const std::string config = c.Config;
    for (std::size_t at = 0; !config.empty() && at != std::string::npos;) {
      const std::size_t end = config.find(';', at);
      const std::string item = config.substr(at, end == std::string::npos ? end : end - at);
      const std::size_t equals = item.find('=');
      Git(tree, "config " + item.substr(0, equals) + " " + item.substr(equals + 1));
      at = end == std::string::npos ? end : end + 1;
    }
    if (*c.Editorconfig != '\0') {
      Write_File((tree / ".editorconfig").string(), c.Editorconfig);
    }
    Git(tree, std::string("update-index ") + c.Bit + " a.txt");
    Write_File(file.string(), c.Work);
    // Asked before git runs again: a git that clears a bit writes the index without it.
    TRules_Options options;
    options.Renormalize = c.Renormalize;
    TProject_Rules rules(options);
    const TFile_Rule rule = rules.Rule_For(file.string());
    ASSERT_EQ(rule.Error, "");

    const std::string tag = Shell(in_git + "ls-files -v -- a.txt").substr(0, 1);
    const fs::path scratch = Root_ / "scratch";
    fs::remove_all(scratch);
    std::string out;
    const int refused =
        Shell_Status(in_git + "checkout-index -f --prefix=" + Quote(scratch.string() + "/") +
                         " -- a.txt 2>/dev/null",
                     out);
    const bool written = fs::exists(scratch / "a.txt");
    EXPECT_EQ(refused != 0, !written);
    const std::string status = Shell(in_git + "status --porcelain -- a.txt");
    if (!written) {
      Shell(in_git + "checkout-index -f --ignore-skip-worktree-bits --prefix=" +
            Quote(scratch.string() + "/") + " -- a.txt");
    }
    const std::string checkout = testing::Read_File(scratch / "a.txt");

    const std::string said = Wanted_Name(rule.Wanted) + std::string(" (") + rule.Rule + ")";
    if (tag == "S") {
      EXPECT_FALSE(written) << "git's checkout-index wrote a skip-worktree file";
      EXPECT_EQ(status, "");
      EXPECT_EQ(rule.Wanted, TWanted::Skip) << said;
      EXPECT_EQ(rule.Skip, TSkip::Skip_Worktree) << said;
      EXPECT_EQ(rule.Rule, "index: skip-worktree");
      EXPECT_TRUE(rule.Tracked);
      EXPECT_FALSE(rule.Final_Newline);
    } else if (tag >= "a" && tag <= "z") {
      EXPECT_EQ(status, "");
      EXPECT_EQ(rule.Wanted, TWanted::Skip) << said;
      EXPECT_EQ(rule.Skip, TSkip::Assume_Unchanged) << said;
      EXPECT_EQ(rule.Rule, "index: assume-unchanged");
    } else {
      EXPECT_NE(rule.Wanted, TWanted::Skip) << said;
      EXPECT_EQ(Shown(Followed(rule, c.Work)), Shown(checkout)) << said;
    }
    // The cases mean to try every kind of entry.
    EXPECT_EQ(tag, std::string(c.Bit) == "--assume-unchanged" ? "h"
                   : config.find("expectFiles") == std::string::npos &&
                           config.find("sparseCheckout") != std::string::npos
                       ? "H"
                       : "S");
  }
}

// --renormalize reads the file's own bytes: from the caller's descriptor where it gives one,
// so that the answer is for the file it opened even when another now holds the name, and
// without moving the descriptor's offset.
TEST_F(Rules_Test, RenormalizeReadsTheGivenDescriptor) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree);
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(), "* text=auto\n");
  Write_File((tree / "a.txt").string(), "a\nb\n");
  Git(tree, "add .");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m file");
  Write_File((tree / "a.txt").string(), std::string("a\0\r\nb\r\n", 7));
  const fs::path opened = Root_ / "opened.txt";
  Write_File(opened.string(), "a\r\nb\r\n");
  const int fd = open(opened.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
  TProject_Rules rules(TRules_Options{true});
  const TFile_Rule by_path = rules.Rule_For((tree / "a.txt").string());
  EXPECT_EQ(by_path.Skip, TSkip::Binary_Content) << by_path.Rule;
  const TFile_Rule by_descriptor = rules.Rule_For((tree / "a.txt").string(), nullptr, fd);
  EXPECT_EQ(by_descriptor.Wanted, TWanted::Unix) << by_descriptor.Rule;
  EXPECT_EQ(by_descriptor.Skip, TSkip::None) << by_descriptor.Rule;
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
  close(fd);
}

// A final break to add under text=auto asks for the index copy's breaks also where git's stat
// data says the file is as checked out, which a checkout may have written otherwise than the
// copy (CR LF for LF, an expanded $Id$): the answer names the copy as `git ls-files --eol`
// does, and a run that follows it leaves what `git checkout-index` writes.
TEST_F(Rules_Test, UnchangedFilesWithAFinalBreakToAddGetTheirIndexCopysAnswer) {
  struct TCase {
    const char* Name;
    const char* Attributes;
    const char* Autocrlf;
    std::string Index;
  };
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0 ", 20);
  std::string forty_three_crlf = "$Id$\r\n";
  for (int i = 0; i < 42; ++i) {
    forty_three_crlf += "x\r\n";
  }
  const TCase cases[] = {
      {"LF copy, written as CR LF", "* text=auto\n", "true", "a\nb\n"},
      {"CR LF copy", "* text=auto\n", "true", "a\r\nb\r\n"},
      {"mixed copy", "* text=auto\n", "true", "a\r\nb\nc\n"},
      {"no break in the copy", "* text=auto\n", "true", "ab"},
      {"image", "* text=auto\n", "true", png},
      {"final Control-Z", "* text=auto\n", "true", "a\nb\n\x1a"},
      {"CR LF across a block", "* text=auto eol=crlf\n", "false",
       std::string(65535, 'x') + "\nb\n"},
      {"autocrlf input, CR LF copy", "* text=auto\n", "input", "a\r\nb\r\n"},
      {"autocrlf alone, LF copy", "", "true", "a\nb\n"},
      // An expanded $Id$ (43 bytes longer) as long as a CR for each of 43 LFs would be.
      {"ident, CR LF copy", "* text=auto ident\n", "true", forty_three_crlf},
      {"ident by a macro", "[attr]keyword ident\n* text=auto keyword\n", "true", forty_three_crlf},
      {"ident, LF copy", "* text=auto ident\n", "true", "$Id$\na\n"},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path tree = Root_ / ("unchanged" + std::to_string(number++));
    const fs::path file = tree / "a.txt";
    fs::create_directories(tree);
    Git(tree, "init -q");
    Write_File(file.string(), c.Index);
    Git(tree, "-c core.autocrlf=false add a.txt");
    if (*c.Attributes != '\0') {
      Write_File((tree / ".gitattributes").string(), c.Attributes);
      Git(tree, "add .gitattributes");
    }
    Git(tree, "-c user.name=t -c user.email=t@t commit -q -m file");
    Git(tree, std::string("config core.autocrlf ") + c.Autocrlf);
    Write_File((tree / ".editorconfig").string(),
               "root = true\n[*]\ninsert_final_newline = true\n");
    fs::remove(file);
    Git(tree, "checkout -- a.txt");
    // Out of the index file's second, so that git's stat data is trusted (see above).
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(2));
    Git(tree, "status --porcelain");

    const std::string in_git = "git -C " + Quote(tree.string()) + " ";
    const std::string eol = Shell(in_git + "ls-files --eol -- a.txt");
    const std::string index_kind = eol.substr(2, eol.find(' ') - 2);
    const fs::path scratch = Root_ / "scratch";
    fs::remove_all(scratch);
    Shell(in_git + "checkout-index -f --prefix=" + Quote(scratch.string() + "/") + " -- a.txt");
    const std::string checkout = testing::Read_File(scratch / "a.txt");
    const std::string work = testing::Read_File(file);

    struct stat info {};
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    TProject_Rules rules;
    const TFile_Rule rule = rules.Rule_For(file.string(), &info);
    const std::string said = Wanted_Name(rule.Wanted) + std::string(" (") + rule.Rule + ")";
    ASSERT_EQ(rule.Error, "");
    EXPECT_TRUE(rule.Unchanged) << said;
    const std::map<std::string, std::pair<TIndex_Breaks, std::string>> kinds = {
        {"lf", {TIndex_Breaks::LF, "LF"}},
        {"crlf", {TIndex_Breaks::CRLF, "CR LF"}},
        {"mixed", {TIndex_Breaks::Mixed, "mixed"}},
        {"-text", {TIndex_Breaks::Binary, "binary"}},
        {"none", {TIndex_Breaks::None, ""}}};
    ASSERT_EQ(kinds.count(index_kind), 1u) << eol;
    EXPECT_EQ(rule.Index_Breaks, kinds.at(index_kind).first) << said << ", git: " << eol;
    if (!kinds.at(index_kind).second.empty()) {
      EXPECT_NE(rule.Rule.find("index: " + kinds.at(index_kind).second), std::string::npos)
          << said << ", git: " << eol;
    }
    if (index_kind == "-text") {
      EXPECT_EQ(rule.Wanted, TWanted::Skip) << said;
    } else {
      EXPECT_TRUE(rule.Final_Newline) << said;
      EXPECT_EQ(Shown(Followed(rule, work)), Shown(checkout)) << said;
    }
  }
}

// The caller's look at a file that is as checked out, then the file swapped for a text of
// the same size before the rules read it: the answer is still the index copy's (binary by
// git's count, one byte that does not print in fewer than 128 that do), never the other
// file's, which would have the caller rewrite the binary file it holds.
TEST_F(Rules_Test, AFileSwappedAfterTheCallersLookSaysNothingOfTheIndexCopy) {
  const fs::path tree = Root_ / "tree";
  const fs::path file = tree / "a.dat";
  fs::create_directories(tree);
  Git(tree, "init -q");
  const std::string copy = "\x01" + std::string(100, 'a') + "\n";
  Write_File(file.string(), copy);
  Write_File((tree / ".gitattributes").string(), "* text=auto\n");
  Write_File((tree / ".editorconfig").string(), "root = true\n[*]\ninsert_final_newline = true\n");
  Git(tree, "add -A");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m file");
  fs::remove(file);
  Git(tree, "checkout -- a.dat");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(2));
  Git(tree, "status --porcelain");
  ASSERT_EQ(Shell("git -C " + Quote(tree.string()) + " ls-files --eol -- a.dat").substr(0, 7),
            "i/-text");
  struct stat info {};
  ASSERT_EQ(lstat(file.c_str(), &info), 0);
  const fs::path other = tree / "other";
  Write_File(other.string(), std::string(copy.size() - 1, 'a') + "\n");
  fs::rename(other, file);
  TProject_Rules rules;
  const TFile_Rule rule = rules.Rule_For(file.string(), &info);
  ASSERT_EQ(rule.Error, "");
  EXPECT_TRUE(rule.Unchanged) << rule.Rule;
  EXPECT_EQ(rule.Wanted, TWanted::Skip) << rule.Rule;
  EXPECT_EQ(rule.Index_Breaks, TIndex_Breaks::Binary) << rule.Rule;
}

// git's own check of an index copy (text or binary, and which breaks), on random contents
// near its limits (one byte that does not print in 128 that do, lone CRs, NULs, a final
// Control-Z, CR LF across the block a file is read in): the answer names what
// `git ls-files --eol` names, for the copy read from the pack and for the work-tree file
// a checkout wrote.
TEST_F(Rules_Test, TextOrBinaryAsGitsContentCheckTakesIt) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree);
  Git(tree, "init -q");
  std::mt19937 random(20270101);
  const std::string rare("\x00\x01\x08\x09\x0b\x0c\x0d\x0d\x0a\x1a\x1b\x1f\x7f\x80\xff", 15);
  std::vector<std::string> names;
  for (int i = 0; i < 80; ++i) {
    const std::size_t size = i % 20 == 19 ? 65530 + random() % 12 : random() % 400;
    const std::size_t odds = 8 + random() % 300; // one rare byte in this many
    // Some with every break a CR LF, which a count of pairs must not take for mixed.
    const bool pairs_only = i % 10 == 3;
    std::string bytes;
    for (std::size_t at = 0; at < size; ++at) {
      const std::size_t pick = random() % odds;
      if (pairs_only && pick < 7) {
        bytes += pick == 0 ? "\x1b" : "\r\n";
        continue;
      }
      bytes += pick == 0   ? rare[random() % rare.size()]
               : pick < 6  ? '\n'
               : pick == 6 ? '\r'
                           : static_cast<char>('a' + random() % 26);
    }
    if (i % 7 == 0) {
      bytes += '\x1a';
    }
    if (i % 20 == 19) {
      bytes[65535] = '\r';
      bytes[65536] = '\n';
    }
    names.push_back("f" + std::to_string(i) + ".txt");
    Write_File((tree / names.back()).string(), bytes);
  }
  // Committed before the rule, so that the copies hold their bytes as given.
  Git(tree, "-c core.autocrlf=false add -A");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m files");
  Write_File((tree / ".gitattributes").string(), "* text=auto\n");
  Write_File((tree / ".editorconfig").string(), "root = true\n[*]\ninsert_final_newline = true\n");
  Git(tree, "add .gitattributes");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m rules");
  std::map<std::string, std::string> git_kinds;
  {
    std::istringstream lines(Shell("git -C " + Quote(tree.string()) + " ls-files --eol"));
    for (std::string line; std::getline(lines, line);) {
      git_kinds[line.substr(line.find('\t') + 1)] = line.substr(2, line.find(' ') - 2);
    }
  }
  const std::map<std::string, TIndex_Breaks> kinds = {{"lf", TIndex_Breaks::LF},
                                                      {"crlf", TIndex_Breaks::CRLF},
                                                      {"mixed", TIndex_Breaks::Mixed},
                                                      {"-text", TIndex_Breaks::Binary},
                                                      {"none", TIndex_Breaks::None}};
  int binary = 0;
  for (const bool unchanged : {false, true}) {
    SCOPED_TRACE(unchanged ? "as checked out" : "changed since");
    for (const std::string& name : names) {
      fs::remove(tree / name);
    }
    Git(tree, "checkout -- .");
    for (const std::string& name : names) {
      if (unchanged) {
        fs::last_write_time(tree / name,
                            fs::last_write_time(tree / name) - std::chrono::seconds(2));
      } else {
        Write_File((tree / name).string(), "changed\n");
      }
    }
    Git(tree, "status --porcelain");
    TProject_Rules rules;
    for (const std::string& name : names) {
      const TFile_Rule rule = rules.Rule_For((tree / name).string());
      ASSERT_EQ(rule.Error, "") << name;
      EXPECT_EQ(rule.Unchanged, unchanged) << name;
      const std::string& kind = git_kinds[name];
      ASSERT_EQ(kinds.count(kind), 1u) << name << ": " << kind;
      EXPECT_EQ(rule.Index_Breaks, kinds.at(kind)) << name << ", git: " << kind;
      EXPECT_EQ(rule.Wanted == TWanted::Skip, kind == "-text") << name << ", git: " << kind;
      binary += kind == "-text" ? 1 : 0;
    }
  }
  // Every answer is met, or the test says nothing of the limits.
  EXPECT_GT(binary, 10);
  EXPECT_LT(binary, 150);
  for (const auto& [kind, breaks] : kinds) {
    EXPECT_TRUE(std::any_of(git_kinds.begin(), git_kinds.end(), [&kind](const auto& file) {
      return file.second == kind;
    })) << kind;
  }
}

// With core.ignorecase, git matches attribute patterns in any case (libgit2 does not): the
// answers follow `git check-attr` for patterns of every form.
TEST_F(Rules_Test, IgnoreCaseMatchesPatternsAsGitDoes) {
  const fs::path tree = Root_ / "tree";
  for (const char* folder : {"Docs/Deep", "src/Gen", "lib"}) {
    fs::create_directories(tree / folder);
  }
  Git(tree, "init -q");
  Git(tree, "config core.ignorecase true");
  Write_File((tree / ".gitattributes").string(),
             "*.TXT eol=crlf\ndocs/** -text\n/LIB/*.c text eol=lf\n*.[ch]pp eol=crlf\n"
             "[attr]dos text eol=crlf\n*.Bat dos\nREADME binary\n");
  Write_File((tree / "src/.gitattributes").string(), "GEN/*.H -text\n*.md eol=lf\n");
  const std::vector<std::string> files = {
      "a.txt",       "B.TxT",       "Docs/x.c", "docs/Deep/y.md", "lib/z.C", "LIB/z.c", "src/a.HPP",
      "src/gen/q.h", "src/Gen/r.H", "src/N.MD", "run.BAT",        "readme",  "other.c"};
  TProject_Rules rules;
  for (const std::string& file : files) {
    const fs::path full = tree / file;
    fs::create_directories(full.parent_path());
    if (!fs::exists(full)) {
      Write_File(full.string(), "x\n");
    }
    const std::string attrs =
        Shell("git -C " + Quote(tree.string()) + " check-attr text eol -- " + Quote(file));
    const std::string expected = attrs.find(": text: unset") != std::string::npos ? "skip"
                                 : attrs.find(": eol: crlf") != std::string::npos ? "pc"
                                 : attrs.find(": eol: lf") != std::string::npos ||
                                         attrs.find(": text: set") != std::string::npos
                                     ? "unix"
                                     : "consistent";
    EXPECT_EQ(Wanted_Name(rules.Rule_For(full.string()).Wanted), expected) << file << "\n" << attrs;
  }
}

// The stat data a caller gives stands for the file in git's stat check, compared field by
// field as git compares them (nanoseconds too, where git is built to): data that differs
// from the index entry in any of them (a stale look, another file) sends the answer to the
// index copy, which says what a checkout writes, so that only speed is lost. An entry whose
// mtime falls in the index file's second is racy to git, which then reads the file rather
// than trust its stat data; an entry whose size is 0 while its blob is not empty is git's
// mark of a file it found racily changed (and what `update-index --cacheinfo` writes).
TEST_F(Rules_Test, GivenStatDataCountsOnlyWhereGitTrustsIt) {
  const fs::path tree = Root_ / "tree";
  const fs::path file = tree / "a.txt";
  fs::create_directories(tree);
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(), "* text=auto eol=crlf\n");
  Write_File(file.string(), "a\nb\n");
  Git(tree, "add -A");
  Git(tree, "-c user.name=t -c user.email=t@t commit -q -m t");
  fs::remove(file);
  Git(tree, "checkout -- a.txt");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(2));
  Git(tree, "status --porcelain");
  const std::string in_git = "git -C " + Quote(tree.string()) + " ";
  // diff-files, which does not refresh the index, lists what git's stat check cannot clear.
  ASSERT_EQ(Shell(in_git + "diff-files --name-only"), "");
  const std::string checkout = testing::Read_File(file);
  ASSERT_EQ(checkout, "a\r\nb\r\n");
  struct stat looked {};
  ASSERT_EQ(lstat(file.c_str(), &looked), 0);

  struct TCase {
    const char* Name;
    void (*Change)(struct stat&);
  };
  const TCase cases[] = {
      {"mtime a second later", [](struct stat& s) { ++s.st_mtim.tv_sec; }},
      {"mtime a nanosecond later", [](struct stat& s) { s.st_mtim.tv_nsec ^= 1; }},
      {"ctime a second later", [](struct stat& s) { ++s.st_ctim.tv_sec; }},
      {"ctime a nanosecond later", [](struct stat& s) { s.st_ctim.tv_nsec ^= 1; }},
      {"another inode", [](struct stat& s) { ++s.st_ino; }},
      {"another owner", [](struct stat& s) { ++s.st_uid; }},
      {"another group", [](struct stat& s) { ++s.st_gid; }},
      {"another size", [](struct stat& s) { ++s.st_size; }},
      {"a FIFO", [](struct stat& s) { s.st_mode = S_IFIFO | 0644; }},
  };
  {
    TProject_Rules rules;
    const TFile_Rule rule = rules.Rule_For(file.string(), &looked);
    EXPECT_TRUE(rule.Unchanged);
    EXPECT_NE(rule.Rule.find("index: unchanged"), std::string::npos) << rule.Rule;
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    struct stat changed = looked;
    c.Change(changed);
    TProject_Rules rules;
    const TFile_Rule rule = rules.Rule_For(file.string(), &changed);
    EXPECT_FALSE(rule.Unchanged);
    EXPECT_NE(rule.Rule.find("index: LF"), std::string::npos) << rule.Rule;
    EXPECT_EQ(Shown(Followed(rule, checkout)), Shown(checkout)) << rule.Rule;
  }

  // The index file's time: in the entry's second (git reads the file), then in the next.
  const fs::path index = tree / ".git" / "index";
  const struct timespec entry_time = looked.st_mtim;
  for (const bool racy : {true, false}) {
    SCOPED_TRACE(racy ? "index written in the entry's second" : "index written a second later");
    const struct timespec index_times[2] = {
        {entry_time.tv_sec + (racy ? 0 : 1), racy ? 999999999 : 0},
        {entry_time.tv_sec + (racy ? 0 : 1), racy ? 999999999 : 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, index.c_str(), index_times, 0), 0);
    for (const bool given : {true, false}) {
      TProject_Rules rules;
      const TFile_Rule rule = rules.Rule_For(file.string(), given ? &looked : nullptr);
      EXPECT_EQ(rule.Unchanged, !racy)
          << (given ? "stat given: " : "stat looked up: ") << rule.Rule;
      EXPECT_EQ(Shown(Followed(rule, checkout)), Shown(checkout)) << rule.Rule;
    }
  }

  // Entries git made without looking at a file: its stat data all zeros.
  const std::string text_blob = Shell("printf 'x\\n' | " + in_git + "hash-object -w --stdin");
  const std::string empty_blob = Shell(in_git + "hash-object -w --stdin </dev/null");
  Shell(in_git + "update-index --add --cacheinfo 100644," + text_blob.substr(0, 40) + ",z.txt");
  Shell(in_git + "update-index --add --cacheinfo 100644," + empty_blob.substr(0, 40) + ",e.txt");
  struct stat zeros {};
  zeros.st_mode = S_IFREG | 0644;
  for (const char* name : {"z.txt", "e.txt"}) {
    SCOPED_TRACE(name);
    TProject_Rules rules;
    const TFile_Rule rule = rules.Rule_For((tree / name).string(), &zeros);
    EXPECT_TRUE(rule.Tracked);
    EXPECT_EQ(rule.Unchanged, std::string(name) == "e.txt") << rule.Rule;
  }
}

// Patterns with a slash (a folder and its contents, "**" for whole folders, anchored names),
// in the top's .gitattributes and a folder's own: one set of rules answers files of many
// folders and names, where answers once had are handed to files whose path matches the same
// lines, and every answer must be git's (`git check-attr`), whatever file came first.
TEST_F(Rules_Test, PathPatternsAnswerAsGitDoes) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree / "sub");
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(),
             "ci/**/*.sh text eol=lf\nscript/**/*.sh eol=crlf\ntests/resources/** -text\n"
             "/top.c eol=crlf\ndocs/*.md eol=crlf\n**/gen/*.h -text\nsrc/**/deep/*.txt eol=crlf\n"
             "**/a/b/*.c eol=crlf\nlib/x.c -text\ndocs/** eol=lf\n*.bat eol=crlf\n");
  Write_File((tree / "sub/.gitattributes").string(),
             "x/*.c eol=crlf\n/y.c -text\n**/z.c eol=crlf\n");
  const std::vector<std::string> files = {"ci/a.sh",
                                          "ci/b/c.sh",
                                          "ci/b/c.txt",
                                          "ci.sh",
                                          "script/x.sh",
                                          "scriptx/y.sh",
                                          "x/script/z.sh",
                                          "tests/resources/a.c",
                                          "tests/resources/s/b.txt",
                                          "tests/resourcesx/c.c",
                                          "tests/a.c",
                                          "top.c",
                                          "sub/top.c",
                                          "docs/a.md",
                                          "docs/s/b.md",
                                          "docs/s/c.txt",
                                          "gen/q.h",
                                          "a/gen/r.h",
                                          "a/gen/s.c",
                                          "a/b/gen/t.h",
                                          "src/deep/t.txt",
                                          "src/a/deep/u.txt",
                                          "src/a/deepx/v.txt",
                                          "srcx/deep/w.txt",
                                          "a/b/k.c",
                                          "q/a/b/k.c",
                                          "qa/b/k.c",
                                          "a/b/c/k.c",
                                          "lib/x.c",
                                          "lib/y.c",
                                          "lib/s/x.c",
                                          "sub/x/w.c",
                                          "sub/q/x/w.c",
                                          "x/w.c",
                                          "sub/y.c",
                                          "sub/s/y.c",
                                          "sub/z.c",
                                          "sub/s/t/z.c",
                                          "z.c",
                                          "docs/run.bat",
                                          "ci/b/run.bat"};
  for (const std::string& file : files) {
    const fs::path full = tree / file;
    fs::create_directories(full.parent_path());
    Write_File(full.string(), "x\n");
  }
  const auto expected_of = [&](const std::string& file) {
    const std::string attrs =
        Shell("git -C " + Quote(tree.string()) + " check-attr text eol -- " + Quote(file));
    return attrs.find(": text: unset") != std::string::npos ? "skip"
           : attrs.find(": eol: crlf") != std::string::npos ? "pc"
           : attrs.find(": eol: lf") != std::string::npos ||
                   attrs.find(": text: set") != std::string::npos
               ? "unix"
               : "consistent";
  };
  std::map<std::string, std::string> expected;
  for (const std::string& file : files) {
    expected[file] = expected_of(file);
  }
  // Both orders: an answer handed on must not depend on which file asked first.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "last file first" : "first file first");
    TProject_Rules rules;
    std::vector<std::string> order = files;
    if (reversed) {
      std::reverse(order.begin(), order.end());
    }
    for (const std::string& file : order) {
      const TFile_Rule rule = rules.Rule_For((tree / file).string());
      EXPECT_EQ(Wanted_Name(rule.Wanted), expected[file]) << file << " (" << rule.Rule << ")";
    }
  }
}

// Folders named through links are the folders the links lead to, however the rules come to
// know them (each folder is resolved from the one above it where that is a plain folder):
// a link out of the work tree leaves git's rules behind, a link within it brings the rules of
// where it leads, and a plain folder below a link is below where the link leads, whichever
// path was asked first.
TEST_F(Rules_Test, FoldersThroughLinksAreWhereTheyLead) {
  const fs::path tree = Root_ / "tree";
  fs::create_directories(tree / "sub/deeper");
  fs::create_directories(Root_ / "outside/deeper");
  Git(tree, "init -q");
  Write_File((tree / ".gitattributes").string(), "*.txt eol=crlf\n");
  Write_File((tree / "sub/.gitattributes").string(), "*.txt eol=lf\n");
  fs::create_directory_symlink(Root_ / "outside", tree / "out");
  fs::create_directory_symlink("sub", tree / "in");
  fs::create_directory_symlink("..", tree / "sub/up");
  const std::vector<std::string> paths = {
      "a.txt",     "out/b.txt",        "out/deeper/c.txt", "in/d.txt",        "in/deeper/e.txt",
      "sub/f.txt", "sub/deeper/g.txt", "sub/up/h.txt",     "sub/up/in/i.txt", "sub/up/out/j.txt"};
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "last path first" : "first path first");
    std::vector<std::string> order = paths;
    if (reversed) {
      std::reverse(order.begin(), order.end());
    }
    TProject_Rules rules;
    for (const std::string& path : order) {
      const fs::path full = tree / path;
      const fs::path resolved = fs::canonical(full.parent_path()) / full.filename();
      TProject_Rules fresh;
      const TFile_Rule by_link = rules.Rule_For(full.string());
      const TFile_Rule direct = fresh.Rule_For(resolved.string());
      EXPECT_EQ(Wanted_Name(by_link.Wanted), Wanted_Name(direct.Wanted)) << path;
      EXPECT_EQ(by_link.Rule, direct.Rule) << path;
    }
  }
  // Where the links lead, as git says for the resolved paths.
  TProject_Rules rules;
  EXPECT_EQ(rules.Rule_For((tree / "out/b.txt").string()).Wanted, TWanted::Consistent);
  EXPECT_EQ(rules.Rule_For((tree / "in/d.txt").string()).Wanted, TWanted::Unix);
  EXPECT_EQ(rules.Rule_For((tree / "sub/up/h.txt").string()).Wanted, TWanted::PC);
}

} // namespace
} // namespace zentrova::rules
