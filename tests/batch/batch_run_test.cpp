// A run of many files through the run layer alone, as a front end sees it: one outcome per
// file in the order of the files whatever the number of workers, each with its reason, and
// a summary that adds them up.
#include "batch_run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace zentrova::batch {
namespace {

// In place over a folder of many files with four workers: outcomes come in walk order,
// each reason as the file asks, every started file finished, and the summary adds up.
TEST_F(Batch_Run, InPlaceOutcomesComeInOrderWithTheirReasons) {
  fs::create_directory(Dir / "tree");
  std::map<std::string, TReason> expected;
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    const std::string path = (Dir / "tree" / name).string();
    switch (i % 4) {
    case 0:
      Write_File(path, "one\r\ntwo\r\n");
      expected[path] = TReason::Translated;
      break;
    case 1:
      Write_File(path, "one\ntwo\n");
      expected[path] = TReason::Unchanged;
      break;
    case 2:
      Write_File(path, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
      expected[path] = TReason::Guard_Binary;
      break;
    default:
      Write_File(path, "one\ntwo\rthree\n");
      expected[path] = TReason::Guard_Stray_CR;
      break;
    }
  }
  TBatch_Options options;
  options.Target = TBatch_Target::In_Place;
  options.Has_Mode = true;
  options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
  options.Recursive = true;
  options.Jobs = 4;
  options.Progress_From = 0;
  options.Operands = {(Dir / "tree").string()};
  const std::vector<TBatch_Event> events = Run(options);
  const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
  ASSERT_EQ(outcomes.size(), expected.size());
  auto wanted = expected.begin();
  for (std::size_t i = 0; i < outcomes.size(); ++i, ++wanted) {
    EXPECT_EQ(outcomes[i].Index, i);
    EXPECT_EQ(outcomes[i].Path, wanted->first) << "out of order at " << i;
    EXPECT_EQ(outcomes[i].Reason, wanted->second) << outcomes[i].Path << ": " << outcomes[i].Text;
    EXPECT_TRUE(outcomes[i].From_Walk);
  }
  EXPECT_EQ(Read_File(Dir / "tree" / "f000.txt"), "one\ntwo\n");
  EXPECT_EQ(outcomes[0].Statistics.Line_Breaks, 2);
  EXPECT_EQ(Of_Kind(events, TBatch_Event::TKind::Started).size(), 120u);
  // Only files that were translated report progress and end it.
  EXPECT_GE(Of_Kind(events, TBatch_Event::TKind::Finished).size(), 30u);
  const TBatch_Event& summary = events.back();
  ASSERT_EQ(summary.Kind, TBatch_Event::TKind::Summary);
  EXPECT_EQ(summary.Files, 120u);
  EXPECT_EQ(summary.Translated, 30u);
  EXPECT_EQ(summary.Unchanged, 30u);
  EXPECT_EQ(summary.Skipped, 60u);
  EXPECT_EQ(summary.Troubles, 0u);
}

// Named files beside themselves: a clash refused with the other file named, a missing file
// failed on its own name, standard output marked as such.
TEST_F(Batch_Run, NamedFilesAreRefusedOrFailedWithTheFileTheyAreAbout) {
  Write_File(Dir / "x.NEW", "new\r\n");
  Write_File(Dir / "x.TXT", "txt\r\n");
  TBatch_Options options;
  options.Has_Mode = true;
  options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
  options.Overwrite = true;
  options.Quote = [](std::string_view name) { return "<" + std::string(name) + ">"; };
  options.Operands = {(Dir / "x.NEW").string(), (Dir / "x.TXT").string(),
                      (Dir / "missing.txt").string()};
  const std::vector<TBatch_Event> outcomes = Of_Kind(Run(options), TBatch_Event::TKind::Outcome);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].Reason, TReason::Refused);
  EXPECT_NE(outcomes[0].Text.find("<" + (Dir / "x.TXT").string() + "> is also a source"),
            std::string::npos)
      << outcomes[0].Text;
  EXPECT_EQ(outcomes[1].Reason, TReason::Refused);
  EXPECT_EQ(outcomes[2].Reason, TReason::Failed);
  EXPECT_EQ(outcomes[2].Failing_Path, (Dir / "missing.txt").string());
  EXPECT_EQ(outcomes[2].Text, "File not found");
  EXPECT_EQ(Read_File(Dir / "x.NEW"), "new\r\n");
  EXPECT_EQ(Read_File(Dir / "x.TXT"), "txt\r\n");
}

