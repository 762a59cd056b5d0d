#include "translation_run.h"

#include "byte_file.h"
#include "detail/target_replacement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace zentrova {

TIO_Failure::TIO_Failure(int code, const std::string& text)
    : std::runtime_error(text), Code_(code) {}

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
  default:
    return "I/O error " + std::to_string(code);
  }
}

TIO_Failure Source_Failure_From_Errno(int error_number) {
  return IO_Failure_From_Errno(error_number, TFile_Call::Open_Source);
}

namespace {

// The target file as the translator's sink.
class TTarget_Sink final : public TOutput_Sink {
public:
  explicit TTarget_Sink(TByte_File& file) : File_(file) {}
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    File_.Write_All(bytes, count);
  }

private:
  TByte_File& File_;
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
struct TTranslation_Loop {
  alignas(4096) std::array<std::uint8_t, Block_Size> Input_Block;
  std::optional<TTarget_Sink> Sink;
  std::optional<TLine_Break_Translator> Translator;

  // Translates source to its end (or its first Control-Z) into output and returns the
  // statistics; progress (when set) after every read that delivered bytes.
  TTranslation_Statistics Run(TByte_File& source, TByte_File& output,
                              const TTranslation_Options& options, const TProgress_Event& progress,
                              TRead_Style style) {
    const std::int64_t size = std::max<std::int64_t>(source.Size(), 1);
    TLine_Break_Translator& translator = Translator.emplace(options, Sink.emplace(output));
    // The end is where reading stops delivering bytes, not the size taken at the start, so
    // a source that shrinks, grows or reports no size is read to its real end. A block
    // read that came back short has already met the end (Read fills the block otherwise),
    // so no further read is asked for.
    std::int64_t bytes_read = 0;
    while (!translator.Stopped_At_Ctrl_Z()) {
      const std::size_t count_read = style == TRead_Style::Fill_Blocks
                                         ? source.Read(Input_Block.data(), Block_Size)
                                         : source.Read_Some(Input_Block.data(), Block_Size);
      if (count_read == 0) {
        break;
      }
      bytes_read += static_cast<std::int64_t>(count_read);
      if (progress) {
        progress(Percentage(bytes_read, size));
      }
      translator.Translate_Block(Input_Block.data(), count_read);
      if (count_read < Block_Size) {
        if (style == TRead_Style::Fill_Blocks) {
          break;
        }
        // Not the end of the input: a code unit split by this read is completed by the next.
        translator.Write_Staged();
      }
    }
    translator.Flush_Output();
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
// source first and then removes the temporary, leaving the target path as it was; whatever
// fails there is dropped, so the failure that ended the run is the one the caller sees.
struct TTranslation_Run {
  TByte_File Source;
  struct stat Source_Info {};
  detail::TTarget Target;

  ~TTranslation_Run() {
    Source.Close_Quietly();
    Target.Discard();
  }

  void Take_Source_Info() {
    if (::fstat(Source.Descriptor(), &Source_Info) != 0) {
      throw IO_Failure_From_Errno(errno, TFile_Call::Use_Open_File);
    }
  }

  TTranslation_Statistics Translate(TTranslation_Loop& loop, const TTranslation_Options& options,
                                    const TProgress_Event& progress) {
    // Read-ahead matters only beyond one block; a small file is read in one go anyway.
    if (Source_Info.st_size > static_cast<off_t>(Block_Size)) {
      Source.Advise_Sequential();
    }
    return loop.Run(Source, Target.File(), options, progress, TRead_Style::Fill_Blocks);
  }
};

// Opens the file at path and its temporary for an in-place run.
std::unique_ptr<TTranslation_Run> Open_In_Place(const std::string& path,
                                                const TRun_Settings& settings) {
  auto run = std::make_unique<TTranslation_Run>();
  run->Source = TByte_File::Open_Regular_Source(path);
  run->Take_Source_Info();
  run->Target = detail::TTarget::Open_In_Place(path, run->Source, run->Source_Info, settings);
  return run;
}

} // namespace

TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress) {
  return Run_Translation(source_path, target_path, options, progress, TRun_Settings{});
}

TTranslation_Statistics Run_Translation(const std::string& source_path,
                                        const std::string& target_path,
                                        const TTranslation_Options& options,
                                        const TProgress_Event& progress,
                                        const TRun_Settings& settings) {
  const auto run = std::make_unique<TTranslation_Run>();
  run->Source = settings.Regular_Source_Only ? TByte_File::Open_Regular_Source(source_path)
                                             : TByte_File::Open_Source(source_path);
  run->Take_Source_Info();
  // Every refusal comes from here, before anything is created or opened for writing.
  run->Target = detail::TTarget::Open_For_Run(target_path, run->Source, run->Source_Info, settings);
  const TTranslation_Statistics statistics = run->Translate(*New_Loop(), options, progress);
  run->Source.Close();
  run->Target.Publish(nullptr);
  return statistics;
}

TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings) {
  const auto run = Open_In_Place(path, settings);
  const TTranslation_Statistics statistics = run->Translate(*New_Loop(), options, progress);
  run->Target.Publish(&run->Source);
  run->Source.Close();
  return statistics;
}

TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options) {
  TBorrowed_File source(source_fd);
  TBorrowed_File target(target_fd);
  return New_Loop()->Run(source.File(), target.File(), options, nullptr, TRead_Style::Keep_Pace);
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
  const auto run = Open_In_Place(path, Settings_);
  if (!Loop_) {
    Loop_ = New_Loop<TLoop>();
  }
  const TTranslation_Statistics statistics = run->Translate(*Loop_, options, progress);
  run->Target.Take_Metadata(&run->Source);
  run->Source.Close();
  Pending_.push_back(TPending{std::move(run->Target)});
  if (Pending_.size() >= Max_Open_) {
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

  // The renames, durable: each folder once, or each file system once.
  std::map<std::string, std::vector<std::size_t>> by_folder;
  for (std::size_t i = 0; i < Pending_.size(); ++i) {
    if (!outcome[i] && Pending_[i].Target.Needs_Folder_Sync()) {
      by_folder[Pending_[i].Target.Folder()].push_back(i);
    }
  }
  std::map<dev_t, std::vector<std::size_t>> folders_by_device;
  std::vector<std::string> folders;
  std::vector<std::vector<std::size_t>> members_of_folder;
  std::vector<int> folder_fds;
  for (const auto& [folder, members] : by_folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) != 0) {
      ::close(fd);
      fd = -1;
    }
    // Where the folder cannot be opened, the one-by-one way says whether that matters.
    if (fd < 0) {
      info.st_dev = 0;
    }
    folders_by_device[info.st_dev].push_back(folders.size());
    folders.push_back(folder);
    members_of_folder.push_back(members);
    folder_fds.push_back(fd);
  }
  for (const auto& [device, folder_indexes] : folders_by_device) {
    std::vector<std::size_t> members;
    for (const std::size_t f : folder_indexes) {
      members.insert(members.end(), members_of_folder[f].begin(), members_of_folder[f].end());
    }
    const int any_fd = folder_fds[folder_indexes.front()];
    if (device != 0 && any_fd >= 0 && Syncs_Whole_File_System(any_fd)) {
      Sync_Group(members, any_fd, outcome, [](std::size_t) {});
      continue;
    }
    for (const std::size_t f : folder_indexes) {
      try {
        detail::Sync_Folder(folders[f]);
      } catch (...) {
        for (const std::size_t i : members_of_folder[f]) {
          outcome[i] = std::current_exception();
        }
      }
    }
  }
  for (const int fd : folder_fds) {
    if (fd >= 0) {
      ::close(fd);
    }
  }

  Pending_.clear();
  Outcomes_.insert(Outcomes_.end(), outcome.begin(), outcome.end());
}

} // namespace zentrova
