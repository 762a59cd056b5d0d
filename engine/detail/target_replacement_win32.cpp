// Where a run writes and how the result takes the target's place, on Windows: a temporary
// in the target's folder, flushed where an old file is at stake, renamed over the target in
// one step (no moment without a file at the target path).
#include "detail/target_replacement.h"

#include "detail/win32_path.h"
#include "posix_calls.h"
#include "utf16.h"
#include "win32_paths.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <windows.h>

namespace zentrova {
namespace detail {
namespace {

constexpr DWORD Share_All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileRenameInfoEx (Windows 10 1607), which mingw-w64's headers hide behind a version test
// that no _WIN32_WINNT value passes.
constexpr auto Rename_Info_Ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Attributes a replacement carries over. Read-only never arrives here (such a target is
// refused as on POSIX a file without write permission is); compression and encryption
// belong to how the data is stored, which the new file gets from its folder.
constexpr DWORD Kept_Attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

[[noreturn]] void Throw_Error(DWORD error, TFile_Call call) {
  throw IO_Failure_From_Errno(static_cast<int>(error), call);
}

[[noreturn]] void Throw_Last_Error(TFile_Call call) {
  Throw_Error(::GetLastError(), call);
}

[[noreturn]] void Refuse(int code) {
  throw TIO_Failure(code, Text_For_IO_Code(code));
}

// A handle closed at the end of its scope.
class THandle {
public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : Handle_(handle) {}
  ~THandle() {
    if (Valid()) {
      ::CloseHandle(Handle_);
    }
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  bool Valid() const noexcept { return Handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const noexcept { return Handle_; }

private:
  HANDLE Handle_;
};

// The temporaries of runs under way, removed when the console asks the process to end.
std::mutex Temporaries_Mutex;
std::set<std::wstring>& Temporaries() {
  static std::set<std::wstring> names;
  return names;
}

void Remember_Temporary(const std::wstring& name) {
  const std::lock_guard lock(Temporaries_Mutex);
  Temporaries().insert(name);
}

void Forget_Temporary(const std::wstring& name) {
  const std::lock_guard lock(Temporaries_Mutex);
  Temporaries().erase(name);
}

BOOL WINAPI Remove_Temporaries(DWORD) {
  const std::lock_guard lock(Temporaries_Mutex);
  for (const std::wstring& name : Temporaries()) {
    ::DeleteFileW(name.c_str());
  }
  Temporaries().clear();
  // Not handled: the process ends as it would have.
  return FALSE;
}

std::wstring Random_Suffix() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long value =
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
  LARGE_INTEGER ticks{};
  ::QueryPerformanceCounter(&ticks);
  value ^= static_cast<unsigned long long>(ticks.QuadPart) * 0x9E3779B97F4A7C15ull;
  value += counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  static constexpr wchar_t Digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += Digits[value % 36];
    value /= 36;
  }
  return suffix;
}

// The folder and the name of a full system path; a drive's root keeps its backslash.
std::pair<std::wstring, std::wstring> Split(const std::wstring& path) {
  auto [folder, name] = compat::Split_Path(path);
  if (folder.empty()) {
    folder = L".";
  }
  return {folder, name};
}

// The path an open file really has, links resolved, in \\?\ form.
std::wstring Final_Path(HANDLE handle) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      Throw_Last_Error(TFile_Call::Create_Target);
    }
    if (length < path.size()) {
      return std::wstring(path.data(), length);
    }
    path.resize(length + 1);
  }
}

// Refuses a target the process may not write: the read-only attribute (looked at on its
// own, since an administrator's or Wine's open may pass it), an ACL or another program's
// lock. Opened for writing and closed at once, nothing changes.
void Check_Writable(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Throw_Error(ERROR_ACCESS_DENIED, TFile_Call::Create_Target);
  }
  const THandle probe(::CreateFileW(path.c_str(), GENERIC_WRITE, Share_All, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.Valid()) {
    Throw_Last_Error(TFile_Call::Create_Target);
  }
}

// The link count of an open file; 1 when it cannot be told.
DWORD Links_Of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(handle, &info) ? info.nNumberOfLinks : 1;
}

