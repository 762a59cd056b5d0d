// A run of many files through the run layer alone, as a front end sees it: one outcome per
// file in the order of the files whatever the number of workers, each with its reason, and
// a summary that adds them up.
#include "batch_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::batch {
namespace {

namespace fs = std::filesystem;
using testing::Read_File;
using testing::Write_File;

class Batch_Run : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zentrova-batch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Runs options and keeps every event; the worker events under a lock.
  std::vector<TBatch_Event> Run(TBatch_Options options,
                                std::function<void(const TBatch_Event&, TBatch_Run&)> also = {}) {
    std::vector<TBatch_Event> events;
    std::mutex mutex;
    TBatch_Run* running = nullptr;
    TBatch_Run run(std::move(options), [&](const TBatch_Event& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
      if (also) {
        also(event, *running);
      }
    });
    running = &run;
    run.Run();
    return events;
  }

  fs::path Dir;
};

std::vector<TBatch_Event> Of_Kind(const std::vector<TBatch_Event>& events,
                                  TBatch_Event::TKind kind) {
  std::vector<TBatch_Event> found;
  for (const TBatch_Event& event : events) {
    if (event.Kind == kind) {
      found.push_back(event);
    }
  }
  return found;
}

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

// Cancel from the sink: no file is begun after it, and the summary says so.
TEST_F(Batch_Run, CancelStopsBeginningFiles) {
  std::vector<std::string> operands;
  for (int i = 0; i < 200; ++i) {
    const fs::path path = Dir / ("f" + std::to_string(i) + ".txt");
    Write_File(path, "a\r\n");
    operands.push_back(path.string());
  }
  TBatch_Options options;
  options.Action = TBatch_Action::Check;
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
  EXPECT_EQ(outcomes.front().Reason, TReason::Checked_Wrong);
  EXPECT_TRUE(events.back().Cancelled);
}

} // namespace
} // namespace zentrova::batch
