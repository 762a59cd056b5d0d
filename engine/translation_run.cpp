#include "translation_run.h"

#include "byte_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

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
  default:
    return "I/O error " + std::to_string(code);
  }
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

// Everything one run owns. On the heap: its two blocks of Block_Size bytes would be a
// large bite of a small thread stack.
struct TTranslation_Run {
  TByte_File Source;
  TByte_File Target;
  TTarget_Sink Sink{Target};
  // Page-aligned, so that neither the kernel's copy into it nor the translator's wide loads
  // straddle cache lines or pages.
  alignas(4096) std::array<std::uint8_t, Block_Size> Input_Block;
  std::optional<TLine_Break_Translator> Translator;

  // The clean-up of a failed run, source first. Whatever fails here is dropped, so the
  // failure that ended the run is the one the caller sees. After a normal run both files
  // are already closed, with their outcome checked.
  ~TTranslation_Run() {
    Source.Close_Quietly();
    Target.Close_Quietly();
  }
};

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
  run->Source = TByte_File::Open_Source(source_path);
  // TODO(safe replacement): open without blocking before the type is known.
  if (settings.Regular_Source_Only && !run->Source.Is_Regular()) {
    throw TIO_Failure(Code_Not_Regular_File, "Not a regular file");
  }
  run->Target = TByte_File::Open_Target(target_path);
  // Compared before truncating: emptying the target would empty a source it is a name of.
  // A target created just now is never the source, so a refusal always leaves the file as
  // it was.
  if (run->Target.Same_File_As(run->Source)) {
    throw TIO_Failure(Code_Same_File, "Source and target are the same file");
  }
  run->Target.Truncate_If_Regular();

  const std::int64_t size = std::max<std::int64_t>(run->Source.Size(), 1);
  run->Source.Advise_Sequential();
  TLine_Break_Translator& translator = run->Translator.emplace(options, run->Sink);

  // The end is where reading stops delivering bytes, not the size taken at the start, so a
  // source that shrinks, grows or reports no size is read to its real end. A read that
  // came back short has already met the end (Read fills the block otherwise), so no further
  // read is asked for; progress is reported only for reads that delivered bytes.
  std::int64_t bytes_read = 0;
  bool at_end = false;
  while (!at_end && !translator.Stopped_At_Ctrl_Z()) {
    const std::size_t count_read = run->Source.Read(run->Input_Block.data(), Block_Size);
    if (count_read == 0) {
      break;
    }
    at_end = count_read < Block_Size;
    bytes_read += static_cast<std::int64_t>(count_read);
    if (progress) {
      progress(Percentage(bytes_read, size));
    }
    translator.Translate_Block(run->Input_Block.data(), count_read);
  }
  translator.Flush_Output();

  run->Source.Close();
  run->Target.Close();

  TTranslation_Statistics statistics = translator.Statistics();
  statistics.Bytes_Read = bytes_read;
  return statistics;
}

// TODO(safe replacement): the forms below are plain first versions of the contract.

void Clean_Up_Temporaries_On_Signals() {}

TTranslation_Statistics Translate_In_Place(const std::string& path,
                                           const TTranslation_Options& options,
                                           const TProgress_Event& progress,
                                           const TRun_Settings& settings) {
  TIn_Place_Batch batch;
  TTranslation_Statistics statistics = batch.Add(path, options, progress);
  (void)settings;
  for (const std::exception_ptr& failure : batch.Commit()) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  return statistics;
}

TTranslation_Statistics Run_Translation_Streams(int source_fd, int target_fd,
                                                const TTranslation_Options& options) {
  TBorrowed_File source(source_fd);
  TBorrowed_File target(target_fd);
  TTarget_Sink sink(target.File());
  const auto block = std::make_unique<std::array<std::uint8_t, Block_Size>>();
  TLine_Break_Translator translator(options, sink);
  std::int64_t bytes_read = 0;
  while (!translator.Stopped_At_Ctrl_Z()) {
    const std::size_t got = source.File().Read_Some(block->data(), Block_Size);
    if (got == 0) {
      break;
    }
    bytes_read += static_cast<std::int64_t>(got);
    translator.Translate_Block(block->data(), got);
    if (got < Block_Size) {
      translator.Flush_Output();
    }
  }
  translator.Flush_Output();
  TTranslation_Statistics statistics = translator.Statistics();
  statistics.Bytes_Read = bytes_read;
  return statistics;
}

struct TIn_Place_Batch::TPending {
  std::string Path;
  std::string Temporary;
};

TIn_Place_Batch::TIn_Place_Batch() = default;

TIn_Place_Batch::~TIn_Place_Batch() {
  for (const TPending& pending : Pending_) {
    (void)std::remove(pending.Temporary.c_str());
  }
}

TTranslation_Statistics TIn_Place_Batch::Add(const std::string& path,
                                             const TTranslation_Options& options,
                                             const TProgress_Event& progress) {
  TPending pending{path, path + ".zentrova-tmp"};
  try {
    const TTranslation_Statistics statistics =
        Run_Translation(path, pending.Temporary, options, progress);
    Pending_.push_back(std::move(pending));
    return statistics;
  } catch (...) {
    (void)std::remove(pending.Temporary.c_str());
    throw;
  }
}

std::size_t TIn_Place_Batch::Pending() const {
  return Pending_.size();
}

std::vector<std::exception_ptr> TIn_Place_Batch::Commit() {
  std::vector<std::exception_ptr> outcome;
  for (const TPending& pending : Pending_) {
    if (std::rename(pending.Temporary.c_str(), pending.Path.c_str()) == 0) {
      outcome.emplace_back();
    } else {
      outcome.push_back(
          std::make_exception_ptr(IO_Failure_From_Errno(errno, TFile_Call::Create_Target)));
      (void)std::remove(pending.Temporary.c_str());
    }
  }
  Pending_.clear();
  return outcome;
}

} // namespace zentrova
