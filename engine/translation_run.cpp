#include "translation_run.h"

#include "byte_file.h"
#include "detail/target_replacement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace zentrova {

TIO_Failure::TIO_Failure(int code, const std::string& text, bool about_source)
    : std::runtime_error(text), Code_(code), About_Source_(about_source) {}

std::string Text_For_IO_Code(int code) {
  switch (code) {
  case 2:
    return "File not found";
  case 3:
    return "Invalid filename";
  case 4:
    return "Too many open files";
  case 5:
    return "File access denied";
  case 100:
    return "Read beyond end of file";
  case 101:
    return "Disk full";
  case 106:
    return "Invalid numeric input";
  case Code_Same_File:
    return "Source and target are the same file";
  case Code_Not_Regular_File:
    return "Not a regular file";
  case Code_Dangling_Link:
    return "Target is a link to a missing file";
  case Code_Pipe_Without_Reader:
    return "Nothing reads from the target pipe";
  case Code_File_Changed:
    return "File was replaced during the run";
  case Code_Is_Folder:
    return "Is a folder";
  case Code_Folder_Not_Found:
    return "Folder not found";
  case Code_Not_Durable:
    return "Replaced, but its folder could not be made durable";
  case Code_Damaged:
    return "File damaged by a failed copy into it";
  case Code_Link_Not_Followed:
    return "Is a symbolic link (not followed)";
  default:
    return "I/O error " + std::to_string(code);
  }
}

std::size_t Run_Piece_Size(const TRun_Settings& settings) {
  if (settings.Piece_Size == 0) {
    return Block_Size;
  }
  const std::size_t piece = std::min(settings.Piece_Size, Largest_Piece_Size);
  return (piece + Block_Size - 1) / Block_Size * Block_Size;
}

TIO_Failure Source_Failure_From_Errno(int error_number) {
  return IO_Failure_From_Errno(error_number, TFile_Call::Open_Source);
}

namespace {

// The target file as the translator's sink. With a piece larger than the translator's
// buffer, its writes are gathered into whole pieces first: Flush writes what is left.
class TTarget_Sink final : public TOutput_Sink {
public:
  TTarget_Sink(TByte_File& file, std::uint8_t* piece, std::size_t piece_size)
      : File_(file), Piece_(piece), Piece_Size_(piece_size) {}
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    if (Piece_ == nullptr) {
      File_.Write_All(bytes, count);
      return;
    }
    while (count != 0) {
      const std::size_t take = std::min(count, Piece_Size_ - Fill_);
      std::memcpy(Piece_ + Fill_, bytes, take);
      Fill_ += take;
      bytes += take;
      count -= take;
      if (Fill_ == Piece_Size_) {
        Flush();
      }
    }
  }
  void Flush() {
    if (Fill_ != 0) {
      // Emptied first: after a failure nothing is written twice.
      const std::size_t fill = std::exchange(Fill_, 0);
      File_.Write_All(Piece_, fill);
    }
  }

private:
  TByte_File& File_;
  std::uint8_t* Piece_;
  std::size_t Piece_Size_;
  std::size_t Fill_ = 0;
};

// Division first, then the multiplication, rounded half to even (the default rounding
// mode), so that eight blocks give 12, 25, 38, 50, 62, 75, 88, 100.
std::int32_t Percentage(std::int64_t bytes_read, std::int64_t size) {
  const double percent =
      std::nearbyint(static_cast<double>(bytes_read) / static_cast<double>(size) * 100.0);
  // A source that grows while it is read, or one without a size (a device, a /proc file),
  // passes 100; keep the value an int32 rather than overflow.
  constexpr double Largest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(percent, Largest));
}

// How a loop reads: a file run fills every block, so a short read means the end; a stream
// takes what each read gives and passes the output on whenever a read comes back short.
enum class TRead_Style { Fill_Blocks, Keep_Pace };

