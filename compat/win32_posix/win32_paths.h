// Windows: the pieces of a path as the system reads them, for code that takes paths apart or
// compares them: either separator, drive roots ("C:\"), drive-relative paths ("C:x"), UNC
// shares and the \\?\ and \\.\ forms. Plain text: nothing here looks at the disk.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace zentrova::compat {

// The length of the root that begins path: "C:\" 3, "C:" 2, "\" 1, "\\server\share\" and
// "\\?\UNC\server\share\" to after the share's separator (or its end), "\\?\C:\" 7,
// "\\.\NUL" whole; 0 for a relative path. Either separator counts.
std::size_t Root_Length(const std::wstring& path);
// The folder and the name of path: the folder keeps the root's separator ("C:\" for
// "C:\a.txt"), has none at its end otherwise, and is empty for a bare name; trailing
// separators of path are ignored ("dir\" names dir). Either separator counts.
std::pair<std::wstring, std::wstring> Split_Path(const std::wstring& path);
// folder and name joined by one backslash (none added after a root's or any separator, or
// to an empty folder or a bare drive "C:").
std::wstring Join_Path(const std::wstring& folder, const std::wstring& name);
// Whether two paths name the same place as the file system spells names: separators alike,
// repeated separators as one, a trailing separator ignored, letters compared without case
// (the file system's upper-case table, as NTFS does).
bool Same_Path_Text(const std::wstring& first, const std::wstring& second);

} // namespace zentrova::compat
