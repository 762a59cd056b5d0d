// Looking at a source before it is translated: the first block, the guard, the rules, the
// file's own convention, its times.
#include "run_parts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::batch::detail {

namespace {

// Opens name in folder_fd (or AT_FDCWD) for reading. A file only looked at keeps its access
// time (which would also cost an inode write per file), where the kernel allows that: to the
// owner, and not to anyone else, whose files are opened the usual way.
int Open_To_Look(int folder_fd, const char* name, int flags) {
  // A path goes through open itself, which on Windows reads it as UTF-8 of any length.
  const auto open_with = [&](int more) {
    return folder_fd == AT_FDCWD ? open(name, flags | more) : openat(folder_fd, name, flags | more);
  };
#ifdef O_NOATIME
  const int opened = open_with(O_NOATIME);
  if (opened >= 0 || errno != EPERM) {
    return opened;
  }
#endif
  return open_with(0);
}

// The guard's finding that stops a translation, if any: a binary format's signature, or a
// NUL that no UTF-16/32 reading explains when NULs are kept and no wide encoding is named.
// Wide text is translated in its own encoding. Dropping the NULs of a PNG still corrupts it.
std::optional<TContent_Kind> Guarded(TContent_Kind kind, const char* format,
                                     const TTranslation_Options& options) {
  if (format != nullptr) {
    return TContent_Kind::Binary;
  }
  const bool wide_named =
      options.Encoding != TText_Encoding::Detect && options.Encoding != TText_Encoding::Bytes;
  if (kind != TContent_Kind::Binary || options.Strip_Nulls || wide_named) {
    return std::nullopt;
  }
  return kind;
}

// A rule's file as the user can read it: relative to the working folder when below it.
std::string Shown_Rule(const std::string& rule) {
  static const std::string here = [] {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) + "/" : std::string();
  }();
  if (!here.empty() && here != "/" && rule.compare(0, here.size(), here) == 0) {
    return rule.substr(here.size());
  }
  return rule;
}

const char* Mode_Wanted_Name(TLine_Break_Mode mode) {
  static const char* const names[] = {"pc", "mac", "unix", "oddball"};
  return names[static_cast<int>(mode) & 3];
}

} // namespace

TDescriptor::~TDescriptor() {
  if (Fd_ >= 0) {
    close(Fd_);
  }
}

TBatch_Event Outcome_Of(const TFile_Job& job) {
  TBatch_Event outcome;
  outcome.Kind = TBatch_Event::TKind::Outcome;
  outcome.Index = job.Index;
  outcome.Path = job.Path;
  outcome.From_Walk = job.From_Walk;
  return outcome;
}

void Fail(TBatch_Event& outcome, const std::string& path, const TIO_Failure& failure) {
  outcome.Reason = TReason::Failed;
  outcome.Failing_Path = path;
  outcome.Code = failure.Code();
  outcome.Text = failure.what();
}

void Refuse(TBatch_Event& outcome, TRefusal refusal, const std::string& text) {
  outcome.Reason = TReason::Refused;
  outcome.Refusal = refusal;
  outcome.Text = text;
}

bool Decided_Before(const TFile_Job& job, TBatch_Event& outcome) {
  if (!job.Refusal.empty()) {
    Refuse(outcome, job.Refused, job.Refusal);
    outcome.Other = job.Other;
    switch (job.Refused) {
    case TRefusal::Target_Is_Folder:
    case TRefusal::Target_Not_Regular:
    case TRefusal::Target_Is_Source:
    case TRefusal::Target_Taken:
      outcome.Target = job.Target;
      break;
    default:
      break;
    }
    return true;
  }
  if (!job.Done_Already.empty()) {
    outcome.Reason = TReason::Done_Already;
    outcome.Text = job.Done_Already;
    outcome.Other = job.Other;
    return true;
  }
  return false;
}

