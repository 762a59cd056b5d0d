/*
 * Gathers files into groups, has them worked on by threads or, with one job, by the adding thread,
 * and delivers outcomes in the order the files were added. Queue_, Closing_ and each group's Done
 * are shared under Mutex_; In_Flight_ and Filling_ belong to the adding thread and need no lock.
 * Finish must come before destruction if all outcomes are to be delivered.
 */
#include "worker_pool.h"

#include <algorithm>

namespace zentrova::batch::detail {

TWorker_Pool::TWorker_Pool(unsigned jobs, std::size_t chunk_files, std::int64_t chunk_bytes,
                           TWork work, TDeliver deliver)
    : Work_(std::move(work)), Deliver_(std::move(deliver)), Chunk_Files_(chunk_files),
      Chunk_Bytes_(chunk_bytes),
      // A few groups ahead per worker keep them busy while the oldest is delivered; memory
      // stays bounded by the window, whatever the size of the tree.
      Window_(2 * static_cast<std::size_t>(jobs) + 1) {
  if (jobs <= 1) {
    Inline_State_ = std::make_unique<TWorker_State>();
  } else {
    for (unsigned i = 0; i < jobs; ++i) {
      // Started in the body, when every member the threads use has been initialised.
      Workers_.emplace_back([this] { Worker_Loop(); });
    }
  }
}

TWorker_Pool::~TWorker_Pool() {
  {
    std::lock_guard lock(Mutex_);
    Closing_ = true;
  }
  Work_Ready_.notify_all();
  // Joined before the members go, since workers hold bare pointers to groups that In_Flight_ owns.
  for (std::thread& worker : Workers_) {
    worker.join();
  }
}

void TWorker_Pool::Worker_Loop() {
  TWorker_State state;
  for (;;) {
    TChunk* chunk = nullptr;
    {
      std::unique_lock lock(Mutex_);
      Work_Ready_.wait(lock, [this] { return Closing_ || !Queue_.empty(); });
      // Closing alone does not end a worker: groups still queued are worked on first.
      if (Queue_.empty()) {
        return;
      }
      chunk = Queue_.front();
      Queue_.pop_front();
    }
    chunk->Outcomes = Work_(chunk->Jobs, state);
    {
      std::lock_guard lock(Mutex_);
      // Setting Done under the lock publishes Outcomes too. The adding thread may then destroy the
      // group, so the worker must not touch it again.
      chunk->Done = true;
    }
    Chunk_Done_.notify_all();
  }
}

void TWorker_Pool::Add(TFile_Job job) {
  // An unknown size, -1, counts as 0 bytes; such files fill a group by number only.
  Filling_->Bytes += std::max<std::int64_t>(job.Size, 0);
  Filling_->Jobs.push_back(std::move(job));
  // Standard input is alone in its group: nothing else may wait behind a pipe.
  if (Filling_->Jobs.size() >= Chunk_Files_ || Filling_->Bytes >= Chunk_Bytes_ ||
      Filling_->Jobs.back().Path == "-") {
    Submit();
  }
}

void TWorker_Pool::Submit() {
  if (Filling_->Jobs.empty()) {
    return;
  }
  TChunk* chunk = Filling_.get();
  In_Flight_.push_back(std::move(Filling_));
  Filling_ = std::make_unique<TChunk>();
  if (Workers_.empty()) {
    chunk->Outcomes = Work_(chunk->Jobs, *Inline_State_);
    chunk->Done = true;
  } else {
    {
      std::lock_guard lock(Mutex_);
      Queue_.push_back(chunk);
    }
    Work_Ready_.notify_one();
  }
  // With 4 jobs Window_ is 9: the ninth group in flight makes the adding thread wait for the
  // first.
  while (In_Flight_.size() >= Window_) {
    Deliver_Oldest();
  }
}

void TWorker_Pool::Deliver_Oldest() {
  if (In_Flight_.empty()) {
    return;
  }
  std::unique_ptr<TChunk> chunk = std::move(In_Flight_.front());
  In_Flight_.pop_front();
  {
    std::unique_lock lock(Mutex_);
    Chunk_Done_.wait(lock, [&chunk] { return chunk->Done; });
  }
  Deliver_(chunk->Outcomes);
}

void TWorker_Pool::Finish() {
  Submit();
  while (!In_Flight_.empty()) {
    Deliver_Oldest();
  }
}

} // namespace zentrova::batch::detail
