// Translation of one source file into one target file.
#pragma once

#include "line_break_translator.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova {

// Receives the percentage of the source read so far (0 to 100 for a file whose size
// does not change), once after every block read, before the block is translated.
using TProgress_Event = std::function<void(std::int32_t percent)>;

// The one failure of a run: a file operation that failed. what() is the text the user sees.
class TIO_Failure : public std::runtime_error {
public:
  // code and its text (Text_For_IO_Code, or the byte-file layer for system errors).
  TIO_Failure(int code, const std::string& text);
  // The numeric code: 2, 3, 4, 5, 100, 101, 106, Code_Same_File, or another system code.
  int Code() const noexcept { return Code_; }

private:
  int Code_;
};

// Code of the refusal to translate a file onto itself.
inline constexpr int Code_Same_File = 1001;

// Code of the refusal of a source that is not a regular file (TRun_Settings, and the file
// of an in-place run); its text is "Not a regular file".
inline constexpr int Code_Not_Regular_File = 1002;

// Code of the refusal of a target that is a symbolic link to a missing file, which would
// otherwise create a file wherever the link points; its text is "Target is a link to a
// missing file".
inline constexpr int Code_Dangling_Link = 1003;

// Code of the refusal of a FIFO target that no process reads, instead of waiting for one;
// its text is "Nothing reads from the target pipe".
inline constexpr int Code_Pipe_Without_Reader = 1004;

// The text for code: "File not found" for 2, "Invalid filename" for 3, "Too many open
// files" for 4, "File access denied" for 5, "Read beyond end of file" for 100,
// "Disk full" for 101, "Invalid numeric input" for 106, the refusals' texts for the
// Code_* constants above, otherwise "I/O error <code>".
std::string Text_For_IO_Code(int code);

// The failure a run reports when opening or reading a source fails with the system error
// error_number, for front ends that open or read a file themselves: "File not found" for
// ENOENT, "File access denied" for EACCES, "I/O error 5: Input/output error" for EIO, ...
TIO_Failure Source_Failure_From_Errno(int error_number);

// Translates the file at source_path into the file at target_path and returns the counts.
// Calls progress (when it is set) after every block read. A regular target is written to a
// temporary beside it and takes the target's name only when complete: a new target gets
// the source's permission bits (under the umask, never set-ID or sticky); an existing one
// is replaced keeping its permission bits, owner (where the process may set it), extended
// attributes and ACLs, and a symbolic link to it stays a link. A target with other hard
// links is overwritten in place with the complete translation, keeping its links. Devices,
// sockets and FIFOs are written directly. Throws TIO_Failure when a file operation fails;
// then both files are closed and the target path holds exactly what it held before
// (nothing, for a new target), with no temporary left. Refused before anything is created
// or opened for writing: a target that is the source by any path, link or mount
// (Code_Same_File), a link to a missing file (Code_Dangling_Link), a FIFO nobody reads
// (Code_Pipe_Without_Reader). Only where no temporary can be made beside an existing,
// writable target is it written in place, and a failure then leaves part of the
// translation. Whatever progress throws passes through in the same way.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress);

// Whether translating exactly these bytes, a whole input, gives them back unchanged: for a
// caller that already holds a small file's bytes, before asking for an in-place run.
bool Translation_Leaves_Unchanged(const std::uint8_t* bytes, std::size_t count,
                                  const TTranslation_Options& options);

// Makes SIGINT, SIGTERM and SIGHUP remove the hidden temporaries of runs under way (in any
// thread) before the process ends as those signals end it; signals the process ignores stay
// ignored. Only named temporaries need it: where the file system has anonymous ones, a
// killed run leaves nothing anyway. For front ends to call once at start; never fails.
void Clean_Up_Temporaries_On_Signals();

