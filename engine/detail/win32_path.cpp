#include "detail/win32_path.h"

#include <io.h>
#include <vector>

namespace zentrova::detail {

std::wstring System_Path(const std::string& path) {
  std::wstring wide = Wide_Of(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    return wide;
  }
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return wide;
  }
  std::vector<wchar_t> full(needed);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) {
    return wide;
  }
  std::wstring result(full.data(), length);
  // Always the long form, not only past MAX_PATH: a temporary's name beside a short path
  // can take the whole past the limit.
  if (result.rfind(L"\\\\.\\", 0) == 0) {
    return result;
  }
  if (result.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + result.substr(2);
  }
  return L"\\\\?\\" + result;
}

HANDLE Handle_Of(int descriptor) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

} // namespace zentrova::detail
