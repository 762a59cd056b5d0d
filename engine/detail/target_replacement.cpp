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
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/random.h>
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
  char Path[PATH_MAX];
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

// Takes a node for path before the file of that name is created. Returns false once the
// process is dying: then nothing may be created. slot is nullptr when the name cannot be
// kept (too long, or no memory), which only loses the clean-up on signals.
bool Arm_Name(const std::string& path, TName_Node*& slot) noexcept {
  slot = nullptr;
  TName_Node* node = nullptr;
  if (path.size() < PATH_MAX) {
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
  std::memcpy(node->Path, path.c_str(), path.size() + 1);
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

// Only async-signal-safe calls: atomic operations, gettid, clock_gettime, unlink, raise.
void Remove_Named_Temporaries(int signal_number) {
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
      (void)::unlink(n->Path);
    }
  }
  errno = saved_errno;
  // SA_RESETHAND has restored the default action; the signal stays blocked until this
  // handler returns, then ends the process as it would have without us.
  (void)::raise(signal_number);
}

[[noreturn]] void Throw_Errno(int error_number, TFile_Call call) {
  throw IO_Failure_From_Errno(error_number, call);
}

std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Base_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

// A hidden name beside the target; the target's name is cut so the whole stays a valid name.
std::string Hidden_Name(const std::string& folder, const std::string& base) {
  return folder + "/." + base.substr(0, 200) + "." + Random_Suffix() + ".tmp";
}

int Open_Retrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) {
      return fd;
    }
  }
}

std::string Real_Path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    Throw_Errno(errno, TFile_Call::Create_Target);
  }
  std::string real(resolved);
  std::free(resolved);
  return real;
}

void Check_Writable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    Throw_Errno(errno, TFile_Call::Create_Target);
  }
}

// Errors of copying extended attributes and ACLs that mean "not possible here", not "failed".
bool Cannot_Copy_Here(int error_number) {
  return error_number == 0 || error_number == ENOTSUP || error_number == EOPNOTSUPP ||
         error_number == EPERM || error_number == ENOSYS;
}

} // namespace

TTarget::TTarget(TTarget&& other) noexcept
    : Way_(other.Way_), File_(std::move(other.File_)), Path_(std::move(other.Path_)),
      Folder_(std::move(other.Folder_)), Named_(std::exchange(other.Named_, {})),
      Name_Slot_(std::exchange(other.Name_Slot_, nullptr)), Old_(other.Old_),
      Durable_(other.Durable_), Needs_Folder_Sync_(other.Needs_Folder_Sync_) {}

TTarget& TTarget::operator=(TTarget&& other) noexcept {
  if (this != &other) {
    Discard();
    Way_ = other.Way_;
    File_ = std::move(other.File_);
    Path_ = std::move(other.Path_);
    Folder_ = std::move(other.Folder_);
    Named_ = std::exchange(other.Named_, {});
    Name_Slot_ = std::exchange(other.Name_Slot_, nullptr);
    Old_ = other.Old_;
    Durable_ = other.Durable_;
    Needs_Folder_Sync_ = other.Needs_Folder_Sync_;
  }
  return *this;
}

TTarget::~TTarget() {
  Discard();
}