// Opens the file at a system path for writing, as it is, for a direct run.
TByte_File Adopt_Handle(HANDLE handle) {
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    throw TIO_Failure(4, Text_For_IO_Code(4));
  }
  return TByte_File::Adopt(descriptor);
}

TByte_File Open_For_Writing(const std::wstring& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, Share_All,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Throw_Last_Error(TFile_Call::Create_Target);
  }
  return Adopt_Handle(handle);
}

// Renames the open file to target in one step. The system's own POSIX-style rename first:
// it also replaces a target another program holds open (shared for deleting), as the
// source of an in-place run is. Returns false where the file system or system lacks it.
bool Rename_By_Handle(HANDLE handle, const std::wstring& target, bool replace) {
  // The kernel takes an NT path: \??\ where the Win32 form has \\?\.
  std::wstring name = target;
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    name[1] = L'?';
  }
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags =
      FILE_RENAME_FLAG_POSIX_SEMANTICS | (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  if (::SetFileInformationByHandle(handle, Rename_Info_Ex, info, static_cast<DWORD>(bytes))) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED) {
    return false;
  }
  Throw_Error(error, TFile_Call::Create_Target);
}

} // namespace

TFolder::TFolder(TFolder&& other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}

TFolder& TFolder::operator=(TFolder&& other) noexcept {
  if (this != &other) {
    if (Fd_ >= 0) {
      ::_close(Fd_);
    }
    Fd_ = std::exchange(other.Fd_, -1);
  }
  return *this;
}

TFolder::~TFolder() {
  if (Fd_ >= 0) {
    ::_close(Fd_);
  }
}

TFolder TFolder::Duplicate(int fd) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), Handle_Of(fd), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_RDONLY);
  if (descriptor < 0) {
    ::CloseHandle(copy);
    throw TIO_Failure(4, Text_For_IO_Code(4));
  }
  compat::Remember_Folder_Path(descriptor, compat::Path_In_Folder(fd, ""));
  return TFolder(descriptor);
}

TPlace Place_Of_Path(const std::string& path, TFile_Call call) {
  const bool source = call == TFile_Call::Open_Source;
  std::wstring real = System_Path(path);
  // A device (NUL, CON, COM1) lives in no folder: the place is its \\.\ name alone, and a
  // run writes to it as it is.
  if (real.rfind(L"\\\\.\\", 0) == 0) {
    TPlace place;
    place.Name = Utf8_Of(real);
    return place;
  }
  const DWORD attributes = ::GetFileAttributesW(real.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    DWORD kind = attributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const THandle linked(::CreateFileW(real.c_str(), FILE_READ_ATTRIBUTES, Share_All, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!linked.Valid()) {
        const DWORD error = ::GetLastError();
        if (!source && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
          Refuse(Code_Dangling_Link);
        }
        Throw_Error(error, call);
      }
      real = Final_Path(linked.Get());
      kind = ::GetFileAttributesW(real.c_str());
    }
    if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Refuse(source ? Code_Not_Regular_File : Code_Is_Folder);
    }
  } else {
    const DWORD error = ::GetLastError();
    if (source || error != ERROR_FILE_NOT_FOUND) {
      if (!source && error == ERROR_PATH_NOT_FOUND) {
        Refuse(Code_Folder_Not_Found);
      }
      Throw_Error(error, call);
    }
  }
  const auto [folder, base] = Split(real);
  if (base.empty()) {
    Throw_Error(ERROR_PATH_NOT_FOUND, call);
  }
  TPlace place;
  place.Name = Utf8_Of(base);
  const int fd = compat::Open_Folder(folder);
  if (fd < 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      if (source) {
        Throw_Error(ERROR_FILE_NOT_FOUND, call);
      }
      Refuse(Code_Folder_Not_Found);
    }
    Throw_Error(error, call);
  }
  place.Folder = TFolder(fd);
  return place;
}

TTarget::TTarget(TTarget&& other) noexcept
    : Way_(other.Way_), File_(std::move(other.File_)), Folder_(std::move(other.Folder_)),
      Name_(std::move(other.Name_)), Named_(std::exchange(other.Named_, {})),
      Durable_(other.Durable_) {}