// Page-aligned, so that neither the kernel's copy into it nor the translator's wide loads
// straddle cache lines or pages. On the heap with the translator: two blocks of Block_Size
// bytes would be a large bite of a small thread stack.
// Pieces larger than Block_Size get buffers of their own, made when first needed and kept
// for the loop's next runs.
struct TTranslation_Loop {
  alignas(4096) std::array<std::uint8_t, Block_Size> Input_Block;
  std::optional<TTarget_Sink> Sink;
  std::optional<TLine_Break_Translator> Translator;
  std::size_t Large_Size = 0;
  std::unique_ptr<std::uint8_t[]> Large_Input;
  std::unique_ptr<std::uint8_t[]> Large_Output;

  // Translates source to its end (or its first Control-Z) into output, reading and writing
  // piece bytes at a time, and returns the statistics; progress (when set) after every read
  // that delivered bytes. first (when set) holds the first first_count bytes of the input,
  // already read from source by the caller.
  TTranslation_Statistics Run(TByte_File& source, TByte_File& output,
                              const TTranslation_Options& options, const TProgress_Event& progress,
                              TRead_Style style, std::size_t piece = Block_Size,
                              const std::uint8_t* first = nullptr, std::size_t first_count = 0) {
    const std::int64_t size = std::max<std::int64_t>(source.Size(), 1);
    std::uint8_t* input = Input_Block.data();
    std::uint8_t* output_piece = nullptr;
    if (piece > Block_Size) {
      if (Large_Size != piece) {
        // Page-aligned like the block; not value-initialized, as the block is not.
        Large_Input.reset();
        Large_Output.reset();
        Large_Input = std::make_unique_for_overwrite<std::uint8_t[]>(piece + 4096);
        Large_Output = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
        Large_Size = piece;
      }
      const auto address = reinterpret_cast<std::uintptr_t>(Large_Input.get());
      input = Large_Input.get() + ((4096 - address % 4096) % 4096);
      output_piece = Large_Output.get();
    } else {
      piece = Block_Size;
    }
    TTarget_Sink& sink = Sink.emplace(output, output_piece, piece);
    TLine_Break_Translator& translator = Translator.emplace(options, sink);
    // The end is where reading stops delivering bytes, not the size taken at the start, so
    // a source that shrinks, grows or reports no size is read to its real end. A block
    // read that came back short has already met the end (Read fills the block otherwise),
    // so no further read is asked for.
    std::int64_t bytes_read = 0;
    if (first != nullptr && first_count > 0) {
      bytes_read = static_cast<std::int64_t>(first_count);
      if (progress) {
        progress(Percentage(bytes_read, size));
      }
      translator.Translate_Block(first, first_count);
      if (style == TRead_Style::Keep_Pace) {
        translator.Write_Staged();
        sink.Flush();
      }
    }
    // A stream whose encoding is still to be decided gives its sample first: a pipe that
    // delivers its first bytes alone must not decide differently from a file.
    bool sample = style == TRead_Style::Keep_Pace && bytes_read == 0 &&
                  options.Encoding == TText_Encoding::Detect;
    while (!translator.Stopped_At_Ctrl_Z()) {
      std::size_t count_read = 0;
      if (sample) {
#ifdef _WIN32
        // A Windows read waits for its bytes: the block is filled, as a file's.
        count_read = source.Read(input, Block_Size);
#else
        int error = 0;
        bool ended = false;
        count_read = Read_Stream_Sample(source.Descriptor(), input, Block_Size, ended, error);
        if (error != 0) {
          throw IO_Failure_From_Errno(error, TFile_Call::Read_Source);
        }
#endif
        sample = false;
      } else {
        count_read = style == TRead_Style::Fill_Blocks ? source.Read(input, piece)
                                                       : source.Read_Some(input, piece);
      }
      if (count_read == 0) {
        break;
      }
      bytes_read += static_cast<std::int64_t>(count_read);
      if (progress) {
        progress(Percentage(bytes_read, size));
      }
      translator.Translate_Block(input, count_read);
      if (count_read < piece) {
        if (style == TRead_Style::Fill_Blocks) {
          break;
        }
        // Not the end of the input: a code unit split by this read is completed by the next.
        translator.Write_Staged();
        sink.Flush();
      }
    }
    translator.End_Input();
    translator.Flush_Output();
    sink.Flush();
    TTranslation_Statistics statistics = translator.Statistics();
    statistics.Bytes_Read = bytes_read;
    return statistics;
  }
};

