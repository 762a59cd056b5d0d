// A run of many files: the budgets of descriptors and workers, the operands planned and
// walked, each file handed to the pool and its outcome to the front end in order.
#include "batch_run.h"

#include "batch_plan.h"
#include "detail/run_parts.h"
#include "detail/work_tree.h"
#include "detail/worker_pool.h"
#include "exclude_patterns.h"
#include "file_walk.h"
#include "git_entry.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace zentrova::batch {

namespace {

using namespace detail;

// What a Translate run would be asked to do with a job, as a Plan run says it: nothing read,
// or with Look_First what that run's first look would find.
TBatch_Event Planned(const TRun_Context& run, const TFile_Job& job, TWorker_State& state) {
  TBatch_Event outcome = Outcome_Of(job);
  if (run.Options.Look_First && job.Path != "-") {
    TProbe probe;
    TWish wish;
    if (!First_Look(run, job, state, probe, wish, outcome)) {
      return outcome;
    }
  }
  if (run.Options.Target == TBatch_Target::Beside) {
    outcome.Target = job.Target.empty() ? Proposed_Target(job.Path) : job.Target;
    outcome.Target_Exists = Look_At(TPath(outcome.Target), false).Exists;
  } else if (run.Options.Target == TBatch_Target::In_Place) {
    outcome.Target = job.Path;
  } else if (run.Options.Target == TBatch_Target::Output) {
    outcome.Target = run.Options.Output_Path;
  } else {
    outcome.Target = job.Target;
  }
  return outcome;
}

// Files handed to a worker at once. In place a group is also the batch made durable
// together: a sync flushes the whole file system, so it costs about the same for one file as
// for a thousand, and fewer, larger batches are what makes a tree fast. Each file pending in
// a batch holds a descriptor, so groups shrink when many workers share a small limit.
constexpr std::size_t Chunk_Files = 64;
constexpr std::size_t Batch_Files_Most = 1024;
constexpr std::size_t Batch_Files_Least = 4;
// A group also ends when its sources add up to this much, so that big files spread over the
// workers and a batch does not hold too many unsynced bytes.
constexpr std::int64_t Chunk_Bytes = std::int64_t{16} << 20;
constexpr std::int64_t Batch_Bytes = std::int64_t{64} << 20;

} // namespace

struct TBatch_Run::TState {
  TBatch_Options Options;
  TBatch_Sink Sink;
  std::atomic<bool> Cancelled{false};
  std::size_t Next_Index = 0;
  // How many folders the walk may hold open before it waits for older groups to be done.
  std::size_t Folder_Budget = 256;
  std::size_t Batch_Open = 0;
  TBatch_Event Summary;
  TExclude_Patterns Exclude;
  std::vector<std::string> Only; // Options.Only, sorted

  // Whether Only lets path be worked on.
  bool Wanted(const std::string& path) const {
    return Only.empty() || std::binary_search(Only.begin(), Only.end(), path);
  }
  void Deliver(const std::vector<TBatch_Event>& outcomes);
  // What a walk of operand keeps: git's files (in_git holds them, relative) when use_git,
  // less what Exclude leaves out; none when it keeps everything.
  TFile_Walk::TKeep Keep_For(const std::string& operand, bool use_git,
                             const std::vector<std::string>& seen_by_git,
                             std::vector<std::string>& in_git) const;
  std::size_t Count_Folder(const std::string& operand, bool in_work_tree,
                           const std::vector<std::string>& seen_by_git) const;
  TFile_Job Job(std::string path);
  // A run that writes beside its sources leaves out of its walks the results of earlier ones.
  bool Leaves_Out_Results() const {
    return (Options.Action == TBatch_Action::Translate || Options.Action == TBatch_Action::Plan) &&
           Options.Target == TBatch_Target::Beside;
  }
  void Walk_Folder(const std::string& operand, bool in_work_tree,
                   std::vector<std::string>& seen_by_git, TBatch_Planner& planner, bool plans,
                   TWorker_Pool& pool);
  void Run();
};

