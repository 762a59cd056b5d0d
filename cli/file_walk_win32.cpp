// The listing of a folder on Windows: FindFirstFileExW. Reparse points (symbolic links and
// junctions, to files or folders) are left out, as links are on POSIX.
#include "file_walk.h"

#include "utf16.h"

#include <algorithm>
#include <windows.h>

namespace zentrova::cli {

namespace {

using compat::Utf8_Of;
using compat::Wide_Of;

bool Is_Skipped_Folder(const std::wstring& name) {
  return name == L".git" || name == L".hg" || name == L".svn";
}

// The pattern for everything in a folder, in the long form so that deep trees work.
std::wstring Pattern_For(const std::string& folder) {
  std::wstring wide = Wide_Of(folder);
  std::vector<wchar_t> full(32768);
  const DWORD length =
      ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length > 0 && length < full.size()) {
    wide.assign(full.data(), length);
    if (wide.rfind(L"\\\\?\\", 0) != 0) {
      wide = wide.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + wide.substr(2) : L"\\\\?\\" + wide;
    }
  }
  if (!wide.empty() && wide.back() != L'\\') {
    wide += L'\\';
  }
  return wide + L'*';
}

} // namespace

int TFile_Walk::Enter(const std::string& path, bool follow_link) {
  std::wstring pattern = Pattern_For(path);
  if (!follow_link) {
    // A folder that became a link since it was listed is not entered.
    const DWORD attributes = ::GetFileAttributesW(pattern.substr(0, pattern.size() - 2).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return 0;
    }
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder that cannot be listed as such is reported as the system names it.
    return static_cast<int>(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  }
  TFolder listed;
  listed.Path = path;
  DWORD read_error = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") {
      continue;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!Is_Skipped_Folder(name)) {
        listed.Names.push_back({Utf8_Of(name), true, -1});
      }
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      const std::int64_t size =
          Want_Sizes_
              ? static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                          found.nFileSizeLow)
              : -1;
      listed.Names.push_back({Utf8_Of(name), false, size});
    }
  } while (::FindNextFileW(search, &found));
  read_error = ::GetLastError();
  ::FindClose(search);
  if (read_error != ERROR_NO_MORE_FILES) {
    return static_cast<int>(read_error);
  }
  std::sort(listed.Names.begin(), listed.Names.end(),
            [](const TName& a, const TName& b) { return a.Name < b.Name; });
  Stack_.push_back(std::move(listed));
  return 0;
}

} // namespace zentrova::cli
