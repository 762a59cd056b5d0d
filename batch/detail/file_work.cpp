// One file at a time: counted or checked without writing, or translated beside itself, into
// the one output file, into its pair's target or onto standard output.
#include "run_parts.h"

#include "batch_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::batch::detail {

namespace {

// The engine's failures do not say which of the two files failed. A source that could be
// opened and read a moment ago makes the target the culprit of anything but the refusal to
// translate a file onto itself, which names the source.
const std::string& Failing_Path(const TIO_Failure& failure, const std::string& source,
                                const std::string& target, bool source_was_readable) {
  if (failure.Code() == Code_Same_File || !source_was_readable) {
    return source;
  }
  return target;
}

std::string Name_Of(const std::string& path) {
  return TPath(path).Name();
}

} // namespace

TBatch_Event Inspect(const TRun_Context& run, const TFile_Job& job, TWorker_State& state) {
  const TBatch_Options& options = run.Options;
  TBatch_Event outcome = Outcome_Of(job);
  outcome.Reason =
      options.Action == TBatch_Action::Info ? TReason::Inspected : TReason::Checked_Right;
  const bool standard_input = job.Path == "-";
  int fd = STDIN_FILENO;
  std::unique_ptr<TDescriptor> owned;
  std::int64_t size = job.Size;
  bool regular = false;
  struct stat info {};
  bool own_name = false;
  if (!standard_input) {
    owned = std::make_unique<TDescriptor>(Open_Source(job, &own_name));
    fd = owned->Get();
    if (fd < 0 || fstat(fd, &info) != 0) {
      Fail(outcome, job.Path, Source_Failure_From_Errno(errno));
      return outcome;
    }
    // The walk lists regular files only: anything else there now was swapped in meanwhile.
    if (job.From_Walk && !S_ISREG(info.st_mode)) {
      Fail(outcome, job.Path, TIO_Failure(Code_File_Changed, Text_For_IO_Code(Code_File_Changed)));
      return outcome;
    }
    if (S_ISDIR(info.st_mode)) {
      Refuse(outcome, TRefusal::Folder, "Is a folder (-r looks at the files below it)");
      return outcome;
    }
    if (S_ISFIFO(info.st_mode)) {
      // Opened without waiting, a FIFO whose writer comes later would read as empty at
      // once: opened again through the descriptor (the same FIFO, whatever its name points
      // to now), it waits for a writer as wc does.
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      owned = std::make_unique<TDescriptor>(open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
      fd = owned->Get();
      if (fd < 0) {
        Fail(outcome, job.Path, Source_Failure_From_Errno(errno));
        return outcome;
      }
    } else if (!S_ISREG(info.st_mode)) {
      // A device named on purpose: read it as it comes.
      (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
      size = info.st_size;
      regular = true;
      if (size > static_cast<std::int64_t>(Block_Size)) {
        (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      }
    }
  }
  const TProgress_Event progress =
      standard_input ? TProgress_Event{} : Progress_For(run, job, size);
  // Counts and the places where breaks go wrong, in one pass.
  TLine_Inspector inspector(options.Translation.Encoding);
  std::optional<TContent_Kind> kind;
  bool stray_cr = false;
  const char* format = nullptr;
  std::int64_t bytes_read = 0;
  // The rules do not depend on the bytes: looked up first, said where they always were.
  const TReason looking = outcome.Reason;
  const TWish wish =
      Wish_For(run, job, state, outcome, own_name ? &info : nullptr, regular ? fd : -1);
  const TReason by_rule = outcome.Reason;
  outcome.Reason = looking;
  outcome.Wanted = wish.Wanted;
  // A check asks what an in-place run would do: whether the translation gives the bytes
  // back. A file that fits its first block is judged from memory; a larger regular file by
  // its counts where they prove it right, else by a second read to its first difference.
  // What cannot be read twice (standard input, a FIFO) is compared while it is read, with
  // each convention where the file's own breaks decide: the one its counts pick is asked at
  // the end, the others stop at their first difference, usually at once.
  const bool checking = options.Action == TBatch_Action::Check && !wish.Leave_Alone;
  const bool compare_while_reading = checking && !regular;
  std::vector<TUnchanged_Check> checks;
  std::size_t first_count = 0;
  for (;;) {
    // The first block is filled completely (a pipe may deliver less per read) so that the
    // sniff sees as much as it can.
    std::size_t count = 0;
    int error = 0;
    while (count < Block_Size) {
      const ssize_t got = read(fd, state.Block->Bytes.data() + count, Block_Size - count);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        error = errno;
        break;
      }
      if (got == 0) {
        break;
      }
      count += static_cast<std::size_t>(got);
      // Past the first block, take what each read gives; a regular file gives all it has.
      if (kind || regular) {
        break;
      }
    }
    if (error != 0) {
      Finished(run, job);
      Fail(outcome, job.Path, Source_Failure_From_Errno(error));
      return outcome;
    }
    const bool first = !kind;
    // The same sample as the guard of a translation, so that both say the same.
    const bool whole = count < Sniff_Size || (regular && size <= std::int64_t(count));
    // A sample that is the whole file is counted anyway: its counts tell without a second
    // look, unless a Control-Z ends the reading inside it.
    bool stray_from_counts = false;
    if (first) {
      kind = Sniff_Content(state.Block->Bytes.data(), count);
      stray_from_counts =
          whole && !(options.Translation.Stop_At_Ctrl_Z &&
                     std::memchr(state.Block->Bytes.data(), 0x1A, count) != nullptr);
      if (!stray_from_counts) {
        stray_cr = Sample_Stray_CR(state.Block->Bytes.data(), count, whole, options.Translation);
      }
      format = Binary_Format(state.Block->Bytes.data(), count);
      outcome.Byte_Order_Mark = Byte_Order_Mark_Name(state.Block->Bytes.data(), count);
    }
    if (count == 0) {
      break;
    }
    bytes_read += static_cast<std::int64_t>(count);
    if (first) {
      first_count = count;
      const bool guarded = Guard_Of(*kind, stray_cr, options.Translation, format) && !options.Force;
      if (compare_while_reading && !whole && !guarded) {
        for (int mode = 0; mode < 4; ++mode) {
          if (wish.Follow_Own || mode == static_cast<int>(wish.Translation.Mode)) {
            TTranslation_Options asked = wish.Translation;
            asked.Mode = static_cast<TLine_Break_Mode>(mode);
            checks.emplace_back(asked);
          } else {
            checks.emplace_back(wish.Translation); // never asked
          }
        }
      }
    }
    for (TUnchanged_Check& check : checks) {
      if (!check.Differs()) {
        check.Feed(state.Block->Bytes.data(), count);
      }
    }
    inspector.Inspect_Block(state.Block->Bytes.data(), count);
    if (stray_from_counts) {
      stray_cr = Holds_Stray_CR(inspector.Findings().Counts);
    }
    if (progress) {
      progress(static_cast<std::int32_t>(bytes_read * 100 / std::max<std::int64_t>(size, 1)));
    }
    // A regular file that came back short has met its end; asking again would only say so.
    if (regular && count < Block_Size) {
      break;
    }
  }
  Finished(run, job);
  outcome.Lines = inspector.Findings();
  outcome.Counts = outcome.Lines.Counts;
  const TGuard_Finding finding = Guard_Of(*kind, stray_cr, options.Translation, format);
  outcome.Guard_Kind = finding.Kind;
  outcome.Stray_CR = finding.Stray_CR;
  if (options.Action == TBatch_Action::Info) {
    return outcome; // a rule file that cannot be read is in Rule.Error
  }
  if (wish.Leave_Alone) {
    outcome.Reason = by_rule;
    return outcome;
  }
  // A file the guard stops holds no text to judge by its bytes (a translation would skip it
  // too): not listed, so that a tree with images in it can be checked at all.
  if (finding && !options.Force) {
    Note_Skip(outcome, finding);
    return outcome;
  }
  if (wish.Keep_Breaks) {
    // git writes the breaks as they are; a convention .editorconfig asks for is then only
    // met if the file holds no other kind.
    const std::optional<TBreak_Kind> asked =
        wish.Rule.Wanted == rules::TWanted::Consistent
            ? std::nullopt
            : std::optional<TBreak_Kind>(Break_Kind_Of(wish.Translation.Mode));
    outcome.Reason = asked && First_Wrong_Break(outcome.Lines, asked) ? TReason::Rule_Conflict
                                                                      : TReason::Checked_Right;
    return outcome;
  }
  // What an in-place run would do: the convention the file's own breaks pick, or the one
  // asked for.
  TTranslation_Options translation = wish.Translation;
  if (wish.Follow_Own) {
    translation.Mode = Own_Mode(outcome.Counts);
  }
  outcome.Translation = translation;
  const bool one_block = bytes_read == static_cast<std::int64_t>(first_count);
  // The counts of the whole file tell most files apart without translating anything.
  bool unchanged = false;
  if (Counts_Prove_Unchanged(outcome.Counts, translation)) {
    unchanged = true;
  } else if (Counts_Prove_Changed(outcome.Counts, translation)) {
    unchanged = false;
  } else if (one_block) {
    unchanged = Translation_Leaves_Unchanged(state.Block->Bytes.data(), first_count, translation);
  } else if (!checks.empty()) {
    unchanged = checks[static_cast<std::size_t>(translation.Mode)].Finish();
  } else if (regular) {
    unchanged = File_Already_Right(job, translation);
  }
  outcome.Reason = unchanged ? TReason::Checked_Right : TReason::Checked_Wrong;
  return outcome;
}

TBatch_Event Translate(const TRun_Context& run, const TFile_Job& job, TWorker_State& state) {
  if (job.Path == "-") {
    return Translate_Standard_Input(run, job, state);
  }
  const TBatch_Options& options = run.Options;
  TBatch_Event outcome = Outcome_Of(job);
  TProbe probe;
  TWish wish;
  if (!First_Look(run, job, state, probe, wish, outcome)) {
    return outcome;
  }
  if (wish.Follow_Own && probe.Regular) {
    wish.Translation = Own_Convention(job, wish.Translation);
  }
  outcome.Translation = wish.Translation;
  // Without a named convention a new file beside the source is only wanted if it differs:
  // an identical copy would only say "nothing to do" in a roundabout way. A file whose
  // breaks git keeps as they are is such a file too.
  if (options.Target == TBatch_Target::Beside && !options.Has_Mode && probe.Regular) {
    const bool whole = probe.Size == static_cast<std::int64_t>(probe.Sniffed);
    if (wish.Keep_Breaks || (whole ? Translation_Leaves_Unchanged(state.Block->Bytes.data(),
                                                                  probe.Sniffed, wish.Translation)
                                   : File_Already_Right(job, wish.Translation))) {
      outcome.Reason = TReason::Unchanged;
      return outcome;
    }
  }
  struct stat source_times {};
  const bool keep_date = options.Keep_Date && Source_Times(job, source_times);
  const TProgress_Event progress = Progress_For(run, job, probe.Size);
  std::string target;
  try {
    TTranslation_Statistics statistics;
    if (options.Target == TBatch_Target::Stdout) {
      target = "-";
      TDescriptor source(open(job.Path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
      if (source.Get() < 0) {
        throw Source_Failure_From_Errno(errno);
      }
      if (Same_File(source.Get(), STDOUT_FILENO)) {
        throw TIO_Failure(Code_Same_File, Text_For_IO_Code(Code_Same_File));
      }
      statistics = Run_Translation_Streams(source.Get(), STDOUT_FILENO, wish.Translation);
    } else {
      TRun_Settings settings;
      settings.Piece_Size = options.Piece_Size;
      if (options.Target == TBatch_Target::Output) {
        target = options.Output_Path;
      } else if (options.Target == TBatch_Target::Pairs) {
        target = job.Target;
      } else {
        target = job.Target.empty() ? Proposed_Target(job.Path) : job.Target;
        settings.Regular_Source_Only = true;
        if (!options.Overwrite && Look_At(TPath(target), false).Exists) {
          Refuse(outcome, TRefusal::Target_Exists, "File exists; kept (--overwrite replaces it)");
          outcome.Failing_Path = target;
          outcome.Target = target;
          return outcome;
        }
      }
      const bool beside = job.Folder && options.Target == TBatch_Target::Beside;
      if (beside) {
        // Beside the file found: in its open folder, whatever happened to its path.
        const TFile_At at{job.Folder->Fd(), Name_Of(target), 0, 0};
        statistics = Run_Translation(job.At, at, wish.Translation, progress, settings);
      } else {
        statistics = Run_Translation(job.Path, target, wish.Translation, progress, settings);
      }
      if (keep_date && !(beside ? Restore_Times(job.Folder->Fd(), Name_Of(target), source_times)
                                : Restore_Times(AT_FDCWD, target, source_times))) {
        throw Source_Failure_From_Errno(errno);
      }
    }
    Finished(run, job);
    outcome.Reason = TReason::Translated;
    outcome.Target = target;
    outcome.To_Standard_Output = options.Target == TBatch_Target::Stdout;
    outcome.Statistics = statistics;
  } catch (const TIO_Failure& failure) {
    Finished(run, job);
    Fail(outcome,
         target.empty() ? job.Path : Failing_Path(failure, job.Path, target, probe.Regular),
         failure);
  }
  return outcome;
}

} // namespace zentrova::batch::detail