// How a run treats its files, beyond the translation itself.
struct TRun_Settings {
  // Refuse a source that is not a regular file (a device, FIFO or socket) with
  // Code_Not_Regular_File, before the target is touched and without blocking on it.
  bool Regular_Source_Only = false;
  // When an existing file is replaced, make the new content durable (fsync) before it takes
  // the old one's place and the folder durable after, so that a power cut leaves the old or
  // the new file, never an empty one. A new target is never synced.
  bool Durable = true;
  // In-place runs: a file whose translation equals its bytes is left alone (same inode,
  // same times, nothing written or synced) and the statistics say Left_Unchanged.
  bool Leave_Unchanged = false;
  // In-place runs: the replaced file keeps its modification (and access) time.
  bool Keep_Date = false;
};

// Run_Translation with settings; the four-argument form uses the defaults.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings);

// Replaces the regular file at path by its translation, as Run_Translation replaces a
// target: the file keeps its permission bits, owner (where the process may set it),
// extended attributes, ACLs, hard links, and a link leading to it stays a link. Afterwards
// the path holds either the complete translation or exactly its old bytes, whatever
// failed. Where its folder has no room for a temporary, the temporary goes to $TMPDIR (or
// /tmp) and is copied back once complete. Throws TIO_Failure; anything but a regular file
// is refused with Code_Not_Regular_File.
TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings = {});

// Translates what source_fd delivers, to its end, into target_fd; neither is closed. The
// output of each read is written as soon as a read comes back short (the source has
// nothing more ready), so that a pipeline's output keeps pace with its input; otherwise in
// pieces of Block_Size bytes. Memory stays constant. Throws TIO_Failure.
TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options);

// In-place translations of many files made durable together: each Add writes one file's
// translation to a temporary beside it (as Translate_In_Place); Commit makes all pending
// temporaries durable together (one syncfs per ext4, XFS, Btrfs or F2FS file system, else
// one fsync each), puts each in its file's place, then makes the folders durable together
// the same way. Each pending file holds one open descriptor: once max_open files are
// pending, Add commits them by itself and keeps their outcomes for the next Commit. The
// default max_open is an eighth of the descriptor limit (RLIMIT_NOFILE), between 16 and
// 1024, so a caller can simply Add every file and Commit at the end; callers running more
// than four batches at once (one per thread) should pass a smaller max_open, such as the
// limit divided by twice the number of batches. Not thread-safe: one batch per thread. What is
// added and not committed is discarded when the batch is destroyed; those files stay as they were.
class TIn_Place_Batch {
public:
  TIn_Place_Batch();
  // settings.Durable false skips both syncs; Regular_Source_Only is implied. max_open 0
  // takes the default.
  explicit TIn_Place_Batch(const TRun_Settings& settings, std::size_t max_open = 0);
  ~TIn_Place_Batch();
  TIn_Place_Batch(const TIn_Place_Batch&) = delete;
  TIn_Place_Batch& operator=(const TIn_Place_Batch&) = delete;

  // Translates the file at path into its temporary. Throws TIO_Failure; that file then
  // stays as it was and is not part of the batch. With settings.Leave_Unchanged, a file
  // whose translation equals its bytes gets no temporary; its Commit outcome is empty.
  TTranslation_Statistics Add(const std::string& path, const TTranslation_Options& options,
                              const TProgress_Event& progress);
  // Files added whose temporaries still wait for their Commit.
  std::size_t Pending() const;
  // Replaces every pending file by its translation. One entry per file added since the
  // last Commit (including those committed by Add on its own), in the order added: empty
  // where the file was replaced, else its failure (a TIO_Failure), after which that file
  // holds its old bytes, unless only making its folder durable failed after the rename
  // (then it holds the translation). The batch is empty afterwards.
  std::vector<std::exception_ptr> Commit();

private:
  struct TPending;
  struct TLoop;
  void Commit_Pending();
  std::unique_ptr<TLoop> Loop_;
  std::vector<TPending> Pending_;
  std::vector<std::exception_ptr> Outcomes_;
  TRun_Settings Settings_;
  std::size_t Max_Open_ = 0;
};

} // namespace zentrova