// Cancel from the sink: no file is begun after it, and the summary says so; also in a plan
// that looks at each file first, on the workers.
TEST_F(Batch_Run, CancelStopsBeginningFiles) {
  struct TCase {
    const char* Name;
    TBatch_Action Action;
    bool Look_First;
    TReason First;
  };
  const TCase cases[] = {
      {"check", TBatch_Action::Check, false, TReason::Checked_Wrong},
      {"plan looking first", TBatch_Action::Plan, true, TReason::Translated},
  };
  std::vector<std::string> operands;
  for (int i = 0; i < 200; ++i) {
    const fs::path path = Dir / ("f" + std::to_string(i) + ".txt");
    Write_File(path, "a\r\n");
    operands.push_back(path.string());
  }
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    TBatch_Options options;
    options.Action = each.Action;
    options.Look_First = each.Look_First;
    options.Has_Mode = true;
    options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
    options.Jobs = 1;
    options.Operands = operands;
    const std::vector<TBatch_Event> events =
        Run(options, [](const TBatch_Event& event, TBatch_Run& run) {
          if (event.Kind == TBatch_Event::TKind::Outcome) {
            run.Cancel();
          }
        });
    const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
    EXPECT_LT(outcomes.size(), 200u);
    EXPECT_GE(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().Reason, each.First);
    EXPECT_TRUE(events.back().Cancelled);
  }
}

// Cancel while a large file is under way stops it at its next block, whatever the run does
// with it: the file and its target are as they were, nothing is left beside them, the
// outcome says it was cancelled, and the file after it, not begun, is not reported.
TEST_F(Batch_Run, CancelStopsTheFileUnderWay) {
  struct TCase {
    const char* Name;
    TBatch_Action Action;
    TBatch_Target Target;
  };
  const TCase cases[] = {
      {"beside", TBatch_Action::Translate, TBatch_Target::Beside},
      {"in place", TBatch_Action::Translate, TBatch_Target::In_Place},
      {"check", TBatch_Action::Check, TBatch_Target::Beside},
  };
  std::string large;
  for (int line = 0; large.size() < (std::size_t{16} << 20); ++line) {
    large += "a line of the large file, ended by CR LF\r\n";
  }
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Write_File(Dir / "large.txt", large);
    Write_File(Dir / "large.NEW", "the user's earlier file\n");
    Write_File(Dir / "small.txt", "s\r\n");
    TBatch_Options options;
    options.Action = each.Action;
    options.Target = each.Target;
    options.Has_Mode = true;
    options.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
    options.Overwrite = true;
    options.Jobs = 1;
    options.Progress_From = 0;
    options.Operands = {(Dir / "large.txt").string(), (Dir / "small.txt").string()};
    int progress_seen = 0;
    const std::vector<TBatch_Event> events = Run(options, [&](const TBatch_Event& event,
                                                              TBatch_Run& run) {
      if (event.Kind == TBatch_Event::TKind::Progress && event.Index == 0 && ++progress_seen == 2) {
        ASSERT_LT(event.Percent, 100);
        run.Cancel();
      }
    });
    const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].Cancelled);
    EXPECT_EQ(outcomes[0].Reason, TReason::Failed);
    EXPECT_EQ(outcomes[0].Text, "Cancelled");
    EXPECT_GT(outcomes[0].Statistics.Bytes_Read, 0);
    EXPECT_LT(outcomes[0].Statistics.Bytes_Read, static_cast<std::int64_t>(large.size()));
    // Every file whose work began ended it.
    EXPECT_EQ(Of_Kind(events, TBatch_Event::TKind::Started).size(),
              Of_Kind(events, TBatch_Event::TKind::Finished).size());
    EXPECT_EQ(Read_File(Dir / "large.txt"), large);
    EXPECT_EQ(Read_File(Dir / "large.NEW"), "the user's earlier file\n");
    EXPECT_EQ(Read_File(Dir / "small.txt"), "s\r\n");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"large.NEW", "large.txt", "small.txt"}));
    const TBatch_Event& summary = events.back();
    ASSERT_EQ(summary.Kind, TBatch_Event::TKind::Summary);
    EXPECT_TRUE(summary.Cancelled);
    EXPECT_EQ(summary.Files, 1u);
    EXPECT_EQ(summary.Troubles, 0u);
  }
}