TBatch_Run::TBatch_Run(TBatch_Options options, TBatch_Sink sink)
    : State_(std::make_unique<TState>()) {
  State_->Options = std::move(options);
  State_->Sink = std::move(sink);
  for (const std::string& pattern : State_->Options.Exclude) {
    State_->Exclude.Add(pattern);
  }
  State_->Only = State_->Options.Only;
  std::sort(State_->Only.begin(), State_->Only.end());
}

TBatch_Run::~TBatch_Run() = default;

void TBatch_Run::Cancel() noexcept {
  State_->Cancelled = true;
}

void TBatch_Run::Run() {
  State_->Run();
}

TFile_Job TBatch_Run::TState::Job(std::string path) {
  TFile_Job job;
  job.Index = Next_Index++;
  job.Path = std::move(path);
  return job;
}

void TBatch_Run::TState::Deliver(const std::vector<TBatch_Event>& outcomes) {
  for (const TBatch_Event& outcome : outcomes) {
    if (Is_Not_Begun(outcome)) {
      continue;
    }
    ++Summary.Files;
    if (outcome.Cancelled) {
      Sink(outcome);
      continue;
    }
    switch (outcome.Reason) {
    case TReason::Translated:
      ++Summary.Translated;
      Summary.Troubles += outcome.Text.empty() ? 0u : 1u;
      break;
    case TReason::Unchanged:
      ++Summary.Unchanged;
      break;
    case TReason::Checked_Wrong:
      ++Summary.Checked_Wrong;
      break;
    case TReason::Guard_Binary:
    case TReason::Guard_Stray_CR:
      ++Summary.Skipped;
      break;
    case TReason::Rule_Conflict:
      ++Summary.Conflicts;
      break;
    case TReason::Rule_Error:
    case TReason::Refused:
    case TReason::Failed:
      ++Summary.Troubles;
      break;
    default:
      break;
    }
    Sink(outcome);
  }
}

TFile_Walk::TKeep TBatch_Run::TState::Keep_For(const std::string& operand, bool use_git,
                                               const std::vector<std::string>& seen_by_git,
                                               std::vector<std::string>& in_git) const {
  in_git.clear();
  if (use_git) {
    const std::string lead = TPath(operand).Ends_In_Separator() ? operand : operand + "/";
    in_git.reserve(seen_by_git.size());
    for (const std::string& path : seen_by_git) {
      if (path.compare(0, lead.size(), lead) == 0) {
        in_git.push_back(path.substr(lead.size()));
      }
    }
    std::sort(in_git.begin(), in_git.end());
  }
  const TExclude_Patterns* exclude = Exclude.Empty() ? nullptr : &Exclude;
  if (!use_git && exclude == nullptr) {
    return {};
  }
  return [&in_git, use_git, exclude](std::string_view relative, bool folder) {
    // What the user leaves out is never looked at, whatever git sees.
    if (exclude != nullptr && exclude->Excluded_Entry(relative, folder)) {
      return false;
    }
    if (!use_git) {
      return true;
    }
    if (!folder) {
      return std::binary_search(in_git.begin(), in_git.end(), relative,
                                [](std::string_view a, std::string_view b) { return a < b; });
    }
    // A folder is entered only if git sees something below it.
    std::string prefix(relative);
    prefix += '/';
    const auto below = std::lower_bound(in_git.begin(), in_git.end(), prefix);
    return below != in_git.end() && below->compare(0, prefix.size(), prefix) == 0;
  };
}

std::size_t TBatch_Run::TState::Count_Folder(const std::string& operand, bool in_work_tree,
                                             const std::vector<std::string>& seen_by_git) const {
  std::vector<std::string> in_git;
  const bool use_git = in_work_tree && Lies_In_Own_Work_Tree(operand);
  TFile_Walk walk(operand, false, Keep_For(operand, use_git, seen_by_git, in_git),
                  Leaves_Out_Results());
  TWalk_Entry entry;
  std::size_t files = 0;
  while (!Cancelled && walk.Next(entry)) {
    files += Wanted(entry.Path) ? 1u : 0u; // a folder that cannot be read is one outcome too
  }
  return files;
}