// Returns 0 or the error number, so that the caller can choose another way when the folder
// has no room for a temporary.
int TTarget::Create_Temporary(const std::string& folder, const std::string& base, mode_t mode) {
  if (!Named_Forced.load(std::memory_order_relaxed)) {
    const int fd = Open_Retrying(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = Hidden_Name(folder, base);
    TName_Node* slot = nullptr;
    if (!Arm_Name(name, slot)) {
      // A signal is ending the process; a file made now would outlive it.
      return ECANCELED;
    }
    const int fd = Open_Retrying(
        name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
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

TTarget TTarget::Open_For_Run(const std::string& path, const TByte_File& source,
                              const struct stat& source_info, const TRun_Settings& settings) {
  TTarget target;
  target.Durable_ = settings.Durable;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    // A brand-new target is never the source. It gets the source's permission bits
    // (through the umask, as any new file), never its set-ID or sticky bits; a source that
    // is no regular file has no bits meant for a document.
    const std::string base = Base_Of(path);
    if (base.empty()) {
      Throw_Errno(ENOENT, TFile_Call::Create_Target);
    }
    target.Way_ = TTarget_Way::Publish_New;
    target.Path_ = path;
    target.Folder_ = Folder_Of(path);
    const mode_t mode = S_ISREG(source_info.st_mode) ? (source_info.st_mode & 0777) : 0666;
    if (const int error_number = target.Create_Temporary(target.Folder_, base, mode)) {
      Throw_Errno(error_number, TFile_Call::Create_Target);
    }
    return target;
  }

  std::string real = path;
  if (S_ISLNK(info.st_mode)) {
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) {
        throw TIO_Failure(Code_Dangling_Link, Text_For_IO_Code(Code_Dangling_Link));
      }
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    real = Real_Path(path);
  }
  if (S_ISDIR(info.st_mode)) {
    Throw_Errno(EISDIR, TFile_Call::Create_Target);
  }
  if (Same_File(source.Descriptor(), source_info, real, info)) {
    throw TIO_Failure(Code_Same_File, Text_For_IO_Code(Code_Same_File));
  }

  if (!S_ISREG(info.st_mode)) {
    // Written directly, as a device must be. Opened without blocking, so that a FIFO with
    // no reader is refused at once instead of holding the run in open for good.
    const int fd = Open_Retrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
      if (errno == ENXIO && S_ISFIFO(info.st_mode)) {
        throw TIO_Failure(Code_Pipe_Without_Reader, Text_For_IO_Code(Code_Pipe_Without_Reader));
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
  Check_Writable(real);
  target.Old_ = info;
  target.Path_ = real;
  target.Folder_ = Folder_Of(real);
  target.Way_ = info.st_nlink > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  const int error_number = target.Create_Temporary(target.Folder_, Base_Of(real), 0600);
  if (error_number == EACCES || error_number == EPERM) {
    // No room beside the target, which itself may be written: as before temporaries.
    const int fd = Open_Retrying(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    target.File_ = TByte_File::Adopt(fd);
    target.Way_ = TTarget_Way::Direct;
    target.File_.Truncate_If_Regular();
    return target;
  }
  if (error_number != 0) {
    Throw_Errno(error_number, TFile_Call::Create_Target);
  }
  return target;
}

TTarget TTarget::Open_In_Place(const std::string& path, const TByte_File& source,
                               const struct stat& source_info, const TRun_Settings& settings) {
  TTarget target;
  target.Durable_ = settings.Durable;
  struct stat link_info {};
  std::string real = path;
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    real = Real_Path(path);
  }
  Check_Writable(real);
  target.Old_ = source_info;
  target.Path_ = real;
  target.Folder_ = Folder_Of(real);
  target.Way_ = source_info.st_nlink > 1 ? TTarget_Way::Copy_Back : TTarget_Way::Replace;
  int error_number = target.Create_Temporary(target.Folder_, Base_Of(real), 0600);
  if (error_number == EACCES || error_number == EPERM) {
    // The file cannot be written while it is read, so the temporary goes where there is
    // room and is copied back once complete.
    const char* folder = std::getenv("TMPDIR");
    target.Way_ = TTarget_Way::Copy_Back;
    error_number = target.Create_Temporary(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                                           "zentrova", 0600);
  }
  if (error_number != 0) {
    Throw_Errno(error_number, TFile_Call::Create_Target);
  }
  (void)source;
  return target;
}

void TTarget::Take_Metadata(const TByte_File* old) {
  if (Way_ != TTarget_Way::Replace) {
    return;
  }
  TByte_File opened;
  int old_fd = old != nullptr ? old->Descriptor() : -1;
  if (old_fd < 0) {
    const int fd = Open_Retrying(Path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd >= 0) {
      opened = TByte_File::Adopt(fd);
      old_fd = fd;
    }
  }
  const int temporary = File_.Descriptor();
  // Owner first: fchown clears the set-ID bits. Another owner is beyond an ordinary user;
  // then the file becomes the user's own, as any file the user writes anew.
  bool owner_kept = true;
  if (::fchown(temporary, Old_.st_uid, Old_.st_gid) != 0) {
    if (errno != EPERM) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    owner_kept = false;
  }
  // An old file the user may write but not read keeps its bits below, not its attributes.
  // Most files have no extended attributes (an ACL is one), and asking once spares the
  // copying calls several system calls each: it tells in a batch of small files.
  if (old_fd >= 0 && ::flistxattr(old_fd, nullptr, 0) > 0) {
    errno = 0;
    if (::attr_copy_fd(Path_.c_str(), old_fd, Path_.c_str(), temporary, nullptr, nullptr) != 0 &&
        !Cannot_Copy_Here(errno)) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    errno = 0;
    if (::perm_copy_fd(Path_.c_str(), old_fd, Path_.c_str(), temporary, nullptr) != 0 &&
        !Cannot_Copy_Here(errno)) {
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
  const std::string link = "/proc/self/fd/" + std::to_string(File_.Descriptor());
  const std::string base = Base_Of(Path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = Hidden_Name(Folder_, base);
    TName_Node* slot = nullptr;
    if (!Arm_Name(name, slot)) {
      Throw_Errno(ECANCELED, TFile_Call::Create_Target);
    }
    int done = ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (done != 0 && errno == ENOENT) {
      // No /proc: the direct form, which needs CAP_DAC_READ_SEARCH.
      done = ::linkat(File_.Descriptor(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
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

void TTarget::Put_In_Place() {
  switch (Way_) {
  case TTarget_Way::Direct:
    File_.Close();
    return;
  case TTarget_Way::Copy_Back: {
    const int fd = Open_Retrying(Path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    TByte_File old = TByte_File::Adopt(fd);
    const auto block = std::make_unique<std::uint8_t[]>(Block_Size);
    std::int64_t size = 0;
    for (;;) {
      const ssize_t got =
          ::pread(File_.Descriptor(), block.get(), Block_Size, static_cast<off_t>(size));
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        Throw_Errno(errno, TFile_Call::Use_Open_File);
      }
      if (got == 0) {
        break;
      }
      old.Write_All(block.get(), static_cast<std::size_t>(got));
      size += got;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    if (Durable_ && ::fsync(fd) != 0) {
      Throw_Errno(errno, TFile_Call::Use_Open_File);
    }
    old.Close();
    Discard();
    return;
  }
  case TTarget_Way::Replace:
  case TTarget_Way::Publish_New:
    break;
  }
  Name_Temporary();
  // Closed before it is published, so that a failure reported by close (a network file
  // system's delayed write error) still leaves the target path as it was.
  File_.Close();
  if (Way_ == TTarget_Way::Replace) {
    if (::rename(Named_.c_str(), Path_.c_str()) != 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
  } else if (::renameat2(AT_FDCWD, Named_.c_str(), AT_FDCWD, Path_.c_str(), RENAME_NOREPLACE) !=
             0) {
    // A file created under the name meanwhile is never clobbered: EEXIST ends the run.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    // A file system without the flag: link fails on an existing name just as well.
    if (::link(Named_.c_str(), Path_.c_str()) != 0) {
      Throw_Errno(errno, TFile_Call::Create_Target);
    }
    (void)::unlink(Named_.c_str());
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
    Sync_Folder(Folder_);
  }
}

void TTarget::Discard() noexcept {
  File_.Close_Quietly();
  if (!Named_.empty()) {
    (void)::unlink(Named_.c_str());
  }
  Forget_Name();
}

void Sync_Folder(const std::string& path) {
  const int fd = Open_Retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    // A folder the user may enter and write but not read cannot be synced by the user.
    if (errno == EACCES) {
      return;
    }
    Throw_Errno(errno, TFile_Call::Use_Open_File);
  }
  const int result = ::fsync(fd);
  const int error_number = errno;
  ::close(fd);
  // EINVAL: a file system that cannot sync folders.
  if (result != 0 && error_number != EINVAL) {
    Throw_Errno(error_number, TFile_Call::Use_Open_File);
  }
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
    action.sa_handler = detail::Remove_Named_Temporaries;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

} // namespace zentrova
