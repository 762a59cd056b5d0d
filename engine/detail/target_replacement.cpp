#include "detail/target_replacement.h"

#include "detail/same_file.h"

#include <acl/libacl.h>
#include <atomic>
#include <attr/libattr.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace zentrova {
namespace detail {
namespace {

// The names of named temporaries that exist, for the signal handler to remove. A node holds
// a name from just before its file is created (Creating) until the file is gone or renamed;
// nodes are never freed, because a handler may be walking the list at any moment, and are
// reused once free, so the list only grows to the largest number of named temporaries that
// ever existed at once.
//
// Other threads keep running while the handler works, so a thread may be about to create a
// temporary when the handler passes its node. The handler therefore first marks the process
// as dying, then waits for each creation under way in another thread to end before it
// removes that name; a thread that arms a name once the process is dying creates nothing.
// Both sides store, then load the other's flag, all sequentially consistent: either the
// handler sees the node, or the thread sees the process dying.
struct TName_Node {
  std::atomic<int> State{0};
  // The thread creating the file: the handler never waits for the thread it interrupted.
  std::atomic<pid_t> Owner{0};
  TName_Node* Next = nullptr;
  // The folder the name lives in; the temporary's owner keeps it open while armed.
  int Folder_Fd = -1;
  char Name[NAME_MAX + 1];
};

constexpr int Node_Free = 0;
constexpr int Node_Filling = 1;
constexpr int Node_Creating = 2;
constexpr int Node_Armed = 3;

std::atomic<TName_Node*> Names{nullptr};
std::atomic<bool> Dying{false};
std::atomic<bool> Named_Forced{false};

// A creation that does not end within this time (a hung network file system) is not
// waited for longer; its name is removed at once, which may be too early.
constexpr long Creation_Wait_Nanoseconds = 1'000'000'000L;

// Takes a node for name in the folder before the file of that name is created. Returns
// false once the process is dying: then nothing may be created. slot is nullptr when the
// name cannot be kept (no memory), which only loses the clean-up on signals.
bool Arm_Name(int folder_fd, const std::string& name, TName_Node*& slot) noexcept {
  slot = nullptr;
  TName_Node* node = nullptr;
  if (name.size() <= NAME_MAX) {
    for (TName_Node* n = Names.load(); n != nullptr; n = n->Next) {
      int expected = Node_Free;
      if (n->State.compare_exchange_strong(expected, Node_Filling)) {
        node = n;
        break;
      }
    }
    if (node == nullptr) {
      node = new (std::nothrow) TName_Node;
      if (node != nullptr) {
        node->State.store(Node_Filling, std::memory_order_relaxed);
        TName_Node* head = Names.load();
        do {
          node->Next = head;
        } while (!Names.compare_exchange_weak(head, node));
      }
    }
  }
  if (node == nullptr) {
    return !Dying.load();
  }
  // A handler that saw this node armed under its former name may still be reading that
  // name: once the process is dying, a node taken again is never written.
  if (Dying.load()) {
    node->State.store(Node_Free);
    return false;
  }
  node->Folder_Fd = folder_fd;
  std::memcpy(node->Name, name.c_str(), name.size() + 1);
  node->Owner.store(::gettid(), std::memory_order_relaxed);
  node->State.store(Node_Creating);
  if (Dying.load()) {
    node->State.store(Node_Free);
    return false;
  }
  slot = node;
  return true;
}

// The file of an armed name exists now.
void Settle_Name(TName_Node* slot) noexcept {
  if (slot != nullptr) {
    slot->State.store(Node_Armed);
  }
}

void Disarm_Name(void* slot) noexcept {
  if (slot != nullptr) {
    static_cast<TName_Node*>(slot)->State.store(Node_Free);
  }
}

std::int64_t Monotonic_Nanoseconds() noexcept {
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Copies into files under way, which a signal must not tear: the handler records the signal
// and lets the last copy end the process once it is complete. Each side stores, then loads
// the other's value, so one of them always acts.
std::atomic<int> Copies_Under_Way{0};
std::atomic<int> Deferred_Signal{0};

// Only async-signal-safe calls: atomic operations, gettid, clock_gettime, unlinkat,
// sigaction, raise.
void End_By_Signal(int signal_number) noexcept {
  const int saved_errno = errno;
  Dying.store(true);
  const pid_t self = ::gettid();
  for (TName_Node* n = Names.load(); n != nullptr; n = n->Next) {
    int state = n->State.load();
    if (state == Node_Creating && n->Owner.load(std::memory_order_relaxed) != self) {
      const std::int64_t give_up = Monotonic_Nanoseconds() + Creation_Wait_Nanoseconds;
      while (state == Node_Creating && Monotonic_Nanoseconds() < give_up) {
        state = n->State.load();
      }
    }
    // A creation this thread was interrupted in may or may not have made the file; the
    // thread never resumes, so removing the name now is final either way.
    if (state == Node_Creating || state == Node_Armed) {
      (void)::unlinkat(n->Folder_Fd, n->Name, 0);
    }
  }
  errno = saved_errno;
  // The default action again: in a handler the signal stays blocked until it returns, then
  // ends the process as it would have without us; elsewhere it ends it at once.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  (void)::sigaction(signal_number, &default_action, nullptr);
  (void)::raise(signal_number);
}

void On_Signal(int signal_number) {
  Deferred_Signal.store(signal_number);
  if (Copies_Under_Way.load() > 0) {
    return;
  }
  End_By_Signal(signal_number);
}

// Holds INT, TERM and HUP back while a copy into a file is under way.
class TCopy_Hold {
public:
  TCopy_Hold() noexcept { Copies_Under_Way.fetch_add(1); }
  ~TCopy_Hold() {
    if (Copies_Under_Way.fetch_sub(1) == 1) {
      if (const int signal_number = Deferred_Signal.load(); signal_number != 0) {
        End_By_Signal(signal_number);
      }
    }
  }
  TCopy_Hold(const TCopy_Hold&) = delete;
  TCopy_Hold& operator=(const TCopy_Hold&) = delete;
};

[[noreturn]] void Throw_Errno(int error_number, TFile_Call call) {
  throw IO_Failure_From_Errno(error_number, call);
}

std::string Random_Suffix() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(::getpid()) << 40);
  }
  value += counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += Digits[value % 36];
    value /= 36;
  }
  return suffix;
}