void TBatch_Run::TState::Walk_Folder(const std::string& operand, bool in_work_tree,
                                     std::vector<std::string>& seen_by_git, TBatch_Planner& planner,
                                     bool plans, TWorker_Pool& pool) {
  // In a work tree the files are what git sees (tracked, or untracked and not ignored), but
  // found by the walk all the same: git's list only leaves files out, it never names one
  // the walk would not reach. It describes the folder only where the folder is part of the
  // repository's own work tree.
  std::vector<std::string> in_git;
  const bool use_git = in_work_tree && Lies_In_Own_Work_Tree(operand);
  if (in_work_tree && !use_git) {
    TBatch_Event note;
    note.Kind = TBatch_Event::TKind::Note;
    note.Path = operand;
    note.Text = "not in the work tree of its repository; every file below it is worked on";
    Sink(note);
  }
  TFile_Walk::TKeep keep = Keep_For(operand, use_git, seen_by_git, in_git);
  seen_by_git.clear();
  // Sizes only balance the groups of translations; looking costs more than it saves.
  TFile_Walk walk(operand, Options.Action == TBatch_Action::Translate, std::move(keep),
                  Leaves_Out_Results());
  TWalk_Entry entry;
  while (walk.Next(entry)) {
    if (Cancelled) {
      break;
    }
    if (!Wanted(entry.Path)) {
      continue;
    }
    TFile_Job found = Job(std::move(entry.Path));
    found.Size = entry.Size;
    found.From_Walk = true;
    found.Outside_Git = !in_work_tree;
    if (entry.Folder) {
      found.At = TFile_At{entry.Folder->Fd(), entry.Name, entry.Device, entry.Inode};
      found.Folder = std::move(entry.Folder);
    }
    if (entry.Error != 0) {
      found.Refusal = Source_Failure_From_Errno(entry.Error).what();
      found.Refused = TRefusal::Walk_Entry;
    } else if (plans) {
      TFile_Look known;
      known.Exists = true;
      known.Regular = true;
      known.Identity = {entry.Device, entry.Inode};
      known.Links = entry.Links;
      TPlanned_File plan = planner.Plan_Found(found.Path, known, entry.Target);
      found.Target = std::move(plan.Target);
      found.Refusal = std::move(plan.Refusal);
      found.Refused = plan.Refused;
      found.Done_Already = std::move(plan.Done_Already);
      found.Other = std::move(plan.Other);
    }
    pool.Add(std::move(found));
    // The oldest groups give their folders back once delivered.
    while (walk.Open_Folders() > Folder_Budget && pool.Busy()) {
      pool.Submit();
      pool.Deliver_Oldest();
    }
  }
}

