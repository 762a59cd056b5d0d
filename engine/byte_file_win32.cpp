// The byte-file layer on Windows. A TByte_File holds a C runtime descriptor made from the
// handle CreateFileW gave, so that the code the platforms share (fstat, standard input and
// output as 0 and 1) sees descriptors as on POSIX; all reading and writing goes to the
// handle itself, so that GetLastError says what failed.
#include "byte_file.h"

#include "detail/win32_path.h"
#include "utf16.h"

#include <fcntl.h>
#include <io.h>
#include <utility>
#include <windows.h>

namespace zentrova {

namespace {

TIO_Failure Failure_From_Error(int error_number, TFile_Call call) {
  switch (error_number) {
  case ERROR_FILE_NOT_FOUND:
    if (call == TFile_Call::Open_Source) {
      return TIO_Failure(2, Text_For_IO_Code(2));
    }
    // Creating, a missing file is no failure; a missing piece of the path is a bad name.
    if (call == TFile_Call::Create_Target) {
      return TIO_Failure(3, Text_For_IO_Code(3));
    }
    break;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_FILENAME_EXCED_RANGE:
  case ERROR_DIRECTORY:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME:
  case ERROR_CANT_RESOLVE_FILENAME:
    return TIO_Failure(3, Text_For_IO_Code(3));
  case ERROR_TOO_MANY_OPEN_FILES:
    return TIO_Failure(4, Text_For_IO_Code(4));
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    // Not a matter of rights: another program has the file open without sharing it (or
    // locked a part of it); it can be tried again once that program lets go.
    return TIO_Failure(5, "File in use by another program");
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
  case ERROR_PRIVILEGE_NOT_HELD:
    return TIO_Failure(5, Text_For_IO_Code(5));
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return TIO_Failure(101, Text_For_IO_Code(101));
  default:
    break;
  }
  // The system's own words, without the line break it ends them with.
  wchar_t* words = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring description(words != nullptr ? words : L"", length);
  ::LocalFree(words);
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                  description.back() == L' ' || description.back() == L'.')) {
    description.pop_back();
  }
  std::string text = "I/O error " + std::to_string(error_number);
  if (!description.empty()) {
    text += ": " + detail::Utf8_Of(description);
  }
  return TIO_Failure(error_number, text);
}

} // namespace

TIO_Failure IO_Failure_From_Errno(int error_number, TFile_Call call) {
  const TIO_Failure failure = Failure_From_Error(error_number, call);
  const bool source = call == TFile_Call::Open_Source || call == TFile_Call::Read_Source;
  return TIO_Failure(failure.Code(), failure.what(), source);
}

namespace {

HANDLE Handle_For(std::intptr_t descriptor) {
  return detail::Handle_Of(static_cast<int>(descriptor));
}

[[noreturn]] void Throw_Last_Error(TFile_Call call) {
  throw IO_Failure_From_Errno(static_cast<int>(::GetLastError()), call);
}

// A descriptor owning handle; the handle is closed when no descriptor can be made.
std::intptr_t Descriptor_For(HANDLE handle, int flags) {
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    throw TIO_Failure(4, Text_For_IO_Code(4));
  }
  return descriptor;
}

// Shared for reading, writing and deleting: an in-place run replaces the file it still
// has open, and other programs may keep reading their own files meanwhile.
constexpr DWORD Share_All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Open_Handle(const std::string& path, DWORD access, DWORD disposition, TFile_Call call) {
  const HANDLE handle = ::CreateFileW(detail::System_Path(path).c_str(), access, Share_All, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Throw_Last_Error(call);
  }
  return handle;
}

bool Is_Disk_File(HANDLE handle) {
  return ::GetFileType(handle) == FILE_TYPE_DISK;
}

} // namespace

TByte_File::TByte_File(TByte_File&& other) noexcept
    : Handle_(std::exchange(other.Handle_, Closed)) {}

TByte_File& TByte_File::operator=(TByte_File&& other) noexcept {
  if (this != &other) {
    Close_Quietly();
    Handle_ = std::exchange(other.Handle_, Closed);
  }
  return *this;
}

TByte_File::~TByte_File() {
  Close_Quietly();
}

TByte_File TByte_File::Open_Source(const std::string& path) {
  // The code the platforms share names standard input as POSIX does.
  if (path == "/dev/stdin") {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE),
                           ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      Throw_Last_Error(TFile_Call::Open_Source);
    }
    return TByte_File(Descriptor_For(copy, _O_RDONLY | _O_BINARY));
  }
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: refused here, as on POSIX,
  // with "File access denied" before the target is touched.
  return TByte_File(
      Descriptor_For(Open_Handle(path, GENERIC_READ, OPEN_EXISTING, TFile_Call::Open_Source),
                     _O_RDONLY | _O_BINARY));
}