// --- who made a temporary -------------------------------------------------------------------
//
// A named temporary carries its maker: "z<scope>-<pid>-<start>", scope a hash of the boot and
// the PID namespace (a PID means nothing across either), start the process's start time in
// clock ticks after boot (a PID may be reused). A later run removes those whose maker is
// gone, which only the same boot and namespace can tell for certain.

std::uint32_t Hash(const std::string& text, std::uint32_t hash = 2166136261u) {
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

std::string Read_Small_File(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char bytes[512];
  const ssize_t got = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (got > 0) {
    text.assign(bytes, static_cast<std::size_t>(got));
  }
  return text;
}

// The scope of this process, as eight hex digits; empty where /proc cannot tell.
const std::string& Scope() {
  static const std::string scope = [] {
    const std::string boot = Read_Small_File("/proc/sys/kernel/random/boot_id");
    char name[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", name, sizeof name - 1);
    if (boot.empty() || length <= 0) {
      return std::string();
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Hash(std::string(name), Hash(boot)));
    return std::string(hex);
  }();
  return scope;
}

// The start time of process pid (field 22 of its stat); nothing when no such process
// exists, empty when it cannot be told.
std::optional<std::string> Start_Of(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const std::string stat = Read_Small_File(path.c_str());
  if (stat.empty()) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT &&
        ::access("/proc/self/stat", F_OK) == 0) {
      return std::nullopt;
    }
    return std::string();
  }
  std::size_t at = stat.rfind(')');
  // Fields 3 to 22 follow the name; the start time is the twentieth of them.
  for (int field = 3; field <= 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at + 1);
  }
  if (at == std::string::npos) {
    return std::string();
  }
  const std::size_t end = stat.find(' ', at + 1);
  return stat.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string Owner_Tag() {
  static std::mutex mutex;
  static pid_t cached_pid = 0;
  static std::string cached;
  const pid_t pid = ::getpid();
  std::lock_guard lock(mutex);
  if (pid != cached_pid) {
    cached_pid = pid;
    const std::optional<std::string> start = Start_Of(pid);
    cached = Scope().empty() || !start || start->empty()
                 ? std::string("z-")
                 : "z" + Scope() + "-" + std::to_string(pid) + "-" + *start;
  }
  return cached;
}

