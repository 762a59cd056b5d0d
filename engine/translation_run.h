// Translation of one source file into one target file.
#pragma once

#include "line_break_translator.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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

// Code of the refusal of a source that is not a regular file (TRun_Settings).
inline constexpr int Code_Not_Regular_File = 1002;

// The text for code: "File not found" for 2, "Invalid filename" for 3, "Too many open
// files" for 4, "File access denied" for 5, "Read beyond end of file" for 100,
// "Disk full" for 101, "Invalid numeric input" for 106, otherwise "I/O error <code>".
std::string Text_For_IO_Code(int code);

// Translates the file at source_path into a new or truncated file at target_path and
// returns the counts. Calls progress (when it is set) after every block read. Throws
// TIO_Failure when a file operation fails; then both files are closed, a missing source
// leaves the target untouched, a target that is the source itself (by any path or link)
// is refused with Code_Same_File before anything is truncated, and a failed write leaves
// the target holding what was written before it; the target is never deleted. Whatever
// progress throws passes through in the same way.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress);

// Makes SIGINT, SIGTERM and SIGHUP remove the hidden temporary of a run under way before the
// process ends as those signals end it. For front ends to call once at start; never fails.
void Clean_Up_Temporaries_On_Signals();

// How a run treats its files, beyond the translation itself.
struct TRun_Settings {
  // Refuse a source that is not a regular file (a device, FIFO or socket) with
  // Code_Not_Regular_File, before the target is touched and without blocking on it.
  bool Regular_Source_Only = false;
  // When an existing file is replaced, make the new content durable before it takes the
  // old one's place, so that a power cut leaves the old or the new file, never a mix.
  bool Durable = true;
};

// Run_Translation with settings; the four-argument form uses the defaults.
TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings);

// Replaces the file at path by its translation. Afterwards the path holds either the
// complete translation or exactly its old bytes, whatever failed; the file keeps its
// permission bits (and its owner where the process may set it). Throws TIO_Failure.
TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings = {});

// Translates what source_fd delivers, to its end, into target_fd; neither is closed. The
// output of each read is written as soon as the source has nothing more ready, so that a
// pipeline's output keeps pace with its input. Memory stays constant. Throws TIO_Failure.
TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options);

// In-place translations of many files made durable together: each Add writes one file's
// translation to a hidden temporary beside it; Commit makes all of them durable with as
// few syncs as possible and then puts each in its file's place. Not thread-safe: one batch
// per thread. What is added and not committed is discarded; those files stay as they were.
class TIn_Place_Batch {
public:
  TIn_Place_Batch();
  ~TIn_Place_Batch();
  TIn_Place_Batch(const TIn_Place_Batch&) = delete;
  TIn_Place_Batch& operator=(const TIn_Place_Batch&) = delete;

  // Translates the file at path into its temporary. Throws TIO_Failure; that file then
  // stays as it was and is not part of the batch.
  TTranslation_Statistics Add(const std::string& path, const TTranslation_Options& options,
                              const TProgress_Event& progress);
  // Files added and not yet committed.
  std::size_t Pending() const;
  // Replaces every pending file by its translation. One entry per file, in the order
  // added: empty where the file was replaced, else its failure (a TIO_Failure), after
  // which that file holds its old bytes. The batch is empty afterwards.
  std::vector<std::exception_ptr> Commit();

private:
  struct TPending;
  std::vector<TPending> Pending_;
};

} // namespace zentrova
