// A plan that looks first: the question a front end asks before a batch must count what the
// batch will do. For every file, the plan's outcome is the outcome a Translate run with the
// same options gives the same tree, except that a file the run works on is only planned.
#include "batch_run_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zentrova::batch {
namespace {

const char* Reason_Name(TReason reason) {
  static const char* const names[] = {
      "Translated", "Unchanged",    "Done_Already",   "Checked_Right", "Checked_Wrong",
      "Inspected",  "Guard_Binary", "Guard_Stray_CR", "Rule_Skip",     "Rule_Conflict",
      "Rule_Error", "Refused",      "Failed"};
  return names[static_cast<int>(reason)];
}

// Every file below root with its bytes (a link: where it points), to show a run wrote nothing.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry) {
    if (entry->path().filename() == ".git") {
      entry.disable_recursion_pending();
      continue;
    }
    const std::string name = entry->path().lexically_relative(root).string();
    if (entry->is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry->path()).string();
    } else if (entry->is_regular_file()) {
      files[name] = Read_File(entry->path());
    } else {
      files[name] = entry->is_directory() ? "<folder>" : "<other>";
    }
  }
  return files;
}

// A git work tree with a file for every way a translation leaves a file out, or not. The
// walked folder holds what a walk finds; the named files are operands of their own, for
// what a walk never lists (links, a FIFO, a missing file) and a target that exists.
// Returns the operands.
std::vector<std::string> Make_Tree(const fs::path& repo) {
  const fs::path walk = repo / "walk";
  const fs::path named = repo / "named";
  fs::create_directories(walk / "bad");
  fs::create_directories(named);
  int status = 0;
  Shell_Output("git init -q '" + repo.string() + "' 2>&1", status);
  EXPECT_EQ(status, 0) << "git init";
  Write_File(repo / ".gitattributes",
             "*.dat binary\n*.raw -text\n*.cfl eol=lf\n*.auto text=auto\n");
  Write_File(repo / ".editorconfig", "root = true\n[*.cfl]\nend_of_line = crlf\n");
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n", 18);
  const std::map<std::string, std::string> files = {
      {"image.png", png},
      {"nul.txt", std::string("one\r\n\0two\r\n", 11)},
      {"stray.txt", "one\r\ntwo\rthree\r\n"},
      {"data.dat", "one\r\ntwo\r\n"},
      {"notes.raw", "n\r\n"},
      {"bin.auto", std::string("a\0b\r\n", 5)},
      {"good.txt", "one\r\ntwo\r\n"},
      {"unix.txt", "one\ntwo\n"},
      {"conflict.cfl", "c\n"},
      {"kept.txt", "k\r\n"},
      {"kept.NEW", "older\n"},
      {"cycle.new", "c\r\n"},
      {"cycle.TXT", "t\r\n"},
      {"bad/.editorconfig", "root = true\n[*]\nend_of_line = lf\njunk\n"},
      {"bad/x.txt", "x\r\n"},
  };
  for (const auto& [name, bytes] : files) {
    Write_File(walk / name, bytes);
  }
  Write_File(named / "new.txt", "n\r\n");
  Write_File(named / "new.NEW", "older\n");
  Write_File(named / "image.png", png);
  // Unreadable also for root: the first read of /proc/self/mem fails (address 0 is never
  // mapped), and a link to itself fails to open.
  fs::create_symlink("/proc/self/mem", named / "mem.txt");
  fs::create_symlink("loop.txt", named / "loop.txt");
  EXPECT_EQ(::mkfifo((named / "pipe.txt").c_str(), 0600), 0);
  Shell_Output("cd '" + repo.string() +
                   "' && git add -A && git -c user.name=t -c user.email=t@t commit -qm t 2>&1",
               status);
  EXPECT_EQ(status, 0) << "git commit";
  // Changed since the commit, so that git's stat data does not keep its breaks.
  Write_File(walk / "good.txt", "one\r\ntwo\r\nthree\r\n");
  std::vector<std::string> operands = {walk.string()};
  for (const char* name :
       {"new.txt", "image.png", "mem.txt", "loop.txt", "pipe.txt", "missing.txt"}) {
    operands.push_back((named / name).string());
  }
  return operands;
}

