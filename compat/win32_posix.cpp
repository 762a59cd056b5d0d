/*
 * Carries POSIX-shaped file calls over to the Win32 API and the C runtime. UTF-8 names become wide
 * ones through Wide_Of, and Long_Path_Of adds the long prefix for opening and resolving paths.
 * Open_Folder records each folder descriptor's path in a map under a mutex, and Path_In_Folder
 * falls back on that map when the system cannot name the handle. Open_Folder reports failure
 * through GetLastError, which Open_Utf8 turns into errno.
 */
#include "posix_calls.h"
#include "utf16.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <windows.h>

namespace zentrova::compat {
namespace {

// The identity of an open file: volume serial number and file index, 128-bit where the
// system has FILE_ID_INFO (ReFS needs it), else the 64-bit pair.
struct TFile_Identity {
  unsigned long long Volume = 0;
  // Starts as zeros because the 64-bit index fills just the first eight bytes, while the
  // comparison covers all sixteen.
  std::uint8_t Index[16] = {};
  // Stays false when both queries fail; Same_File_Handles must check it before it compares the
  // other fields.
  bool Known = false;
};

TFile_Identity Identity_Of(HANDLE handle) {
  TFile_Identity identity;
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.Volume = id.VolumeSerialNumber;
    static_assert(sizeof id.FileId == sizeof identity.Index);
    std::memcpy(identity.Index, &id.FileId, sizeof identity.Index);
    identity.Known = true;
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info)) {
    identity.Volume = info.dwVolumeSerialNumber;
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    std::memcpy(identity.Index, &index, sizeof index);
    identity.Known = true;
  }
  return identity;
}

} // namespace

namespace {

// A surrogate's three bytes as WTF-8 writes it (ED A0 80 to ED BF BF): the form UTF-8 would
// give it if it were a character.
void Append_Three_Bytes(std::string& narrow, unsigned unit) {
  // The unit's 16 bits are split 4, 6 and 6: 0xD83D gives ED A0 BD.
  narrow += static_cast<char>(0xE0 | (unit >> 12));
  narrow += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  narrow += static_cast<char>(0x80 | (unit & 0x3F));
}

// Wide_Of for text that is not UTF-8 throughout: byte by byte, WTF-8's surrogates as the
// code units they stand for, any other invalid byte as U+FFFD.
std::wstring Wide_Of_Any(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Checks the bound before reading, so a sequence cut off by the end of the text counts as
  // invalid.
  const auto follows = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = byte(i);
    std::size_t length = 0;
    unsigned code = 0;
    // The smallest code that needs this many bytes. It refuses overlong forms: E0 80 AF decodes to
    // 0x2F, below 0x800.
    unsigned least = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    }
    // Length is still 0 for a byte that cannot lead a sequence: a stray continuation byte, C0, C1,
    // or F5 and above.
    bool whole = length > 0;
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = follows(i + k);
      code = whole ? (code << 6) | (byte(i + k) & 0x3F) : code;
    }
    if (!whole || code < least || code > 0x10FFFF) {
      wide += L'\xFFFD';
      // Steps over one byte, not the whole expected length, so that a good character after a
      // broken lead survives: C3 41 gives U+FFFD and then A.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Above 0xFFFF a character takes two units: U+1F600 leaves 0xF600, whose upper bits give
      // D83D and lower ten bits DE00.
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      // Codes from 0xD800 to 0xDFFF are let through here on purpose: ED A0 80 becomes the lone
      // unit D800, which undoes what Utf8_Of wrote.
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

} // namespace

std::wstring Wide_Of(const std::string& text) {
  // The system call reports a zero length as an error, so empty text has to leave here.
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  // The strict flag makes invalid text fail instead of being silently replaced, and that failure
  // is what sends it to Wide_Of_Any. With an explicit length, the count includes no terminator.
  const int count =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count <= 0) {
    return Wide_Of_Any(text);
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count);
  return wide;
}