struct TOwner {
  std::string Scope;
  long Pid = 0;
  std::string Start;
};

bool All_Digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The maker of a temporary's name, or nothing for a name that is no temporary of ours
// ("z-" in place of the owner: made where /proc could not tell).
std::optional<TOwner> Owner_Of(const std::string& name) {
  constexpr std::string_view Suffix = ".tmp";
  if (name.size() < 16 || name[0] != '.' || name.compare(name.size() - 4, 4, Suffix) != 0) {
    return std::nullopt;
  }
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t dot = stem.rfind('.');
  // ".<name>.<8 random>.<tag>": the random part ends where the tag begins.
  if (dot == std::string::npos || dot < 10 || stem[dot - 9] != '.' || stem[dot + 1] != 'z') {
    return std::nullopt;
  }
  const std::string tag = stem.substr(dot + 2);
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
  return TOwner{tag.substr(0, 8), std::stol(tag.substr(first + 1, second - first - 1)),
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

// Removes from the folder the temporaries of runs whose process is gone, once per folder and
// process: a run killed at the wrong moment (SIGKILL, a power cut) can leave one behind.
void Sweep_Stale_Once(int folder_fd) {
  struct stat info {};
  if (::fstat(folder_fd, &info) != 0) {
    return;
  }
  {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> swept;
    std::lock_guard lock(mutex);
    // Sweeping again is harmless; memory stays bounded on any tree.
    if (swept.size() > 65536) {
      swept.clear();
    }
    if (!swept.insert({info.st_dev, info.st_ino}).second) {
      return;
    }
  }
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* item = ::readdir(folder)) {
    if (item->d_name[0] == '.' && Is_Stale(item->d_name)) {
      (void)::unlinkat(folder_fd, item->d_name, 0);
    }
  }
  ::closedir(folder);
}

// A hidden name beside the target; the target's name is cut so the whole stays a valid name.
std::string Hidden_Name(const std::string& base) {
  return "." + base.substr(0, 100) + "." + Random_Suffix() + "." + Owner_Tag() + ".tmp";
}

int Open_Folder_Retrying(const char* path) {
  for (;;) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may enter and write but not read still takes names.
    if (fd < 0 && errno == EACCES) {
      fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd >= 0 || errno != EINTR) {
      return fd;
    }
  }
}

std::string Real_Path(const std::string& path, TFile_Call call) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    Throw_Errno(errno, call);
  }
  std::string real(resolved);
  std::free(resolved);
  return real;
}

[[noreturn]] void Refuse(int code) {
  throw TIO_Failure(code, Text_For_IO_Code(code));
}

void Check_Writable(int folder_fd, const std::string& name) {
  if (::faccessat(folder_fd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    Throw_Errno(errno, TFile_Call::Create_Target);
  }
}

// True for a folder whose entries can be added but never removed or renamed (append-only)
// or not changed at all (immutable): a temporary made there could never go.
bool Folder_Keeps_Names(int folder_fd) {
  int flags = 0;
  return ::ioctl(folder_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Errors of copying extended attributes and ACLs that mean "not possible here", not "failed".
bool Cannot_Copy_Here(int error_number) {
  return error_number == 0 || error_number == ENOTSUP || error_number == EOPNOTSUPP ||
         error_number == EPERM || error_number == ENOSYS || error_number == ENODATA;
}

std::string Path_Of_Folder(int folder_fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(folder_fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("?");
}

} // namespace

TFolder::TFolder(TFolder&& other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}

TFolder& TFolder::operator=(TFolder&& other) noexcept {
  if (this != &other) {
    if (Fd_ >= 0) {
      ::close(Fd_);
    }
    Fd_ = std::exchange(other.Fd_, -1);
  }
  return *this;
}

TFolder::~TFolder() {
  if (Fd_ >= 0) {
    ::close(Fd_);
  }
}

TFolder TFolder::Duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
  return TFolder(copy);
}

TPlace Place_Of_Path(const std::string& path, TFile_Call call) {
  const bool source = call == TFile_Call::Open_Source;
  std::string real = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT && !source) {
          Refuse(Code_Dangling_Link);
        }
        Throw_Errno(errno, call);
      }
      real = Real_Path(path, call);
    }
    if (S_ISDIR(info.st_mode)) {
      Refuse(source ? Code_Not_Regular_File : Code_Is_Folder);
    }
  } else if (errno != ENOENT || source) {
    Throw_Errno(errno, call);
  }
  const std::size_t slash = real.rfind('/');
  TPlace place;
  place.Name = slash == std::string::npos ? real : real.substr(slash + 1);
  if (place.Name.empty()) {
    Throw_Errno(ENOENT, call);
  }
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? "/"
                                                        : real.substr(0, slash);
  const int fd = Open_Folder_Retrying(folder.c_str());
  if (fd < 0) {
    if (errno == ENOENT) {
      if (source) {
        Throw_Errno(ENOENT, call);
      }
      Refuse(Code_Folder_Not_Found);
    }
    Throw_Errno(errno, call);
  }
  place.Folder = TFolder(fd);
  return place;
}

