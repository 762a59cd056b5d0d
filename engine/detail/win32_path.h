// Windows: UTF-8 paths as the wide paths the system's own calls take, and the C runtime's
// descriptors as handles.
#pragma once

#include "utf16.h"

#include <string>
#include <windows.h>

namespace zentrova::detail {

using compat::Utf8_Of;
using compat::Wide_Of;

// The full form of path for CreateFileW and friends: absolute, backslashes, and with the
// \\?\ (or \\?\UNC\) prefix, so that paths past MAX_PATH work too. Device
// names (NUL, CON) and paths already in \\?\ or \\.\ form stay as they are.
std::wstring System_Path(const std::string& path);
// The handle behind a C runtime descriptor, or INVALID_HANDLE_VALUE.
HANDLE Handle_Of(int descriptor) noexcept;

} // namespace zentrova::detail
