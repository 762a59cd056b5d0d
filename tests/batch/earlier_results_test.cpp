// A run that writes beside its sources meets the results of earlier runs in the folders it
// walks: a walked .NEW file that a walked source of its folder proposes is that source's
// earlier result, not a source. It is left out unseen, and its source plans with an
// existing target as a named file does.
#include "batch_run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::batch {
namespace {

using TFiles = std::vector<std::pair<std::string, std::string>>;

// The words are matched literally by the expected lines in Cases and in the work tree test, so a
// changed word must change there too. Reasons without a case of their own, such as Rule_Skip or
// Guard_Binary, all read "other", and a line cannot tell them apart.
const char* Reason_Word(TReason reason) {
  switch (reason) {
  case TReason::Translated:
    return "translated";
  case TReason::Unchanged:
    return "unchanged";
  case TReason::Checked_Right:
    return "right";
  case TReason::Checked_Wrong:
    return "wrong";
  case TReason::Refused:
    return "refused";
  case TReason::Failed:
    return "failed";
  default:
    return "other";
  }
}

// Line_Of asks for this only when the reason is Refused; the target's name follows the word, as in
// "refused, is a source: j.TXT".
const char* Refusal_Word(TRefusal refusal) {
  switch (refusal) {
  case TRefusal::Target_Exists:
    return "exists";
  case TRefusal::Target_Is_Source:
    return "is a source";
  case TRefusal::Target_Taken:
    return "taken";
  case TRefusal::Target_Of_Other:
    return "target of other";
  default:
    return "other";
  }
}

// One outcome as a line: "a.txt: translated -> a.NEW", "a.txt: refused, exists: a.NEW",
// "a.TXT: refused, taken: a.NEW of a.txt", "a.txt: planned -> a.NEW (exists)"; paths
// relative to root.
std::string Line_Of(const TBatch_Event& outcome, const fs::path& root, bool plan) {
  // Works on the text of the paths alone, so it also serves a target that was never written: with
  // root /d/4/t, /d/4/t/sub/x.NEW becomes sub/x.NEW.
  const auto relative = [&](const std::string& path) {
    return path.empty() ? std::string() : fs::path(path).lexically_relative(root).string();
  };
  std::string line = relative(outcome.Path) + ": ";
  // In a plan Translated means only that the file would be translated, so the line says "planned"
  // and tells whether the target exists. A plan's other reasons fall through to the wording of a
  // real run.
  if (plan && outcome.Reason == TReason::Translated) {
    return line + "planned -> " + relative(outcome.Target) +
           (outcome.Target_Exists ? " (exists)" : "");
  }
  line += Reason_Word(outcome.Reason);
  if (outcome.Reason == TReason::Refused) {
    line += std::string(", ") + Refusal_Word(outcome.Refusal) + ": " + relative(outcome.Target);
    // Where the other file is the target itself, naming it again would give "j.TXT of j.TXT". It
    // is added only when it is a third file, as in "a.NEW of a.txt", where a.txt has already
    // claimed a.NEW.
    if (!outcome.Other.empty() && outcome.Other != outcome.Target) {
      line += " of " + relative(outcome.Other);
    }
  } else if (!outcome.Target.empty() && outcome.Target != outcome.Path) {
    // Reached only when there is a target and it differs from the source, so a file translated in
    // place ends at its reason: "a.txt: translated".
    line += " -> " + relative(outcome.Target);
  }
  return line;
}

// A snapshot of the whole tree as sorted "name=bytes" strings. Directory iteration has no fixed
// order, so without the sort two equal trees could compare unequal. Empty folders and anything
// else that is not a regular file go unseen.
std::vector<std::string> Files_In(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path().lexically_relative(root).string() + "=" +
                      Read_File(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One row of the table: the files laid out, a change to the default options, and what the run must
// report and leave on disk. An empty Options keeps the defaults, which are Mode_UNIX, recursive,
// counted first and with no overwrite.
struct TResults_Case {
  const char* Name;
  TFiles Before; // below the walked folder
  std::function<void(TBatch_Options&)> Options;
  std::vector<std::string> Outcomes; // every outcome, in order (Line_Of)
  TFiles After;                      // files whose bytes change or appear (the rest must not)
};

// Named so that several rows can share it; a row that sets more than this uses a lambda.
void Overwrite(TBatch_Options& options) {
  options.Overwrite = true;
}

// Outcomes stand in byte order of the paths, so capitals precede small letters: a.TXT before
// a.txt, and r.md before r.txt. Several rows hold names that differ only in case and so need a
// file system that keeps them apart. An empty After can also mean a file rewritten with the same
// bytes, as a.NEW is in the row where a.TXT is refused.
const TResults_Case Cases[] = {
    {"a second run over its own results",
     {{"a.txt", "a\r\n"}, {"b.md", "b\r\n"}, {"a.NEW", "a\n"}, {"b.NEW", "b\n"}},
     {},
     {"a.txt: refused, exists: a.NEW", "b.md: refused, exists: b.NEW"},
     {}},
    {"a second run over its own results, overwrite",
     {{"a.txt", "a\r\n"}, {"b.md", "b\r\n"}, {"a.NEW", "old"}, {"b.NEW", "old"}},
     Overwrite,
     {"a.txt: translated -> a.NEW", "b.md: translated -> b.NEW"},
     {{"a.NEW", "a\n"}, {"b.NEW", "b\n"}}},
    {"a plan names the results it would replace",
     {{"a.txt", "a\r\n"}, {"a.NEW", "old"}, {"c.txt", "c\r\n"}},
     [](TBatch_Options& options) { options.Action = TBatch_Action::Plan; },
     {"a.txt: planned -> a.NEW (exists)", "c.txt: planned -> c.NEW"},
     {}},
    {"a .NEW file of no walked source is a source",
     {{"p.NEW", "p\r\n"}, {"q.txt", "q\r\n"}},
     {},
     {"p.NEW: translated -> p.TXT", "q.txt: translated -> q.NEW"},
     {{"p.TXT", "p\n"}, {"q.NEW", "q\n"}}},
    {"each folder its own: a result lies beside its source",
     {{"x.txt", "x\r\n"}, {"sub/x.NEW", "s\r\n"}},
     {},
     {"sub/x.NEW: translated -> sub/x.TXT", "x.txt: translated -> x.NEW"},
     {{"sub/x.TXT", "s\n"}, {"x.NEW", "x\n"}}},
    {"two sources of one stem: the result is the first one's",
     {{"r.txt", "t\r\n"}, {"r.md", "m\r\n"}, {"r.NEW", "old"}},
     {},
     {"r.md: refused, exists: r.NEW", "r.txt: refused, taken: r.NEW of r.md"},
     {}},
    {"two sources of one stem, overwrite",
     {{"r.txt", "t\r\n"}, {"r.md", "m\r\n"}, {"r.NEW", "old"}},
     Overwrite,
     {"r.md: translated -> r.NEW", "r.txt: refused, taken: r.NEW of r.md"},
     {{"r.NEW", "m\n"}}},
    {"a .TXT made from a result never writes over it",
     {{"a.txt", "a\r\n"}, {"a.NEW", "a\n"}, {"a.TXT", "a\n"}},
     Overwrite,
     {"a.TXT: refused, taken: a.NEW of a.txt", "a.txt: translated -> a.NEW"},
     {}},
    {"a .TXT alone owns the .NEW it proposes",
     {{"n.TXT", "n\r\n"}, {"n.NEW", "old"}},
     {},
     {"n.TXT: refused, exists: n.NEW"},
     {}},
    {"a .new in another case is no result where case is kept",
     {{"k.txt", "k\r\n"}, {"k.new", "l\r\n"}},
     {},
     {"k.new: translated -> k.TXT", "k.txt: translated -> k.NEW"},
     {{"k.TXT", "l\n"}, {"k.NEW", "k\n"}}},
    {"a .new whose .TXT is a walked source",
     {{"j.new", "j\r\n"}, {"j.TXT", "t\r\n"}},
     {},
     {"j.TXT: translated -> j.NEW", "j.new: refused, is a source: j.TXT"},
     {{"j.NEW", "t\n"}}},
    {"a result left out by exclude is not found",
     {{"a.txt", "a\r\n"}, {"a.NEW", "old"}},
     [](TBatch_Options& options) { options.Exclude = {"*.NEW"}; },
     {"a.txt: refused, exists: a.NEW"},
     {}},
    {"a result left out by exclude is not found, overwrite",
     {{"a.txt", "a\r\n"}, {"a.NEW", "old"}},
     [](TBatch_Options& options) {
       // Exclude limits what the walk finds, not what may be written: a.NEW is no source here, yet
       // it is still the target of a.txt and goes from "old" to "a\n".
       options.Exclude = {"*.NEW"};
       options.Overwrite = true;
     },
     {"a.txt: translated -> a.NEW"},
     {{"a.NEW", "a\n"}}},
    {"a source left out by exclude owns nothing",
     {{"a.txt", "a\r\n"}, {"a.NEW", "n\r\n"}},
     [](TBatch_Options& options) { options.Exclude = {"a.txt"}; },
     {"a.NEW: translated -> a.TXT"},
     {{"a.TXT", "n\n"}}},
    {"a check sees every file",
     {{"a.txt", "a\r\n"}, {"a.NEW", "a\n"}},
     [](TBatch_Options& options) { options.Action = TBatch_Action::Check; },
     {"a.NEW: right", "a.txt: wrong"},
     {}},
    {"in place sees every file",
     {{"a.txt", "a\r\n"}, {"a.NEW", "n\r\n"}},
     [](TBatch_Options& options) { options.Target = TBatch_Target::In_Place; },
     {"a.NEW: translated", "a.txt: translated"},
     {{"a.NEW", "n\n"}, {"a.txt", "a\n"}}},
};

// Each row is laid out, run once and checked three ways: the outcomes as lines, the counts in the
// Total and the last event, and the whole tree against a snapshot taken before the run and amended
// by After.
TEST_F(Batch_Run, AWalkBesideItsSourcesLeavesEarlierResultsOut) {
  int number = 0;
  for (const TResults_Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    // A numbered folder for each row keeps the files of one row out of the walk of the next.
    const fs::path root = Dir / std::to_string(number++) / "t";
    for (const auto& [name, bytes] : c.Before) {
      // Makes root itself for a plain name and also the subfolder for one like "sub/x.NEW".
      fs::create_directories((root / name).parent_path());
      Write_File(root / name, bytes);
    }
    TBatch_Options options;
    options.Has_Mode = true;
    options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
    options.Recursive = true;
    options.Count_First = true;
    options.Operands = {root.string()};
    // Calling an empty std::function throws, hence the test. The row's change comes after the
    // defaults so that it can override them.
    if (c.Options) {
      c.Options(options);
    }
    // Must be taken before the run. Files that After does not name keep their old entry here, so a
    // stray change, a lost file or a leftover one fails the final comparison.
    std::vector<std::string> expected_files = Files_In(root);
    for (const auto& [name, bytes] : c.After) {
      // The "=" makes the prefix match a whole name. For a.NEW, "a.NEW=old" is dropped and
      // "a.NEW=a\n" added; a file that is new has nothing to drop.
      const std::string prefix = name + "=";
      std::erase_if(expected_files,
                    [&](const std::string& file) { return file.rfind(prefix, 0) == 0; });
      expected_files.push_back(prefix + bytes);
    }
    // The new entries were appended at the end, while Files_In returns sorted ones and vectors
    // compare in order.
    std::sort(expected_files.begin(), expected_files.end());

    const std::vector<TBatch_Event> events = Run(options);
    std::vector<std::string> lines;
    const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
    for (const TBatch_Event& outcome : outcomes) {
      lines.push_back(Line_Of(outcome, root, options.Action == TBatch_Action::Plan));
    }
    // Compares order and number as well as wording, so an earlier result wrongly taken as a source
    // shows up as an extra line.
    EXPECT_EQ(lines, c.Outcomes);
    // A result left out is no file of the run: the count made first does not count it.
    const std::vector<TBatch_Event> totals = Of_Kind(events, TBatch_Event::TKind::Total);
    // Stops the test here if there is no Total, since the next line reads the first one.
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].Files, outcomes.size());
    EXPECT_EQ(events.back().Files, outcomes.size());
    // A refusal for an existing target carries the file's name and the named file's text.
    for (const TBatch_Event& outcome : outcomes) {
      if (outcome.Refusal == TRefusal::Target_Exists) {
        EXPECT_EQ(outcome.Text, "File exists; kept (--overwrite replaces it)");
        // The path at fault is the existing target, not the source that was refused.
        EXPECT_EQ(outcome.Failing_Path, outcome.Target);
      }
    }
    EXPECT_EQ(Files_In(root), expected_files);
  }
}

// In a work tree the walk finds what git sees: an untracked result is seen, and left out as
// its source's; an ignored one is not found at all, so it is an existing target and no
// source either way.
TEST_F(Batch_Run, InAWorkTreeResultsAreWhatGitSees) {
  const fs::path repo = Dir / "repo";
  if (!Make_Repository(repo)) {
    GTEST_SKIP() << "git is not installed";
  }
  int status = 0;
  Write_File(repo / "a.txt", "a\r\n");
  Write_File(repo / "c.txt", "c\r\n");
  // Only c.NEW is ignored, so that a.NEW and c.NEW show the two ways git can see a result.
  Write_File(repo / ".gitignore", "c.NEW\n");
  Shell_Output("cd '" + repo.string() +
                   "' && git add -A && git -c user.name=t -c user.email=t@t commit -qm t 2>&1",
               status);
  ASSERT_EQ(status, 0);
  // Written after the commit, or git add -A would have made a.NEW a tracked file instead of an
  // untracked one.
  Write_File(repo / "a.NEW", "old a");
  Write_File(repo / "c.NEW", "old c");
  // Tracked files plus untracked ones that are not ignored. The C locale sorts by bytes, which
  // puts a.NEW before a.txt whatever the locale of the machine.
  const std::string seen =
      Shell_Output("cd '" + repo.string() +
                       "' && git ls-files --cached --others --exclude-standard | LC_ALL=C sort",
                   status);
  ASSERT_EQ(seen, ".gitignore\na.NEW\na.txt\nc.txt\n") << "git sees what the case means";
  // The pass that keeps must come first: it leaves "old a" and "old c" in place for the second,
  // whereas an overwriting pass would have replaced the bytes the other one checks for.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    TBatch_Options options;
    options.Has_Mode = true;
    options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
    options.Recursive = true;
    options.Count_First = true;
    options.Overwrite = overwrite;
    options.Operands = {repo.string()};
    const std::vector<TBatch_Event> events = Run(options);
    std::vector<std::string> lines;
    for (const TBatch_Event& outcome : Of_Kind(events, TBatch_Event::TKind::Outcome)) {
      lines.push_back(Line_Of(outcome, repo, false));
    }
    if (overwrite) {
      // The leading dot does not start an extension, so .NEW is added to .gitignore rather than
      // replacing its name. Its breaks are LF already, yet beside its source it still counts as
      // translated.
      EXPECT_EQ(lines, (std::vector<std::string>{".gitignore: translated -> .gitignore.NEW",
                                                 "a.txt: translated -> a.NEW",
                                                 "c.txt: translated -> c.NEW"}));
      EXPECT_EQ(Read_File(repo / "a.NEW"), "a\n");
      EXPECT_EQ(Read_File(repo / "c.NEW"), "c\n");
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{".gitignore: translated -> .gitignore.NEW",
                                                 "a.txt: refused, exists: a.NEW",
                                                 "c.txt: refused, exists: c.NEW"}));
      EXPECT_EQ(Read_File(repo / "a.NEW"), "old a");
      EXPECT_EQ(Read_File(repo / "c.NEW"), "old c");
      // Takes away what this pass wrote, so that the overwriting pass starts from the same files.
      fs::remove(repo / ".gitignore.NEW");
    }
    const std::vector<TBatch_Event> totals = Of_Kind(events, TBatch_Event::TKind::Total);
    ASSERT_EQ(totals.size(), 1u);
    // The three are .gitignore, a.txt and c.txt, in both passes.
    EXPECT_EQ(totals[0].Files, 3u);
    // This is the file that would appear if a.NEW had been translated as a source.
    EXPECT_FALSE(fs::exists(repo / "a.TXT"));
  }
}

} // namespace
} // namespace zentrova::batch