// A loop with its buffers, default-initialized: value-initializing would clear 128 KiB on
// every run, which is most of the cost of a run on a small file.
template <typename TLoop_Type = TTranslation_Loop> std::unique_ptr<TLoop_Type> New_Loop() {
  return std::make_unique_for_overwrite<TLoop_Type>();
}

// Everything a file run owns but its buffers. Destroyed after a failure, it closes the
// source first and then removes the temporary, leaving the target as it was; whatever fails
// there is dropped, so the failure that ended the run is the one the caller sees.
struct TTranslation_Run {
  TByte_File Source;
  // The source is the caller's descriptor: given back, never closed.
  bool Borrowed_Source = false;
  struct stat Source_Info {};
  detail::TTarget Target;

  ~TTranslation_Run() {
    if (Borrowed_Source) {
      Source.Release();
    }
    Source.Close_Quietly();
    Target.Discard();
  }

  void Take_Source_Info() {
    if (::fstat(Source.Descriptor(), &Source_Info) != 0) {
      throw IO_Failure_From_Errno(errno, TFile_Call::Use_Open_File);
    }
  }

  // Bytes the caller read from a borrowed source before the run: translated first.
  const std::uint8_t* First = nullptr;
  std::size_t First_Count = 0;

  TTranslation_Statistics Translate(TTranslation_Loop& loop, const TTranslation_Options& options,
                                    const TProgress_Event& progress,
                                    const TRun_Settings& settings) {
    const std::size_t piece = Run_Piece_Size(settings);
    // Read-ahead matters only beyond one piece; a small file is read in one go anyway.
    if (Source_Info.st_size > static_cast<off_t>(piece)) {
      Source.Advise_Sequential();
    }
    return loop.Run(Source, Target.File(), options, progress, TRead_Style::Fill_Blocks, piece,
                    First, First_Count);
  }
};

bool Is_Listed(const struct stat& info, const TFile_At* listed) {
  return listed == nullptr || (listed->Device == 0 && listed->Inode == 0) ||
         (static_cast<std::uint64_t>(info.st_dev) == listed->Device &&
          static_cast<std::uint64_t>(info.st_ino) == listed->Inode);
}

detail::TPlace Place_At(const TFile_At& file) {
  if (file.Name.empty() || file.Name.find('/') != std::string::npos) {
    throw IO_Failure_From_Errno(EINVAL, TFile_Call::Open_Source);
  }
  return detail::TPlace{detail::TFolder::Duplicate(file.Folder_Fd), file.Name};
}

// Opens the file at place and its temporary for an in-place run, holding the file's lock:
// runs on one file in other threads or processes wait for this one to end, and none reads
// a file while another copies into it. A lock held elsewhere is first tried without
// waiting; before_waiting (when set) runs before the run waits for it. A file that another
// run replaced while this one waited is opened again under its name.
std::unique_ptr<TTranslation_Run> Open_In_Place(const detail::TPlace& place, const TFile_At* listed,
                                                const TRun_Settings& settings,
                                                const std::function<void()>& before_waiting) {
  for (int attempt = 0;; ++attempt) {
    auto run = std::make_unique<TTranslation_Run>();
    run->Source =
        TByte_File::Open_Regular_Source_At(place.Folder.Fd(), place.Name, listed != nullptr);
    run->Take_Source_Info();
    if (!Is_Listed(run->Source_Info, listed)) {
      throw TIO_Failure(Code_File_Changed, Text_For_IO_Code(Code_File_Changed));
    }
    TByte_File::TLock_Result lock = run->Source.Lock(true, false);
    if (lock == TByte_File::Lock_Busy) {
      if (before_waiting) {
        before_waiting();
      }
      lock = run->Source.Lock(true, true);
      struct stat now {};
      struct stat named {};
      if (::fstat(run->Source.Descriptor(), &now) != 0) {
        throw IO_Failure_From_Errno(errno, TFile_Call::Use_Open_File);
      }
      const bool still_named =
          ::fstatat(place.Folder.Fd(), place.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == now.st_dev && named.st_ino == now.st_ino;
      if (!still_named || now.st_nlink == 0) {
        // Replaced by the run waited for: its result is the file now.
        if (listed != nullptr || attempt == 10) {
          throw TIO_Failure(Code_File_Changed, Text_For_IO_Code(Code_File_Changed));
        }
        continue;
      }
      run->Source_Info = now;
    }
    run->Target = detail::TTarget::Open_In_Place(
        detail::TPlace{detail::TFolder::Duplicate(place.Folder.Fd()), place.Name}, run->Source_Info,
        settings, lock == TByte_File::Lock_Held);
    return run;
  }
}

} // namespace

TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress) {
  return Run_Translation(source_path, target_path, options, progress, TRun_Settings{});
}

namespace {

// The part of a run shared by its entry points, once the source is open and described.
TTranslation_Statistics Run_Into(TTranslation_Run& run, detail::TPlace target,
                                 const TTranslation_Options& options,
                                 const TProgress_Event& progress, const TRun_Settings& settings) {
  // Every refusal comes from here, before anything is created or opened for writing.
  run.Target =
      detail::TTarget::Open_For_Run(std::move(target), run.Source, run.Source_Info, settings);
  const TTranslation_Statistics statistics =
      run.Translate(*New_Loop(), options, progress, settings);
  if (run.Borrowed_Source) {
    run.Source.Release();
    run.Borrowed_Source = false;
  }
  run.Source.Close();
  run.Target.Publish(nullptr);
  return statistics;
}

} // namespace

TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings) {
  const auto run = std::make_unique<TTranslation_Run>();
  run->Source = settings.Regular_Source_Only ? TByte_File::Open_Regular_Source(source_path)
                                             : TByte_File::Open_Source(source_path);
  run->Take_Source_Info();
  if (S_ISREG(run->Source_Info.st_mode)) {
    // Never a source half-way through a copy into it by another run.
    (void)run->Source.Lock(false, true);
  }
  return Run_Into(*run, detail::Place_Of_Path(target_path, TFile_Call::Create_Target), options,
                  progress, settings);
}

TTranslation_Statistics Run_Translation(const TFile_At& source, const TFile_At& target,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings) {
  const auto run = std::make_unique<TTranslation_Run>();
  const detail::TPlace source_place = Place_At(source);
  run->Source =
      TByte_File::Open_Regular_Source_At(source_place.Folder.Fd(), source_place.Name, true);
  run->Take_Source_Info();
  if (!Is_Listed(run->Source_Info, &source)) {
    throw TIO_Failure(Code_File_Changed, Text_For_IO_Code(Code_File_Changed));
  }
  (void)run->Source.Lock(false, true);
  return Run_Into(*run, Place_At(target), options, progress, settings);
}

TTranslation_Statistics Run_Translation_From(int source_fd, const std::string& target_path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress,
                                             const TRun_Settings& settings) {
  return Run_Translation_From(nullptr, 0, source_fd, target_path, options, progress, settings);
}

TTranslation_Statistics Run_Translation_From(const std::uint8_t* first, std::size_t first_count,
                                             int source_fd, const std::string& target_path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress,
                                             const TRun_Settings& settings) {
  const auto run = std::make_unique<TTranslation_Run>();
  run->Source = TByte_File::Adopt(source_fd);
  run->Borrowed_Source = true;
  run->First = first;
  run->First_Count = first_count;
  run->Take_Source_Info();
  if (S_ISDIR(run->Source_Info.st_mode)) {
    throw IO_Failure_From_Errno(EISDIR, TFile_Call::Open_Source);
  }
  return Run_Into(*run, detail::Place_Of_Path(target_path, TFile_Call::Create_Target), options,
                  progress, settings);
}

TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings) {
  const auto run = Open_In_Place(detail::Place_Of_Path(path, TFile_Call::Open_Source), nullptr,
                                 settings, nullptr);
  const TTranslation_Statistics statistics =
      run->Translate(*New_Loop(), options, progress, settings);
  run->Target.Publish(&run->Source);
  run->Source.Close();
  return statistics;
}

