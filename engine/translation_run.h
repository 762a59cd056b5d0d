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
  // code and its text (Text_For_IO_Code, or the byte-file layer for system errors);
  // about_source: opening or reading the source failed, not anything done to the target.
  TIO_Failure(int code, const std::string& text, bool about_source = false);
  // The numeric code: 2, 3, 4, 5, 100, 101, 106, Code_Same_File, or another system code.
  int Code() const noexcept { return Code_; }
  // True when opening or reading the source failed.
  bool About_Source() const noexcept { return About_Source_; }

private:
  int Code_;
  bool About_Source_ = false;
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

// Code of the refusal of a file that is no longer the one listed (replaced, moved or swapped
// for a link since a walk found it); its text is "File was replaced during the run".
inline constexpr int Code_File_Changed = 1005;

// Code of a target that is a folder; its text is "Is a folder".
inline constexpr int Code_Is_Folder = 1006;

// Code of a path whose folder does not exist; its text is "Folder not found".
inline constexpr int Code_Folder_Not_Found = 1007;

// Code of a replacement that took place but whose folder could not be made durable
// afterwards; the text starts "Replaced, but its folder could not be made durable".
inline constexpr int Code_Not_Durable = 1008;

// Code of a file left damaged by a copy into it that failed half-way (a hard-linked file, or
// one whose folder takes no temporary); the text says where the complete translation is kept.
inline constexpr int Code_Damaged = 1009;

// Code of a target named in an open folder that is a symbolic link, which such runs never
// follow; its text is "Is a symbolic link (not followed)".
inline constexpr int Code_Link_Not_Followed = 1010;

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
// is replaced keeping its permission bits, owner and group (where the process may set
// them), extended attributes and ACLs, and a symbolic link to it stays a link. A target with
// other hard links, or in a folder that takes no temporary, gets the complete translation
// copied into it once the space is reserved, keeping its links. Devices, sockets and FIFOs
// are written directly. Throws TIO_Failure when a file operation fails; then both files are
// closed and the target path holds exactly what it held before (nothing, for a new
// target), with no temporary left, unless a copy into the target failed half-way
// (Code_Damaged, whose text says where the translation is kept). Refused before anything is
// created or opened for writing: a target that is the source by any path, link or mount
// (Code_Same_File), a link to a missing file (Code_Dangling_Link), a FIFO nobody reads
// (Code_Pipe_Without_Reader), a folder (Code_Is_Folder), a path whose folder is missing
// (Code_Folder_Not_Found). Whatever progress throws passes through in the same way.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress);

// Whether translating exactly these bytes, a whole input, gives them back unchanged: for a
// caller that already holds a small file's bytes, before asking for an in-place run.
bool Translation_Leaves_Unchanged(const std::uint8_t* bytes, std::size_t count,
                                  const TTranslation_Options& options);

// Reads up to count bytes into bytes and returns how many; 0 only at the end of the input.
using TRead_Event = std::function<std::size_t(std::uint8_t* bytes, std::size_t count)>;

// Whether translating the whole input that read delivers, block by block, gives it back
// unchanged: for a caller with a file too large to hold, before asking for an in-place run.
// Reads no further than the first difference, and keeps no more than a few blocks in memory
// whatever the size. What read throws passes through.
bool Translation_Leaves_Unchanged(const TRead_Event& read, const TTranslation_Options& options);