TBatch_Event Cancelled_Outcome(const TFile_Job& job, std::int64_t bytes_read) {
  TBatch_Event outcome = Outcome_Of(job);
  outcome.Reason = TReason::Failed;
  outcome.Cancelled = true;
  outcome.Text = "Cancelled";
  outcome.Failing_Path = job.Path;
  outcome.Statistics.Bytes_Read = bytes_read;
  return outcome;
}

// Cancelled with no text: only the run itself makes such an outcome, and drops it.
TBatch_Event Not_Begun_Outcome(const TFile_Job& job) {
  TBatch_Event outcome = Outcome_Of(job);
  outcome.Reason = TReason::Failed;
  outcome.Cancelled = true;
  return outcome;
}

bool Is_Not_Begun(const TBatch_Event& outcome) {
  return outcome.Cancelled && outcome.Text.empty();
}

std::size_t Read_Fully_At(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset,
                          int& error) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = pread(fd, bytes + total, count - total,
                              static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      return total;
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

int Open_Source(const TFile_Job& job, bool* own_name) {
  // Without blocking: a FIFO or device must not hang the walk. A file the walk found is
  // looked at in its open folder, as it is translated there, never through a link.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (job.From_Walk ? O_NOFOLLOW : 0);
  bool own = true;
  int fd = -1;
  if (job.Folder) {
    fd = Open_To_Look(job.Folder->Fd(), job.At.Name.c_str(), flags);
  } else if (job.From_Walk || own_name == nullptr) {
    fd = Open_To_Look(AT_FDCWD, job.Path.c_str(), flags);
  } else {
    // A name given is followed where it is a link, but tried without first, so that the
    // caller learns whether it opened the name itself; only a link costs a second open.
    // Where O_NOFOLLOW means nothing (Windows), nothing else sees a link as one either.
    fd = Open_To_Look(AT_FDCWD, job.Path.c_str(), flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
      own = false;
      fd = Open_To_Look(AT_FDCWD, job.Path.c_str(), flags);
    }
  }
  if (own_name != nullptr) {
    *own_name = own && fd >= 0;
  }
  return fd;
}

bool Sample_Stray_CR(const std::uint8_t* bytes, std::size_t count, bool whole,
                     const TTranslation_Options& options) {
  // What follows a Control-Z that ends the reading is never translated.
  const void* ctrl_z = options.Stop_At_Ctrl_Z ? std::memchr(bytes, 0x1A, count) : nullptr;
  if (ctrl_z != nullptr) {
    count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - bytes);
    whole = true;
  }
  return Sample_Holds_Stray_CR(bytes, count, whole, options.Encoding);
}

const char* Byte_Order_Mark_Name(const std::uint8_t* bytes, std::size_t count) {
  const auto begins = [&](std::initializer_list<std::uint8_t> mark) {
    return count >= mark.size() && std::equal(mark.begin(), mark.end(), bytes);
  };
  // UTF-32LE's mark begins with UTF-16LE's: the longer one first, as the sniff reads them.
  if (begins({0xFF, 0xFE, 0x00, 0x00})) {
    return "utf-32le";
  }
  if (begins({0x00, 0x00, 0xFE, 0xFF})) {
    return "utf-32be";
  }
  if (begins({0xEF, 0xBB, 0xBF})) {
    return "utf-8";
  }
  if (begins({0xFF, 0xFE})) {
    return "utf-16le";
  }
  if (begins({0xFE, 0xFF})) {
    return "utf-16be";
  }
  return "";
}

TGuard_Finding Guard_Of_Sample(const std::uint8_t* bytes, std::size_t count, bool whole,
                               const TTranslation_Options& options) {
  return Guard_Of(Sniff_Content(bytes, count), Sample_Stray_CR(bytes, count, whole, options),
                  options, Binary_Format(bytes, count));
}

