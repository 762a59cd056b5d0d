// Which translations of one run would write over the run's own sources or results.
#include "run_plan.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using testing::Write_File;

// One row of the table. Prepare fills an empty folder, Run names sources and targets relative to
// it, and Expected holds one verdict for each entry of Run in the same order. An empty target
// stands for a translation in place.
struct TPlan_Case {
  const char* Name;
  std::function<void(const fs::path&)> Prepare; // files and folders in the fresh folder
  std::vector<TPlanned_Translation> Run;        // paths relative to the folder
  std::vector<TPlan_Verdict> Expected;
};

// The default verdict, which the table uses for a translation that may go ahead.
constexpr TPlan_Verdict Go{};

std::vector<TPlan_Case> Cases() {
  // The inner lambda keeps its own copy of names, because Prepare is called long after files has
  // returned.
  const auto files = [](std::vector<std::string> names) {
    return [names](const fs::path& dir) {
      for (const auto& name : names) {
        Write_File(dir / name, "text\r\n");
      }
    };
  };
  // The number in a verdict is the index in Run of the other translation: {Target_Is_Source, 1} on
  // entry 0 says that p.NEW is read by entry 1. When two entries share a target, the first keeps
  // Go and the later one gets {Target_Taken, 0}.
  return {
      {"independent files",
       files({"a.txt", "b.txt"}),
       {{"a.txt", "a.NEW"}, {"b.txt", "b.NEW"}},
       {Go, Go}},
      {"target is a later source",
       files({"p.txt", "p.NEW"}),
       {{"p.txt", "p.NEW"}, {"p.NEW", "p.TXT"}},
       {{TPlan_Clash::Target_Is_Source, 1}, Go}},
      {"target is an earlier source",
       files({"p.txt", "p.NEW"}),
       {{"p.NEW", "p.TXT"}, {"p.txt", "p.NEW"}},
       {Go, {TPlan_Clash::Target_Is_Source, 0}}},
      {"one stem, new target",
       files({"r.txt", "r.md"}),
       {{"r.txt", "r.NEW"}, {"r.md", "r.NEW"}},
       {Go, {TPlan_Clash::Target_Taken, 0}}},
      {"one stem, existing target",
       files({"r.txt", "r.md", "r.NEW"}),
       {{"r.txt", "r.NEW"}, {"r.md", "r.NEW"}},
       {Go, {TPlan_Clash::Target_Taken, 0}}},
      {"one target spelt two ways",
       [](const fs::path& dir) {
         // The folder d has to exist for d/../d/./x.NEW to lead to the same place as d/x.NEW;
         // compared as text, the two differ.
         fs::create_directory(dir / "d");
         Write_File(dir / "d/x.txt", "x");
         Write_File(dir / "d/y.txt", "y");
       },
       {{"d/x.txt", "d/x.NEW"}, {"d/y.txt", "d/../d/./x.NEW"}},
       {Go, {TPlan_Clash::Target_Taken, 0}}},
      {"same source named twice",
       files({"a.txt"}),
       {{"a.txt", "a.NEW"}, {"./a.txt", "a.NEW"}},
       {Go, {TPlan_Clash::Target_Taken, 0}}},
      {"folder in the way",
       [](const fs::path& dir) {
         Write_File(dir / "x.txt", "x");
         fs::create_directory(dir / "x.NEW");
       },
       {{"x.txt", "x.NEW"}},
       {{TPlan_Clash::Target_Is_Folder, 0}}},
      {"target links to a source",
       [](const fs::path& dir) {
         Write_File(dir / "a.txt", "a");
         Write_File(dir / "b.txt", "b");
         // The link's text is relative to the link's own folder, so a.NEW leads to b.txt, the
         // source of entry 1.
         fs::create_symlink("b.txt", dir / "a.NEW");
       },
       {{"a.txt", "a.NEW"}, {"b.txt", "b.NEW"}},
       {{TPlan_Clash::Target_Is_Source, 1}, Go}},
      {"in place, two hard links of one file",
       [](const fs::path& dir) {
         Write_File(dir / "f", "f");
         // f and g are two names of one inode, so entry 1 clashes under another name and entry 2
         // under the same one. Both verdicts point back to entry 0, the first use.
         fs::create_hard_link(dir / "f", dir / "g");
       },
       {{"f", ""}, {"g", ""}, {"f", ""}},
       {Go, {TPlan_Clash::Source_Twice, 0}, {TPlan_Clash::Source_Twice, 0}}},
      {"target is its own source, left to the run", files({"a.txt"}), {{"a.txt", "a.txt"}}, {Go}},
  };
}

TEST(Run_Plan, Clashes_Within_One_Run) {
  for (const TPlan_Case& test : Cases()) {
    SCOPED_TRACE(test.Name);
    const fs::path dir =
        fs::temp_directory_path() / ("zentrova-plan-" + std::to_string(getpid()) + "-" + test.Name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    test.Prepare(dir);
    std::vector<TPlanned_Translation> run;
    for (const auto& [source, target] : test.Run) {
      // An empty target must stay empty, since dir / "" would give the folder's own path and no
      // longer mean in place.
      run.push_back({(dir / source).string(), target.empty() ? "" : (dir / target).string()});
    }
    const std::vector<TPlan_Verdict> verdicts = Plan_Run(run);
    // The loop indexes Expected by the position of the verdict, so a difference in length has to
    // end the test here.
    ASSERT_EQ(verdicts.size(), test.Expected.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_EQ(verdicts[i].Clash, test.Expected[i].Clash) << "translation " << i;
      // Other is compared only where the clash concerns another translation; the 0 beside
      // Target_Is_Folder is a filler.
      if (test.Expected[i].Clash != TPlan_Clash::None &&
          test.Expected[i].Clash != TPlan_Clash::Target_Is_Folder) {
        EXPECT_EQ(verdicts[i].Other, test.Expected[i].Other) << "translation " << i;
      }
    }
    fs::remove_all(dir);
  }
}

TEST(Run_Plan, Texts_Name_The_Other_File) {
  // The verdicts are passed in by hand, so the texts are checked without Plan_Run and without
  // files on disk.
  const std::vector<TPlanned_Translation> run{{"r.txt", "r.NEW"}, {"r.md", "r.NEW"}};
  EXPECT_EQ(Plan_Clash_Text(run, 1, {TPlan_Clash::Target_Taken, 0}),
            "Target r.NEW is also the target of r.txt");
  EXPECT_EQ(Plan_Clash_Text(run, 0, {TPlan_Clash::Target_Is_Source, 1}),
            "Target r.NEW is also a source of this run");
  EXPECT_EQ(Plan_Clash_Text(run, 0, {}), "");
}

} // namespace
} // namespace zentrova