// Translation_Leaves_Unchanged of an input handed over block by block, for a caller that
// reads it for other reasons too (a pipe cannot be read twice). Not thread-safe.
class TUnchanged_Check {
public:
  explicit TUnchanged_Check(const TTranslation_Options& options);
  ~TUnchanged_Check();
  TUnchanged_Check(TUnchanged_Check&&) noexcept;
  TUnchanged_Check& operator=(TUnchanged_Check&&) noexcept;
  // The next count bytes of the input; costs nothing once a difference is known.
  void Feed(const std::uint8_t* bytes, std::size_t count);
  // True once the input fed so far already differs from its translation.
  bool Differs() const;
  // Ends the input: whether its translation gives it back unchanged.
  bool Finish();

private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the hidden temporaries of runs under way (in any
// thread) before the process ends as those signals end it, and wait for a copy into a
// file under way to end first; signals the process ignores stay ignored. SIGXFSZ is ignored,
// so that a file size limit fails the write ("File too large") instead of killing the
// process. For front ends to call once at start; never fails.
void Clean_Up_Temporaries_On_Signals();

// True for the name of a hidden temporary of a run (under way, or left by a killed one), which
// a walk over a tree must leave alone. Runs remove those of processes that are gone from a
// folder they write to.
bool Is_Temporary_Name(const std::string& name);

// A file named relative to an open folder, as a walk over a tree finds it: the run opens,
// links and renames relative to the folder and never follows a symbolic link at the name, so
// that nothing outside the folder is read or written whatever is swapped for a link meanwhile.
struct TFile_At {
  // An open folder (O_RDONLY or O_PATH); the caller keeps it open during the call.
  int Folder_Fd = -1;
  // One name in that folder, without a slash.
  std::string Name;
  // The file's device and inode when it was listed; a different file found there is refused
  // with Code_File_Changed. Both 0: whatever file is there.
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
};

// How a run treats its files, beyond the translation itself.
struct TRun_Settings {
  // Refuse a source that is not a regular file (a device, FIFO or socket) with
  // Code_Not_Regular_File, before the target is touched and without blocking on it.
  bool Regular_Source_Only = false;
  // When an existing file is replaced, make the new content durable (fsync) before it takes
  // the old one's place and the folder durable after, so that a power cut leaves the old or
  // the new file, never an empty one. A new target is never synced.
  bool Durable = true;
  // Bytes each read asks the source for, and each write to the target holds (the last one
  // the rest): Block_Size, as the window's run, or more for a caller no such rule binds
  // (larger pieces cost fewer system calls per byte). Rounded up to a multiple of
  // Block_Size and held to at most Largest_Piece_Size; 0 means Block_Size.
  std::size_t Piece_Size = Block_Size;
};

// The largest Piece_Size a run takes; a larger one is taken as this.
inline constexpr std::size_t Largest_Piece_Size = 64 * Block_Size;

// The piece size a run with these settings reads and writes in.
std::size_t Run_Piece_Size(const TRun_Settings& settings);

// Run_Translation with settings; the four-argument form uses the defaults.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings);

// Replaces the regular file at path by its translation, as Run_Translation replaces a
// target: the file keeps its permission bits, owner and group (where the process may set
// them), extended attributes, ACLs (exactly its own: none stays none), hard links, and a link
// leading to it stays a link. Afterwards the path holds either the complete translation or
// exactly its old bytes, whatever failed but a kill during a copy back (Code_Damaged says
// where the translation is then). Where its folder has no room for a temporary, the
// temporary goes to $TMPDIR (or /tmp) and is copied back once complete. Runs on one file in
// several threads or processes take turns (an advisory lock): none reads a file while
// another copies into it. Throws TIO_Failure; anything but a regular file is refused with
// Code_Not_Regular_File.
TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings = {});

// Translate_In_Place of the file named in an open folder; a symbolic link there is refused.
TTranslation_Statistics Translate_In_Place(const TFile_At& file,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings = {});

// Run_Translation from a regular source named in an open folder into a target named in an
// open folder (both regular files or new names; a link at either name is refused). Nothing
// outside the two folders is opened.
TTranslation_Statistics Run_Translation(const TFile_At& source, const TFile_At& target,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings);

// Run_Translation from what source_fd (not closed) delivers from its current offset to its end
// into the file at target_path, with the same guarantees for the target: for standard input
// into a named file, whether or not part of it was read before.
TTranslation_Statistics Run_Translation_From(int source_fd, const std::string& target_path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress,
                                             const TRun_Settings& settings = {});

// How long a stream may stay silent, once it has delivered something, before its sample is
// taken as complete: an interactive source (a person typing, a log being followed) is not
// held back longer than this, while a pipe that delivers its first bytes alone and the rest
// at once is judged on as much as a file.
inline constexpr int Sample_Pause_Ms = 1000;

// Reads from the stream fd into bytes until count bytes have come, it ends, or it pauses
// for Sample_Pause_Ms after delivering some: the sample that a stream's content is judged
// on before its translation begins. Returns how many bytes came; ended tells whether the
// stream met its end; error gets the errno of a read that failed (0 otherwise), and what
// came before it is still returned.
std::size_t Read_Stream_Sample(int fd, std::uint8_t* bytes, std::size_t count, bool& ended,
                               int& error);

// Run_Translation_From of an input whose first first_count bytes the caller has already
// read from source_fd (to look at them) and holds in first; they are translated first.
TTranslation_Statistics Run_Translation_From(const std::uint8_t* first, std::size_t first_count,
                                             int source_fd, const std::string& target_path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress,
                                             const TRun_Settings& settings = {});

// Translates what source_fd delivers, to its end, into target_fd; neither is closed. The
// output of each read is written as soon as a read comes back short (the source has
// nothing more ready), so that a pipeline's output keeps pace with its input; otherwise in
// pieces of Block_Size bytes. While the encoding is Detect, the first block is read as
// Read_Stream_Sample reads it, so that the encoding is decided on as much as a file would
// show. Memory stays constant.
// Throws TIO_Failure.
TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options);

// Run_Translation_Streams of an input whose first first_count bytes were already read from
// source_fd and are held in first; they are translated first.
TTranslation_Statistics Run_Translation_Streams(const std::uint8_t* first, std::size_t first_count,
                                                int source_fd, int target_fd,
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
  // stays as it was and is not part of the batch. A file another run holds is waited for,
  // after committing what is pending (so two batches never wait for each other).
  TTranslation_Statistics Add(const std::string& path, const TTranslation_Options& options,
                              const TProgress_Event& progress);
  // Add of the file named in an open folder, as Translate_In_Place of a TFile_At.
  TTranslation_Statistics Add(const TFile_At& file, const TTranslation_Options& options,
                              const TProgress_Event& progress);
  // Files added whose temporaries still wait for their Commit.
  std::size_t Pending() const;
  // Replaces every pending file by its translation. One entry per file added since the
  // last Commit (including those committed by Add on its own), in the order added: empty
  // where the file was replaced, else its failure (a TIO_Failure), after which that file
  // holds its old bytes, unless only making its folder durable failed after the rename
  // (Code_Not_Durable: it holds the translation) or a copy back failed half-way
  // (Code_Damaged). The batch is empty afterwards.
  std::vector<std::exception_ptr> Commit();

private:
  struct TPending;
  struct TLoop;
  void Commit_Pending();
  TTranslation_Statistics Add_File(const std::string* path, const TFile_At* file,
                                   const TTranslation_Options& options,
                                   const TProgress_Event& progress);
  std::unique_ptr<TLoop> Loop_;
  std::vector<TPending> Pending_;
  std::vector<std::exception_ptr> Outcomes_;
  TRun_Settings Settings_;
  std::size_t Max_Open_ = 0;
};

} // namespace zentrova
