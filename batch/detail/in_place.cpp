// In place: a group of files made durable together, each left alone when it is already
// right.
#include "run_parts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zentrova::batch::detail {

std::vector<TBatch_Event> Translate_In_Place(const TRun_Context& run,
                                             const std::vector<TFile_Job>& jobs,
                                             TWorker_State& state) {
  const TBatch_Options& options = run.Options;
  std::vector<TBatch_Event> outcomes;
  outcomes.reserve(jobs.size());
  TRun_Settings settings;
  settings.Piece_Size = options.Piece_Size;
  TIn_Place_Batch batch(settings, run.Batch_Open);
  std::vector<struct stat> old_times; // per file added, for Keep_Date
  std::vector<std::size_t> added;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    const TFile_Job& job = jobs[index];
    if (run.Cancelled != nullptr && *run.Cancelled) {
      outcomes.push_back(Not_Begun_Outcome(job));
      continue;
    }
    outcomes.push_back(Outcome_Of(job));
    TBatch_Event& outcome = outcomes.back();
    if (Decided_Before(job, outcome)) {
      continue;
    }
    Started(run, job);
    TProbe probe;
    TWish wish;
    if (!First_Look(run, job, state, probe, wish, outcome)) {
      continue;
    }
    if (wish.Keep_Breaks) {
      outcome.Reason = TReason::Unchanged;
      continue;
    }
    if (wish.Follow_Own) {
      wish.Translation = Own_Convention(job, wish.Translation);
    }
    outcome.Translation = wish.Translation;
    // A file already right is left as it was: same inode, same times, nothing synced. A small
    // file already read whole is judged from memory (most files of a tree are small and
    // already right); a larger one is read to its first difference, usually within its first
    // line, so the check costs little beside the rewrite it may spare.
    const bool whole = probe.Size == static_cast<std::int64_t>(probe.Sniffed);
    if (whole ? Translation_Leaves_Unchanged(state.Block->Bytes.data(), probe.Sniffed,
                                             wish.Translation)
              : File_Already_Right(job, wish.Translation)) {
      outcome.Reason = TReason::Unchanged;
      continue;
    }
    try {
      struct stat old {};
      if (options.Keep_Date && !Source_Times(job, old)) {
        throw Source_Failure_From_Errno(errno);
      }
      const TProgress_Event progress = Progress_For(run, job, probe.Size);
      outcome.Statistics = job.Folder ? batch.Add(job.At, wish.Translation, progress)
                                      : batch.Add(job.Path, wish.Translation, progress);
      // Only for files added: old_times[i] goes with added[i].
      old_times.push_back(old);
      added.push_back(index);
    } catch (const TIO_Failure& failure) {
      Fail(outcome, job.Path, failure);
    } catch (const TRun_Cancelled& cancelled) {
      // Those added before are whole and are still put in place.
      outcome = Cancelled_Outcome(job, cancelled.Bytes_Read);
    }
    Finished(run, job);
  }
  const std::vector<std::exception_ptr> failures = batch.Commit();
  for (std::size_t i = 0; i < added.size(); ++i) {
    const TFile_Job& job = jobs[added[i]];
    TBatch_Event& outcome = outcomes[added[i]];
    if (i < failures.size() && failures[i]) {
      try {
        std::rethrow_exception(failures[i]);
      } catch (const TIO_Failure& failure) {
        Fail(outcome, job.Path, failure);
      } catch (const std::exception& failure) {
        Fail(outcome, job.Path, TIO_Failure(5, failure.what()));
      }
      continue;
    }
    outcome.Reason = TReason::Translated;
    outcome.Target = job.Path;
    // The replaced file gets its old times back once it is in place.
    if (options.Keep_Date &&
        !(job.Folder ? Restore_Times(job.Folder->Fd(), job.At.Name, old_times[i])
                     : Restore_Times(AT_FDCWD, job.Path, old_times[i]))) {
      outcome.Text = Source_Failure_From_Errno(errno).what();
      outcome.Failing_Path = job.Path;
    }
  }
  return outcomes;
}

} // namespace zentrova::batch::detail