TTarget& TTarget::operator=(TTarget&& other) noexcept {
  if (this != &other) {
    Discard();
    Way_ = other.Way_;
    File_ = std::move(other.File_);
    Folder_ = std::move(other.Folder_);
    Name_ = std::move(other.Name_);
    Named_ = std::exchange(other.Named_, {});
    Durable_ = other.Durable_;
  }
  return *this;
}

TTarget::~TTarget() {
  Discard();
}

namespace {

// --- who made a temporary -------------------------------------------------------------------
//
// A temporary's name carries its maker: ".<name>.<8 random>.z<scope>-<pid>-<start>.tmp",
// scope a hash of the computer's name (a folder on a share is seen by other computers, whose
// processes this one cannot ask about), start the process's creation time. A later run
// removes those whose maker is gone: a run killed (TerminateProcess, a power cut) leaves its
// temporary behind, hidden.

std::string Scope() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) {
    return {};
  }
  std::uint32_t hash = 2166136261u;
  for (DWORD i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<std::uint32_t>(name[i])) * 16777619u;
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += Hex[(hash >> shift) & 0xF];
  }
  return text;
}

// The creation time of process pid as text; empty when it cannot be asked (it exists but
// is another user's), nothing when no such process runs.
std::optional<std::string> Start_Of(DWORD pid) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) {
      return std::nullopt;
    }
    return std::string();
  }
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  const bool known = ::GetProcessTimes(process, &created, &ended, &kernel, &user) != 0;
  DWORD status = 0;
  const bool running = ::GetExitCodeProcess(process, &status) != 0 && status == STILL_ACTIVE;
  ::CloseHandle(process);
  if (known && !running) {
    return std::nullopt;
  }
  return known ? std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                                created.dwLowDateTime)
               : std::string();
}

const std::wstring& Owner_Tag() {
  static const std::wstring tag = [] {
    const std::optional<std::string> start = Start_Of(::GetCurrentProcessId());
    const std::string scope = Scope();
    return Wide_Of(scope.empty() || !start || start->empty()
                       ? std::string("z-")
                       : "z" + scope + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             *start);
  }();
  return tag;
}

bool All_Digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

struct TOwner {
  std::string Scope; // empty: made where the owner could not be told
  DWORD Pid = 0;
  std::string Start;
};

bool Random_Part(const std::string& text) {
  if (text.size() != 8) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  return true;
}

// The maker of a temporary's name; nothing for a name that is none of ours. A name from
// before makers were recorded (".<name>.<8 random>.tmp") has an unknown maker.
std::optional<TOwner> Owner_Of(const std::string& name) {
  if (name.size() < 1 + 1 + 8 + 4 || name[0] != '.' ||
      name.compare(name.size() - 4, 4, ".tmp") != 0) {
    return std::nullopt;
  }
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string last = stem.substr(dot + 1);
  if (Random_Part(last) && dot >= 1) {
    return TOwner{};
  }
  if (last.empty() || last[0] != 'z' || dot < 10 || stem[dot - 9] != '.' ||
      !Random_Part(stem.substr(dot - 8, 8))) {
    return std::nullopt;
  }
  const std::string tag = last.substr(1);
  if (tag == "-") {
    return TOwner{};
  }
  const std::size_t first = tag.find('-');
  const std::size_t second = first == std::string::npos ? first : tag.find('-', first + 1);
  if (first != 8 || second == std::string::npos ||
      !All_Digits(tag.substr(first + 1, second - first - 1)) ||
      !All_Digits(tag.substr(second + 1))) {
    return std::nullopt;
  }
  return TOwner{tag.substr(0, 8),
                static_cast<DWORD>(std::stoul(tag.substr(first + 1, second - first - 1))),
                tag.substr(second + 1)};
}

bool Is_Stale(const std::string& name) {
  const std::optional<TOwner> owner = Owner_Of(name);
  if (!owner || owner->Scope.empty() || owner->Scope != Scope()) {
    return false;
  }
  const std::optional<std::string> start = Start_Of(owner->Pid);
  return !start || (!start->empty() && *start != owner->Start);
}

