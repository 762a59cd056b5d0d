// Translation of one source file into one target file.
#pragma once

#include "line_break_translator.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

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

} // namespace zentrova
