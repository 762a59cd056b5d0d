// The rooms of a run (batch_run.cpp) and what they share: a file's job, a worker's state,
// the run's context. Internal to the run layer.
#pragma once

#include "batch_path.h"
#include "batch_run.h"
#include "file_walk.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zentrova::batch::detail {

// One file of the run, as planned.
struct TFile_Job {
  std::size_t Index = 0;
  std::string Path;   // "-" is standard input
  std::string Target; // beside its source, or with Pairs: worked out before the run
  std::int64_t Size = -1;
  bool From_Walk = false;   // found by a walk: links are not followed, only regular files count
  bool Outside_Git = false; // in no git work tree: found by such a walk, or named with --to
  std::string Refusal;      // set when the file cannot be worked on at all (the text)
  TRefusal Refused = TRefusal::None; // with Refusal: why
  std::string Done_Already;          // the planner's text: the file is another name of one done
  std::string Other; // Done_Already: the name it was done under; a refusal's other file
  // Found by a walk: worked on as this name in its open folder, never by its path.
  std::shared_ptr<const TWalk_Folder> Folder;
  TFile_At At;
};

// A descriptor closed when it goes.
class TDescriptor {
public:
  explicit TDescriptor(int fd = -1) : Fd_(fd) {}
  ~TDescriptor();
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return Fd_; }

private:
  int Fd_;
};

// A block for the sniff and the readers; page-aligned like the engine's own.
struct alignas(4096) TBlock {
  std::array<std::uint8_t, Block_Size> Bytes;
};

// Everything one worker needs on its own.
struct TWorker_State {
  std::unique_ptr<TBlock> Block = std::make_unique<TBlock>();
  std::unique_ptr<rules::TProject_Rules> Rules; // made on first use: rules are per thread
};

// What the rooms of one run share: read-only but for the sink, which is thread-safe for
// Started, Finished and Progress.
struct TRun_Context {
  const TBatch_Options& Options;
  const TBatch_Sink& Sink;
  std::size_t Batch_Open = 0; // descriptors one in-place batch may hold; 0: the engine's
  const std::atomic<bool>* Cancelled = nullptr; // the run's Cancel; none: never cancelled
};

// Thrown from a file's progress callback once the run is cancelled, so that the engine
// stops at that block and leaves the target as it was. Not a std::exception: nothing on its
// way may take it for a failure.
struct TRun_Cancelled {
  std::int64_t Bytes_Read = 0; // about how far the file was read
};

// The outcome of a job stopped by Cancel after bytes_read bytes.
TBatch_Event Cancelled_Outcome(const TFile_Job& job, std::int64_t bytes_read);
// The outcome of a job not begun when the run was cancelled, which the run does not report.
TBatch_Event Not_Begun_Outcome(const TFile_Job& job);
// True for such an outcome.
bool Is_Not_Begun(const TBatch_Event& outcome);

// The outcome of a job with its identity filled in, reason Translated until said otherwise.
TBatch_Event Outcome_Of(const TFile_Job& job);
// Marks outcome as failed on path with failure.
void Fail(TBatch_Event& outcome, const std::string& path, const TIO_Failure& failure);
// Marks outcome as refused for refusal with text.
void Refuse(TBatch_Event& outcome, TRefusal refusal, const std::string& text);
// The outcome the walk or the planner decided for a job before it is worked on (a refusal, a
// file done already under another name) put into outcome; false when there is none.
bool Decided_Before(const TFile_Job& job, TBatch_Event& outcome);

// --- probing and guards (file_probe.cpp) -----------------------------------------------------

// What a first look at a source found.
struct TProbe {
  int Error = 0; // errno of the open, stat or read; the rest is meaningless then
  bool Regular = false;
  bool Folder = false;
  std::int64_t Size = 0;
  TContent_Kind Kind = TContent_Kind::Text; // of the first block; Text when not sniffed
  bool Stray_CR = false;                    // of the first block
  const char* Format = nullptr;             // the binary format whose signature it begins with
  std::size_t Sniffed = 0;                  // bytes read into the block
  struct stat Info {};                      // the opened file's fstat
  bool Own_Name = false; // Info is of the job's name itself: no link was followed to it
  // The file as opened, until First_Look has asked the rules, which read it there.
  std::shared_ptr<TDescriptor> Opened;
};

// Everything the guard found in a file's first block.
struct TGuard_Finding {
  std::optional<TContent_Kind> Kind; // binary, when NULs are kept
  bool Stray_CR = false;             // lone CR bytes among other breaks
  const char* Format = nullptr;      // Kind is binary for this format's signature
  explicit operator bool() const { return Kind || Stray_CR; }
};

// What one file should become.
struct TWish {
  TTranslation_Options Translation;
  rules::TFile_Rule Rule;   // Wanted stays Consistent with a mode given
  std::string Wanted;       // "pc", "unix", "consistent", ...
  bool Follow_Own = false;  // no rule: the file's most frequent break
  bool Leave_Alone = false; // skip, conflict or unreadable rules: the outcome says why
  // git keeps the file's breaks as they are (rules::TFile_Rule::Keep_Breaks): none is
  // rewritten; with a convention of .editorconfig, breaks of another kind are a conflict.
  bool Keep_Breaks = false;
};

