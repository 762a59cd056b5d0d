// A console takes UTF-16: bytes written to it are decoded in its code page one write at a
// time, so a character cut by the stream's buffer, or a code page other than UTF-8 (another
// program may set one), shows as garbage. Files and pipes get the UTF-8 bytes.
#include "text_output.h"

#include "utf16.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <windows.h>

namespace zentrova::cli {

bool Write_Text(std::FILE* stream, const std::string& text) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  // Whatever stdio still holds goes first, in order.
  if (std::fflush(stream) != 0) {
    return false;
  }
  const std::wstring wide = compat::Wide_Of(text);
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
    if (::WriteConsoleW(handle, at, piece, &written, nullptr) == 0 || written == 0) {
      errno = EIO;
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
}

} // namespace zentrova::cli
