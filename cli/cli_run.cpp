#include "cli_run.h"

#include "batch_plan.h"
#include "cli_text.h"
#include "content_census.h"
#include "content_sniff.h"
#include "file_walk.h"
#include "output_name.h"
#include "project_rules.h"
#include "text_output.h"
#include "translation_run.h"
#include "detail/work_tree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#include <sys/utime.h>
#include <utf16.h>
#endif

namespace zentrova::cli {

namespace {

using batch::TBatch_Planner;
using batch::TFile_Walk;
using batch::TPlanned_File;
using batch::TWalk_Entry;
using batch::TWalk_Folder;

// The planner's word on a file that is another name of one already done, as a report line.
std::string Done_Line(const std::string& path, const TPlanned_File& plan) {
  return plan.Done_Already.empty() ? std::string()
                                   : Quote_Name(path) + ": " + plan.Done_Already + "\n";
}

batch::TBatch_Action Batch_Action(TCli_Action action) {
  return action == TCli_Action::Check  ? batch::TBatch_Action::Check
         : action == TCli_Action::Info ? batch::TBatch_Action::Info
                                       : batch::TBatch_Action::Translate;
}

batch::TBatch_Target Batch_Target(TTarget_Kind target) {
  switch (target) {
  case TTarget_Kind::Beside:
    return batch::TBatch_Target::Beside;
  case TTarget_Kind::Output:
    return batch::TBatch_Target::Output;
  case TTarget_Kind::Stdout:
    return batch::TBatch_Target::Stdout;
  case TTarget_Kind::In_Place:
    return batch::TBatch_Target::In_Place;
  case TTarget_Kind::Pairs:
    return batch::TBatch_Target::Pairs;
  }
  return batch::TBatch_Target::Beside;
}

// Files larger than this get a progress bar by default (when standard error is a terminal).
constexpr std::int64_t Progress_Threshold = std::int64_t{64} << 20;

// Files handed to a worker at once. For --in-place a group is also the batch made durable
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

// The pipe size asked for on standard input and output in a pipeline.
constexpr int Pipe_Size = 1 << 20;

// --- progress bar --------------------------------------------------------------------------

// One bar at a time on standard error: the first file to report progress owns it until it
// ends, the others wait their turn silently.
class TProgress_Bar {
public:
  void Update(const void* owner, const std::string& path, std::int32_t percent) {
    std::lock_guard lock(Mutex_);
    if (Owner_ != nullptr && Owner_ != owner) {
      return;
    }
    Owner_ = owner;
    const int shown = std::clamp(percent, 0, 100);
    if (shown == Last_Percent_) {
      return;
    }
    Last_Percent_ = shown;
    constexpr int Width = 30;
    const int filled = shown * Width / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(Width - filled), '.') + "] ";
    const std::string number = std::to_string(shown);
    line += std::string(3 - number.size(), ' ') + number + "% ";
    // The bar stays on one 80-column line: a long path keeps its end.
    constexpr std::size_t Room = 79 - (Width + 8);
    const std::string shown_path = Quote_Name(path);
    line += shown_path.size() <= Room ? shown_path
                                      : "..." + shown_path.substr(shown_path.size() - (Room - 3));
    const std::size_t length = line.size();
    if (length < Drawn_Length_) {
      line += std::string(Drawn_Length_ - length, ' ');
    }
    Drawn_Length_ = length;
    (void)Write_Text(stderr, line);
  }

  void Finish(const void* owner) {
    std::lock_guard lock(Mutex_);
    if (Owner_ == owner) {
      Clear_Locked();
      Owner_ = nullptr;
    }
  }

  // Wipes the bar before other text goes to standard error; the owner redraws it later.
  void Clear() {
    std::lock_guard lock(Mutex_);
    Clear_Locked();
  }

private:
  void Clear_Locked() {
    if (Drawn_Length_ > 0) {
      // Built by appends: GCC 12 at -O3 takes "literal" + temporary for an overlapping copy.
      std::string blank(1, '\r');
      blank.append(Drawn_Length_, ' ');
      blank += '\r';
      (void)Write_Text(stderr, blank);
      Drawn_Length_ = 0;
      Last_Percent_ = -1;
    }
  }

  std::mutex Mutex_;
  const void* Owner_ = nullptr;
  std::size_t Drawn_Length_ = 0;
  int Last_Percent_ = -1;
};

// --- work items ----------------------------------------------------------------------------

struct TFile_Job {
  std::string Path;   // "-" is standard input
  std::string Target; // beside its source, or with -n: worked out before the run
  std::int64_t Size = -1;
  bool From_Walk = false;   // found by -r: links are not followed, only regular files count
  std::string Refusal;      // set when the file cannot be worked on at all (the error text)
  std::string Done_Already; // a report line instead of a translation: the file is done
  // Found by -r: worked on as this name in its open folder, never by its path.
  std::shared_ptr<const TWalk_Folder> Folder;
  TFile_At At;
};

struct TFile_Outcome {
  std::string Out; // for standard output
  std::string Err; // for standard error
  bool Trouble = false;
  bool Found = false;     // --check: not in the convention yet; or rules in conflict
  bool Unchanged = false; // --in-place: already right, left as it was
  bool Changed = false;   // --in-place: replaced by its translation
  // A file the guard skipped: not trouble. Its warning is printed for a named file (or
  // with -v); files found by -r are counted under the label for one summary line.
  std::string Skip_Label;
  std::string Skip_Warning;
  bool From_Walk = false;
};

struct TChunk {
  std::vector<TFile_Job> Jobs;
  std::vector<TFile_Outcome> Outcomes;
  std::int64_t Bytes = 0;
  bool Done = false; // under TRunner::Mutex_
};

// A block for the sniff and the readers of --info; page-aligned like the engine's own.
struct alignas(4096) TBlock {
  std::array<std::uint8_t, Block_Size> Bytes;
};

// --- looking at a source before it is translated -------------------------------------------

class TDescriptor {
public:
  explicit TDescriptor(int fd = -1) : Fd_(fd) {}
  ~TDescriptor() {
    if (Fd_ >= 0) {
      close(Fd_);
    }
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return Fd_; }

private:
  int Fd_;
};

struct TProbe {
  int Error = 0; // errno of the open, stat or read; the rest is meaningless then
  bool Regular = false;
  bool Folder = false;
  std::int64_t Size = 0;
  TContent_Kind Kind = TContent_Kind::Text; // of the first block; Text when not sniffed
  bool Stray_CR = false;                    // of the first block, Sample_Holds_Stray_CR
  std::size_t Sniffed = 0;                  // bytes read into the block
};

// Reads up to count bytes at offset, stopping only at the end of the file.
std::size_t Read_Fully_At(int fd, std::uint8_t* bytes, std::size_t count, off_t offset,
                          int& error) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = pread(fd, bytes + total, count - total, offset + static_cast<off_t>(total));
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

// Opens without blocking (a FIFO or device must not hang the walk), then sniffs the first
// block of a regular file. Files found by the walk are not followed through a link that
// replaced them meanwhile.
int Open_Source(const TFile_Job& job) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (job.From_Walk ? O_NOFOLLOW : 0);
  // A file the walk found is looked at in its open folder, as it is translated there.
  return job.Folder ? Open_To_Look(job.Folder->Fd(), job.At.Name.c_str(), flags)
                    : Open_To_Look(AT_FDCWD, job.Path.c_str(), flags);
}