std::string Utf8_Of(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int count = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                          nullptr, 0, nullptr, nullptr);
  if (count > 0) {
    std::string narrow(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, narrow.data(), count,
                          nullptr, nullptr);
    return narrow;
  }
  // A lone surrogate, which a Windows name may hold: each piece between them as UTF-8, the
  // surrogate itself in its three bytes, so that Wide_Of gives the same name back.
  std::string narrow;
  // Start of the text not yet written out; it moves past each lone surrogate.
  std::size_t piece = 0;
  const auto Flush_Piece = [&](std::size_t end) {
    if (end > piece) {
      // The recursion goes one level deep: a piece holds no lone surrogate, so the strict
      // conversion above takes it.
      narrow += Utf8_Of(text.substr(piece, end - piece));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = text[i];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ++i; // a pair: a character
      continue;
    }
    if (high || low) {
      // The text before the surrogate must go out first to keep the order: a, D800, b becomes a,
      // ED A0 80, b.
      Flush_Piece(i);
      Append_Three_Bytes(narrow, unit);
      piece = i + 1;
    }
  }
  Flush_Piece(text.size());
  return narrow;
}

std::wstring Long_Path_Of(const std::string& path) {
  std::wstring wide = Wide_Of(path);
  // These forms go to the system as they stand, so they must not pass through GetFullPathNameW,
  // which could rewrite them.
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    return wide;
  }
  // Asked with no buffer, the call returns the size with the terminator; the second call returns
  // the length without it. A second result of needed or more means that the full path grew in
  // between, for instance by a change of current directory, and the path is then returned
  // unexpanded.
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return wide;
  }
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) {
    return wide;
  }
  full.resize(length);
  // Always the long form, not only past MAX_PATH: a temporary's name beside a short path
  // can take the whole past the limit. Devices (NUL, CON) come back as \\.\ and stay so.
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) {
    return full;
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    // Two leading backslashes give way to the prefix: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::wstring Short_Form_Of(const std::wstring& path) {
  // Tested before the shorter prefix, which also matches and would leave UNC\server\share.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\\\" + path.substr(8);
  }
  if (path.rfind(L"\\\\?\\", 0) == 0) {
    return path.substr(4);
  }
  return path;
}

namespace {

// The paths folders were opened by, for where the system cannot name an open folder (Wine
// past MAX_PATH). Every folder descriptor is made by Open_Folder or Remember_Folder_Path,
// so a reused descriptor number never shows a stale path.
std::mutex Folder_Paths_Mutex;
// Callers hold Folder_Paths_Mutex for as long as they use the returned map or an iterator into it.
std::map<int, std::wstring>& Folder_Paths() {
  static std::map<int, std::wstring> paths;
  return paths;
}

} // namespace

void Remember_Folder_Path(int folder_fd, const std::wstring& path) {
  const std::lock_guard lock(Folder_Paths_Mutex);
  // Assignment, not insert: insert would keep the old path when a descriptor number comes round
  // again.
  Folder_Paths()[folder_fd] = path;
}

int Open_Folder(const std::wstring& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW does not open folders.
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. On failure
  // the handle is still ours to close, and the error is set after that, since callers read
  // GetLastError.
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return descriptor;
  }
  Remember_Folder_Path(descriptor, path);
  return descriptor;
}

std::wstring Path_In_Folder(int folder_fd, const std::string& name) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(folder_fd));
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Zero is a failure. A descriptor missing from the map too gives an empty path.
    if (length == 0) {
      const std::lock_guard lock(Folder_Paths_Mutex);
      const auto found = Folder_Paths().find(folder_fd);
      if (found == Folder_Paths().end()) {
        return {};
      }
      path = found->second;
      break;
    }
    // A result that does not fit is the size required, so the buffer grows and the call is
    // repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  // A remembered path may lack the prefix, as it is stored just as it was passed in.
  if (path.rfind(L"\\\\?\\", 0) != 0) {
    path = path.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
  }
  if (!name.empty()) {
    if (path.back() != L'\\') {
      path += L'\\';
    }
    path += Wide_Of(name);
  }
  return path;
}

int Open_At_Utf8(int folder_fd, const char* name, int flags, int mode) {
  const std::wstring path = Path_In_Folder(folder_fd, name);
  // Keeps the two permission bits the runtime knows: 0666 becomes 0600.
  const int descriptor = ::_wopen(path.c_str(), flags | _O_BINARY, mode & (_S_IREAD | _S_IWRITE));
  // When _doserrno is 0 there is no system code to pass on, and errno stays as the runtime set it.
  if (descriptor < 0 && _doserrno != 0) {
    errno = static_cast<int>(_doserrno);
  }
  return descriptor;
}

