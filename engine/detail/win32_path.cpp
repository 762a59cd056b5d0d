/*
 * Forwards to compat and the C runtime, keeping no state.
 */
#include "detail/win32_path.h"

#include <io.h>

namespace zentrova::detail {

std::wstring System_Path(const std::string& path) {
  return compat::Long_Path_Of(path);
}

// The descriptor still owns the handle, so callers must not CloseHandle it.
HANDLE Handle_Of(int descriptor) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

} // namespace zentrova::detail