// Removes from folder the temporaries of runs whose process is gone, once per folder and
// process.
void Sweep_Stale_Once(const std::wstring& folder) {
  {
    static std::mutex mutex;
    static std::set<std::wstring> swept;
    const std::lock_guard lock(mutex);
    // Sweeping again is harmless; memory stays bounded on any tree.
    if (swept.size() > 65536) {
      swept.clear();
    }
    if (!swept.insert(folder).second) {
      return;
    }
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(compat::Join_Path(folder, L".*.tmp").c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        Is_Stale(Utf8_Of(found.cFileName))) {
      (void)::DeleteFileW(compat::Join_Path(folder, found.cFileName).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// A temporary in folder named after base, hidden; returns 0 or the system error code. named
// gets the UTF-8 of its full path.
int Create_Temporary_In(const std::wstring& folder, const std::wstring& base, TByte_File& file,
                        std::string& named) {
  Sweep_Stale_Once(folder);
  // The target's name is cut so that the whole stays within a name's 255 characters.
  const std::wstring cut = base.substr(0, 180);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = compat::Join_Path(folder, L"." + cut + L"." + Random_Suffix() + L"." +
                                                            Owner_Tag() + L".tmp");
    Remember_Temporary(name);
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, Share_All, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = Adopt_Handle(handle);
      named = Utf8_Of(name);
      return 0;
    }
    const DWORD error = ::GetLastError();
    Forget_Temporary(name);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return static_cast<int>(error);
    }
  }
  return ERROR_FILE_EXISTS;
}

} // namespace

TTarget TTarget::Open_For_Run(TPlace place, const TByte_File& source, const struct stat&,
                              const TRun_Settings& settings) {
  TTarget target;
  target.Durable_ = settings.Durable;
  if (place.Folder.Fd() < 0) {
    // A device, as Place_Of_Path gives it; opened for writing only, as a console must be.
    const HANDLE handle = ::CreateFileW(Wide_Of(place.Name).c_str(), GENERIC_WRITE, Share_All,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Throw_Last_Error(TFile_Call::Create_Target);
    }
    target.File_ = Adopt_Handle(handle);
    target.Way_ = TTarget_Way::Direct;
    return target;
  }
  const std::wstring folder = compat::Path_In_Folder(place.Folder.Fd(), "");
  const std::wstring wide = compat::Join_Path(folder, Wide_Of(place.Name));
  target.Folder_ = std::move(place.Folder);
  target.Name_ = place.Name;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      Throw_Error(error, TFile_Call::Create_Target);
    }
    target.Way_ = TTarget_Way::Publish_New;
    if (const int error_code =
            Create_Temporary_In(folder, Wide_Of(target.Name_), target.File_, target.Named_)) {
      Throw_Error(static_cast<DWORD>(error_code), TFile_Call::Create_Target);
    }
    return target;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Refuse(Code_Link_Not_Followed);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(Code_Is_Folder);
  }
  // Opened without any access to the data.
  const THandle existing(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, Share_All, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!existing.Valid()) {
    Throw_Last_Error(TFile_Call::Create_Target);
  }
  if (compat::Same_File_Handles(Handle_Of(source.Descriptor()), existing.Get())) {
    Refuse(Code_Same_File);
  }
  if (::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
    // A device such as NUL: written as it is.
    target.File_ = Open_For_Writing(wide);
    target.Way_ = TTarget_Way::Direct;
    return target;
  }
  Check_Writable(wide);
  target.Way_ = Links_Of(existing.Get()) > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  if (const int error_code =
          Create_Temporary_In(folder, Wide_Of(target.Name_), target.File_, target.Named_)) {
    Throw_Error(static_cast<DWORD>(error_code), TFile_Call::Create_Target);
  }
  return target;
}