TProbe Probe_Source(const TFile_Job& job, const TTranslation_Options& options, TBlock& block) {
  TProbe probe;
  probe.Opened = std::make_shared<TDescriptor>(Open_Source(job, &probe.Own_Name));
  const TDescriptor& fd = *probe.Opened;
  if (fd.Get() < 0) {
    probe.Error = errno;
    return probe;
  }
  struct stat& info = probe.Info;
  if (fstat(fd.Get(), &info) != 0) {
    probe.Error = errno;
    return probe;
  }
  probe.Regular = S_ISREG(info.st_mode);
  probe.Folder = S_ISDIR(info.st_mode);
  probe.Size = info.st_size;
  if (probe.Regular) {
    // A file no larger than the block is read to its size, which spares the read that would
    // only find its end (files that report no size are read to the block's end).
    const std::size_t want = probe.Size > 0 && probe.Size < std::int64_t(Sniff_Size)
                                 ? static_cast<std::size_t>(probe.Size)
                                 : Sniff_Size;
    const std::size_t count = Read_Fully_At(fd.Get(), block.Bytes.data(), want, 0, probe.Error);
    probe.Kind = Sniff_Content(block.Bytes.data(), count);
    probe.Format = Binary_Format(block.Bytes.data(), count);
    probe.Sniffed = count;
    const bool whole = count < Sniff_Size || probe.Size <= std::int64_t(count);
    probe.Stray_CR = Sample_Stray_CR(block.Bytes.data(), count, whole, options);
  }
  return probe;
}

bool File_Already_Right(const TFile_Job& job, const TTranslation_Options& options) {
  TDescriptor fd(Open_Source(job));
  if (fd.Get() < 0) {
    return false;
  }
  std::int64_t offset = 0;
  bool failed = false;
  // Any failure says no: the run then meets and reports it itself.
  const bool same = Translation_Leaves_Unchanged(
      [&](std::uint8_t* bytes, std::size_t count) {
        int error = 0;
        const std::size_t got = Read_Fully_At(fd.Get(), bytes, count, offset, error);
        failed = failed || error != 0;
        offset += static_cast<std::int64_t>(got);
        return error != 0 ? 0 : got;
      },
      options);
  return same && !failed;
}

TGuard_Finding Guard_Of(TContent_Kind kind, bool stray_cr, const TTranslation_Options& options,
                        const char* format) {
  TGuard_Finding finding{Guarded(kind, format, options), false, nullptr};
  if (finding.Kind && format != nullptr) {
    finding.Format = format;
  }
  // Binary or wide text is reason enough; their CR bytes mean nothing as text.
  finding.Stray_CR = !finding.Kind && stray_cr;
  return finding;
}

void Note_Skip(TBatch_Event& outcome, const TGuard_Finding& finding) {
  outcome.Reason = finding.Kind ? TReason::Guard_Binary : TReason::Guard_Stray_CR;
  outcome.Guard_Kind = finding.Kind;
  outcome.Stray_CR = finding.Stray_CR;
  outcome.Guard_Format = finding.Format != nullptr ? finding.Format : "";
}

