// Windows: UTF-8 paths as the wide paths the system's own calls take, and the C runtime's
// descriptors as handles.
#pragma once

#include <string>
#include <windows.h>

namespace zentrova::detail {

// UTF-16 of UTF-8 text; invalid sequences become U+FFFD. Never throws but for memory.
std::wstring Wide_Of(const std::string& text);
// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8_Of(const std::wstring& text);
// The full form of path for CreateFileW and friends: absolute, backslashes, and with the
// \\?\ (or \\?\UNC\) prefix, so that paths past MAX_PATH work too. Device
// names (NUL, CON) and paths already in \\?\ or \\.\ form stay as they are.
std::wstring System_Path(const std::string& path);
// The handle behind a C runtime descriptor, or INVALID_HANDLE_VALUE.
HANDLE Handle_Of(int descriptor) noexcept;

} // namespace zentrova::detail
