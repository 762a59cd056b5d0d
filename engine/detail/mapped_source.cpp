#include "mapped_source.h"

#include "byte_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zentrova::detail {

namespace {

// Smaller files are read: mapping, faulting in and unmapping cost more than copying a
// few blocks.
constexpr std::int64_t Smallest_Mapped = std::int64_t{1} << 20;

constexpr unsigned long Fuse_Magic = 0x65735546ul;

// Where a thread touching a mapping goes back to when the mapping faults.
struct TRecovery_Point {
  sigjmp_buf Jump;
  const std::uint8_t* Begin;
  const std::uint8_t* End;
};

// One per thread, set only while the thread touches a mapped window.
thread_local TRecovery_Point* Armed_Point = nullptr;

struct sigaction Previous_Action {};

// Restores the previous action where it would not do so itself, then lets that action
// have the signal: a fault that is not ours repeats once the handler returns, now under
// the previous action; a signal sent by a process is raised again.
void Pass_On(int signal_number, siginfo_t* info, void* context) {
  if ((Previous_Action.sa_flags & SA_SIGINFO) != 0) {
    if (Previous_Action.sa_sigaction != nullptr) {
      Previous_Action.sa_sigaction(signal_number, info, context);
    }
    return;
  }
  if (Previous_Action.sa_handler != SIG_DFL && Previous_Action.sa_handler != SIG_IGN) {
    Previous_Action.sa_handler(signal_number);
    return;
  }
  const bool sent = info->si_code <= 0;
  if (sent && Previous_Action.sa_handler == SIG_IGN) {
    return;
  }
  // A fault cannot be ignored: the kernel would deliver it again at once.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  if (sent) {
    ::raise(signal_number);
  }
}

void On_Bus_Error(int signal_number, siginfo_t* info, void* context) {
  TRecovery_Point* const point = Armed_Point;
  const auto* const address = static_cast<const std::uint8_t*>(info->si_addr);
  if (point != nullptr && info->si_code > 0 && address >= point->Begin && address < point->End) {
    Armed_Point = nullptr;
    siglongjmp(point->Jump, 1);
  }
  const int saved_errno = errno;
  Pass_On(signal_number, info, context);
  errno = saved_errno;
}

// Installs the handler once per process, keeping the action it replaces to pass on what
// is not a fault in a mapped source. Without SA_NODEFER the signal would stay blocked
// after the jump out of the handler (saving and restoring the mask at every block would
// cost a system call each).
bool Handler_Installed() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = On_Bus_Error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &Previous_Action) == 0;
  });
  return installed;
}

bool On_Fuse(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) == Fuse_Magic;
}

} // namespace

std::unique_ptr<TMapped_Source> TMapped_Source::Open(int fd, const struct stat& info,
                                                     std::size_t block_size) {
  // A 32-bit process has too little address space to spare a window as a matter of course.
  if constexpr (sizeof(void*) < 8) {
    return nullptr;
  }
  // A FUSE daemon may serve a mapping differently from reads (or stall in a page fault
  // where a read would fail), so its files are read.
  if (!S_ISREG(info.st_mode) || info.st_size < Smallest_Mapped || block_size == 0 ||
      Window_Size % block_size != 0 || On_Fuse(fd) || !Handler_Installed()) {
    return nullptr;
  }
  const auto block = static_cast<std::int64_t>(block_size);
  const std::int64_t length = info.st_size / block * block;
  return std::unique_ptr<TMapped_Source>(new TMapped_Source(fd, length, block_size));
}

TMapped_Source::~TMapped_Source() {
  Unmap_Window();
}

const std::uint8_t* TMapped_Source::Next_Block() {
  const std::int64_t window_end = Window_Start_ + static_cast<std::int64_t>(Window_Length_);
  if (Window_ == nullptr || Offset_ >= window_end) {
    // A file cut short inside the last page of a window reads as zeros there instead of
    // faulting; it shows in its size.
    if (Window_ != nullptr) {
      struct stat info {};
      if (::fstat(Fd_, &info) != 0 || info.st_size < window_end) {
        Throw_Read_Failure();
      }
    }
    Unmap_Window();
    if (Offset_ >= Length_ || Failed_To_Map_ || !Map_Window()) {
      return nullptr;
    }
  }
  const std::uint8_t* const block = Window_ + (Offset_ - Window_Start_);
  Offset_ += static_cast<std::int64_t>(Block_Size_);
  return block;
}

bool TMapped_Source::Map_Window() {
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(Length_ - Offset_, static_cast<std::int64_t>(Window_Size)));
  void* const window = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, Fd_, Offset_);
  if (window == MAP_FAILED) {
    Failed_To_Map_ = true;
    return false;
  }
  (void)::madvise(window, length, MADV_SEQUENTIAL);
  Window_ = static_cast<const std::uint8_t*>(window);
  Window_Start_ = Offset_;
  Window_Length_ = length;
  return true;
}

void TMapped_Source::Unmap_Window() noexcept {
  if (Window_ != nullptr) {
    (void)::munmap(const_cast<std::uint8_t*>(Window_), Window_Length_);
    Window_ = nullptr;
  }
}

void TMapped_Source::Touch(void (*body)(void*), void* context) {
  TRecovery_Point point;
  point.Begin = Window_;
  point.End = Window_ + Window_Length_;
  // Disarms on every way out, an exception from body included.
  struct TArmed {
    TRecovery_Point* Outer;
    ~TArmed() { Armed_Point = Outer; }
  } const armed{Armed_Point};
  if (sigsetjmp(point.Jump, 0) != 0) {
    Throw_Read_Failure();
  }
  Armed_Point = &point;
  body(context);
}

void TMapped_Source::Throw_Read_Failure() const {
  struct stat info {};
  if (::fstat(Fd_, &info) == 0 && info.st_size < Offset_) {
    throw TIO_Failure(100, Text_For_IO_Code(100));
  }
  throw IO_Failure_From_Errno(EIO, TFile_Call::Use_Open_File);
}

} // namespace zentrova::detail