TWish Wish_For(const TRun_Context& run, const TFile_Job& job, TWorker_State& state,
               TBatch_Event& outcome, const struct stat* info, int fd) {
  const std::string& path = job.Path;
  const TBatch_Options& options = run.Options;
  TWish wish;
  wish.Translation = options.Translation;
  const auto rules = [&]() -> rules::TProject_Rules& {
    if (!state.Rules) {
      state.Rules =
          std::make_unique<rules::TProject_Rules>(rules::TRules_Options{options.Renormalize});
    }
    return *state.Rules;
  };
  if (options.Has_Mode) {
    wish.Wanted = Mode_Wanted_Name(options.Translation.Mode);
    // A named convention overrides every rule but git's word that a file is no text (binary,
    // -text, or text=auto and git's own content check): that word keeps an image whole. Where
    // the rules cannot be had (no library, a bad rule file), the convention stands alone; a
    // tree in no work tree has no such word to ask for.
    const bool ask = path != "-" && !job.Outside_Git;
    if (ask) {
      rules::TFile_Rule rule = rules().Rule_For(path, info, fd);
      if (rule.Error.empty() && rule.Wanted == rules::TWanted::Skip) {
        rule.Rule = Shown_Rule(rule.Rule);
        wish.Rule = rule;
        wish.Wanted = rules::Wanted_Name(rule.Wanted);
        wish.Leave_Alone = true;
        outcome.Rule = wish.Rule;
        outcome.Wanted = wish.Wanted;
        outcome.Reason = TReason::Rule_Skip;
      }
    }
    return wish;
  }
  if (path == "-") {
    wish.Wanted = rules::Wanted_Name(rules::TWanted::Consistent);
    wish.Follow_Own = true;
    return wish;
  }
  wish.Rule = rules().Rule_For(path, info, fd);
  wish.Rule.Rule = Shown_Rule(wish.Rule.Rule);
  wish.Rule.Other_Rule = Shown_Rule(wish.Rule.Other_Rule);
  wish.Rule.Final_Rule = Shown_Rule(wish.Rule.Final_Rule);
  wish.Wanted = rules::Wanted_Name(wish.Rule.Wanted);
  outcome.Rule = wish.Rule;
  outcome.Wanted = wish.Wanted;
  if (!wish.Rule.Error.empty()) {
    outcome.Reason = TReason::Rule_Error;
    outcome.Text = wish.Rule.Error;
    wish.Leave_Alone = true;
    return wish;
  }
  if (!options.No_Final_Newline) {
    wish.Translation.Add_Final_Break = wish.Translation.Add_Final_Break || wish.Rule.Final_Newline;
  }
  wish.Keep_Breaks = wish.Rule.Keep_Breaks;
  switch (wish.Rule.Wanted) {
  case rules::TWanted::Unix:
    wish.Translation.Mode = TLine_Break_Mode::Mode_UNIX;
    break;
  case rules::TWanted::PC:
    wish.Translation.Mode = TLine_Break_Mode::Mode_PC;
    break;
  case rules::TWanted::Mac:
    wish.Translation.Mode = TLine_Break_Mode::Mode_Mac;
    break;
  case rules::TWanted::Consistent:
    wish.Follow_Own = true;
    break;
  case rules::TWanted::Skip:
    wish.Leave_Alone = true;
    outcome.Reason = TReason::Rule_Skip;
    break;
  case rules::TWanted::Conflict:
    wish.Leave_Alone = true;
    outcome.Reason = TReason::Rule_Conflict;
    break;
  }
  return wish;
}

bool First_Look(const TRun_Context& run, const TFile_Job& job, TWorker_State& state, TProbe& probe,
                TWish& wish, TBatch_Event& outcome) {
  const TBatch_Options& options = run.Options;
  probe = Probe_Source(job, options.Translation, *state.Block);
  if (probe.Error != 0) {
    Fail(outcome, job.Path, Source_Failure_From_Errno(probe.Error));
    return false;
  }
  if (probe.Folder) {
    Refuse(outcome, TRefusal::Folder, "Is a folder (-r translates the files below it)");
    return false;
  }
  // Only Output, Pairs and standard output take what is not a regular file (a FIFO, a
  // device, a process substitution): a file beside it, or itself replaced, makes no sense,
  // and opening it could block.
  if (!probe.Regular &&
      (options.Target == TBatch_Target::Beside || options.Target == TBatch_Target::In_Place)) {
    Refuse(outcome, TRefusal::Not_Regular, Text_For_IO_Code(Code_Not_Regular_File));
    return false;
  }
  // The project's word comes first: a file it marks binary is no reason for a warning.
  wish = Wish_For(run, job, state, outcome, probe.Own_Name ? &probe.Info : nullptr,
                  probe.Opened->Get());
  probe.Opened.reset();
  if (wish.Leave_Alone) {
    return false;
  }
  if (probe.Regular && !options.Force) {
    if (const TGuard_Finding finding =
            Guard_Of(probe.Kind, probe.Stray_CR, options.Translation, probe.Format)) {
      Note_Skip(outcome, finding);
      return false;
    }
  }
  return true;
}

