// What the tests of runs through the run layer share: a scratch folder per test, a run that
// keeps its events and the events of one kind.
#pragma once

#include "batch_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::batch {

namespace fs = std::filesystem;
using testing::Read_File;
using testing::Shell_Output;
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

  // Makes repo a new git repository, with git's own and the user's settings out of the way;
  // false where git cannot be run.
  static bool Make_Repository(const fs::path& repo) {
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    fs::create_directories(repo);
    int status = 0;
    Shell_Output("git init -q '" + repo.string() + "' 2>&1", status);
    return status == 0;
  }

  fs::path Dir;
};

inline std::vector<TBatch_Event> Of_Kind(const std::vector<TBatch_Event>& events,
                                         TBatch_Event::TKind kind) {
  std::vector<TBatch_Event> found;
  for (const TBatch_Event& event : events) {
    if (event.Kind == kind) {
      found.push_back(event);
    }
  }
  return found;
}

} // namespace zentrova::batch
