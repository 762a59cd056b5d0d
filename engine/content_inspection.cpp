/*
 * Counts breaks by running the input through a translator whose output is dropped, so they pair as
 * in a real translation. Both entry points hand a read function to one loop, which feeds an
 * inspector block by block. State lasts across blocks: the translator holds the break counts and
 * plain sums hold the rest, joined only when counts are asked for. The verdict needs nothing but
 * finished counts.
 */
#include "content_inspection.h"

#include "byte_file.h"

#include <algorithm>
#include <array>

namespace zentrova {

namespace {

// The translation's output is not wanted, only its counts.
class TDiscarding_Sink final : public TOutput_Sink {
public:
  void Write_All(const std::uint8_t*, std::size_t) override {}
};

TTranslation_Options Counting_Options() {
  TTranslation_Options options;
  options.Mode = TLine_Break_Mode::Mode_UNIX;
  return options;
}

// Less than a full block is taken as the end of the input, so read must not come up short before
// that.
template <class TRead>
TContent_Counts Inspect_All(TRead read, std::int64_t size, const TProgress_Event& progress) {
  TContent_Inspector inspector;
  const auto block = std::make_unique<std::array<std::uint8_t, Block_Size>>();
  std::int64_t bytes_read = 0;
  for (;;) {
    const std::size_t got = read(block->data(), Block_Size);
    if (got == 0) {
      break;
    }
    bytes_read += static_cast<std::int64_t>(got);
    if (progress) {
      // size only scales the progress: 50 of 200 bytes report 25. An input that outgrows its size
      // reports over 100, hence the cap, past which the cast would be undefined. The 1 avoids
      // dividing by a size of 0.
      const double percent =
          static_cast<double>(bytes_read) / static_cast<double>(std::max<std::int64_t>(size, 1));
      progress(static_cast<std::int32_t>(std::min(percent * 100.0, 2147483647.0)));
    }
    inspector.Inspect_Block(block->data(), got);
    if (got < Block_Size) {
      break;
    }
  }
  return inspector.Counts();
}

} // namespace

struct TContent_Inspector::TState {
  // Declared before the translator, whose initialiser uses it: members are built in this order.
  TDiscarding_Sink Sink;
  TLine_Break_Translator Translator{Counting_Options(), Sink};
  std::int64_t Nuls = 0;
  std::int64_t Ctrl_Zs = 0;
  std::int64_t Tabs = 0;
  std::int64_t Bytes = 0;
};

TContent_Inspector::TContent_Inspector() : State_(std::make_unique<TState>()) {}

TContent_Inspector::~TContent_Inspector() = default;

void TContent_Inspector::Inspect_Block(const std::uint8_t* bytes, std::size_t count) {
  State_->Translator.Translate_Block(bytes, count);
  std::int64_t nuls = 0, ctrl_zs = 0, tabs = 0;
  for (std::size_t i = 0; i < count; ++i) {
    nuls += bytes[i] == 0x00;
    tabs += bytes[i] == 0x09;
    ctrl_zs += bytes[i] == 0x1A;
  }
  State_->Nuls += nuls;
  State_->Tabs += tabs;
  State_->Ctrl_Zs += ctrl_zs;
  State_->Bytes += static_cast<std::int64_t>(count);
}

TContent_Counts TContent_Inspector::Counts() const {
  const TTranslation_Statistics statistics = State_->Translator.Statistics();
  TContent_Counts counts;
  counts.Breaks_CR_LF = statistics.Breaks_CR_LF;
  counts.Breaks_LF_CR = statistics.Breaks_LF_CR;
  counts.Breaks_CR = statistics.Breaks_CR;
  counts.Breaks_LF = statistics.Breaks_LF;
  counts.Nuls = State_->Nuls;
  counts.Ctrl_Zs = State_->Ctrl_Zs;
  counts.Tabs = State_->Tabs;
  counts.Bytes = State_->Bytes;
  return counts;
}

TLine_Break_Verdict Verdict_Of(const TContent_Counts& counts) {
  // Each comparison adds 0 or 1: 3 CR LF and 1 LF make 2 kinds, so Mixed.
  const int kinds = (counts.Breaks_CR_LF > 0) + (counts.Breaks_LF_CR > 0) + (counts.Breaks_CR > 0) +
                    (counts.Breaks_LF > 0);
  if (kinds == 0) {
    return TLine_Break_Verdict::None;
  }
  if (kinds > 1) {
    return TLine_Break_Verdict::Mixed;
  }
  if (counts.Breaks_CR_LF > 0) {
    return TLine_Break_Verdict::PC;
  }
  if (counts.Breaks_CR > 0) {
    return TLine_Break_Verdict::Mac;
  }
  if (counts.Breaks_LF > 0) {
    return TLine_Break_Verdict::UNIX;
  }
  // Exactly one kind is present and three are ruled out: LF CR.
  return TLine_Break_Verdict::Odd_Ball;
}

TContent_Counts Inspect_File(const std::string& path, const TProgress_Event& progress) {
  TByte_File source = TByte_File::Open_Source(path);
  const std::int64_t size = source.Size();
  source.Advise_Sequential();
  const TContent_Counts counts =
      Inspect_All([&](std::uint8_t* bytes, std::size_t count) { return source.Read(bytes, count); },
                  size, progress);
  source.Close();
  return counts;
}

TContent_Counts Inspect_Descriptor(int source_fd) {
  TBorrowed_File source(source_fd);
  // Without a progress callback the size goes unused, so 0 will do.
  return Inspect_All(
      [&](std::uint8_t* bytes, std::size_t count) { return source.File().Read(bytes, count); }, 0,
      nullptr);
}

} // namespace zentrova
