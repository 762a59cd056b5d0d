// Reports and messages on their way to the user.
#pragma once

#include <cstdio>
#include <string>

namespace zentrova::cli {

// Writes text (UTF-8) whole to stream, stdout or stderr: as its bytes to a file, pipe or
// terminal; to a Windows console as the characters it holds (WriteConsoleW), whatever the
// console's code page and however the stream's buffer cuts a character. Returns false when a
// write failed, with errno set (on Windows to the system's error code, as the engine's
// failures from errno read it).
bool Write_Text(std::FILE* stream, const std::string& text);
// fflush of stream, errno set as Write_Text sets it; false when a write failed.
bool Flush_Text(std::FILE* stream);

} // namespace zentrova::cli