bool Same_File_Handles(void* source, void* target) {
  const TFile_Identity mine = Identity_Of(source);
  const TFile_Identity theirs = Identity_Of(target);
  if (!mine.Known || !theirs.Known) {
    return true;
  }
  // A file index is unique only within its volume, so both have to match.
  return mine.Volume == theirs.Volume &&
         std::memcmp(mine.Index, theirs.Index, sizeof mine.Index) == 0;
}

bool Same_Open_File(int first, int second) {
  const HANDLE first_handle = reinterpret_cast<HANDLE>(::_get_osfhandle(first));
  const HANDLE second_handle = reinterpret_cast<HANDLE>(::_get_osfhandle(second));
  // The disk test comes first because pipes and consoles may have no identity, and
  // Same_File_Handles answers true in doubt.
  return ::GetFileType(first_handle) == FILE_TYPE_DISK &&
         ::GetFileType(second_handle) == FILE_TYPE_DISK &&
         Same_File_Handles(first_handle, second_handle);
}

bool File_Key_Utf8(const char* path, unsigned long long& volume, unsigned long long& index,
                   bool& folder) {
  // Asks for attributes alone and shares everything, so the look does not get in the way of other
  // users of the file.
  const HANDLE handle = ::CreateFileW(Wide_Of(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  // The three outputs are left untouched on failure.
  if (known) {
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return known;
}

char* Real_Path_Utf8(const char* path, char* resolved) {
  const std::wstring wide = Long_Path_Of(path);
  // The path the file system has for it, links resolved and names in their own case; where
  // the system cannot name the open file (Wine past MAX_PATH), the full path as given.
  std::wstring full;
  const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = Errno_Of(::GetLastError());
    return nullptr;
  }
  full.resize(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      full = wide;
      break;
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length + 1);
  }
  ::CloseHandle(handle);
  full = Short_Form_Of(full);
  while (full.size() > 3 && full.back() == L'\\') {
    full.pop_back();
  }
  std::string narrow = Utf8_Of(full);
  // Going byte by byte cannot split a character: in UTF-8 each byte of a longer one is 0x80 or
  // above.
  for (char& c : narrow) {
    if (c == '\\') {
      c = '/';
    }
  }
  // A buffer made here belongs to the caller, who frees it. A buffer passed in must hold PATH_MAX
  // bytes, terminator included, hence the >= below.
  if (resolved == nullptr) {
    resolved = static_cast<char*>(std::malloc(narrow.size() + 1));
    if (resolved == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (narrow.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(resolved, narrow.c_str(), narrow.size() + 1);
  return resolved;
}

int Open_Utf8(const char* path, int flags, int mode) {
  // Folders take this way, as _wopen does not open them. The other flags and the mode play no part
  // here.
  if ((flags & O_PATH) != 0) {
    const int descriptor = Open_Folder(Long_Path_Of(path));
    if (descriptor < 0) {
      errno = Errno_Of(::GetLastError());
    }
    return descriptor;
  }
  const int descriptor =
      ::_wopen(Long_Path_Of(path).c_str(), flags | _O_BINARY, mode & (_S_IREAD | _S_IWRITE));
  if (descriptor < 0 && _doserrno != 0) {
    errno = static_cast<int>(_doserrno);
  }
  return descriptor;
}

long long Read_At(int descriptor, void* bytes, std::size_t count, long long offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  // A read with an offset moves the position of a synchronous handle: put it back after.
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  // A move by zero from the current place only reads the position.
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  // The offset goes in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call reads at most 1 GiB; callers must expect fewer
  // bytes than they asked for.
  const DWORD asked = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  const BOOL done = ::ReadFile(handle, bytes, asked, &got, &at);
  // Saved before the position is restored, since that call may change the last error.
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  // Reading at or past the end with an offset fails with ERROR_HANDLE_EOF; got is then 0, the
  // end-of-file answer pread gives.
  if (!done && error != ERROR_HANDLE_EOF) {
    errno = EIO;
    return -1;
  }
  return got;
}

int Count_Processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    // Zero stands for failure; sched_getaffinity turns it into -1.
    return 0;
  }
  // One bit for each processor allowed: a mask of 1011 in binary gives 3.
  return __builtin_popcountll(process);
}

} // namespace zentrova::compat