TTarget TTarget::Open_In_Place(TPlace place, const struct stat&, const TRun_Settings& settings,
                               bool) {
  if (place.Folder.Fd() < 0) {
    Refuse(Code_Not_Regular_File);
  }
  TTarget target;
  target.Durable_ = settings.Durable;
  const std::wstring folder = compat::Path_In_Folder(place.Folder.Fd(), "");
  const std::wstring wide = compat::Join_Path(folder, Wide_Of(place.Name));
  target.Folder_ = std::move(place.Folder);
  target.Name_ = place.Name;
  Check_Writable(wide);
  DWORD links = 1;
  {
    const THandle existing(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, Share_All, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (existing.Valid()) {
      links = Links_Of(existing.Get());
    }
  }
  target.Way_ = links > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  int error_code = Create_Temporary_In(folder, Wide_Of(target.Name_), target.File_, target.Named_);
  if (error_code == ERROR_ACCESS_DENIED) {
    // The temporary goes where there is room and is copied back once complete.
    std::vector<wchar_t> temporary_folder(MAX_PATH + 1);
    const DWORD length =
        ::GetTempPathW(static_cast<DWORD>(temporary_folder.size()), temporary_folder.data());
    if (length == 0 || length > temporary_folder.size()) {
      Throw_Error(ERROR_ACCESS_DENIED, TFile_Call::Create_Target);
    }
    std::wstring elsewhere(temporary_folder.data(), length);
    while (!elsewhere.empty() && elsewhere.back() == L'\\') {
      elsewhere.pop_back();
    }
    target.Way_ = TTarget_Way::Copy_Back;
    error_code = Create_Temporary_In(elsewhere, L"zentrova", target.File_, target.Named_);
  }
  if (error_code != 0) {
    Throw_Error(static_cast<DWORD>(error_code), TFile_Call::Create_Target);
  }
  return target;
}

void TTarget::Take_Metadata(const TByte_File*) {
  if (Way_ != TTarget_Way::Replace) {
    return;
  }
  const auto Target_Path = [this] { return compat::Path_In_Folder(Folder_.Fd(), Name_); };
  // The old file's attributes and creation time; the times of writing are the new file's.
  const THandle old(::CreateFileW(Target_Path().c_str(), FILE_READ_ATTRIBUTES, Share_All, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_BASIC_INFO info{};
  if (!old.Valid() ||
      !::GetFileInformationByHandleEx(old.Get(), FileBasicInfo, &info, sizeof info)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  FILE_BASIC_INFO kept{};
  kept.CreationTime = info.CreationTime;
  kept.FileAttributes = info.FileAttributes & Kept_Attributes;
  if (kept.FileAttributes == 0) {
    kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  if (!::SetFileInformationByHandle(Handle_Of(File_.Descriptor()), FileBasicInfo, &kept,
                                    sizeof kept)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
}

bool TTarget::Needs_Sync() const noexcept {
  return Durable_ && Way_ == TTarget_Way::Replace;
}

void TTarget::Sync() {
  if (!::FlushFileBuffers(Handle_Of(File_.Descriptor()))) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
}

void TTarget::Forget_Name() noexcept {
  if (!Named_.empty()) {
    Forget_Temporary(Wide_Of(Named_));
  }
  Named_.clear();
}

namespace {

long long Size_Of(HANDLE handle) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    Throw_Last_Error(TFile_Call::Use_Open_File);
  }
  return size.QuadPart;
}

// Reserves the blocks of a file about to grow to size, so that a full disk refuses the copy
// before its first byte; where the file system cannot reserve (Wine), the free space of its
// volume has to do.
void Reserve(HANDLE file, const std::wstring& path, long long size) {
  const long long now = Size_Of(file);
  if (size <= now) {
    return;
  }
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = size;
  if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    Throw_Error(error, TFile_Call::Use_Open_File);
  }
  ULARGE_INTEGER free_bytes{};
  const std::wstring folder = compat::Join_Path(Split(path).first, L"");
  if (::GetDiskFreeSpaceExW(folder.c_str(), &free_bytes, nullptr, nullptr) &&
      static_cast<unsigned long long>(size - now) > free_bytes.QuadPart) {
    Throw_Error(ERROR_DISK_FULL, TFile_Call::Use_Open_File);
  }
}

} // namespace

// Writes the translation into the old file itself, which keeps its identity (hard links,
// the folder's rights). The old bytes are overwritten from the start and cut only at the
// end, after the space was reserved; a failure half-way leaves the complete translation
// where the user can take it, visible, and says so.
void TTarget::Copy_Back() {
  const std::wstring target = compat::Path_In_Folder(Folder_.Fd(), Name_);
  TByte_File old = Open_For_Writing(target);
  const HANDLE file = Handle_Of(old.Descriptor());
  const HANDLE temporary = Handle_Of(File_.Descriptor());
  Reserve(file, target, Size_Of(temporary));
  bool touched = false;
  try {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(temporary, start, nullptr, FILE_BEGIN)) {
      Throw_Last_Error(TFile_Call::Use_Open_File);
    }
    const auto block = std::make_unique<std::uint8_t[]>(Block_Size);
    while (const std::size_t got = File_.Read(block.get(), Block_Size)) {
      touched = true;
      old.Write_All(block.get(), got);
    }
    touched = true;
    if (!::SetEndOfFile(file)) {
      Throw_Last_Error(TFile_Call::Use_Open_File);
    }
    if (Durable_ && !::FlushFileBuffers(file)) {
      Throw_Last_Error(TFile_Call::Use_Open_File);
    }
    old.Close();
  } catch (const TIO_Failure& failure) {
    if (!touched) {
      throw;
    }
    old.Close_Quietly();
    std::string kept;
    if (!Named_.empty()) {
      const std::wstring name = Wide_Of(Named_);
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        (void)::SetFileAttributesW(name.c_str(),
                                   attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
        kept = Utf8_Of(compat::Short_Form_Of(name));
      }
      Forget_Name();
    }
    File_.Close_Quietly();
    throw TIO_Failure(Code_Damaged,
                      std::string(Text_For_IO_Code(Code_Damaged)) + " (" + failure.what() +
                          (kept.empty() ? std::string("); its translation is lost")
                                        : "); its complete translation is kept in " + kept));
  }
  Discard();
}

void TTarget::Put_In_Place() {
  const auto Target_Path = [this] { return compat::Path_In_Folder(Folder_.Fd(), Name_); };
  switch (Way_) {
  case TTarget_Way::Direct:
    File_.Close();
    return;
  case TTarget_Way::Copy_Back:
    Copy_Back();
    return;
  case TTarget_Way::Replace:
  case TTarget_Way::Publish_New:
    break;
  }
  const bool replace = Way_ == TTarget_Way::Replace;
  if (!replace) {
    // A new file is an ordinary one; a replacement has the old file's attributes already.
    FILE_BASIC_INFO shown{};
    shown.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(Handle_Of(File_.Descriptor()), FileBasicInfo, &shown,
                                      sizeof shown)) {
      Throw_Last_Error(TFile_Call::Use_Open_File);
    }
  }
  const std::wstring temporary = Wide_Of(Named_);
  const std::wstring target = Target_Path();
  if (Rename_By_Handle(Handle_Of(File_.Descriptor()), target, replace)) {
    Forget_Name();
    File_.Close();
    return;
  }
  // Closed before it is published, so that a failure reported by closing still leaves the
  // target path as it was. Without MOVEFILE_REPLACE_EXISTING a file created under the name
  // meanwhile is never clobbered.
  File_.Close();
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
    Throw_Last_Error(TFile_Call::Create_Target);
  }
  Forget_Name();
}