// Whether the first count bytes of a file (whole: all of it) hold stray CR bytes, as the
// guard of every kind of run judges them: what follows a Control-Z that ends the reading is
// never translated, so it does not count.
bool Sample_Stray_CR(const std::uint8_t* bytes, std::size_t count, bool whole,
                     bool stop_at_ctrl_z) {
  const void* ctrl_z = stop_at_ctrl_z ? std::memchr(bytes, 0x1A, count) : nullptr;
  if (ctrl_z != nullptr) {
    count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - bytes);
    whole = true;
  }
  return Sample_Holds_Stray_CR(bytes, count, whole);
}

TProbe Probe_Source(const TFile_Job& job, bool stop_at_ctrl_z, TBlock& block) {
  TProbe probe;
  TDescriptor fd(Open_Source(job));
  if (fd.Get() < 0) {
    probe.Error = errno;
    return probe;
  }
  struct stat info {};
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
    std::size_t count = Read_Fully_At(fd.Get(), block.Bytes.data(), want, 0, probe.Error);
    probe.Kind = Sniff_Content(block.Bytes.data(), count);
    probe.Sniffed = count;
    const bool whole = count < Sniff_Size || probe.Size <= std::int64_t(count);
    probe.Stray_CR = Sample_Stray_CR(block.Bytes.data(), count, whole, stop_at_ctrl_z);
  }
  return probe;
}

// Whether the in-place run of a file too large for the probe's block would give back the bytes
// it holds, read to the first difference. Any failure says no: the run then meets and
// reports it itself.
bool File_Already_Right(const TFile_Job& job, const TTranslation_Options& options) {
  TDescriptor fd(Open_Source(job));
  if (fd.Get() < 0) {
    return false;
  }
  off_t offset = 0;
  bool failed = false;
  const bool same = Translation_Leaves_Unchanged(
      [&](std::uint8_t* bytes, std::size_t count) {
        int error = 0;
        const std::size_t got = Read_Fully_At(fd.Get(), bytes, count, offset, error);
        failed = failed || error != 0;
        offset += static_cast<off_t>(got);
        return error != 0 ? 0 : got;
      },
      options);
  return same && !failed;
}

// The guard's finding that stops a translation, if any: a NUL that no UTF-16/32 reading
// explains, when NULs are kept. Wide text is translated in its own encoding.
std::optional<TContent_Kind> Guarded(TContent_Kind kind, const TTranslation_Options& options) {
  if (kind != TContent_Kind::Binary || options.Strip_Nulls) {
    return std::nullopt;
  }
  return kind;
}

// Everything the guard found in a file's first block.
struct TGuard_Finding {
  std::optional<TContent_Kind> Kind; // as Guarded
  bool Stray_CR = false;             // lone CR bytes among other breaks
  explicit operator bool() const { return Kind || Stray_CR; }
};

TGuard_Finding Guard_Of(TContent_Kind kind, bool stray_cr, const TTranslation_Options& options) {
  TGuard_Finding finding{Guarded(kind, options), false};
  // Binary or wide text is reason enough; their CR bytes mean nothing as text.
  finding.Stray_CR = !finding.Kind && stray_cr;
  return finding;
}

// Marks outcome as a file the guard skipped (what --check does not judge).
void Note_Skip(TFile_Outcome& outcome, const std::string& path, const TGuard_Finding& finding,
               bool checking) {
  outcome.Skip_Label = Skip_Label(finding.Kind);
  const std::string reason = finding.Kind ? Guard_Reason(*finding.Kind) : Stray_CR_Reason();
  // "skipped, ..." becomes "not checked, ..." for --check.
  outcome.Skip_Warning = Error_Line(path, checking ? "not checked, " + reason.substr(9) : reason);
}

// What standard input begins with. A file is read at its current offset and left there; a
// pipe is read ahead as Read_Stream_Sample reads, so that a slow pipe is judged on the same
// sample as a file: consumed gets how many bytes block then holds, which the translation
// takes first. Nothing for a terminal or socket.
std::optional<TGuard_Finding> Peek_Standard_Input(TBlock& block,
                                                  const TTranslation_Options& options,
                                                  std::size_t& consumed, int& error) {
  consumed = 0;
  error = 0;
  const auto finding = [&](std::size_t count, bool whole) {
    return Guard_Of(Sniff_Content(block.Bytes.data(), count),
                    Sample_Stray_CR(block.Bytes.data(), count, whole, options.Stop_At_Ctrl_Z),
                    options);
  };
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) {
    return std::nullopt;
  }
  if (S_ISREG(info.st_mode)) {
    const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (offset < 0) {
      return std::nullopt;
    }
    const std::size_t count =
        Read_Fully_At(STDIN_FILENO, block.Bytes.data(), Sniff_Size, offset, error);
    error = 0; // the translation meets it again and says so
    return finding(count, count < Sniff_Size || info.st_size - offset <= off_t(count));
  }
  if (!S_ISFIFO(info.st_mode)) {
    return std::nullopt;
  }
  bool ended = false;
  consumed = Read_Stream_Sample(STDIN_FILENO, block.Bytes.data(), Sniff_Size, ended, error);
  if (error != 0) {
    return std::nullopt;
  }
  return finding(consumed, ended);
}