// Opens a job's source for reading without blocking, in its open folder when it has one.
// own_name, when given, is set to whether the file opened is the job's name itself rather
// than what a link of that name leads to (a walk never follows one).
int Open_Source(const TFile_Job& job, bool* own_name = nullptr);
// Opens, looks at and sniffs the first block of a job's source into block, read in the
// encoding options name.
TProbe Probe_Source(const TFile_Job& job, const TTranslation_Options& options, TBlock& block);
// Reads up to count bytes at offset, stopping only at the end of the file.
std::size_t Read_Fully_At(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset,
                          int& error);
// The stray-CR test of a first block as every kind of run judges it, in the encoding
// options name.
bool Sample_Stray_CR(const std::uint8_t* bytes, std::size_t count, bool whole,
                     const TTranslation_Options& options);
// What the guard makes of a first block's sniff: format names the binary format whose
// signature the block begins with (Binary_Format), which no option but Force gets past.
TGuard_Finding Guard_Of(TContent_Kind kind, bool stray_cr, const TTranslation_Options& options,
                        const char* format = nullptr);
// The guard's finding on a first block.
TGuard_Finding Guard_Of_Sample(const std::uint8_t* bytes, std::size_t count, bool whole,
                               const TTranslation_Options& options);
// Marks outcome as skipped by the guard.
void Note_Skip(TBatch_Event& outcome, const TGuard_Finding& finding);
// The name of the byte-order mark bytes begin with ("utf-8", "utf-16le", "utf-16be",
// "utf-32le", "utf-32be"), or "".
const char* Byte_Order_Mark_Name(const std::uint8_t* bytes, std::size_t count);
// What the rules (or the options) want of the job's file; Rule_* outcomes are noted in
// outcome. info: the fstat of the job's source as opened by its own name (Open_Source's
// own_name), which spares the rules a second look; null when there is none. fd: the source
// as opened (read from its start, its offset kept), where the rules read the file's bytes;
// -1 for none.
TWish Wish_For(const TRun_Context& run, const TFile_Job& job, TWorker_State& state,
               TBatch_Event& outcome, const struct stat* info = nullptr, int fd = -1);
// A translation's first look at a job's source (not standard input), which all runs that
// translate share so that a plan that looks first says what they do: the probe (a failure,
// a folder, anything but a regular file beside which or in whose place a run writes), the
// rules, the guard. False with outcome said when the file is left out; probe (its first
// block in state) and wish hold what was found.
bool First_Look(const TRun_Context& run, const TFile_Job& job, TWorker_State& state, TProbe& probe,
                TWish& wish, TBatch_Event& outcome);
// The convention a file's own breaks follow: the most frequent kind, ties to LF, then CR LF.
TLine_Break_Mode Own_Mode(const TContent_Counts& counts);
// options with the mode of the job's source's own breaks.
TTranslation_Options Own_Convention(const TFile_Job& job, TTranslation_Options options);
// Whether an in-place run of a file too large for the probe's block would give it back.
bool File_Already_Right(const TFile_Job& job, const TTranslation_Options& options);
// Whether two open descriptors are one regular file.
bool Same_File(int first_fd, int second_fd);
// The times of a source, looked at where the run reads it; false when they cannot be had.
bool Source_Times(const TFile_Job& job, struct stat& info);
// Gives a regular file (name in folder_fd, or the path with AT_FDCWD) the times of info.
bool Restore_Times(int folder_fd, const std::string& name, const struct stat& info);
// A progress callback for a file of size, or none when the options want none.
TProgress_Event Progress_For(const TRun_Context& run, const TFile_Job& job, std::int64_t size);
// Tells the sink a file's work begins.
void Started(const TRun_Context& run, const TFile_Job& job);
// Tells the sink a file's work ended (its progress with it).
void Finished(const TRun_Context& run, const TFile_Job& job);

// --- single files (file_work.cpp) ------------------------------------------------------------

// Counts or checks one file (Info, Check).
TBatch_Event Inspect(const TRun_Context& run, const TFile_Job& job, TWorker_State& state);
// Translates one file anywhere but in place.
TBatch_Event Translate(const TRun_Context& run, const TFile_Job& job, TWorker_State& state);

// --- standard input (standard_input.cpp) -----------------------------------------------------

// Translates standard input to standard output or Output_Path.
TBatch_Event Translate_Standard_Input(const TRun_Context& run, const TFile_Job& job,
                                      TWorker_State& state);

// --- in place (in_place.cpp) -----------------------------------------------------------------

// Translates a group of files in place as one durable batch; one outcome per job.
std::vector<TBatch_Event> Translate_In_Place(const TRun_Context& run,
                                             const std::vector<TFile_Job>& jobs,
                                             TWorker_State& state);

} // namespace zentrova::batch::detail