void TTarget::Publish(const TByte_File* old) {
  Take_Metadata(old);
  // Only a POSIX-style rename (Windows 10 1709 on NTFS) replaces a file that is still open;
  // elsewhere, Wine included, the old file's handle must go first. The caller's own Close
  // then finds it closed.
  if (old != nullptr) {
    const_cast<TByte_File*>(old)->Close();
  }
  if (Needs_Sync()) {
    Sync();
  }
  Put_In_Place();
}

void TTarget::Discard() noexcept {
  File_.Close_Quietly();
  if (!Named_.empty()) {
    (void)::DeleteFileW(Wide_Of(Named_).c_str());
  }
  Forget_Name();
}

void Sync_Folder(int) {
  // NTFS journals the rename, and MOVEFILE_WRITE_THROUGH returns only once it is on disk:
  // no folder to flush, and Needs_Folder_Sync is never set here.
}

TIO_Failure Not_Durable(const TIO_Failure& failure) {
  return TIO_Failure(Code_Not_Durable,
                     Text_For_IO_Code(Code_Not_Durable) + " (" + failure.what() + ")");
}

void Force_Named_Temporaries(bool force) noexcept {
  // Every temporary is a named one on Windows.
  (void)force;
}

} // namespace detail

void Clean_Up_Temporaries_On_Signals() {
  (void)::SetConsoleCtrlHandler(detail::Remove_Temporaries, TRUE);
}

} // namespace zentrova

namespace zentrova {

bool Is_Temporary_Name(const std::string& name) {
  return detail::Owner_Of(name).has_value();
}

} // namespace zentrova
