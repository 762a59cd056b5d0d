#include "batch_runner.h"

#include "gauge.h"

#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrova {

TBatch_Runner::TBatch_Runner(TGauge& gauge) : Gauge_(gauge) {}

void TBatch_Runner::Cancel() {
  Cancelled_ = true;
  if (Run_ != nullptr) {
    Run_->Cancel();
  }
}

batch::TBatch_Event
TBatch_Runner::Run(batch::TBatch_Options options, std::size_t files,
                   const std::function<void(const batch::TBatch_Event&)>& on_event) {
  // A file of one block reports nothing worth a move of the gauge; a cancel still stops it.
  options.Progress_From = static_cast<std::int64_t>(Block_Size) + 1;
  // A few workers: beyond them, files of one folder mostly wait for the folder's lock (a
  // tree of 2,000 small files takes as long with 4 as with 15, at half the processor
  // time), and the desktop stays responsive while the window runs.
  options.Jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // Events wait in the run when the window falls this far behind, so that the gauge shows
  // where the run is and a cancel stops the file it shows. The window takes them in
  // bunches: one pass of the event loop for all that came meanwhile.
  constexpr std::size_t Most_Waiting = 32;
  struct TQueue {
    std::mutex Mutex;
    std::condition_variable Taken;
    std::vector<batch::TBatch_Event> Events;
    bool Posted = false;
    std::size_t Blocked = 0;
  } queue;
  QObject receiver;
  QEventLoop loop;
  batch::TBatch_Event summary;
  std::size_t done = 0;
  std::map<std::size_t, int> under_way;
  // What on_event threw: the run is cancelled and the exception thrown again once it ended.
  std::exception_ptr thrown;
  const auto take_all = [&] {
    std::vector<batch::TBatch_Event> events;
    {
      std::lock_guard lock(queue.Mutex);
      events.swap(queue.Events);
      queue.Posted = false;
      if (queue.Blocked > 0) {
        queue.Taken.notify_all();
      }
    }
    for (const batch::TBatch_Event& event : events) {
      switch (event.Kind) {
      case batch::TBatch_Event::TKind::Total:
        files = event.Files;
        break;
      case batch::TBatch_Event::TKind::Progress:
        under_way[event.Index] = event.Percent;
        break;
      case batch::TBatch_Event::TKind::Finished:
        // Done, though its outcome waits for the files before it in its group.
        under_way[event.Index] = 100;
        break;
      case batch::TBatch_Event::TKind::Outcome:
      case batch::TBatch_Event::TKind::Note:
        if (event.Kind == batch::TBatch_Event::TKind::Outcome) {
          under_way.erase(event.Index);
          ++done;
        }
        if (!thrown) {
          try {
            on_event(event);
          } catch (...) {
            thrown = std::current_exception();
            Run_->Cancel();
          }
        }
        break;
      case batch::TBatch_Event::TKind::Summary:
        summary = event;
        loop.quit();
        break;
      default:
        break;
      }
    }
    if (files > 0) {
      std::int64_t parts = static_cast<std::int64_t>(done) * 100;
      for (const auto& [index, percent] : under_way) {
        parts += std::clamp(percent, 0, 100);
      }
      Gauge_.Set_Progress(static_cast<std::int32_t>(
          std::min<std::int64_t>(100, parts / static_cast<std::int64_t>(files))));
    }
  };
  batch::TBatch_Run run(std::move(options), [&](const batch::TBatch_Event& event) {
    if (event.Kind == batch::TBatch_Event::TKind::Started) {
      return;
    }
    std::unique_lock lock(queue.Mutex);
    if (queue.Events.size() >= Most_Waiting) {
      ++queue.Blocked;
      queue.Taken.wait(lock, [&] { return queue.Events.size() < Most_Waiting; });
      --queue.Blocked;
    }
    if (event.Kind == batch::TBatch_Event::TKind::Progress ||
        event.Kind == batch::TBatch_Event::TKind::Finished) {
      // Only what the gauge needs: no copy of the path per block.
      batch::TBatch_Event& light = queue.Events.emplace_back();
      light.Kind = event.Kind;
      light.Index = event.Index;
      light.Percent = event.Percent;
    } else {
      queue.Events.push_back(event);
    }
    if (!queue.Posted) {
      queue.Posted = true;
      QMetaObject::invokeMethod(&receiver, take_all, Qt::QueuedConnection);
    }
  });
  Run_ = &run;
  struct TForget {
    batch::TBatch_Run*& Run;
    ~TForget() { Run = nullptr; }
  } forget{Run_};
  if (Cancelled_) {
    run.Cancel();
  }
  std::thread worker([&run] { run.Run(); });
  loop.exec();
  worker.join();
  if (thrown) {
    std::rethrow_exception(thrown);
  }
  return summary;
}

} // namespace zentrova
