// The listing of a folder on Windows: FindFirstFileExW. Reparse points (symbolic links and
// junctions, to files or folders) are left out, as links are on POSIX.
#include "file_walk.h"

#include "translation_run.h"
#include "utf16.h"
#include "win32_paths.h"

#include <algorithm>
#include <windows.h>

namespace zentrova::batch {

namespace {

using compat::Utf8_Of;
using compat::Wide_Of;

bool Is_Skipped_Folder(const std::wstring& name) {
  return name == L".git" || name == L".hg" || name == L".svn";
}

// The full long form of the folder the user named, so that deep trees work: without a
// trailing '\', except for a drive's root ("\\?\C:\"), which is nothing without it.
std::wstring Long_Folder_Of(const std::string& folder) {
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
  while (wide.size() > 1 && wide.back() == L'\\' && wide[wide.size() - 2] != L':') {
    wide.pop_back();
  }
  return wide;
}

} // namespace

int TFile_Walk::Enter(const std::string& path, int parent_fd, const std::string& folder_name) {
  // A folder below the root is reached through its parent's open folder, never a link.
  const std::wstring folder =
      parent_fd < 0 ? Long_Folder_Of(path) : compat::Path_In_Folder(parent_fd, folder_name);
  if (parent_fd >= 0) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return 0;
    }
  }
  const int folder_fd = compat::Open_Folder(folder);
  if (folder_fd < 0) {
    const DWORD error = ::GetLastError();
    return static_cast<int>(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  }
  TFolder listed;
  listed.Path = path;
  listed.Open = std::make_shared<const TWalk_Folder>(folder_fd, Open_Count_);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(
      compat::Join_Path(compat::Path_In_Folder(folder_fd, ""), L"*").c_str(), FindExInfoBasic,
      &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    return static_cast<int>(::GetLastError());
  }
  do {
    const std::wstring wide_name = found.cFileName;
    if (wide_name == L"." || wide_name == L".." ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::string name = Utf8_Of(wide_name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!Is_Skipped_Folder(wide_name)) {
        listed.Names.push_back({name, true, -1, 0, 0});
      }
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0 &&
               !(name[0] == '.' && Is_Temporary_Name(name))) {
      const std::int64_t size =
          Want_Sizes_
              ? static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                          found.nFileSizeLow)
              : -1;
      // No identity: the file index would take an open per file; 0 accepts what is there.
      listed.Names.push_back({name, false, size, 0, 0});
    }
  } while (::FindNextFileW(search, &found));
  const DWORD read_error = ::GetLastError();
  ::FindClose(search);
  if (read_error != ERROR_NO_MORE_FILES) {
    return static_cast<int>(read_error);
  }
  std::sort(listed.Names.begin(), listed.Names.end(),
            [](const TName& a, const TName& b) { return a.Name < b.Name; });
  Leave_Out_Results(listed);
  Stack_.push_back(std::move(listed));
  return 0;
}

} // namespace zentrova::batch
