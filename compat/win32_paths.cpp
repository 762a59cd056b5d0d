/*
 * Takes Windows paths apart, joins them and compares them as text. Root_Length settles where the
 * root ends; Split_Path and Normal_Form work only to the right of that point, so neither can eat
 * into a drive or share.
 */
#include "win32_paths.h"

#include <windows.h>

namespace zentrova::compat {
namespace {

bool Is_Separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool Is_Drive_Letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The end of the next component from at (the index of its separator, or the end).
std::size_t Component_End(const std::wstring& path, std::size_t at) {
  while (at < path.size() && !Is_Separator(path[at])) {
    ++at;
  }
  return at;
}

// server\share\ from at: past the share's separator, or the end.
std::size_t Share_End(const std::wstring& path, std::size_t at) {
  std::size_t end = Component_End(path, at);
  if (end < path.size()) {
    end = Component_End(path, end + 1);
  }
  return end < path.size() ? end + 1 : end;
}

std::wstring Normal_Form(const std::wstring& path) {
  std::wstring normal;
  normal.reserve(path.size());
  const std::size_t root = Root_Length(path);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = Is_Separator(path[i]) ? L'\\' : path[i];
    if (c == L'\\' && i >= root && !normal.empty() && normal.back() == L'\\') {
      continue;
    }
    normal += c;
  }
  while (normal.size() > root && normal.back() == L'\\') {
    normal.pop_back();
  }
  return normal;
}

} // namespace

std::size_t Root_Length(const std::wstring& path) {
  const std::size_t size = path.size();
  if (size >= 4 && Is_Separator(path[0]) && Is_Separator(path[1]) &&
      (path[2] == L'?' || path[2] == L'.') && Is_Separator(path[3])) {
    if (path[2] == L'.') {
      return size; // a device: no folders below it
    }
    if (size >= 8 && path.compare(4, 3, L"UNC") == 0 && Is_Separator(path[7])) {
      return Share_End(path, 8);
    }
    if (size >= 6 && Is_Drive_Letter(path[4]) && path[5] == L':') {
      return size >= 7 && Is_Separator(path[6]) ? 7 : 6;
    }
    return 4;
  }
  if (size >= 2 && Is_Separator(path[0]) && Is_Separator(path[1])) {
    // For \\server\share\x the server ends at 8 and the share at 14, so the root is 15 long.
    return Share_End(path, 2);
  }
  if (size >= 2 && Is_Drive_Letter(path[0]) && path[1] == L':') {
    return size >= 3 && Is_Separator(path[2]) ? 3 : 2;
  }
  return size >= 1 && Is_Separator(path[0]) ? 1 : 0;
}

std::pair<std::wstring, std::wstring> Split_Path(const std::wstring& path) {
  const std::size_t root = Root_Length(path);
  std::size_t end = path.size();
  while (end > root && Is_Separator(path[end - 1])) {
    --end;
  }
  std::size_t start = end;
  while (start > root && !Is_Separator(path[start - 1])) {
    --start;
  }
  // Drops the separators between folder and name: C:\dir\\a.txt has start 8 and folder_end 6,
  // giving C:\dir and a.txt. A path that is all root gives an empty name.
  std::size_t folder_end = start;
  while (folder_end > root && Is_Separator(path[folder_end - 1])) {
    --folder_end;
  }
  return {path.substr(0, folder_end), path.substr(start, end - start)};
}

std::wstring Join_Path(const std::wstring& folder, const std::wstring& name) {
  // A backslash after a bare C: would turn the drive-relative C:x into the absolute C:\x.
  if (folder.empty() || Is_Separator(folder.back()) ||
      (folder.size() == 2 && folder[1] == L':' && Is_Drive_Letter(folder[0]))) {
    return folder + name;
  }
  return folder + L'\\' + name;
}

bool Same_Path_Text(const std::wstring& first, const std::wstring& second) {
  const std::wstring a = Normal_Form(first);
  const std::wstring b = Normal_Form(second);
  // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as different.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace zentrova::compat