TLine_Break_Mode Own_Mode(const TContent_Counts& counts) {
  const std::pair<std::int64_t, TLine_Break_Mode> kinds[] = {
      {counts.Breaks_LF, TLine_Break_Mode::Mode_UNIX},
      {counts.Breaks_CR_LF, TLine_Break_Mode::Mode_PC},
      {counts.Breaks_CR, TLine_Break_Mode::Mode_Mac},
      {counts.Breaks_LF_CR, TLine_Break_Mode::Mode_Odd_Ball}};
  TLine_Break_Mode mode = TLine_Break_Mode::Mode_UNIX;
  std::int64_t most = 0;
  for (const auto& [count, kind] : kinds) {
    if (count > most) {
      most = count;
      mode = kind;
    }
  }
  return mode;
}

TTranslation_Options Own_Convention(const TFile_Job& job, TTranslation_Options options) {
  // Read where the translation reads: in the walk's open folder, never through a link.
  TDescriptor fd(Open_Source(job));
  if (fd.Get() < 0) {
    return options; // the translation that follows meets the same failure and reports it
  }
  try {
    options.Mode = Own_Mode(Inspect_Descriptor(fd.Get()));
  } catch (const TIO_Failure&) {
  }
  return options;
}

// fstat tells files apart as the platform does: device and inode, or on Windows (compat's
// fstat) the volume serial number and file ID.
bool Same_File(int first_fd, int second_fd) {
  struct stat first {};
  struct stat second {};
  return fstat(first_fd, &first) == 0 && fstat(second_fd, &second) == 0 && S_ISREG(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool Source_Times(const TFile_Job& job, struct stat& info) {
  return job.Folder
             ? fstatat(job.Folder->Fd(), job.At.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             : stat(job.Path.c_str(), &info) == 0;
}

bool Restore_Times(int folder_fd, const std::string& name, const struct stat& info) {
  // Only a regular file gets them: what a run writes to a device or FIFO is no file of the
  // run's, and a link is not followed where the walk found the file. Windows keeps them to
  // the 100 ns, which compat's utimensat sets through the long path form.
  const int follow = folder_fd == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat now {};
  if (fstatat(folder_fd, name.c_str(), &now, follow) != 0 || !S_ISREG(now.st_mode)) {
    return true;
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  return utimensat(folder_fd, name.c_str(), times, follow) == 0;
}

TProgress_Event Progress_For(const TRun_Context& run, const TFile_Job& job, std::int64_t size) {
  const std::int64_t from = run.Options.Progress_From;
  const bool reports = !(from < 0 || (from > 0 && size < from));
  if (!reports && run.Cancelled == nullptr) {
    return {};
  }
  // Also where no progress is reported: the engine's next block is where a cancel stops a
  // file under way.
  return [&run, &job, size, reports](std::int32_t percent) {
    if (run.Cancelled != nullptr && run.Cancelled->load(std::memory_order_relaxed)) {
      throw TRun_Cancelled{size * std::clamp(percent, 0, 100) / 100};
    }
    if (!reports) {
      return;
    }
    TBatch_Event event;
    event.Kind = TBatch_Event::TKind::Progress;
    event.Index = job.Index;
    event.Path = job.Path;
    event.From_Walk = job.From_Walk;
    event.Percent = percent;
    run.Sink(event);
  };
}

namespace {

// A file's start or end, for front ends that asked for progress.
void Announce(const TRun_Context& run, const TFile_Job& job, TBatch_Event::TKind kind) {
  if (run.Options.Progress_From < 0) {
    return;
  }
  TBatch_Event event;
  event.Kind = kind;
  event.Index = job.Index;
  event.Path = job.Path;
  event.From_Walk = job.From_Walk;
  run.Sink(event);
}

} // namespace

void Started(const TRun_Context& run, const TFile_Job& job) {
  Announce(run, job, TBatch_Event::TKind::Started);
}

void Finished(const TRun_Context& run, const TFile_Job& job) {
  Announce(run, job, TBatch_Event::TKind::Finished);
}

} // namespace zentrova::batch::detail