void TBatch_Run::TState::Run() {
  unsigned jobs = Options.Jobs;
  if (jobs == 0) {
    // The processors this process may run on, which a container or taskset may limit.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    jobs = count > 0 ? static_cast<unsigned>(count)
                     : std::max(1u, std::thread::hardware_concurrency());
  }
  const bool in_place =
      Options.Action == TBatch_Action::Translate && Options.Target == TBatch_Target::In_Place;
  std::size_t chunk_files = Chunk_Files;
  std::int64_t chunk_bytes = Chunk_Bytes;
  rlimit limit{};
  const bool limited = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  if (limited && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    (void)getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (in_place) {
    chunk_files = Batch_Files_Least;
    chunk_bytes = Batch_Bytes;
  }
  if (limited) {
    // The descriptors a run may use beside the standard streams, the rules library and the
    // walk's way down. A worker needs a few for the file it works on (source, temporary,
    // folder) and, in place, three per file its batch holds; with a small limit there are
    // fewer workers rather than failed files.
    const std::size_t descriptors =
        static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20));
    constexpr std::size_t Reserved = 16;
    const std::size_t spare = descriptors > Reserved + 8 ? descriptors - Reserved : 8;
    const std::size_t per_worker = in_place ? 8 + 3 * Batch_Files_Least : 8;
    jobs = static_cast<unsigned>(
        std::clamp<std::size_t>(spare / 2 / per_worker, 1, static_cast<std::size_t>(jobs)));
    if (in_place) {
      // Half the descriptors for the batches of the workers, the rest for the walk and runs.
      Batch_Open = std::max<std::size_t>(8, spare / 2 / jobs);
      chunk_files = std::clamp<std::size_t>(Batch_Open / 2, 1, Batch_Files_Most);
    }
    // Files waiting in groups keep their folders open: in a tree of many small folders the
    // groups in flight could hold more folders than there are descriptors. The walk waits
    // for older groups once its folders take half of what the batches leave.
    Folder_Budget = std::max<std::size_t>(2, spare / (in_place ? 4 : 2));
  }

  const TRun_Context context{Options, Sink, Batch_Open, &Cancelled};
  TWorker_Pool pool(
      jobs, chunk_files, chunk_bytes,
      [&context, in_place](const std::vector<TFile_Job>& group, TWorker_State& state) {
        if (in_place) {
          return Translate_In_Place(context, group, state);
        }
        std::vector<TBatch_Event> outcomes;
        outcomes.reserve(group.size());
        for (const TFile_Job& job : group) {
          if (*context.Cancelled) {
            outcomes.push_back(Not_Begun_Outcome(job));
            continue;
          }
          outcomes.push_back(Outcome_Of(job));
          if (Decided_Before(job, outcomes.back())) {
            continue;
          }
          if (context.Options.Action == TBatch_Action::Plan) {
            outcomes.back() = Planned(context, job, state);
          } else {
            Started(context, job);
            try {
              outcomes.back() = context.Options.Action == TBatch_Action::Translate
                                    ? Translate(context, job, state)
                                    : Inspect(context, job, state);
            } catch (const TRun_Cancelled& cancelled) {
              Finished(context, job);
              outcomes.back() = Cancelled_Outcome(job, cancelled.Bytes_Read);
            }
          }
        }
        return outcomes;
      },
      [this](const std::vector<TBatch_Event>& outcomes) { Deliver(outcomes); });

  std::vector<std::string> operands = Options.Operands;
  if (operands.empty()) {
    operands.emplace_back("-");
  }
  // Pairs: the second of each pair is the target of the first.
  std::vector<std::string> targets;
  if (Options.Target == TBatch_Target::Pairs) {
    std::vector<std::string> sources;
    for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
      sources.push_back(operands[i]);
      targets.push_back(operands[i + 1]);
    }
    operands = std::move(sources);
  }
  // Every target of the named files is known before the first is written.
  const bool translates =
      Options.Action == TBatch_Action::Translate || Options.Action == TBatch_Action::Plan;
  const bool plans = translates && Options.Target != TBatch_Target::Stdout &&
                     Options.Target != TBatch_Target::Output;
  TBatch_Planner planner(translates ? TBatch_Action::Translate : Options.Action, Options.Target,
                         Options.Quote);
  std::vector<TPlanned_File> planned(operands.size());
  std::vector<TFile_Look> looks(operands.size());
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (operands[i] != "-") {
      looks[i] = Look_At(TPath(operands[i]));
    }
  }
  if (plans) {
    std::vector<std::string> named;
    std::vector<std::string> named_targets;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      // Only what will be translated takes part: a missing file, a folder (walked or
      // refused) or a FIFO beside which nothing is written must not take a target away from
      // a file that is translated. Pairs take what Output takes.
      const bool planned_kind =
          Options.Target == TBatch_Target::Pairs ? !looks[i].Folder : looks[i].Regular;
      if (looks[i].Exists && planned_kind) {
        named.push_back(operands[i]);
        named_targets.push_back(targets.empty() ? std::string() : targets[i]);
        where.push_back(i);
      }
    }
    const std::vector<TPlanned_File> verdicts = planner.Plan_Named(named, named_targets);
    for (std::size_t i = 0; i < where.size(); ++i) {
      planned[where[i]] = verdicts[i];
    }
  }
  // What git sees below each folder operand, asked once: before the count, or as the walk
  // of the folder begins.
  struct TGit_List {
    bool Asked = false;
    bool In_Work_Tree = false;
    std::vector<std::string> Files;
    std::string Error;
  };
  std::vector<TGit_List> git_lists(operands.size());
  const auto git_list = [&](std::size_t index) -> TGit_List& {
    TGit_List& list = git_lists[index];
    if (!list.Asked) {
      list.Asked = true;
      list.In_Work_Tree = rules::Files_Git_Sees(operands[index], list.Files, list.Error);
    }
    return list;
  };
  const auto walked = [&](std::size_t index) {
    return Options.Recursive && looks[index].Exists && looks[index].Folder;
  };
  // A folder operand that is, holds or lies in an earlier one is refused in every run, also
  // one that only reads: its files would be worked on, or listed, twice.
  std::vector<std::string> overlaps(operands.size());
  for (std::size_t index = 0; index < operands.size(); ++index) {
    if (walked(index)) {
      overlaps[index] = planner.Plan_Folder(operands[index]);
    }
  }
  if (Options.Count_First) {
    TBatch_Event total;
    total.Kind = TBatch_Event::TKind::Total;
    for (std::size_t index = 0; index < operands.size() && !Cancelled; ++index) {
      if (!walked(index) || !overlaps[index].empty()) {
        total.Files += walked(index) || Wanted(operands[index]) ? 1u : 0u;
        continue;
      }
      const TGit_List& list = git_list(index);
      total.Files += list.In_Work_Tree || list.Error.empty()
                         ? Count_Folder(operands[index], list.In_Work_Tree, list.Files)
                         : 1;
    }
    Sink(total);
  }
  for (std::size_t index = 0; index < operands.size(); ++index) {
    const std::string& operand = operands[index];
    if (Cancelled) {
      break;
    }
    if (!walked(index) && !Wanted(operand)) {
      continue;
    }
    TFile_Job job = Job(operand);
    job.Target = std::move(planned[index].Target);
    job.Refusal = std::move(planned[index].Refusal);
    job.Refused = planned[index].Refused;
    job.Done_Already = std::move(planned[index].Done_Already);
    job.Other = std::move(planned[index].Other);
    if (looks[index].Exists) {
      job.Size = looks[index].Size;
      if (Options.Has_Mode && !looks[index].Folder) {
        // A named convention asks git only whether a file is binary, which no file outside
        // a work tree can be by its attributes: such a run need not start git at all.
        std::string canonical;
        job.Outside_Git = !rules::Lies_Below_Git_Entry(TPath(operand).Folder().Text(), canonical);
      }
      if (looks[index].Folder) {
        if (!Options.Recursive) {
          job.Refusal = "Is a folder (-r works on the files below it)";
          job.Refused = TRefusal::Folder;
        } else if (!overlaps[index].empty()) {
          job.Refusal = std::move(overlaps[index]);
          job.Refused = TRefusal::Folder_Overlap;
        } else if (TGit_List& list = git_list(index); !list.In_Work_Tree && !list.Error.empty()) {
          job.Refusal = "git: " + list.Error;
          job.Refused = TRefusal::Git_List;
        } else {
          --Next_Index; // the folder itself is no file of the run
          Walk_Folder(operand, list.In_Work_Tree, list.Files, planner, plans, pool);
          continue;
        }
      }
    }
    pool.Add(std::move(job));
  }
  pool.Finish();
  Summary.Kind = TBatch_Event::TKind::Summary;
  Summary.Cancelled = Cancelled;
  Sink(Summary);
}

} // namespace zentrova::batch
