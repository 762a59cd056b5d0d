// A console takes UTF-16: bytes written to it are decoded in its code page one write at a
// time, so a character cut by the stream's buffer, or a code page other than UTF-8 (another
// program may set one), shows as garbage. Files and pipes get the UTF-8 bytes.
#include "text_output.h"

#include "utf16.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace zentrova::cli {

namespace {

// The C runtime's failed write as the system's error code, which the engine's failures from
// errno read on Windows: its errno EBADF (9) would read as "Invalid block", EACCES (13) as
// "The data is invalid". _doserrno holds the system's code when a system call failed; a
// descriptor with no handle behind it (a stream the caller closed) is an invalid handle.
template <typename TCall> bool With_System_Error(TCall call) {
  _doserrno = 0;
  if (call()) {
    return true;
  }
  const unsigned long system = _doserrno;
  errno = system != 0 ? static_cast<int>(system) : ERROR_INVALID_HANDLE;
  return false;
}

} // namespace

bool Write_Text(std::FILE* stream, const std::string& text) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) {
    return With_System_Error(
        [&] { return std::fwrite(text.data(), 1, text.size(), stream) == text.size(); });
  }
  // Whatever stdio still holds goes first, in order.
  if (!Flush_Text(stream)) {
    return false;
  }
  const std::wstring wide = compat::Wide_Of(text);
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
    if (::WriteConsoleW(handle, at, piece, &written, nullptr) == 0) {
      errno = static_cast<int>(::GetLastError());
      return false;
    }
    if (written == 0) {
      errno = ERROR_WRITE_FAULT;
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
}

bool Flush_Text(std::FILE* stream) {
  return With_System_Error([&] { return std::fflush(stream) == 0; });
}

} // namespace zentrova::cli