TTarget::TTarget(TTarget&& other) noexcept
    : Way_(other.Way_), File_(std::move(other.File_)), Folder_(std::move(other.Folder_)),
      Name_(std::move(other.Name_)), Elsewhere_(std::move(other.Elsewhere_)),
      Elsewhere_Path_(std::move(other.Elsewhere_Path_)), Named_(std::exchange(other.Named_, {})),
      Name_Slot_(std::exchange(other.Name_Slot_, nullptr)), Old_(other.Old_),
      Durable_(other.Durable_), Locked_(other.Locked_),
      Needs_Folder_Sync_(other.Needs_Folder_Sync_) {}

TTarget& TTarget::operator=(TTarget&& other) noexcept {
  if (this != &other) {
    Discard();
    Way_ = other.Way_;
    File_ = std::move(other.File_);
    Folder_ = std::move(other.Folder_);
    Name_ = std::move(other.Name_);
    Elsewhere_ = std::move(other.Elsewhere_);
    Elsewhere_Path_ = std::move(other.Elsewhere_Path_);
    Named_ = std::exchange(other.Named_, {});
    Name_Slot_ = std::exchange(other.Name_Slot_, nullptr);
    Old_ = other.Old_;
    Durable_ = other.Durable_;
    Locked_ = other.Locked_;
    Needs_Folder_Sync_ = other.Needs_Folder_Sync_;
  }
  return *this;
}

TTarget::~TTarget() {
  Discard();
}

// Returns 0 or the error number, so that the caller can choose another way when the folder
// has no room for a temporary.
int TTarget::Create_Temporary(int folder_fd, mode_t mode) {
  if (!Named_Forced.load(std::memory_order_relaxed)) {
    int fd = -1;
    do {
      fd = ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      File_ = TByte_File::Adopt(fd);
      return 0;
    }
    // Without anonymous files the file system says EOPNOTSUPP; a kernel that does not know
    // the flag takes it for O_DIRECTORY and says EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR) {
      return errno;
    }
  }
  Sweep_Stale_Once(folder_fd);
  const std::string base = folder_fd == Folder_.Fd() ? Name_ : std::string("zentrova");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = Hidden_Name(base);
    TName_Node* slot = nullptr;
    if (!Arm_Name(folder_fd, name, slot)) {
      // A signal is ending the process; a file made now would outlive it.
      return ECANCELED;
    }
    int fd = -1;
    do {
      fd = ::openat(folder_fd, name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      Settle_Name(slot);
      File_ = TByte_File::Adopt(fd);
      Named_ = name;
      Name_Slot_ = slot;
      return 0;
    }
    const int error_number = errno;
    Disarm_Name(slot);
    if (error_number != EEXIST) {
      return error_number;
    }
  }
  return EEXIST;
}

int TTarget::Create_Beside_Or_Elsewhere(mode_t mode) {
  int error_number =
      Folder_Keeps_Names(Folder_.Fd()) ? EPERM : Create_Temporary(Folder_.Fd(), mode);
  if (error_number != EACCES && error_number != EPERM) {
    return error_number;
  }
  // No room beside the file, which itself may be written: the temporary goes where there is
  // room and is copied back once complete.
  const char* folder = std::getenv("TMPDIR");
  Elsewhere_Path_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  const int fd = Open_Folder_Retrying(Elsewhere_Path_.c_str());
  if (fd < 0) {
    return error_number;
  }
  Elsewhere_ = TFolder(fd);
  Way_ = TTarget_Way::Copy_Back;
  return Create_Temporary(Elsewhere_.Fd(), mode);
}