std::map<std::string, TBatch_Event> By_Path(const std::vector<TBatch_Event>& events) {
  std::map<std::string, TBatch_Event> outcomes;
  for (const TBatch_Event& event : Of_Kind(events, TBatch_Event::TKind::Outcome)) {
    EXPECT_TRUE(outcomes.emplace(event.Path, event).second) << event.Path << " twice";
  }
  return outcomes;
}

// The plan's outcome for every file equals the Translate run's, for each set of options,
// beside and in place: what the run worked on (translated, or found right and left as it
// was) is planned, with a target that exists where the run kept it.
TEST_F(Batch_Run, LookFirstPlanGivesEachFileTheOutcomeOfTheTranslation) {
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  int status = 0;
  Shell_Output("git --version 2>&1", status);
  if (status != 0) {
    GTEST_SKIP() << "git is not installed";
  }
  struct TCase {
    const char* Name;
    bool Has_Mode;
    TLine_Break_Mode Mode;
    bool Force;
    bool Strip_Nulls;
    bool Overwrite;
  };
  const TCase cases[] = {
      {"unix", true, TLine_Break_Mode::Mode_UNIX, false, false, false},
      {"pc overwrite", true, TLine_Break_Mode::Mode_PC, false, false, true},
      {"unix force", true, TLine_Break_Mode::Mode_UNIX, true, false, false},
      {"mac strip nulls", true, TLine_Break_Mode::Mode_Mac, false, true, true},
      {"rules", false, TLine_Break_Mode::Mode_UNIX, false, false, false},
      {"rules force overwrite", false, TLine_Break_Mode::Mode_UNIX, true, false, true},
      {"rules strip nulls", false, TLine_Break_Mode::Mode_UNIX, false, true, false},
  };
  std::set<TReason> seen;
  std::set<TRefusal> refusals;
  int tree = 0;
  for (const TCase& each : cases) {
    for (const TBatch_Target target : {TBatch_Target::Beside, TBatch_Target::In_Place}) {
      const std::string name =
          std::string(each.Name) + (target == TBatch_Target::Beside ? ", beside" : ", in place");
      SCOPED_TRACE(name);
      const fs::path repo = Dir / ("tree" + std::to_string(tree++));
      TBatch_Options options;
      options.Target = target;
      options.Has_Mode = each.Has_Mode;
      options.Translation.Mode = each.Mode;
      options.Translation.Strip_Nulls = each.Strip_Nulls;
      options.Force = each.Force;
      options.Overwrite = each.Overwrite;
      options.Recursive = true;
      options.Jobs = 3;
      options.Operands = Make_Tree(repo);
      const std::map<std::string, std::string> before = Snapshot(repo);

      TBatch_Options plan = options;
      plan.Action = TBatch_Action::Plan;
      plan.Look_First = true;
      const std::map<std::string, TBatch_Event> planned = By_Path(Run(plan));
      EXPECT_EQ(Snapshot(repo), before) << "the plan changed the tree";
      const std::map<std::string, TBatch_Event> done = By_Path(Run(options));
      ASSERT_EQ(planned.size(), done.size());

      for (const auto& [path, run] : done) {
        const std::string file = fs::path(path).lexically_relative(repo).string();
        const auto found = planned.find(path);
        ASSERT_NE(found, planned.end()) << file << " not planned";
        const TBatch_Event& plan_outcome = found->second;
        seen.insert(run.Reason);
        refusals.insert(run.Refusal);
        const bool kept = run.Reason == TReason::Refused && run.Refusal == TRefusal::Target_Exists;
        const bool worked_on =
            run.Reason == TReason::Translated || run.Reason == TReason::Unchanged || kept;
        if (worked_on) {
          EXPECT_EQ(Reason_Name(plan_outcome.Reason), std::string("Translated"))
              << file << ": the run gave " << Reason_Name(run.Reason) << ", the plan "
              << plan_outcome.Text;
          if (run.Reason == TReason::Translated) {
            EXPECT_EQ(plan_outcome.Target, run.Target) << file;
          }
          if (kept) {
            EXPECT_TRUE(plan_outcome.Target_Exists) << file;
            EXPECT_EQ(plan_outcome.Target, run.Failing_Path) << file;
          }
          continue;
        }
        EXPECT_EQ(Reason_Name(plan_outcome.Reason), std::string(Reason_Name(run.Reason)))
            << file << ": " << run.Text << " / " << plan_outcome.Text;
        EXPECT_EQ(plan_outcome.Refusal, run.Refusal) << file;
        EXPECT_EQ(plan_outcome.Text, run.Text) << file;
        EXPECT_EQ(plan_outcome.Code, run.Code) << file;
        EXPECT_EQ(plan_outcome.Failing_Path, run.Failing_Path) << file;
        EXPECT_EQ(plan_outcome.Other, run.Other) << file;
        EXPECT_EQ(plan_outcome.Guard_Kind, run.Guard_Kind) << file;
        EXPECT_EQ(plan_outcome.Guard_Format, run.Guard_Format) << file;
        EXPECT_EQ(plan_outcome.Stray_CR, run.Stray_CR) << file;
        EXPECT_EQ(plan_outcome.Rule.Wanted, run.Rule.Wanted) << file;
        EXPECT_EQ(plan_outcome.Rule.Skip, run.Rule.Skip) << file;
        EXPECT_EQ(plan_outcome.Rule.Rule, run.Rule.Rule) << file;
        EXPECT_EQ(plan_outcome.Rule.Other_Rule, run.Rule.Other_Rule) << file;
      }

      // The first case, as a reader expects it, and what a plan that does not look says.
      if (tree == 1) {
        const std::pair<const char*, const char*> expected[] = {
            {"walk/image.png", "Guard_Binary"},
            {"walk/nul.txt", "Guard_Binary"},
            {"walk/stray.txt", "Guard_Stray_CR"},
            {"walk/data.dat", "Rule_Skip"},
            {"walk/notes.raw", "Rule_Skip"},
            {"walk/good.txt", "Translated"},
            {"walk/kept.txt", "Refused"},
            {"walk/cycle.new", "Refused"},
            {"walk/kept.NEW", "none"},
            {"named/new.txt", "Refused"},
            {"named/mem.txt", "Failed"},
            {"named/loop.txt", "Failed"},
            {"named/pipe.txt", "Refused"},
            {"named/missing.txt", "Failed"},
        };
        for (const auto& [file, reason] : expected) {
          const auto found = done.find((repo / file).string());
          EXPECT_STREQ(found == done.end() ? "none" : Reason_Name(found->second.Reason), reason)
              << file;
        }
        EXPECT_EQ(done.at((repo / "walk/image.png").string()).Guard_Format, "PNG");
        const std::map<std::string, TBatch_Event> blind = By_Path(Run([&] {
          TBatch_Options blind_plan = options;
          blind_plan.Action = TBatch_Action::Plan;
          return blind_plan;
        }()));
        EXPECT_EQ(blind.at((repo / "walk/image.png").string()).Reason, TReason::Translated);
        EXPECT_EQ(blind.at((repo / "named/missing.txt").string()).Reason, TReason::Translated);
      }
    }
  }
  // Every way of leaving a file out is among the cases.
  for (const TReason reason : {TReason::Translated, TReason::Unchanged, TReason::Guard_Binary,
                               TReason::Guard_Stray_CR, TReason::Rule_Skip, TReason::Rule_Conflict,
                               TReason::Rule_Error, TReason::Refused, TReason::Failed}) {
    EXPECT_TRUE(seen.count(reason)) << Reason_Name(reason) << " never met";
  }
  for (const TRefusal refusal :
       {TRefusal::Not_Regular, TRefusal::Target_Exists, TRefusal::Target_Is_Source}) {
    EXPECT_TRUE(refusals.count(refusal)) << static_cast<int>(refusal) << " never met";
  }
}

} // namespace
} // namespace zentrova::batch