bool Same_File(int first_fd, int second_fd) {
#ifdef _WIN32
  // The C runtime's st_ino is always 0 there: files are told apart by volume and file index.
  return zentrova::compat::Same_Open_File(first_fd, second_fd);
#endif
  struct stat first {};
  struct stat second {};
  return fstat(first_fd, &first) == 0 && fstat(second_fd, &second) == 0 && S_ISREG(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// -k: gives the file name in folder_fd (AT_FDCWD: the path), which is path, the access and
// modification times of info; false, with errno set, where that fails. Only a regular file gets
// them: what a run writes to a device or FIFO is no file of the run's, and a link is not followed
// where the walk found the file.
bool Restore_Times(int folder_fd, const std::string& name, const std::string& path,
                   const struct stat& info) {
#ifdef _WIN32
  (void)folder_fd;
  (void)name;
  struct _stat64 now {};
  const std::wstring wide = zentrova::compat::Wide_Of(path);
  if (::_wstat64(wide.c_str(), &now) != 0 || (now.st_mode & _S_IFREG) == 0) {
    return true;
  }
  // The C runtime keeps whole seconds there.
  struct __utimbuf64 times {};
  times.actime = info.st_atime;
  times.modtime = info.st_mtime;
  return ::_wutime64(wide.c_str(), &times) == 0;
#else
  (void)path;
  const int follow = folder_fd == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat now {};
  if (fstatat(folder_fd, name.c_str(), &now, follow) != 0 || !S_ISREG(now.st_mode)) {
    return true;
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  return utimensat(folder_fd, name.c_str(), times, follow) == 0;
#endif
}

// The last name of a path.
std::string Name_Of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The times of a source for -k, looked at where the run reads it.
bool Source_Times(const TFile_Job& job, struct stat& info) {
  return job.Folder
             ? fstatat(job.Folder->Fd(), job.At.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             : stat(job.Path.c_str(), &info) == 0;
}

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

// --- the runner ----------------------------------------------------------------------------

class TRunner {
public:
  explicit TRunner(const TCli_Options& options) : Options_(options) {
    Progress_On_Tty_ = isatty(STDERR_FILENO) == 1;
  }

  int Run();

private:
  // Everything one worker needs on its own.
  struct TWorker_State {
    std::unique_ptr<TBlock> Block = std::make_unique<TBlock>();
    std::unique_ptr<rules::TProject_Rules> Rules; // made on first use: rules are per thread
  };

  // What one file should become.
  struct TWish {
    TTranslation_Options Translation;
    rules::TFile_Rule Rule;   // Wanted stays Consistent with --to
    std::string Wanted;       // for --info
    bool Follow_Own = false;  // no rule: the file's most frequent break
    bool Leave_Alone = false; // skip, conflict or unreadable rules: outcome says why
  };
  TWish Wish_For(const std::string& path, TWorker_State& state, TFile_Outcome& outcome);
  // The translation options of a file whose own most frequent break decides.
  TTranslation_Options Own_Convention(const TFile_Job& job, TTranslation_Options options);

  void Add_Job(TFile_Job job);
  // Every file of the folder operand, through the planner; seen_by_git is git's list of the
  // folder when it is in_work_tree, taken.
  void Walk_Folder(const std::string& operand, bool in_work_tree,
                   std::vector<std::string>& seen_by_git, TBatch_Planner& planner, bool plans);
  void Submit();
  void Print_Oldest();
  void Work_On(TChunk& chunk, TWorker_State& state);
  void Work_On_Each(TChunk& chunk, TWorker_State& state);
  void Worker_Loop();

  TFile_Outcome Inspect(const TFile_Job& job, TWorker_State& state);
  TFile_Outcome Translate(const TFile_Job& job, TWorker_State& state);
  TFile_Outcome Translate_Standard_Input(TWorker_State& state);
  void Translate_In_Place(TChunk& chunk, TWorker_State& state);

  // A progress callback for a file of the given size, or none when no bar is wanted.
  TProgress_Event Progress_For(const std::string& path, std::int64_t size, const void* owner);
  bool Wants_Progress(std::int64_t size) const;
  // The warning of a skipped file, or nothing when -f lets it through.
  bool Refused_By_Guard(const std::string& path, const TProbe& probe, TFile_Outcome& outcome);
  void Add_Report(TFile_Outcome& outcome, const std::string& source, const std::string& target,
                  const TTranslation_Statistics& statistics, bool report_to_stderr,
                  const TTranslation_Options& options);

  const TCli_Options& Options_;
  bool Progress_On_Tty_ = false;
  TProgress_Bar Bar_;

  std::mutex Mutex_;
  std::condition_variable Work_Ready_;
  std::condition_variable Chunk_Done_;
  std::deque<TChunk*> Queue_; // submitted, not yet taken by a worker
  bool Closing_ = false;
  std::vector<std::thread> Workers_;
  std::unique_ptr<TWorker_State> Inline_State_; // with one job, the main thread does the work

  std::deque<std::unique_ptr<TChunk>> In_Flight_; // in file order, printed from the front
  std::unique_ptr<TChunk> Filling_ = std::make_unique<TChunk>();
  std::size_t Window_ = 1;
  // How many folders the walk may hold open before it waits for older groups to be done.
  std::size_t Folder_Budget_ = 256;
  std::size_t Chunk_Files_ = Chunk_Files;
  std::size_t Batch_Open_ = 0; // descriptors one in-place batch may hold; 0: the engine's own
  std::int64_t Chunk_Bytes_ = Chunk_Bytes;

  void Count_Skip(const std::string& label);
  // Files found by -r that the guard skipped, per label in the order first met.
  std::vector<std::pair<std::string, std::int64_t>> Skips_;

  bool Trouble_ = false;
  bool Found_ = false;
  std::size_t Unchanged_ = 0;
  std::size_t Changed_ = 0;
  bool Output_Broken_ = false;
  int Output_Errno_ = 0;
};

bool TRunner::Wants_Progress(std::int64_t size) const {
  switch (Options_.Progress) {
  case TProgress_Choice::On:
    return true;
  case TProgress_Choice::Off:
    return false;
  case TProgress_Choice::Automatic:
    return Progress_On_Tty_ && size > Progress_Threshold;
  }
  return false;
}

TProgress_Event TRunner::Progress_For(const std::string& path, std::int64_t size,
                                      const void* owner) {
  if (!Wants_Progress(size)) {
    return {};
  }
  return [this, &path, owner](std::int32_t percent) { Bar_.Update(owner, path, percent); };
}

bool TRunner::Refused_By_Guard(const std::string& path, const TProbe& probe,
                               TFile_Outcome& outcome) {
  const TGuard_Finding finding = Guard_Of(probe.Kind, probe.Stray_CR, Options_.Translation);
  if (!finding || Options_.Force) {
    return false;
  }
  Note_Skip(outcome, path, finding, false);
  return true;
}

void TRunner::Add_Report(TFile_Outcome& outcome, const std::string& source,
                         const std::string& target, const TTranslation_Statistics& statistics,
                         bool report_to_stderr, const TTranslation_Options& options) {
  std::string text;
  if (Options_.Report == TReport_Level::Verbose) {
    text = Report_Block(source, target, statistics, options);
  } else if (Options_.Report == TReport_Level::Normal && !report_to_stderr) {
    text = Report_Line(source, target, statistics, options);
  }
  (report_to_stderr ? outcome.Err : outcome.Out) += text;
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

TRunner::TWish TRunner::Wish_For(const std::string& path, TWorker_State& state,
                                 TFile_Outcome& outcome) {
  TWish wish;
  wish.Translation = Options_.Translation;
  if (Options_.Has_Mode) {
    wish.Wanted = Mode_Wanted_Name(Options_.Translation.Mode);
    return wish;
  }
  if (path == "-") {
    wish.Wanted = rules::Wanted_Name(rules::TWanted::Consistent);
    wish.Follow_Own = true;
    return wish;
  }
  if (!state.Rules) {
    state.Rules = std::make_unique<rules::TProject_Rules>();
  }
  wish.Rule = state.Rules->Rule_For(path);
  wish.Rule.Rule = Shown_Rule(wish.Rule.Rule);
  wish.Rule.Other_Rule = Shown_Rule(wish.Rule.Other_Rule);
  wish.Wanted = rules::Wanted_Name(wish.Rule.Wanted);
  if (!wish.Rule.Error.empty()) {
    outcome.Err += "zentrova-cli: " + wish.Rule.Error + "\n";
    outcome.Trouble = true;
    wish.Leave_Alone = true;
    return wish;
  }
  wish.Translation.Add_Final_Break = wish.Translation.Add_Final_Break || wish.Rule.Final_Newline;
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
    if (Options_.Report == TReport_Level::Verbose) {
      outcome.Err += Error_Line(path, "left alone, as " + wish.Rule.Rule + " says");
    }
    break;
  case rules::TWanted::Conflict:
    wish.Leave_Alone = true;
    outcome.Found = true;
    outcome.Err += Error_Line(path, "rules disagree, left alone: " + wish.Rule.Rule + " and " +
                                        wish.Rule.Other_Rule);
    break;
  }
  return wish;
}

// The convention a file's own breaks follow, for a file without a rule: the most frequent
// kind, ties to LF, then CR LF (the commoner conventions).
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

TTranslation_Options TRunner::Own_Convention(const TFile_Job& job, TTranslation_Options options) {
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

TFile_Outcome TRunner::Inspect(const TFile_Job& job, TWorker_State& state) {
  TFile_Outcome outcome;
  const bool standard_input = job.Path == "-";
  int fd = STDIN_FILENO;
  std::unique_ptr<TDescriptor> owned;
  std::int64_t size = job.Size;
  bool regular = false;
  if (!standard_input) {
    owned = std::make_unique<TDescriptor>(Open_Source(job));
    fd = owned->Get();
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(errno).what());
      outcome.Trouble = true;
      return outcome;
    }
    // The walk lists regular files only: anything else there now was swapped in meanwhile.
    if (job.From_Walk && !S_ISREG(info.st_mode)) {
      outcome.Err = Error_Line(job.Path, Text_For_IO_Code(Code_File_Changed));
      outcome.Trouble = true;
      return outcome;
    }
    if (S_ISDIR(info.st_mode)) {
      outcome.Err = Error_Line(job.Path, "Is a folder (-r looks at the files below it)");
      outcome.Trouble = true;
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
        outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(errno).what());
        outcome.Trouble = true;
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
      standard_input ? TProgress_Event{} : Progress_For(job.Path, size, &outcome);
  TContent_Inspector inspector;
  std::optional<TContent_Kind> kind;
  bool stray_cr = false;
  std::int64_t bytes_read = 0;
  // The rules do not depend on the bytes: looked up first, said where they always were.
  TFile_Outcome looked;
  const TWish wish = Wish_For(job.Path, state, looked);
  // --check asks what -i would do: whether the translation gives the bytes back. A file
  // whose breaks decide its own convention is compared with each convention, and the one
  // its counts pick is asked at the end; the others stop at their first difference, usually
  // at once. A file that fits its first block is judged from memory instead.
  const bool checking = Options_.Action == TCli_Action::Check && !wish.Leave_Alone;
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
      Bar_.Finish(&outcome);
      outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(error).what());
      outcome.Trouble = true;
      return outcome;
    }
    const bool first = !kind;
    // The same sample as the guard of a translation, so that both say the same. A sample
    // that is the whole file is counted anyway: its counts tell without a second look.
    const bool whole = count < Sniff_Size || (regular && size <= std::int64_t(count));
    if (first) {
      kind = Sniff_Content(state.Block->Bytes.data(), count);
      stray_cr = Sample_Stray_CR(state.Block->Bytes.data(), count, whole,
                                 Options_.Translation.Stop_At_Ctrl_Z);
    }
    if (count == 0) {
      break;
    }
    bytes_read += static_cast<std::int64_t>(count);
    if (first) {
      first_count = count;
      const bool guarded = Guard_Of(*kind, stray_cr, Options_.Translation) && !Options_.Force;
      if (checking && !whole && !guarded) {
        for (int mode = 0; mode < 4; ++mode) {
          if (wish.Follow_Own || mode == static_cast<int>(wish.Translation.Mode)) {
            TTranslation_Options options = wish.Translation;
            options.Mode = static_cast<TLine_Break_Mode>(mode);
            checks.emplace_back(options);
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
    if (progress) {
      progress(static_cast<std::int32_t>(bytes_read * 100 / std::max<std::int64_t>(size, 1)));
    }
    // A regular file that came back short has met its end; asking again would only say so.
    if (regular && count < Block_Size) {
      break;
    }
  }
  Bar_.Finish(&outcome);
  const TContent_Counts counts = inspector.Counts();
  const TGuard_Finding finding = Guard_Of(*kind, stray_cr, Options_.Translation);
  if (Options_.Action == TCli_Action::Info) {
    // Only a rule file that cannot be read is said here; the row shows the rest.
    if (!wish.Rule.Error.empty()) {
      outcome.Err = looked.Err;
      outcome.Trouble = true;
    }
    if (Options_.Report != TReport_Level::Quiet) {
      std::string rule = wish.Rule.Rule;
      if (!wish.Rule.Other_Rule.empty()) {
        rule += " vs " + wish.Rule.Other_Rule;
      }
      outcome.Out = Info_Row(job.Path, counts, Verdict_Name(counts, finding.Kind, finding.Stray_CR),
                             wish.Wanted, rule, Options_.Json);
    }
    return outcome;
  }
  outcome.Err = looked.Err;
  outcome.Trouble = looked.Trouble;
  outcome.Found = looked.Found;
  if (wish.Leave_Alone) {
    if (outcome.Found && Options_.Report != TReport_Level::Quiet) {
      outcome.Out = Quote_Name(job.Path) + "\n";
    }
    return outcome;
  }
  // --check: a file the guard stops holds no text to judge by its bytes (a translation
  // would skip it too); it is not listed, so that a tree with images in it can be checked
  // at all, but said as a translation says its skips.
  if (finding && !Options_.Force) {
    Note_Skip(outcome, job.Path, finding, true);
    return outcome;
  }
  // What -i would do: the convention the file's own breaks pick, or the one asked for.
  TTranslation_Options translation = wish.Translation;
  if (wish.Follow_Own) {
    translation.Mode = Own_Mode(counts);
  }
  const bool one_block = bytes_read == static_cast<std::int64_t>(first_count);
  const bool unchanged = checks.empty()
                             ? one_block && Translation_Leaves_Unchanged(state.Block->Bytes.data(),
                                                                         first_count, translation)
                             : checks[static_cast<std::size_t>(translation.Mode)].Finish();
  if (!unchanged) {
    outcome.Found = true;
    if (Options_.Report != TReport_Level::Quiet) {
      outcome.Out = Quote_Name(job.Path) + "\n";
    }
  }
  return outcome;
}

TFile_Outcome TRunner::Translate_Standard_Input(TWorker_State& state) {
  TFile_Outcome outcome;
  const std::string source = "-";
  // Bytes of a pipe read ahead to judge it; the translation takes them first.
  std::size_t consumed = 0;
  if (!Options_.Force) {
    int error = 0;
    const auto finding = Peek_Standard_Input(*state.Block, Options_.Translation, consumed, error);
    if (error != 0) {
      outcome.Err = Error_Line(source, Source_Failure_From_Errno(error).what());
      outcome.Trouble = true;
      return outcome;
    }
    if (finding && *finding) {
      // A filter that skips leaves the pipeline without its data: that fails, as it does
      // for dos2unix.
      Note_Skip(outcome, source, *finding, false);
      outcome.Err = outcome.Skip_Warning;
      outcome.Skip_Label.clear();
      outcome.Trouble = true;
      return outcome;
    }
  }
  const bool to_file = Options_.Target == TTarget_Kind::Output;
  const std::string target = to_file ? Options_.Output_Path : "-";
  // Into a named file, standard input goes through the engine's safe replacement from where
  // it stands, so that a pipe that breaks or a disk that fills leaves the old file whole.
  if (to_file) {
    try {
      const TTranslation_Statistics statistics = Run_Translation_From(
          state.Block->Bytes.data(), consumed, STDIN_FILENO, target, Options_.Translation, nullptr);
      Add_Report(outcome, source, target, statistics, false, Options_.Translation);
    } catch (const TIO_Failure& failure) {
      const bool source_failed = failure.About_Source() || failure.Code() == Code_Same_File;
      outcome.Err = Error_Line(source_failed ? source : target, failure.what());
      outcome.Trouble = true;
    }
    return outcome;
  }
  // Appending a file's translation to itself would never end.
  if (Same_File(STDIN_FILENO, STDOUT_FILENO)) {
    outcome.Err = Error_Line(source, Text_For_IO_Code(Code_Same_File));
    outcome.Trouble = true;
    return outcome;
  }
  // Larger pipes let each side of a pipeline run longer before it has to wait for the
  // other; where they cannot grow (not a pipe, or over the system's limit) nothing changes.
  (void)fcntl(STDIN_FILENO, F_SETPIPE_SZ, Pipe_Size);
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, Pipe_Size);
  try {
    const TTranslation_Statistics statistics = Run_Translation_Streams(
        state.Block->Bytes.data(), consumed, STDIN_FILENO, STDOUT_FILENO, Options_.Translation);
    Add_Report(outcome, source, target, statistics, true, Options_.Translation);
  } catch (const TIO_Failure& failure) {
    outcome.Err = Error_Line(target, failure.what());
    outcome.Trouble = true;
  }
  return outcome;
}

TFile_Outcome TRunner::Translate(const TFile_Job& job, TWorker_State& state) {
  if (job.Path == "-") {
    return Translate_Standard_Input(state);
  }
  TFile_Outcome outcome;
  const TProbe probe = Probe_Source(job, Options_.Translation.Stop_At_Ctrl_Z, *state.Block);
  if (probe.Error != 0) {
    outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(probe.Error).what());
    outcome.Trouble = true;
    return outcome;
  }
  if (probe.Folder) {
    outcome.Err = Error_Line(job.Path, "Is a folder (-r translates the files below it)");
    outcome.Trouble = true;
    return outcome;
  }
  // Only -o takes what is not a regular file (a FIFO, a device, a process substitution): a
  // file beside it, or itself replaced, makes no sense, and opening it could block.
  if (!probe.Regular && Options_.Target == TTarget_Kind::Beside) {
    outcome.Err = Error_Line(job.Path, Text_For_IO_Code(Code_Not_Regular_File));
    outcome.Trouble = true;
    return outcome;
  }
  // The project's word comes first: a file it marks binary is no reason for a warning.
  TWish wish = Wish_For(job.Path, state, outcome);
  if (wish.Leave_Alone || (probe.Regular && Refused_By_Guard(job.Path, probe, outcome))) {
    return outcome;
  }
  if (wish.Follow_Own && probe.Regular) {
    wish.Translation = Own_Convention(job, wish.Translation);
  }
  struct stat source_times {};
  const bool keep_date = Options_.Keep_Date && Source_Times(job, source_times);
  const TProgress_Event progress = Progress_For(job.Path, probe.Size, &outcome);
  std::string target;
  try {
    TTranslation_Statistics statistics;
    if (Options_.Target == TTarget_Kind::Stdout) {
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
      if (Options_.Target == TTarget_Kind::Output) {
        target = Options_.Output_Path;
      } else if (Options_.Target == TTarget_Kind::Pairs) {
        target = job.Target;
      } else {
        target = job.Target.empty() ? Propose_Output_Name(job.Path) : job.Target;
        settings.Regular_Source_Only = true;
        struct stat existing {};
        if (!Options_.Overwrite && lstat(target.c_str(), &existing) == 0) {
          outcome.Err = Error_Line(target, "File exists; kept (--overwrite replaces it)");
          outcome.Trouble = true;
          return outcome;
        }
      }
      if (job.Folder && Options_.Target == TTarget_Kind::Beside) {
        // Beside the file found: in its open folder, whatever happened to its path.
        const TFile_At beside{job.Folder->Fd(), Name_Of(target), 0, 0};
        statistics = Run_Translation(job.At, beside, wish.Translation, progress, settings);
      } else {
        statistics = Run_Translation(job.Path, target, wish.Translation, progress, settings);
      }
      const bool beside = job.Folder && Options_.Target == TTarget_Kind::Beside;
      if (keep_date &&
          !(beside ? Restore_Times(job.Folder->Fd(), Name_Of(target), target, source_times)
                   : Restore_Times(AT_FDCWD, target, target, source_times))) {
        throw Source_Failure_From_Errno(errno);
      }
    }
    Bar_.Finish(&outcome);
    Add_Report(outcome, job.Path, target, statistics, Options_.Target == TTarget_Kind::Stdout,
               wish.Translation);
  } catch (const TIO_Failure& failure) {
    Bar_.Finish(&outcome);
    const std::string& path =
        target.empty() ? job.Path : Failing_Path(failure, job.Path, target, probe.Regular);
    outcome.Err += Error_Line(path, failure.what());
    outcome.Trouble = true;
  }
  return outcome;
}

void TRunner::Translate_In_Place(TChunk& chunk, TWorker_State& state) {
  TIn_Place_Batch batch(TRun_Settings{}, Batch_Open_);
  std::vector<struct stat> old_times; // per file added, for -k
  std::vector<std::size_t> added;
  std::vector<TTranslation_Statistics> statistics;
  std::vector<TTranslation_Options> translations;
  for (std::size_t index = 0; index < chunk.Jobs.size(); ++index) {
    const TFile_Job& job = chunk.Jobs[index];
    TFile_Outcome& outcome = chunk.Outcomes[index];
    if (!job.Refusal.empty()) {
      outcome.Err = Error_Line(job.Path, job.Refusal);
      outcome.Trouble = true;
      continue;
    }
    if (!job.Done_Already.empty()) {
      if (Options_.Report != TReport_Level::Quiet) {
        outcome.Out = job.Done_Already;
      }
      continue;
    }
    const TProbe probe = Probe_Source(job, Options_.Translation.Stop_At_Ctrl_Z, *state.Block);
    if (probe.Error != 0) {
      outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(probe.Error).what());
      outcome.Trouble = true;
      continue;
    }
    if (!probe.Regular) {
      outcome.Err =
          Error_Line(job.Path, probe.Folder ? "Is a folder (-r translates the files below it)"
                                            : Text_For_IO_Code(Code_Not_Regular_File));
      outcome.Trouble = true;
      continue;
    }
    TWish wish = Wish_For(job.Path, state, outcome);
    if (wish.Leave_Alone || Refused_By_Guard(job.Path, probe, outcome)) {
      continue;
    }
    if (wish.Follow_Own) {
      wish.Translation = Own_Convention(job, wish.Translation);
    }
    // A file already right is left as it was: same inode, same times, nothing synced. A small
    // file already read whole is judged from memory (most files of a tree are small and
    // already right); a larger one is read to its first difference, usually within its first
    // line, so the check costs little beside the rewrite it may spare.
    const bool whole = probe.Size == static_cast<std::int64_t>(probe.Sniffed);
    if (whole ? Translation_Leaves_Unchanged(state.Block->Bytes.data(), probe.Sniffed,
                                             wish.Translation)
              : File_Already_Right(job, wish.Translation)) {
      outcome.Unchanged = true;
      if (Options_.Report == TReport_Level::Verbose) {
        outcome.Out += Quote_Name(job.Path) + ": already right, left as it was\n";
      }
      continue;
    }
    try {
      struct stat old {};
      if (Options_.Keep_Date && !Source_Times(job, old)) {
        throw Source_Failure_From_Errno(errno);
      }
      const TProgress_Event progress = Progress_For(job.Path, probe.Size, &outcome);
      old_times.push_back(old);
      statistics.push_back(job.Folder ? batch.Add(job.At, wish.Translation, progress)
                                      : batch.Add(job.Path, wish.Translation, progress));
      translations.push_back(wish.Translation);
      added.push_back(index);
    } catch (const TIO_Failure& failure) {
      outcome.Err = Error_Line(job.Path, failure.what());
      outcome.Trouble = true;
    }
    Bar_.Finish(&outcome);
  }
  const std::vector<std::exception_ptr> failures = batch.Commit();
  for (std::size_t i = 0; i < added.size(); ++i) {
    const TFile_Job& job = chunk.Jobs[added[i]];
    TFile_Outcome& outcome = chunk.Outcomes[added[i]];
    if (i < failures.size() && failures[i]) {
      try {
        std::rethrow_exception(failures[i]);
      } catch (const std::exception& failure) {
        outcome.Err = Error_Line(job.Path, failure.what());
      }
      outcome.Trouble = true;
      continue;
    }
    // -k: the replaced file gets its old times back once it is in place.
    if (Options_.Keep_Date &&
        !(job.Folder ? Restore_Times(job.Folder->Fd(), job.At.Name, job.Path, old_times[i])
                     : Restore_Times(AT_FDCWD, job.Path, job.Path, old_times[i]))) {
      outcome.Err = Error_Line(job.Path, Source_Failure_From_Errno(errno).what());
      outcome.Trouble = true;
    }
    outcome.Changed = true;
    Add_Report(outcome, job.Path, job.Path, statistics[i], false, translations[i]);
  }
}

void TRunner::Work_On(TChunk& chunk, TWorker_State& state) {
  chunk.Outcomes.resize(chunk.Jobs.size());
  if (Options_.Action == TCli_Action::Translate && Options_.Target == TTarget_Kind::In_Place) {
    Translate_In_Place(chunk, state);
  } else {
    Work_On_Each(chunk, state);
  }
  for (std::size_t i = 0; i < chunk.Jobs.size(); ++i) {
    chunk.Outcomes[i].From_Walk = chunk.Jobs[i].From_Walk;
  }
}

void TRunner::Work_On_Each(TChunk& chunk, TWorker_State& state) {
  for (std::size_t i = 0; i < chunk.Jobs.size(); ++i) {
    const TFile_Job& job = chunk.Jobs[i];
    TFile_Outcome& outcome = chunk.Outcomes[i];
    if (!job.Refusal.empty()) {
      outcome.Err = Error_Line(job.Path, job.Refusal);
      outcome.Trouble = true;
    } else if (!job.Done_Already.empty()) {
      if (Options_.Report != TReport_Level::Quiet) {
        outcome.Out = job.Done_Already;
      }
    } else if (Options_.Action == TCli_Action::Translate) {
      outcome = Translate(job, state);
    } else {
      outcome = Inspect(job, state);
    }
  }
}

void TRunner::Worker_Loop() {
  TWorker_State state;
  for (;;) {
    TChunk* chunk = nullptr;
    {
      std::unique_lock lock(Mutex_);
      Work_Ready_.wait(lock, [this] { return Closing_ || !Queue_.empty(); });
      if (Queue_.empty()) {
        return;
      }
      chunk = Queue_.front();
      Queue_.pop_front();
    }
    Work_On(*chunk, state);
    {
      std::lock_guard lock(Mutex_);
      chunk->Done = true;
    }
    Chunk_Done_.notify_all();
  }
}

void TRunner::Submit() {
  if (Filling_->Jobs.empty()) {
    return;
  }
  TChunk* chunk = Filling_.get();
  In_Flight_.push_back(std::move(Filling_));
  Filling_ = std::make_unique<TChunk>();
  if (Workers_.empty()) {
    Work_On(*chunk, *Inline_State_);
    chunk->Done = true;
  } else {
    {
      std::lock_guard lock(Mutex_);
      Queue_.push_back(chunk);
    }
    Work_Ready_.notify_one();
  }
  while (In_Flight_.size() >= Window_) {
    Print_Oldest();
  }
}

void TRunner::Print_Oldest() {
  std::unique_ptr<TChunk> chunk = std::move(In_Flight_.front());
  In_Flight_.pop_front();
  {
    std::unique_lock lock(Mutex_);
    Chunk_Done_.wait(lock, [&chunk] { return chunk->Done; });
  }
  for (const TFile_Outcome& outcome : chunk->Outcomes) {
    Trouble_ = Trouble_ || outcome.Trouble;
    Found_ = Found_ || outcome.Found;
    Unchanged_ += outcome.Unchanged ? 1 : 0;
    Changed_ += outcome.Changed ? 1 : 0;
    std::string err = outcome.Err;
    if (!outcome.Skip_Label.empty() && Options_.Report != TReport_Level::Quiet) {
      if (outcome.From_Walk && Options_.Report != TReport_Level::Verbose) {
        Count_Skip(outcome.Skip_Label);
      } else {
        err += outcome.Skip_Warning;
      }
    }
    if (!err.empty()) {
      Bar_.Clear();
      std::fflush(stdout); // keeps a terminal's view of both streams in order
      (void)Write_Text(stderr, err);
    }
    if (!outcome.Out.empty() && !Output_Broken_) {
      if (!Write_Text(stdout, outcome.Out)) {
        Output_Broken_ = true;
        Output_Errno_ = errno;
      }
    }
  }
}

void TRunner::Count_Skip(const std::string& label) {
  const auto found = std::find_if(Skips_.begin(), Skips_.end(),
                                  [&label](const auto& skip) { return skip.first == label; });
  if (found == Skips_.end()) {
    Skips_.emplace_back(label, 1);
  } else {
    ++found->second;
  }
}

void TRunner::Add_Job(TFile_Job job) {
  Filling_->Bytes += std::max<std::int64_t>(job.Size, 0);
  Filling_->Jobs.push_back(std::move(job));
  // Standard input is alone in its group: nothing else may wait behind a pipe.
  if (Filling_->Jobs.size() >= Chunk_Files_ || Filling_->Bytes >= Chunk_Bytes_ ||
      Filling_->Jobs.back().Path == "-") {
    Submit();
  }
}

void TRunner::Walk_Folder(const std::string& operand, bool in_work_tree,
                          std::vector<std::string>& seen_by_git, TBatch_Planner& planner,
                          bool plans) {
  // In a work tree the files are what git sees (tracked, or untracked and not ignored), but
  // found by the walk all the same: git's list only leaves files out, it never names one
  // the walk would not reach. It describes the folder only where the folder is part of the
  // repository's own work tree.
  std::vector<std::string> in_git;
  const bool use_git = in_work_tree && batch::Lies_In_Own_Work_Tree(operand);
  if (in_work_tree && !use_git && Options_.Report != TReport_Level::Quiet) {
    (void)Write_Text(stderr, Error_Line(operand, "not in the work tree of its repository; "
                                                 "every file below it is worked on"));
  }
  if (use_git) {
    const std::string lead = operand.back() == '/' ? operand : operand + "/";
    in_git.reserve(seen_by_git.size());
    for (const std::string& path : seen_by_git) {
      if (path.compare(0, lead.size(), lead) == 0) {
        in_git.push_back(path.substr(lead.size()));
      }
    }
    std::sort(in_git.begin(), in_git.end());
  }
  seen_by_git.clear();
  TFile_Walk::TKeep keep;
  if (use_git) {
    keep = [&in_git](std::string_view relative, bool folder) {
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
  // Sizes only balance the groups of translations; looking costs more than it saves.
  TFile_Walk walk(operand, Options_.Action == TCli_Action::Translate, std::move(keep));
  TWalk_Entry entry;
  while (walk.Next(entry)) {
    if (Output_Broken_ && Options_.Action != TCli_Action::Translate) {
      break;
    }
    TFile_Job found;
    found.Path = std::move(entry.Path);
    found.Size = entry.Size;
    found.From_Walk = true;
    if (entry.Folder) {
      found.At = TFile_At{entry.Folder->Fd(), entry.Name, entry.Device, entry.Inode};
      found.Folder = std::move(entry.Folder);
    }
    if (entry.Error != 0) {
      found.Refusal = Source_Failure_From_Errno(entry.Error).what();
    } else if (plans) {
      batch::TFile_Look known;
      known.Exists = true;
      known.Regular = true;
      known.Identity = {entry.Device, entry.Inode};
      known.Links = entry.Links;
      TPlanned_File plan = planner.Plan_Found(found.Path, known);
      found.Target = std::move(plan.Target);
      found.Refusal = std::move(plan.Refusal);
      found.Done_Already = Done_Line(found.Path, plan);
    }
    Add_Job(std::move(found));
    // The oldest groups give their folders back once printed.
    while (walk.Open_Folders() > Folder_Budget_ &&
           (!In_Flight_.empty() || !Filling_->Jobs.empty())) {
      Submit();
      if (!In_Flight_.empty()) {
        Print_Oldest();
      }
    }
  }
}

int TRunner::Run() {
  unsigned jobs = Options_.Jobs;
  if (jobs == 0) {
    // The processors this process may run on, which a container or taskset may limit.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    jobs = count > 0 ? static_cast<unsigned>(count)
                     : std::max(1u, std::thread::hardware_concurrency());
  }
  const bool in_place =
      Options_.Action == TCli_Action::Translate && Options_.Target == TTarget_Kind::In_Place;
  rlimit limit{};
  const bool limited = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  if (limited && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    (void)getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (in_place) {
    Chunk_Files_ = Batch_Files_Least;
    Chunk_Bytes_ = Batch_Bytes;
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
      Batch_Open_ = std::max<std::size_t>(8, spare / 2 / jobs);
      Chunk_Files_ = std::clamp<std::size_t>(Batch_Open_ / 2, 1, Batch_Files_Most);
    }
    // Files waiting in groups keep their folders open: in a tree of many small folders the
    // groups in flight could hold more folders than there are descriptors. The walk waits
    // for older groups once its folders take half of what the batches leave.
    Folder_Budget_ = std::max<std::size_t>(2, spare / (in_place ? 4 : 2));
  }
  // A few groups ahead per worker keep them busy while the oldest is printed; memory stays
  // bounded by the window, whatever the size of the tree.
  Window_ = 2 * static_cast<std::size_t>(jobs) + 1;
  if (jobs == 1) {
    Inline_State_ = std::make_unique<TWorker_State>();
  } else {
    for (unsigned i = 0; i < jobs; ++i) {
      Workers_.emplace_back([this] { Worker_Loop(); });
    }
  }

  if (Options_.Action == TCli_Action::Info && !Options_.Json &&
      Options_.Report != TReport_Level::Quiet) {
    (void)Write_Text(stdout, Info_Header());
  }

  std::vector<std::string> operands = Options_.Files;
  if (operands.empty()) {
    operands.emplace_back("-");
  }
  // -n: the second of each pair is the target of the first.
  std::vector<std::string> targets;
  if (Options_.Target == TTarget_Kind::Pairs) {
    std::vector<std::string> sources;
    for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
      sources.push_back(operands[i]);
      targets.push_back(operands[i + 1]);
    }
    operands = std::move(sources);
  }
  // Every target of the named files is known before the first is written.
  const bool plans = Options_.Action == TCli_Action::Translate &&
                     Options_.Target != TTarget_Kind::Stdout &&
                     Options_.Target != TTarget_Kind::Output;
  TBatch_Planner planner(Batch_Action(Options_.Action), Batch_Target(Options_.Target),
                         [](std::string_view name) { return Quote_Name(name); });
  std::vector<TPlanned_File> planned(operands.size());
  if (plans) {
    std::vector<std::string> named;
    std::vector<std::string> named_targets;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      // Only what will be translated takes part: a missing file, a folder (walked or
      // refused) or a FIFO beside which nothing is written must not take a target away from
      // a file that is translated. -n takes what -o takes.
      struct stat info {};
      const bool exists = operands[i] != "-" && stat(operands[i].c_str(), &info) == 0;
      const bool planned_kind =
          Options_.Target == TTarget_Kind::Pairs ? !S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
      if (exists && planned_kind) {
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
  for (std::size_t index = 0; index < operands.size(); ++index) {
    const std::string& operand = operands[index];
    if (Output_Broken_ && Options_.Action != TCli_Action::Translate) {
      break; // nobody reads the answers any more
    }
    TFile_Job job;
    job.Path = operand;
    job.Target = std::move(planned[index].Target);
    job.Refusal = std::move(planned[index].Refusal);
    job.Done_Already = Done_Line(operand, planned[index]);
    struct stat info {};
    if (operand != "-" && stat(operand.c_str(), &info) == 0) {
      job.Size = S_ISREG(info.st_mode) ? info.st_size : -1;
      if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> seen_by_git;
        std::string git_error;
        if (!Options_.Recursive) {
          job.Refusal = "Is a folder (-r works on the files below it)";
        } else if (plans && !(job.Refusal = planner.Plan_Folder(operand)).empty()) {
          // refused below
        } else if (const bool in_work_tree = rules::Files_Git_Sees(operand, seen_by_git, git_error);
                   !in_work_tree && !git_error.empty()) {
          job.Refusal = "git: " + git_error;
        } else {
          Walk_Folder(operand, in_work_tree, seen_by_git, planner, plans);
          continue;
        }
      }
    }
    Add_Job(std::move(job));
  }
  Submit();
  while (!In_Flight_.empty()) {
    Print_Oldest();
  }
  {
    std::lock_guard lock(Mutex_);
    Closing_ = true;
  }
  Work_Ready_.notify_all();
  for (std::thread& worker : Workers_) {
    worker.join();
  }
  if (!Output_Broken_ && std::fflush(stdout) != 0) {
    Output_Broken_ = true;
    Output_Errno_ = errno;
  }
  if (Unchanged_ > 0 && Options_.Report != TReport_Level::Quiet && !Output_Broken_) {
    const bool one = Unchanged_ == 1;
    if (!Write_Text(stdout, std::to_string(Unchanged_) + (one ? " file" : " files") +
                                " already right, left as " + (one ? "it was\n" : "they were\n")) ||
        std::fflush(stdout) != 0) {
      Output_Broken_ = true;
      Output_Errno_ = errno;
    }
  }
  if (Output_Broken_) {
    (void)Write_Text(
        stderr, Error_Line("standard output", Source_Failure_From_Errno(Output_Errno_).what()));
    Trouble_ = true;
  }
  if (!Skips_.empty()) {
    const std::string summary =
        Skip_Summary(Skips_, Options_.Action == TCli_Action::Check ? "not checked" : "skipped");
    (void)Write_Text(stderr, "zentrova-cli: " + summary);
  }
  const bool changed_counts = Options_.Exit_If_Changed && Changed_ > 0;
  return Trouble_ ? Exit_Trouble : Found_ || changed_counts ? Exit_Found : Exit_Done;
}

} // namespace

int Run_Command(const TCli_Options& options) {
  // Every temporary of a replacement under way goes when the user interrupts. A reader of
  // the report that goes away must not end the program half-way through writing files
  // either: the failed write is reported instead. Looking and filtering keep the quiet end
  // that a closed pipe gives them.
  Clean_Up_Temporaries_On_Signals();
  const bool writes_files = options.Action == TCli_Action::Translate &&
                            options.Target != TTarget_Kind::Stdout &&
                            !(options.Target == TTarget_Kind::Beside &&
                              (options.Files.empty() || options.Files.front() == "-"));
#ifdef SIGPIPE // Windows reports a closed pipe as a failed write, never as a signal.
  if (writes_files) {
    std::signal(SIGPIPE, SIG_IGN);
  }
#else
  (void)writes_files;
#endif
  TRunner runner(options);
  return runner.Run();
}

} // namespace zentrova::cli