TTranslation_Statistics Translate_In_Place(const TFile_At& file,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings) {
  const auto run = Open_In_Place(Place_At(file), &file, settings, nullptr);
  const TTranslation_Statistics statistics =
      run->Translate(*New_Loop(), options, progress, settings);
  run->Target.Publish(&run->Source);
  run->Source.Close();
  return statistics;
}

std::size_t Read_Stream_Sample(int fd, std::uint8_t* bytes, std::size_t count, bool& ended,
                               int& error) {
  error = 0;
  ended = false;
  std::size_t total = 0;
  while (total < count) {
    if (total > 0) {
      pollfd waiting{fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, Sample_Pause_Ms);
      if (ready == 0) {
        break; // silent: what came is the sample
      }
      if (ready < 0 && errno != EINTR) {
        break;
      }
      if (ready < 0) {
        continue;
      }
    }
    const ssize_t got = ::read(fd, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      break;
    }
    if (got == 0) {
      ended = true;
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options) {
  return Run_Translation_Streams(nullptr, 0, source_fd, target_fd, options);
}

TTranslation_Statistics Run_Translation_Streams(const std::uint8_t* first, std::size_t first_count,
                                                int source_fd, int target_fd,
                                                const TTranslation_Options& options) {
  TBorrowed_File source(source_fd);
  TBorrowed_File target(target_fd);
  return New_Loop()->Run(source.File(), target.File(), options, nullptr, TRead_Style::Keep_Pace,
                         Block_Size, first, first_count);
}

namespace {

// File systems where one syncfs makes every file written to them durable, cheaper than an
// fsync per file once there are more than a few: ext2/3/4, XFS, Btrfs, F2FS, tmpfs. Elsewhere
// (network and FUSE file systems above all) syncfs may do less than fsync, so each file is
// synced on its own.
bool Syncs_Whole_File_System(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(info.f_type)) {
  case 0xEF53ul:     // ext2, ext3, ext4
  case 0x58465342ul: // XFS
  case 0x9123683Eul: // Btrfs
  case 0xF2F52010ul: // F2FS
  case 0x01021994ul: // tmpfs
    return true;
  default:
    return false;
  }
}

std::size_t Default_Max_Open() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return 1024;
  }
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 8), 16, 1024);
}

// Syncs everything in the group: one syncfs where the file system allows it, else fsync
// (sync_one) each; failures land in outcome at the members' indexes.
template <typename TSync_One>
void Sync_Group(const std::vector<std::size_t>& members, int any_fd,
                std::vector<std::exception_ptr>& outcome, TSync_One sync_one) {
  if (Syncs_Whole_File_System(any_fd)) {
    // Never retried: a failed sync is final.
    if (::syncfs(any_fd) != 0) {
      const std::exception_ptr failure =
          std::make_exception_ptr(IO_Failure_From_Errno(errno, TFile_Call::Use_Open_File));
      for (const std::size_t i : members) {
        outcome[i] = failure;
      }
    }
    return;
  }
  for (const std::size_t i : members) {
    try {
      sync_one(i);
    } catch (...) {
      outcome[i] = std::current_exception();
    }
  }
}

} // namespace

struct TIn_Place_Batch::TPending {
  detail::TTarget Target;
  // The file itself, open and locked until a copy back into it is done.
  TByte_File Held;
  // Descriptors this entry holds: the temporary, its folder, the file while held.
  std::size_t Descriptors() const { return Held.Is_Open() ? 3 : 2; }
};

// The batch's one loop, reused by every Add.
struct TIn_Place_Batch::TLoop : TTranslation_Loop {};

TIn_Place_Batch::TIn_Place_Batch() : TIn_Place_Batch(TRun_Settings{}) {}

TIn_Place_Batch::TIn_Place_Batch(const TRun_Settings& settings, std::size_t max_open)
    : Settings_(settings), Max_Open_(max_open != 0 ? max_open : Default_Max_Open()) {}

// The pending targets remove their temporaries as they go.
TIn_Place_Batch::~TIn_Place_Batch() = default;

TTranslation_Statistics TIn_Place_Batch::Add(const std::string& path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress) {
  return Add_File(&path, nullptr, options, progress);
}