TByte_File TByte_File::Open_Regular_Source(const std::string& path) {
  TByte_File file = Open_Source(path);
  if (!file.Is_Regular()) {
    throw TIO_Failure(Code_Not_Regular_File, Text_For_IO_Code(Code_Not_Regular_File));
  }
  return file;
}

TByte_File TByte_File::Open_Regular_Source_At(int folder_fd, const std::string& name,
                                              bool expect_unchanged) {
  // No folder: a device (see Place_Of_Path), never a regular file.
  if (folder_fd < 0) {
    throw TIO_Failure(Code_Not_Regular_File, Text_For_IO_Code(Code_Not_Regular_File));
  }
  const std::wstring path = compat::Path_In_Folder(folder_fd, name);
  // A link at the name is never followed, as on POSIX.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const int code = expect_unchanged ? Code_File_Changed : Code_Link_Not_Followed;
    throw TIO_Failure(code, Text_For_IO_Code(code));
  }
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, Share_All, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Throw_Last_Error(TFile_Call::Open_Source);
  }
  TByte_File file(Descriptor_For(handle, _O_RDONLY | _O_BINARY));
  if (!file.Is_Regular()) {
    throw TIO_Failure(Code_Not_Regular_File, Text_For_IO_Code(Code_Not_Regular_File));
  }
  return file;
}

TByte_File TByte_File::Open_Target(const std::string& path) {
  return TByte_File(Descriptor_For(
      Open_Handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, TFile_Call::Create_Target),
      _O_BINARY));
}

void TByte_File::Truncate_If_Regular() {
  const HANDLE handle = Handle_For(Handle_);
  if (!Is_Disk_File(handle)) {
    return;
  }
  FILE_END_OF_FILE_INFO end{};
  if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
}

std::int64_t TByte_File::Size() const {
  const HANDLE handle = Handle_For(Handle_);
  if (!Is_Disk_File(handle)) {
    return 0;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  return size.QuadPart;
}

void TByte_File::Advise_Sequential() noexcept {
  // The cache manager reads ahead on its own; FILE_FLAG_SEQUENTIAL_SCAN is an open flag.
}

std::size_t TByte_File::Read(std::uint8_t* bytes, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const std::size_t got = Read_Some(bytes + total, count - total);
    if (got == 0) {
      break;
    }
    total += got;
  }
  return total;
}

std::size_t TByte_File::Read_Some(std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t Largest = 1u << 30;
  DWORD got = 0;
  if (!::ReadFile(Handle_For(Handle_), bytes, static_cast<DWORD>(count < Largest ? count : Largest),
                  &got, nullptr)) {
    // The writer of a pipe closing its end is the pipe's end, not a failure.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      return 0;
    }
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  return got;
}

TByte_File::TLock_Result TByte_File::Lock(bool, bool) {
  // Windows locks are mandatory byte-range locks: taken here, they would make every other
  // program's reads of the file fail, not wait. Runs go on unlocked, as on a file system
  // without advisory locks.
  return Lock_Unavailable;
}

bool TByte_File::Is_Regular() const {
  const HANDLE handle = Handle_For(Handle_);
  if (!Is_Disk_File(handle)) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void TByte_File::Write_All(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t Largest = 1u << 30;
  while (count > 0) {
    DWORD put = 0;
    if (!::WriteFile(Handle_For(Handle_), bytes,
                     static_cast<DWORD>(count < Largest ? count : Largest), &put, nullptr)) {
      Throw_Last_Error(TFile_Call::Use_Open_File);
    }
    if (put == 0) {
      throw TIO_Failure(101, Text_For_IO_Code(101));
    }
    bytes += put;
    count -= put;
  }
}

void TByte_File::Close() {
  if (!Is_Open()) {
    return;
  }
  const int descriptor = static_cast<int>(std::exchange(Handle_, Closed));
  if (::_close(descriptor) != 0) {
    throw IO_Failure_From_Errno(static_cast<int>(::GetLastError()), TFile_Call::Use_Open_File);
  }
}

void TByte_File::Close_Quietly() noexcept {
  if (Is_Open()) {
    (void)::_close(static_cast<int>(std::exchange(Handle_, Closed)));
  }
}

} // namespace zentrova