TTarget TTarget::Open_For_Run(TPlace place, const TByte_File& source,
                              const struct stat& source_info, const TRun_Settings& settings) {
  TTarget target;
  target.Durable_ = settings.Durable;
  target.Folder_ = std::move(place.Folder);
  target.Name_ = std::move(place.Name);
  const int folder = target.Folder_.Fd();
  struct stat info {};
  if (::fstatat(folder, target.Name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    // A brand-new target is never the source. It gets the source's permission bits
    // (through the umask, as any new file), never its set-ID or sticky bits; a source that
    // is no regular file has no bits meant for a document.
    target.Way_ = TTarget_Way::Publish_New;
    const mode_t mode = S_ISREG(source_info.st_mode) ? (source_info.st_mode & 0777) : 0666;
    if (const int error_number = target.Create_Temporary(folder, mode)) {
      Throw_Errno(error_number, TFile_Call::Create_Target);
    }
    return target;
  }
  if (S_ISLNK(info.st_mode)) {
    Refuse(Code_Link_Not_Followed);
  }
  if (S_ISDIR(info.st_mode)) {
    Refuse(Code_Is_Folder);
  }
  if (Same_File(source.Descriptor(), source_info, folder, target.Name_, info)) {
    Refuse(Code_Same_File);
  }

  if (!S_ISREG(info.st_mode)) {
    // Written directly, as a device must be. Opened without blocking, so that a FIFO with
    // no reader is refused at once instead of holding the run in open for good.
    int fd = -1;
    do {
      fd = ::openat(folder, target.Name_.c_str(),
                    O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ENXIO && S_ISFIFO(info.st_mode)) {
        Refuse(Code_Pipe_Without_Reader);
      }
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    target.File_ = TByte_File::Adopt(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    target.Way_ = TTarget_Way::Direct;
    return target;
  }

  // The rename would replace a file the user may not write; refused as opening it would be.
  Check_Writable(folder, target.Name_);
  target.Old_ = info;
  target.Way_ = info.st_nlink > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  if (const int error_number = target.Create_Beside_Or_Elsewhere(0600)) {
    Throw_Errno(error_number, TFile_Call::Create_Target);
  }
  return target;
}

TTarget TTarget::Open_In_Place(TPlace place, const struct stat& source_info,
                               const TRun_Settings& settings, bool locked) {
  TTarget target;
  target.Durable_ = settings.Durable;
  target.Folder_ = std::move(place.Folder);
  target.Name_ = std::move(place.Name);
  target.Locked_ = locked;
  Check_Writable(target.Folder_.Fd(), target.Name_);
  target.Old_ = source_info;
  target.Way_ = source_info.st_nlink > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  if (const int error_number = target.Create_Beside_Or_Elsewhere(0600)) {
    Throw_Errno(error_number, TFile_Call::Create_Target);
  }
  return target;
}

void TTarget::Take_Metadata(const TByte_File* old) {
  if (Way_ != TTarget_Way::Replace) {
    return;
  }
  TByte_File opened;
  int old_fd = old != nullptr ? old->Descriptor() : -1;
  if (old_fd < 0) {
    const int fd = ::openat(Folder_.Fd(), Name_.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
      opened = TByte_File::Adopt(fd);
      old_fd = fd;
    }
  }
  const int temporary = File_.Descriptor();
  // Owner first: fchown clears the set-ID bits. Another owner is beyond an ordinary user,
  // but the group may be one of the user's own: then the file keeps that much.
  bool owner_kept = true;
  if (::fchown(temporary, Old_.st_uid, Old_.st_gid) != 0) {
    if (errno != EPERM) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    owner_kept = false;
    if (::fchown(temporary, static_cast<uid_t>(-1), Old_.st_gid) != 0) {
      // Not one of the user's groups either: the file gets the user's own.
    }
  }
  // An old file the user may write but not read keeps its bits below, not its attributes.
  // Most files have no extended attributes (an ACL is one), and asking once spares the
  // copying calls several system calls each: it tells in a batch of small files.
  if (old_fd >= 0 && ::flistxattr(old_fd, nullptr, 0) > 0) {
    errno = 0;
    if (::attr_copy_fd(Name_.c_str(), old_fd, Name_.c_str(), temporary, nullptr, nullptr) != 0 &&
        !Cannot_Copy_Here(errno)) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    errno = 0;
    if (::perm_copy_fd(Name_.c_str(), old_fd, Name_.c_str(), temporary, nullptr) != 0 &&
        !Cannot_Copy_Here(errno)) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
  } else if (::flistxattr(temporary, nullptr, 0) > 0) {
    // The temporary took the folder's default ACL; the old file had none, and none it keeps.
    if (::fremovexattr(temporary, "system.posix_acl_access") != 0 && !Cannot_Copy_Here(errno)) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
  }
  // Set-ID bits only with the owner they were meant for.
  const mode_t mode = Old_.st_mode & (owner_kept ? 07777 : 0777);
  if (::fchmod(temporary, mode) != 0) {
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
  opened.Close_Quietly();
}

bool TTarget::Needs_Sync() const noexcept {
  return Durable_ && Way_ == TTarget_Way::Replace;
}

void TTarget::Sync() {
  // Never retried: after a failed fsync the kernel may have dropped the dirty pages, and a
  // second call would report success for data that never reached the disk.
  if (::fsync(File_.Descriptor()) != 0) {
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
}

void TTarget::Name_Temporary() {
  if (!Named_.empty()) {
    return;
  }
  const int folder = Temporary_Folder();
  Sweep_Stale_Once(folder);
  const std::string link = "/proc/self/fd/" + std::to_string(File_.Descriptor());
  const std::string base = Elsewhere_.Fd() >= 0 ? std::string("zentrova") : Name_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = Hidden_Name(base);
    TName_Node* slot = nullptr;
    if (!Arm_Name(folder, name, slot)) {
      Throw_Errno(ECANCELED, TFile_Call::Create_Target);
    }
    int done = ::linkat(AT_FDCWD, link.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
    if (done != 0 && errno == ENOENT) {
      // No /proc: the direct form, which needs CAP_DAC_READ_SEARCH.
      done = ::linkat(File_.Descriptor(), "", folder, name.c_str(), AT_EMPTY_PATH);
    }
    if (done == 0) {
      Settle_Name(slot);
      Named_ = name;
      Name_Slot_ = slot;
      return;
    }
    const int error_number = errno;
    Disarm_Name(slot);
    if (error_number != EEXIST) {
      Throw_Errno(error_number, TFile_Call::Create_Target);
    }
  }
  Throw_Errno(EEXIST, TFile_Call::Create_Target);
}

void TTarget::Forget_Name() noexcept {
  Disarm_Name(Name_Slot_);
  Name_Slot_ = nullptr;
  Named_.clear();
}

void TTarget::Copy_Back() {
  int fd = -1;
  do {
    fd = ::openat(Folder_.Fd(), Name_.c_str(),
                  O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      Refuse(Code_File_Changed);
    }
    Throw_Errno(errno, TFile_Call::Create_Target);
  }
  TByte_File old = TByte_File::Adopt(fd);
  struct stat now {};
  struct stat translation {};
  if (::fstat(fd, &now) != 0 || ::fstat(File_.Descriptor(), &translation) != 0) {
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
  if (now.st_dev != Old_.st_dev || now.st_ino != Old_.st_ino) {
    Refuse(Code_File_Changed);
  }
  // Readers of the file (in-place runs, runs reading it as a source) wait for the copy.
  if (!Locked_) {
    (void)old.Lock(true, true);
  }
  // The space first, so that a full disk refuses the copy before it begins: blocks past the
  // end are reserved without changing the file. Where the file system cannot reserve, its
  // free space has to do.
  const off_t size = translation.st_size;
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    struct statvfs room {};
    if (size > now.st_size && ::fstatvfs(fd, &room) == 0 &&
        static_cast<unsigned long long>(size - now.st_size) >
            static_cast<unsigned long long>(room.f_bavail) * room.f_frsize) {
      Throw_Errno(ENOSPC, TFile_Call::Use_Open_File);
    }
  }
  bool touched = false;
  try {
    const TCopy_Hold hold;
    const auto block = std::make_unique<std::uint8_t[]>(Block_Size);
    off_t done = 0;
    for (;;) {
      const ssize_t got = ::pread(File_.Descriptor(), block.get(), Block_Size, done);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        Throw_Errno(errno, TFile_Call::Use_Open_File);
      }
      if (got == 0) {
        break;
      }
      touched = true;
      old.Write_All(block.get(), static_cast<std::size_t>(got));
      done += got;
    }
    touched = true;
    if (::ftruncate(fd, done) != 0) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    if (Durable_ && ::fsync(fd) != 0) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    old.Close();
  } catch (const TIO_Failure& failure) {
    if (!touched) {
      throw;
    }
    // The file is torn: the complete translation stays where the user can take it.
    std::string kept;
    try {
      Name_Temporary();
      kept = Path_Of_Folder(Temporary_Folder()) + "/" + Named_;
      Forget_Name();
    } catch (const TIO_Failure&) {
    }
    throw TIO_Failure(Code_Damaged,
                      std::string(Text_For_IO_Code(Code_Damaged)) + " (" + failure.what() +
                          (kept.empty() ? std::string("); its translation is lost")
                                        : "); its complete translation is kept in " + kept));
  }
  Discard();
}

void TTarget::Put_In_Place() {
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
  Name_Temporary();
  // Closed before it is published, so that a failure reported by close (a network file
  // system's delayed write error) still leaves the target as it was.
  File_.Close();
  const int folder = Folder_.Fd();
  if (Way_ == TTarget_Way::Replace) {
    if (::renameat(folder, Named_.c_str(), folder, Name_.c_str()) != 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
  } else if (::renameat2(folder, Named_.c_str(), folder, Name_.c_str(), RENAME_NOREPLACE) != 0) {
    // A file created under the name meanwhile is never clobbered: EEXIST ends the run.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    // A file system without the flag: link fails on an existing name just as well.
    if (::linkat(folder, Named_.c_str(), folder, Name_.c_str(), 0) != 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    (void)::unlinkat(folder, Named_.c_str(), 0);
  }
  Forget_Name();
  Needs_Folder_Sync_ = Durable_ && Way_ == TTarget_Way::Replace;
}

void TTarget::Publish(const TByte_File* old) {
  Take_Metadata(old);
  if (Needs_Sync()) {
    Sync();
  }
  Put_In_Place();
  if (Needs_Folder_Sync()) {
    try {
      Sync_Folder(Folder_.Fd());
    } catch (const TIO_Failure& failure) {
      throw Not_Durable(failure);
    }
  }
}

void TTarget::Discard() noexcept {
  File_.Close_Quietly();
  if (!Named_.empty()) {
    (void)::unlinkat(Temporary_Folder(), Named_.c_str(), 0);
  }
  Forget_Name();
}

void Sync_Folder(int folder_fd) {
  // EBADF: a folder the user may enter and write but not read, open only as a path, cannot
  // be synced by the user. EINVAL: a file system that cannot sync folders.
  if (::fsync(folder_fd) != 0 && errno != EINVAL && errno != EBADF) {
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
}

TIO_Failure Not_Durable(const TIO_Failure& failure) {
  return TIO_Failure(Code_Not_Durable,
                     Text_For_IO_Code(Code_Not_Durable) + " (" + failure.what() + ")");
}

void Force_Named_Temporaries(bool force) noexcept {
  Named_Forced.store(force, std::memory_order_relaxed);
}

} // namespace detail

void Clean_Up_Temporaries_On_Signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the process ignores (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &old) != 0 ||
        ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN)) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = detail::On_Signal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first to be dealt with.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    (void)::sigaction(signal_number, &action, nullptr);
  }
  // A file size limit (ulimit -f) then fails the write with EFBIG, reported and cleaned up
  // as any failed write, instead of killing the process on the spot.
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
      old.sa_handler == SIG_DFL) {
    (void)std::signal(SIGXFSZ, SIG_IGN);
  }
}

bool Is_Temporary_Name(const std::string& name) {
  return detail::Owner_Of(name).has_value();
}

} // namespace zentrova