// A plan says what a translation would be asked to do and touches nothing: each file's
// target and whether it exists, the planner's refusals, a folder walked.
TEST_F(Batch_Run, PlanReadsAndWritesNothing) {
  fs::create_directories(Dir / "tree" / "sub");
  Write_File(Dir / "tree" / "a.txt", "a\n");
  Write_File(Dir / "tree" / "sub" / "b.txt", "b\n");
  Write_File(Dir / "p.txt", "p\n");
  Write_File(Dir / "p.NEW", "p\n");
  Write_File(Dir / "q.txt", "q\n");
  Write_File(Dir / "q.NEW", "older\n");
  TBatch_Options options;
  options.Action = TBatch_Action::Plan;
  options.Has_Mode = true;
  options.Recursive = true;
  options.Operands = {(Dir / "tree").string(), (Dir / "p.txt").string(), (Dir / "p.NEW").string(),
                      (Dir / "q.txt").string()};
  const std::vector<TBatch_Event> events = Run(options);
  const std::vector<TBatch_Event> outcomes = Of_Kind(events, TBatch_Event::TKind::Outcome);
  ASSERT_EQ(outcomes.size(), 5u);
  std::map<std::string, const TBatch_Event*> by_path;
  for (const TBatch_Event& outcome : outcomes) {
    by_path[outcome.Path] = &outcome;
  }
  const auto planned = [&](const fs::path& path) -> const TBatch_Event& {
    static const TBatch_Event none;
    const auto found = by_path.find(path.string());
    return found == by_path.end() ? none : *found->second;
  };
  EXPECT_EQ(planned(Dir / "tree" / "a.txt").Reason, TReason::Translated);
  EXPECT_EQ(planned(Dir / "tree" / "a.txt").Target, (Dir / "tree" / "a.NEW").string());
  EXPECT_FALSE(planned(Dir / "tree" / "a.txt").Target_Exists);
  EXPECT_TRUE(planned(Dir / "tree" / "a.txt").From_Walk);
  EXPECT_EQ(planned(Dir / "tree" / "sub" / "b.txt").Reason, TReason::Translated);
  // p.txt's target is another source; q.txt's exists and is no source.
  EXPECT_EQ(planned(Dir / "p.txt").Reason, TReason::Refused);
  EXPECT_EQ(planned(Dir / "p.NEW").Reason, TReason::Translated);
  EXPECT_EQ(planned(Dir / "p.NEW").Target, (Dir / "p.TXT").string());
  EXPECT_EQ(planned(Dir / "q.txt").Reason, TReason::Translated);
  EXPECT_TRUE(planned(Dir / "q.txt").Target_Exists);
  EXPECT_EQ(Read_File(Dir / "q.NEW"), "older\n");
  EXPECT_FALSE(fs::exists(Dir / "tree" / "a.NEW"));
  EXPECT_FALSE(fs::exists(Dir / "tree" / "sub" / "b.NEW"));
  EXPECT_FALSE(fs::exists(Dir / "p.TXT"));
  EXPECT_FALSE(events.back().Cancelled);
}

// A mode given decides the breaks of text, never makes text of what
// the project calls binary: a file is left alone exactly where git would never convert it (its text
// attribute unset, or text=auto with git's own look finding binary), as git itself says.
TEST_F(Batch_Run, ModeGivenLeavesWhatGitCallsBinaryAlone) {
  const fs::path repo = Dir / "repo";
  if (!Make_Repository(repo)) {
    GTEST_SKIP() << "git is not installed";
  }
  int status = 0;
  Write_File(repo / ".gitattributes", "*.dat binary\n*.log -text\n*.auto text=auto\n");
  const std::map<std::string, std::string> files = {{"data.dat", "one\ntwo\n"},
                                                    {"notes.log", "n\n"},
                                                    {"bin.auto", std::string("a\0b\n", 4)},
                                                    {"text.auto", "t\n"},
                                                    {"plain.txt", "p\n"}};
  for (const auto& [name, bytes] : files) {
    Write_File(repo / name, bytes);
  }
  Shell_Output("cd '" + repo.string() +
                   "' && git add -A && git -c user.name=t -c user.email=t@t commit -qm t 2>&1",
               status);
  ASSERT_EQ(status, 0);
  TBatch_Options options;
  options.Target = TBatch_Target::In_Place;
  options.Has_Mode = true;
  options.Translation.Mode = TLine_Break_Mode::Mode_PC;
  options.Recursive = true;
  options.Operands = {repo.string()};
  const std::vector<TBatch_Event> outcomes = Of_Kind(Run(options), TBatch_Event::TKind::Outcome);
  std::map<std::string, TReason> reasons;
  for (const TBatch_Event& outcome : outcomes) {
    reasons[fs::path(outcome.Path).filename().string()] = outcome.Reason;
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // git's word: "text: unset", or "text: auto" with an index copy it takes for binary.
    const std::string attribute =
        Shell_Output("cd '" + repo.string() + "' && git check-attr text -- " + name, status);
    const std::string eol =
        Shell_Output("cd '" + repo.string() + "' && git ls-files --eol -- " + name, status);
    const bool git_converts =
        attribute.find(": unset") == std::string::npos &&
        !(attribute.find(": auto") != std::string::npos && eol.rfind("i/-text", 0) == 0);
    ASSERT_TRUE(reasons.count(name));
    if (git_converts) {
      EXPECT_EQ(reasons[name], TReason::Translated);
    } else {
      // Under text=auto the rule may leave git's look to the guard, which agrees.
      EXPECT_TRUE(reasons[name] == TReason::Rule_Skip || reasons[name] == TReason::Guard_Binary)
          << static_cast<int>(reasons[name]);
      EXPECT_EQ(Read_File(repo / name), bytes);
    }
  }
  // Both kinds of answer are among the cases.
  EXPECT_EQ(reasons["plain.txt"], TReason::Translated);
  EXPECT_EQ(reasons["data.dat"], TReason::Rule_Skip);
  EXPECT_EQ(reasons["notes.log"], TReason::Rule_Skip);
}

