// Windows: UTF-8, the text of every path and message in the program, to and from the
// UTF-16 of the system's wide calls.
#pragma once

#include <string>

namespace zentrova::compat {

// UTF-16 of UTF-8 text; the three bytes of a surrogate (WTF-8, as Utf8_Of writes a lone one)
// become that surrogate, any other invalid byte U+FFFD.
std::wstring Wide_Of(const std::string& text);
// UTF-8 of UTF-16 text. A lone surrogate, which Windows names may hold, is written in the three
// bytes UTF-8 would give it (WTF-8), so that Wide_Of gives the very name back and no file is
// taken for another whose name holds U+FFFD there.
std::string Utf8_Of(const std::wstring& text);

// The full form of a UTF-8 path for CreateFileW and friends: absolute, backslashes, with the
// \\?\ (or \\?\UNC\) prefix, so that paths past MAX_PATH work too. Device names (NUL,
// CON) come back as \\.\NUL; paths already in \\?\ or \\.\ form stay as they are.
std::wstring Long_Path_Of(const std::string& path);
// A path as users write it: without the \\?\ (or \\?\UNC\ for \\) of the long form.
std::wstring Short_Form_Of(const std::wstring& path);

// A C runtime descriptor over the folder at the wide path (FILE_FLAG_BACKUP_SEMANTICS,
// shared for everything, so the folder can still be renamed or removed by others), or -1
// with GetLastError set.
int Open_Folder(const std::wstring& path);
// Records the path of a folder descriptor made elsewhere (a duplicate).
void Remember_Folder_Path(int folder_fd, const std::wstring& path);
// The wide path, in \\?\ form, of the folder open as folder_fd; name (UTF-8) appended
// after a backslash when it is not empty. Empty when the folder cannot be told.
std::wstring Path_In_Folder(int folder_fd, const std::string& name);

} // namespace zentrova::compat
