// The workers of a run: files in groups, a few groups ahead per worker, outcomes handed back
// in the order of the files. Internal to the run layer.
#pragma once

#include "run_parts.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zentrova::batch::detail {

class TWorker_Pool {
public:
  // Works on one group on some worker's thread; one outcome per job, in order.
  using TWork = std::function<std::vector<TBatch_Event>(const std::vector<TFile_Job>& jobs,
                                                        TWorker_State& state)>;
  // Receives a group's outcomes on the thread that adds the files, in the order of the files.
  using TDeliver = std::function<void(const std::vector<TBatch_Event>& outcomes)>;

  // jobs 1 works on the adding thread itself. A group ends at chunk_files files or
  // chunk_bytes bytes; standard input is alone in its group.
  TWorker_Pool(unsigned jobs, std::size_t chunk_files, std::int64_t chunk_bytes, TWork work,
               TDeliver deliver);
  // Waits for the workers (after Finish, at once).
  ~TWorker_Pool();
  TWorker_Pool(const TWorker_Pool&) = delete;
  TWorker_Pool& operator=(const TWorker_Pool&) = delete;

  // Adds a file to the group being filled, handing the group on once it is full.
  void Add(TFile_Job job);
  // Hands on the group being filled, then delivers the oldest group once too many are in
  // flight.
  void Submit();
  // Waits for the oldest group in flight and delivers it; nothing when none is.
  void Deliver_Oldest();
  // True when groups are in flight or being filled.
  bool Busy() const noexcept { return !In_Flight_.empty() || !Filling_->Jobs.empty(); }
  // Hands on what is being filled and delivers everything, in order.
  void Finish();

private:
  struct TChunk {
    std::vector<TFile_Job> Jobs;
    std::vector<TBatch_Event> Outcomes;
    std::int64_t Bytes = 0;
    bool Done = false; // under Mutex_
  };
  void Worker_Loop();

  TWork Work_;
  TDeliver Deliver_;
  std::size_t Chunk_Files_;
  std::int64_t Chunk_Bytes_;
  std::size_t Window_;

  std::mutex Mutex_;
  std::condition_variable Work_Ready_;
  std::condition_variable Chunk_Done_;
  std::deque<TChunk*> Queue_; // submitted, not yet taken by a worker
  bool Closing_ = false;
  std::vector<std::thread> Workers_;
  std::unique_ptr<TWorker_State> Inline_State_; // with one job, the adding thread works

  std::deque<std::unique_ptr<TChunk>> In_Flight_; // in file order, delivered from the front
  std::unique_ptr<TChunk> Filling_ = std::make_unique<TChunk>();
};

} // namespace zentrova::batch::detail