TTranslation_Statistics TIn_Place_Batch::Add(const TFile_At& file,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress) {
  return Add_File(nullptr, &file, options, progress);
}

TTranslation_Statistics TIn_Place_Batch::Add_File(const std::string* path, const TFile_At* file,
                                                  const TTranslation_Options& options,
                                                  const TProgress_Event& progress) {
  // A batch waiting for another run's lock first gives up its own (by committing), so that
  // two batches never wait for each other.
  const auto run = Open_In_Place(
      path != nullptr ? detail::Place_Of_Path(*path, TFile_Call::Open_Source) : Place_At(*file),
      file, Settings_, [this] { Commit_Pending(); });
  if (!Loop_) {
    Loop_ = New_Loop<TLoop>();
  }
  const TTranslation_Statistics statistics = run->Translate(*Loop_, options, progress, Settings_);
  run->Target.Take_Metadata(&run->Source);
  TPending pending{std::move(run->Target), {}};
  if (pending.Target.Way() == detail::TTarget_Way::Copy_Back) {
    pending.Held = std::move(run->Source);
  } else {
    run->Source.Close();
  }
  Pending_.push_back(std::move(pending));
  std::size_t descriptors = 0;
  for (const TPending& each : Pending_) {
    descriptors += each.Descriptors();
  }
  if (descriptors + 3 > Max_Open_) {
    Commit_Pending();
  }
  return statistics;
}

std::size_t TIn_Place_Batch::Pending() const {
  return Pending_.size();
}

std::vector<std::exception_ptr> TIn_Place_Batch::Commit() {
  Commit_Pending();
  return std::exchange(Outcomes_, {});
}

void TIn_Place_Batch::Commit_Pending() {
  std::vector<std::exception_ptr> outcome(Pending_.size());

  // The temporaries' content, durable before any of them takes an old file's place.
  std::map<dev_t, std::vector<std::size_t>> by_device;
  for (std::size_t i = 0; i < Pending_.size(); ++i) {
    detail::TTarget& target = Pending_[i].Target;
    struct stat info {};
    if (!target.Needs_Sync()) {
      continue;
    }
    if (::fstat(target.File().Descriptor(), &info) != 0) {
      outcome[i] = std::make_exception_ptr(IO_Failure_From_Errno(errno, TFile_Call::Use_Open_File));
      continue;
    }
    by_device[info.st_dev].push_back(i);
  }
  for (const auto& [device, members] : by_device) {
    Sync_Group(members, Pending_[members.front()].Target.File().Descriptor(), outcome,
               [this](std::size_t i) { Pending_[i].Target.Sync(); });
  }

  for (std::size_t i = 0; i < Pending_.size(); ++i) {
    if (!outcome[i]) {
      try {
        Pending_[i].Target.Put_In_Place();
      } catch (...) {
        outcome[i] = std::current_exception();
      }
    }
    if (outcome[i]) {
      Pending_[i].Target.Discard();
    }
  }

  // The renames, durable: each folder once, or each file system once. A failure there
  // comes after the files were replaced, and says so.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> by_folder;
  for (std::size_t i = 0; i < Pending_.size(); ++i) {
    struct stat info {};
    if (!outcome[i] && Pending_[i].Target.Needs_Folder_Sync() &&
        ::fstat(Pending_[i].Target.Folder_Fd(), &info) == 0) {
      by_folder[{info.st_dev, info.st_ino}].push_back(i);
    }
  }
  std::map<dev_t, std::vector<std::size_t>> folders_by_device;
  for (const auto& [folder, members] : by_folder) {
    folders_by_device[folder.first].insert(folders_by_device[folder.first].end(), members.begin(),
                                           members.end());
  }
  std::vector<std::exception_ptr> folder_outcome(Pending_.size());
  for (const auto& [device, members] : folders_by_device) {
    const int any_fd = Pending_[members.front()].Target.Folder_Fd();
    if (Syncs_Whole_File_System(any_fd)) {
      Sync_Group(members, any_fd, folder_outcome, [](std::size_t) {});
      continue;
    }
    for (const auto& [folder, in_folder] : by_folder) {
      if (folder.first != device) {
        continue;
      }
      try {
        detail::Sync_Folder(Pending_[in_folder.front()].Target.Folder_Fd());
      } catch (...) {
        for (const std::size_t i : in_folder) {
          folder_outcome[i] = std::current_exception();
        }
      }
    }
  }
  for (std::size_t i = 0; i < Pending_.size(); ++i) {
    if (folder_outcome[i]) {
      try {
        std::rethrow_exception(folder_outcome[i]);
      } catch (const TIO_Failure& failure) {
        outcome[i] = std::make_exception_ptr(detail::Not_Durable(failure));
      } catch (...) {
        outcome[i] = folder_outcome[i];
      }
    }
  }

  Pending_.clear();
  Outcomes_.insert(Outcomes_.end(), outcome.begin(), outcome.end());
}

} // namespace zentrova