// The run layer gives the rules its own look at each file it opened (the descriptor it reads,
// walked or named), which spares them a second look by name: git's stat check must read it as
// git would, or stricter. A fresh checkout is cleared by git's stat data; a file rewritten
// since with the same size and its mtime set back is not (git diff-files lists it), so its
// index copy is read and the check finds what a checkout would change, in every run that
// looks first. Rewritten within the second git last looked at it, git (comparing whole
// seconds, as it is mostly built) would miss the change; its nanoseconds do not.
TEST_F(Batch_Run, RulesTakeTheRunsOwnLookAsGitsStatCheckDoes) {
  const fs::path repo = Dir / "repo";
  if (!Make_Repository(repo)) {
    GTEST_SKIP() << "git is not installed";
  }
  int status = 0;
  const std::string in_repo = "exec 2>&1; cd '" + repo.string() + "' && ";
  const char* const names[] = {"kept.txt", "rewritten.txt", "rewritten_at_once.txt"};
  Write_File(repo / ".gitattributes", "* text=auto eol=crlf\n");
  for (const char* name : names) {
    Write_File(repo / name, "a\nb\n");
  }
  Shell_Output(in_repo + "git add -A && git -c user.name=t -c user.email=t@t commit -qm t && " +
                   "rm *.txt && git checkout -- . 2>&1",
               status);
  ASSERT_EQ(status, 0);
  // Set back, so that the status that writes the index anew does so in a later second than
  // the entries' mtimes: git trusts none that falls in the index file's own.
  for (const char* name : names) {
    fs::last_write_time(repo / name, fs::last_write_time(repo / name) - std::chrono::seconds(2));
  }
  Shell_Output(in_repo + "git status --porcelain 2>&1", status);
  ASSERT_EQ(status, 0);
  const auto rewrite = [&](const char* name) {
    const auto as_checked_out = fs::last_write_time(repo / name);
    Write_File(repo / name, "a\nb\n\n\n"); // as long as the CR LF of the checkout
    fs::last_write_time(repo / name, as_checked_out);
  };
  rewrite("rewritten_at_once.txt");
  struct stat entry {};
  ASSERT_EQ(::stat((repo / "rewritten.txt").c_str(), &entry), 0);
  while (std::time(nullptr) <= entry.st_ctim.tv_sec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  rewrite("rewritten.txt");
  EXPECT_NE(
      Shell_Output(in_repo + "git diff-files --name-only 2>&1", status).find("rewritten.txt\n"),
      std::string::npos);
  // What a checkout writes, which a check holds each file against.
  Shell_Output(in_repo + "git checkout-index --prefix='" + (Dir / "co").string() + "/' -a 2>&1",
               status);
  ASSERT_EQ(status, 0);
  const auto right = [&](const char* name) {
    return Read_File(Dir / "co" / name) == Read_File(repo / name);
  };
  ASSERT_TRUE(right("kept.txt"));
  ASSERT_FALSE(right("rewritten.txt"));
  ASSERT_FALSE(right("rewritten_at_once.txt"));

  struct TCase {
    const char* Name;
    TBatch_Action Action;
    bool Walk;
  };
  const TCase cases[] = {{"check, walked", TBatch_Action::Check, true},
                         {"check, named", TBatch_Action::Check, false},
                         {"look before a plan, walked", TBatch_Action::Plan, true},
                         {"look before a plan, named", TBatch_Action::Plan, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBatch_Options options;
    options.Action = c.Action;
    options.Look_First = c.Action == TBatch_Action::Plan;
    options.Target = TBatch_Target::In_Place;
    options.Recursive = c.Walk;
    if (c.Walk) {
      options.Operands.push_back(repo.string());
    } else {
      for (const char* name : names) {
        options.Operands.push_back((repo / name).string());
      }
    }
    std::map<std::string, TBatch_Event> outcomes;
    for (const TBatch_Event& outcome : Of_Kind(Run(options), TBatch_Event::TKind::Outcome)) {
      outcomes[fs::path(outcome.Path).filename().string()] = outcome;
    }
    for (const char* name : names) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(outcomes.count(name));
      const TBatch_Event& outcome = outcomes[name];
      const bool kept = std::string(name) == "kept.txt";
      EXPECT_EQ(outcome.Rule.Rule.find("index: unchanged") != std::string::npos, kept)
          << outcome.Rule.Rule;
      if (!kept) {
        EXPECT_NE(outcome.Rule.Rule.find("index: LF"), std::string::npos) << outcome.Rule.Rule;
        EXPECT_EQ(outcome.Wanted, "pc");
      }
      if (c.Action == TBatch_Action::Check) {
        EXPECT_EQ(outcome.Reason, right(name) ? TReason::Checked_Right : TReason::Checked_Wrong);
      }
    }
  }
}

} // namespace
// Only limits a run to the files it names, still found by the walk: the rest is neither
// read, nor counted, nor written, and a named file swapped for a link is not followed.
TEST_F(Batch_Run, OnlyWorksOnTheFilesItNames) {
  fs::create_directories(Dir / "tree" / "sub");
  fs::create_directories(Dir / "elsewhere");
  Write_File(Dir / "tree" / "a.txt", "a\n");
  Write_File(Dir / "tree" / "b.txt", "b\n");
  Write_File(Dir / "tree" / "sub" / "c.txt", "c\n");
  Write_File(Dir / "d.txt", "d\n");
  Write_File(Dir / "e.txt", "e\n");
  Write_File(Dir / "elsewhere" / "l.txt", "victim\n");
  fs::create_symlink(Dir / "elsewhere" / "l.txt", Dir / "tree" / "l.txt");
  TBatch_Options options;
  options.Action = TBatch_Action::Translate;
  options.Target = TBatch_Target::In_Place;
  options.Has_Mode = true;
  options.Translation.Mode = TLine_Break_Mode::Mode_PC;
  options.Recursive = true;
  options.Count_First = true;
  options.Operands = {(Dir / "tree").string(), (Dir / "d.txt").string(), (Dir / "e.txt").string()};
  options.Only = {(Dir / "tree" / "sub" / "c.txt").string(), (Dir / "e.txt").string(),
                  (Dir / "tree" / "l.txt").string(), (Dir / "tree" / "gone.txt").string()};
  const std::vector<TBatch_Event> events = Run(options);
  const std::vector<TBatch_Event> totals = Of_Kind(events, TBatch_Event::TKind::Total);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].Files, 2u);
  std::vector<std::string> done;
  for (const TBatch_Event& outcome : Of_Kind(events, TBatch_Event::TKind::Outcome)) {
    EXPECT_EQ(outcome.Reason, TReason::Translated) << outcome.Path;
    done.push_back(outcome.Path);
  }
  EXPECT_EQ(done, (std::vector<std::string>{(Dir / "tree" / "sub" / "c.txt").string(),
                                            (Dir / "e.txt").string()}));
  EXPECT_EQ(events.back().Files, 2u);
  EXPECT_EQ(Read_File(Dir / "tree" / "sub" / "c.txt"), "c\r\n");
  EXPECT_EQ(Read_File(Dir / "e.txt"), "e\r\n");
  for (const fs::path& kept : {Dir / "tree" / "a.txt", Dir / "tree" / "b.txt", Dir / "d.txt"}) {
    EXPECT_EQ(Read_File(kept).back(), '\n') << kept;
    EXPECT_EQ(Read_File(kept).size(), 2u) << kept;
  }
  EXPECT_EQ(Read_File(Dir / "elsewhere" / "l.txt"), "victim\n");
}

} // namespace zentrova::batch
