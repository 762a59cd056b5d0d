// Refusals by code: a front end words each refusal itself, so every refused outcome carries
// why, and names the other file where the refusal is about one. The texts stay those of the
// command line.
#include "batch_run_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zentrova::batch {
namespace {

// What a case expects of the outcome of one file; paths relative to the case's folder.
struct TRefusal_Case {
  // Shown with a failure, to tell which case it was.
  const char* Name;
  // Makes the case's files in folder and returns the run's options (operands absolute).
  std::function<TBatch_Options(const fs::path& folder)> Setup;
  const char* File; // the outcome checked
  TRefusal Refusal;
  const char* Text; // exactly, "" for a text not checked
  // In this field and the two after it "" means that the outcome's field must be empty. Only Text
  // treats "" as not checked.
  const char* Other;
  const char* Failing_Path;
  const char* Target;
};

// The options the cases start from: to UNIX breaks, walking folders. A setup then changes only
// what its case is about. With Pairs the operands alternate between source and target.
TBatch_Options Translate_Of(std::vector<std::string> operands,
                            TBatch_Target target = TBatch_Target::Beside) {
  TBatch_Options options;
  options.Target = target;
  options.Has_Mode = true;
  options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
  options.Recursive = true;
  options.Operands = std::move(operands);
  return options;
}

// An empty name stays empty instead of becoming the folder's own path, so that an expected "" can
// be compared directly with an empty field.
std::string In(const fs::path& folder, const char* file) {
  return *file == '\0' ? std::string() : (folder / file).string();
}

// Each row gives a name, the setup, then the expected file, code, text, other file, failing path
// and target. The setups run only when the test calls them, each with an empty folder of its own.
const TRefusal_Case Cases[] = {
    {"folder without -r",
     [](const fs::path& d) {
       fs::create_directories(d / "f");
       TBatch_Options options = Translate_Of({(d / "f").string()});
       options.Recursive = false;
       return options;
     },
     "f", TRefusal::Folder, "Is a folder (-r works on the files below it)", "", "", ""},
    {"FIFO beside",
     [](const fs::path& d) {
       // Nobody writes to this FIFO, so an ordinary open for reading would wait for ever and hang
       // the test instead of failing it.
       EXPECT_EQ(::mkfifo((d / "p").c_str(), 0600), 0);
       return Translate_Of({(d / "p").string()});
     },
     "p", TRefusal::Not_Regular, "", "", "", ""},
    {"FIFO in place",
     [](const fs::path& d) {
       EXPECT_EQ(::mkfifo((d / "p").c_str(), 0600), 0);
       return Translate_Of({(d / "p").string()}, TBatch_Target::In_Place);
     },
     "p", TRefusal::Not_Regular, "", "", "", ""},
    {"overlapping folders",
     [](const fs::path& d) {
       fs::create_directories(d / "d" / "sub");
       Write_File(d / "d" / "sub" / "a.txt", "a\r\n");
       // The second operand lies below the first, so a.txt could be reached by both. The refused
       // outcome belongs to the second folder as a whole, not to the file.
       return Translate_Of({(d / "d").string(), (d / "d" / "sub").string()});
     },
     "d/sub", TRefusal::Folder_Overlap,
     "Overlaps a folder named before it; each file is worked on once", "", "", ""},
    {"overlapping folders, a check counted first",
     [](const fs::path& d) {
       fs::create_directories(d / "d" / "sub");
       Write_File(d / "d" / "a.txt", "a\r\n");
       Write_File(d / "d" / "sub" / "b.txt", "b\r\n");
       Write_File(d / "d" / "sub" / "c.txt", "c\r\n");
       TBatch_Options options = Translate_Of({(d / "d").string(), (d / "d" / "sub").string()});
       options.Action = TBatch_Action::Check;
       // Makes the run send a total, which the test compares with the number of outcomes. A count
       // that walked sub a second time would add its two files instead of the one refused folder.
       options.Count_First = true;
       return options;
     },
     "d/sub", TRefusal::Folder_Overlap,
     "Overlaps a folder named before it; each file is worked on once", "", "", ""},
    {"git cannot read its index",
     [](const fs::path& d) {
       int status = 0;
       Shell_Output("git init -q '" + (d / "g").string() + "' 2>&1", status);
       EXPECT_EQ(status, 0);
       Write_File(d / "g" / "a.txt", "a\r\n");
       // Git still takes g for a repository but fails to list its files, as the index lacks the
       // header git expects.
       Write_File(d / "g" / ".git" / "index", "this is no index of git's");
       return Translate_Of({(d / "g").string()});
     },
     "g", TRefusal::Git_List, "", "", "", ""},
    {"target exists",
     [](const fs::path& d) {
       Write_File(d / "a.txt", "a\r\n");
       // The proposed name for a.txt is a.NEW. It is expected both as the target and as the
       // failing path, because the existing file is what stands in the way.
       Write_File(d / "a.NEW", "older\n");
       return Translate_Of({(d / "a.txt").string()});
     },
     "a.txt", TRefusal::Target_Exists, "File exists; kept (--overwrite replaces it)", "", "a.NEW",
     "a.NEW"},
    {"named target is a folder",
     [](const fs::path& d) {
       Write_File(d / "b.txt", "b\r\n");
       fs::create_directories(d / "b.NEW");
       return Translate_Of({(d / "b.txt").string()});
     },
     "b.txt", TRefusal::Target_Is_Folder, "Target is a folder", "", "", "b.NEW"},
    {"walked target is a folder",
     [](const fs::path& d) {
       // The folder with the target's name lies inside the walked folder, but being empty it adds
       // no file of its own.
       fs::create_directories(d / "t" / "c.NEW");
       Write_File(d / "t" / "c.txt", "c\r\n");
       return Translate_Of({(d / "t").string()});
     },
     "t/c.txt", TRefusal::Target_Is_Folder, "Target is a folder", "", "", "t/c.NEW"},
    {"walked target is a link",
     [](const fs::path& d) {
       fs::create_directories(d / "t");
       Write_File(d / "t" / "e.txt", "e\r\n");
       // The link leads to its neighbour e.txt, the source itself. It is refused although a
       // regular file is at its end: writing through it would hit the source.
       fs::create_symlink("e.txt", d / "t" / "e.NEW");
       return Translate_Of({(d / "t").string()});
     },
     "t/e.txt", TRefusal::Target_Not_Regular, "", "", "", "t/e.NEW"},
    {"named target is a named source",
     [](const fs::path& d) {
       Write_File(d / "x.NEW", "new\r\n");
       Write_File(d / "x.TXT", "txt\r\n");
       // A name ending in NEW proposes one ending in TXT, so the target of x.NEW is the other
       // operand, a file the run is to read as well.
       return Translate_Of({(d / "x.NEW").string(), (d / "x.TXT").string()});
     },
     "x.NEW", TRefusal::Target_Is_Source, "", "x.TXT", "", "x.TXT"},
    {"walked target is a walked source",
     [](const fs::path& d) {
       // "k.TXT" proposes "k.NEW", not "k.new": where case is kept k.new is no result.
       fs::create_directories(d / "t");
       Write_File(d / "t" / "k.new", "k\r\n");
       Write_File(d / "t" / "k.TXT", "older\n");
       return Translate_Of({(d / "t").string()});
     },
     "t/k.new", TRefusal::Target_Is_Source, "", "t/k.TXT", "", "t/k.TXT"},
    {"walked target is the walked source's earlier result",
     [](const fs::path& d) {
       fs::create_directories(d / "t");
       Write_File(d / "t" / "k.txt", "k\r\n");
       // k.NEW lies in the walked folder too, yet the code has to be Target_Exists and not
       // Target_Is_Source: it counts as the earlier result of k.txt, not as a source.
       Write_File(d / "t" / "k.NEW", "older\n");
       TBatch_Options options = Translate_Of({(d / "t").string()});
       options.Count_First = true;
       return options;
     },
     "t/k.txt", TRefusal::Target_Exists, "File exists; kept (--overwrite replaces it)", "",
     "t/k.NEW", "t/k.NEW"},
    {"walked target is another walked source's earlier result",
     [](const fs::path& d) {
       fs::create_directories(d / "t");
       Write_File(d / "t" / "k.txt", "k\r\n");
       // Two files only where the file system keeps case apart. Both propose k.NEW; k.txt gets it,
       // and k.TXT is refused with k.txt as the other file.
       Write_File(d / "t" / "k.TXT", "k\r\n");
       Write_File(d / "t" / "k.NEW", "older\n");
       TBatch_Options options = Translate_Of({(d / "t").string()});
       // Without this the existing k.NEW could be the reason for a refusal, and the clash between
       // the two sources would not show.
       options.Overwrite = true;
       return options;
     },
     "t/k.TXT", TRefusal::Target_Taken, "", "t/k.txt", "", "t/k.NEW"},
    {"pairs with one target",
     [](const fs::path& d) {
       Write_File(d / "s1", "1\r\n");
       Write_File(d / "s2", "2\r\n");
       // Two pairs, s1 to out and s2 to out. The first pair keeps the target, so the refusal falls
       // on s2 and names s1.
       TBatch_Options options = Translate_Of(
           {(d / "s1").string(), (d / "out").string(), (d / "s2").string(), (d / "out").string()},
           TBatch_Target::Pairs);
       return options;
     },
     "s2", TRefusal::Target_Taken, "", "s1", "", "out"},
    {"walked files with one target",
     [](const fs::path& d) {
       fs::create_directories(d / "t");
       // A name without an extension gets one added, and m.txt has its extension replaced, so both
       // arrive at m.NEW.
       Write_File(d / "t" / "m", "m\r\n");
       Write_File(d / "t" / "m.txt", "m\r\n");
       return Translate_Of({(d / "t").string()});
     },
     "t/m.txt", TRefusal::Target_Taken, "", "t/m", "", "t/m.NEW"},
    {"walked file takes a named file's target",
     [](const fs::path& d) {
       fs::create_directories(d / "real");
       // Through the link one file has two paths. The named link/n claims link/n.NEW, which is
       // real/n.NEW on disk, so comparing the paths as text would miss the clash with real/n.txt.
       // The other file is reported as it was named, by way of the link.
       fs::create_directory_symlink("real", d / "link");
       Write_File(d / "real" / "n", "n\r\n");
       Write_File(d / "real" / "n.txt", "n\r\n");
       return Translate_Of({(d / "real").string(), (d / "link" / "n").string()});
     },
     "real/n.txt", TRefusal::Target_Taken, "", "link/n", "", "real/n.NEW"},
    {"walked file is a named file's target",
     [](const fs::path& d) {
       fs::create_directories(d / "real");
       fs::create_directory_symlink("real", d / "link");
       Write_File(d / "real" / "o", "o\r\n");
       // The walk meets this file as a source while the named link/o is about to write it. It is
       // refused as a source, before a target of its own is proposed, so the expected target is
       // empty.
       Write_File(d / "real" / "o.NEW", "older\n");
       TBatch_Options options = Translate_Of({(d / "real").string(), (d / "link" / "o").string()});
       // Lets link/o go ahead although o.NEW exists.
       options.Overwrite = true;
       // Walked, o would make o.NEW its own earlier result, which no walk lists.
       options.Exclude = {"/o"};
       return options;
     },
     "real/o.NEW", TRefusal::Target_Of_Other, "", "link/o", "", ""},
};

// The refused outcome of file in outcomes, checked against the case; a text for a failure.
std::string Mismatch(const TRefusal_Case& c, const fs::path& folder,
                     const std::vector<TBatch_Event>& outcomes) {
  const std::string file = In(folder, c.File);
  // The first outcome with the file's path is the one judged; those of other files are passed
  // over.
  for (const TBatch_Event& outcome : outcomes) {
    if (outcome.Path != file) {
      continue;
    }
    std::string wrong;
    // Collects every field that is wrong instead of stopping at the first, so one failure shows
    // the whole difference. An empty result means that all of them fit.
    const auto expect = [&](bool right, const std::string& what) {
      if (!right) {
        wrong += " " + what + ";";
      }
    };
    expect(outcome.Reason == TReason::Refused,
           "reason " + std::to_string(static_cast<int>(outcome.Reason)) + " (" + outcome.Text +
               ")");
    expect(outcome.Refusal == c.Refusal,
           "refusal " + std::to_string(static_cast<int>(outcome.Refusal)));
    // A text must be there even where the case does not say which.
    expect(!outcome.Text.empty() && (*c.Text == '\0' || outcome.Text == c.Text),
           "text \"" + outcome.Text + "\"");
    expect(outcome.Other == In(folder, c.Other), "other \"" + outcome.Other + "\"");
    expect(outcome.Failing_Path == In(folder, c.Failing_Path),
           "failing path \"" + outcome.Failing_Path + "\"");
    expect(outcome.Target == In(folder, c.Target), "target \"" + outcome.Target + "\"");
    return wrong;
  }
  // A missing outcome is a mismatch too. The texts begin with a space because they may be printed
  // right after a name and a colon.
  return " no outcome for " + file;
}

TEST_F(Batch_Run, EveryRefusalSaysWhyAndNamesTheOtherFile) {
  // Keeps the machine's and the user's git settings from changing what git does in the cases.
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  int folder = 0;
  for (const TRefusal_Case& c : Cases) {
    // A new folder for each case, so that no file of one can be a target or source in another.
    const fs::path d = Dir / std::to_string(folder++);
    fs::create_directories(d);
    const std::vector<TBatch_Event> events = Run(c.Setup(d));
    const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
    const std::string wrong = Mismatch(c, d, outcomes);
    // Compared as text, not just tested for being empty, so that the failure prints what was
    // wrong.
    EXPECT_EQ(wrong, "") << c.Name;
    // A count made first counts a refused folder as the one outcome it is.
    for (const TBatch_Event& total : Of_Kind(events, TBatch_Event::TKind::Total)) {
      // Checks something only in runs that send a total, such as those that set Count_First.
      EXPECT_EQ(total.Files, outcomes.size()) << c.Name;
    }
    // No other outcome is refused without a code.
    for (const TBatch_Event& outcome : outcomes) {
      // Holds both ways: a refused outcome has a code, and an outcome that is not refused has
      // none.
      EXPECT_EQ(outcome.Reason == TReason::Refused, outcome.Refusal != TRefusal::None)
          << c.Name << ": " << outcome.Path;
    }
  }
}

// A folder below an operand that cannot be read is refused as a walk's entry. Root reads
// every folder, so as root the run is made in a child that has become nobody.
TEST_F(Batch_Run, FolderTheWalkCannotReadIsRefusedAsAWalkEntry) {
  fs::create_directories(Dir / "w" / "locked");
  Write_File(Dir / "w" / "a.txt", "a\r\n");
  Write_File(Dir / "w" / "locked" / "b.txt", "b\r\n");
  // As nobody, the child must be able to pass through the test's folder to reach w. Otherwise the
  // operand itself would be out of reach, and not just the folder below it.
  fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(Dir / "w" / "locked", fs::perms::none);
  const TRefusal_Case c = {
      "walk entry", [](const fs::path& d) { return Translate_Of({(d / "w").string()}); },
      "w/locked",   TRefusal::Walk_Entry,
      "",           "",
      "",           ""};
  std::string wrong;
  if (::geteuid() != 0) {
    wrong = Mismatch(c, Dir, Of_Kind(Run(c.Setup(Dir)), TBatch_Event::TKind::Outcome));
  } else {
    // Only the child gives up root, which it could not get back; the test process keeps it for
    // what follows.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first, because a process that is no longer root may not change it. Exit
      // code 2 is kept for this step, 1 means a mismatch and 0 that all was right.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(2);
      }
      // A failed expectation in the child would be recorded only in its own copy of the test's
      // state. The result therefore goes back as the exit code, with the details on stderr.
      // Leaving by _exit keeps the child from going on with the remaining tests and from running
      // the fixture's cleanup on the folder the parent still uses.
      const std::string found =
          Mismatch(c, Dir, Of_Kind(Run(c.Setup(Dir)), TBatch_Event::TKind::Outcome));
      if (!found.empty()) {
        std::fprintf(stderr, "walk entry:%s\n", found.c_str());
      }
      ::_exit(found.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become nobody";
    wrong = WEXITSTATUS(status) == 0 ? "" : " (said by the child)";
  }
  // Comes before the check and the cleanup, since a user who is not root could not empty a folder
  // without permissions.
  fs::permissions(Dir / "w" / "locked", fs::perms::owner_all);
  EXPECT_EQ(wrong, "");
}

} // namespace
} // namespace zentrova::batch