namespace zentrova {

namespace {

// Compares a translation with bytes held in memory.
class TMemory_Compare_Sink final : public TOutput_Sink {
public:
  TMemory_Compare_Sink(const std::uint8_t* bytes, std::size_t count)
      : Bytes_(bytes), Count_(count) {}
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    Differs =
        Differs || count > Count_ - Offset_ || std::memcmp(Bytes_ + Offset_, bytes, count) != 0;
    Offset_ += Differs ? 0 : count;
  }
  bool Differs = false;
  std::size_t Offset_ = 0;

private:
  const std::uint8_t* Bytes_;
  std::size_t Count_;
};

// Compares a translation with the input read so far. The input block being translated is
// compared where it lies (the caller keeps it until the next Expect or Keep_Unmatched); only
// the bytes the translator has not given back yet (what it still stages) are copied aside
// before the block goes, and output that runs ahead of the input (the whole break written
// for the first half of a pair) waits for the input that comes next.
class TStream_Compare_Sink final : public TOutput_Sink {
public:
  // The next input block.
  void Expect(const std::uint8_t* bytes, std::size_t count) {
    Keep_Unmatched();
    View_ = bytes;
    View_Count_ = count;
    if (!Ahead_.empty() && !Differs) {
      const std::size_t now = std::min(Ahead_.size(), count);
      Differs = std::memcmp(Ahead_.data(), bytes, now) != 0;
      View_Matched_ = now;
      Ahead_.erase(Ahead_.begin(), Ahead_.begin() + static_cast<std::ptrdiff_t>(now));
    }
  }
  // Copies what is unmatched of the current block aside, before the caller reuses it.
  void Keep_Unmatched() {
    Carry_.erase(Carry_.begin(), Carry_.begin() + static_cast<std::ptrdiff_t>(Carry_Matched_));
    Carry_Matched_ = 0;
    if (View_ != nullptr) {
      Carry_.insert(Carry_.end(), View_ + View_Matched_, View_ + View_Count_);
    }
    View_ = nullptr;
    View_Count_ = 0;
    View_Matched_ = 0;
  }
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    if (Differs) {
      return;
    }
    if (!Ahead_.empty()) {
      Ahead_.insert(Ahead_.end(), bytes, bytes + count);
      return;
    }
    const std::size_t from_carry = std::min(count, Carry_.size() - Carry_Matched_);
    if (from_carry > 0 && std::memcmp(Carry_.data() + Carry_Matched_, bytes, from_carry) != 0) {
      Differs = true;
      return;
    }
    Carry_Matched_ += from_carry;
    const std::size_t from_view = std::min(count - from_carry, View_Count_ - View_Matched_);
    if (from_view > 0 && std::memcmp(View_ + View_Matched_, bytes + from_carry, from_view) != 0) {
      Differs = true;
      return;
    }
    View_Matched_ += from_view;
    Ahead_.insert(Ahead_.end(), bytes + from_carry + from_view, bytes + count);
  }
  // Input not given back yet, or output not matched by input yet: either is a difference
  // once the input has ended.
  bool Unsettled() const {
    return Carry_.size() != Carry_Matched_ || View_Count_ != View_Matched_ || !Ahead_.empty();
  }
  bool Differs = false;

private:
  std::vector<std::uint8_t> Carry_;
  std::size_t Carry_Matched_ = 0;
  const std::uint8_t* View_ = nullptr;
  std::size_t View_Count_ = 0;
  std::size_t View_Matched_ = 0;
  std::vector<std::uint8_t> Ahead_;
};

// Whether no byte of the input is one the translation acts on, so that it gives the input
// back in any encoding: a code unit CR (or LF, NUL, TAB, Control-Z) holds that byte. Only for
// the targets of one break byte, and without a final break to add; false when it cannot tell.
bool Holds_Nothing_To_Change(const std::uint8_t* bytes, std::size_t count,
                             const TTranslation_Options& options) {
  if (options.Add_Final_Break || options.Byte_Order_Mark != TBOM_Action::Keep ||
      (options.Mode != TLine_Break_Mode::Mode_UNIX && options.Mode != TLine_Break_Mode::Mode_Mac)) {
    return false;
  }
  // Most files of a tree that is already right go no further than this one search.
  const int other_break = options.Mode == TLine_Break_Mode::Mode_UNIX ? '\r' : '\n';
  const auto absent = [&](int byte) {
    return count == 0 || std::memchr(bytes, byte, count) == nullptr;
  };
  return absent(other_break) && (!options.Strip_Nulls || absent(0x00)) &&
         (!options.Replace_Tabs_by_Blanks || absent('\t')) &&
         (!options.Stop_At_Ctrl_Z || absent(0x1A));
}

} // namespace

struct TUnchanged_Check::TState {
  TStream_Compare_Sink Sink;
  TLine_Break_Translator Translator;
  bool Differs = false;
  explicit TState(const TTranslation_Options& options) : Translator(options, Sink) {}
};

TUnchanged_Check::TUnchanged_Check(const TTranslation_Options& options)
    : State_(std::make_unique<TState>(options)) {}

TUnchanged_Check::~TUnchanged_Check() = default;
TUnchanged_Check::TUnchanged_Check(TUnchanged_Check&&) noexcept = default;
TUnchanged_Check& TUnchanged_Check::operator=(TUnchanged_Check&&) noexcept = default;

void TUnchanged_Check::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (State_->Differs || count == 0) {
    return;
  }
  // Whatever follows the Control-Z is dropped, so any further byte is a difference.
  if (State_->Translator.Stopped_At_Ctrl_Z()) {
    State_->Differs = true;
    return;
  }
  State_->Sink.Expect(bytes, count);
  State_->Translator.Translate_Block(bytes, count);
  // What is staged is compared now, while the block is still there to compare it with: only
  // a held CR or code unit is left to copy aside.
  State_->Translator.Write_Staged();
  State_->Sink.Keep_Unmatched();
  State_->Differs = State_->Sink.Differs;
}

bool TUnchanged_Check::Differs() const {
  return State_->Differs;
}

bool TUnchanged_Check::Finish() {
  if (!State_->Differs) {
    State_->Translator.End_Input();
    State_->Translator.Flush_Output();
    State_->Differs = State_->Sink.Differs || State_->Sink.Unsettled();
  }
  return !State_->Differs;
}

bool Translation_Leaves_Unchanged(const TRead_Event& read, const TTranslation_Options& options) {
  TUnchanged_Check check(options);
  std::vector<std::uint8_t> block(Block_Size);
  while (!check.Differs()) {
    const std::size_t count = read(block.data(), block.size());
    if (count == 0) {
      break;
    }
    check.Feed(block.data(), count);
  }
  return check.Finish();
}

bool Translation_Leaves_Unchanged(const std::uint8_t* bytes, std::size_t count,
                                  const TTranslation_Options& options) {
  if (Holds_Nothing_To_Change(bytes, count, options)) {
    return true;
  }
  TMemory_Compare_Sink sink(bytes, count);
  const auto translator = std::make_unique<TLine_Break_Translator>(options, sink);
  for (std::size_t at = 0; at < count && !sink.Differs; at += Block_Size) {
    translator->Translate_Block(bytes + at, std::min(Block_Size, count - at));
  }
  translator->End_Input();
  translator->Flush_Output();
  return !sink.Differs && sink.Offset_ == count;
}

} // namespace zentrova
