#include "content_census.h"

#include "byte_file.h"
#include "content_sniff.h"
#include "detail/content_count.h"
#include "detail/read_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace zentrova {

namespace {

template <class TRead>
TContent_Counts Inspect_All(TRead read, std::int64_t size, const TProgress_Event& progress,
                            TText_Encoding encoding) {
  TContent_Inspector inspector(encoding);
  detail::Read_Blocks(
      read,
      [&](const std::uint8_t* bytes, std::size_t count) { inspector.Inspect_Block(bytes, count); },
      size, progress);
  return inspector.Counts();
}

// The code unit of encoding (not Detect) that starts at bytes.
std::uint32_t Unit_At(const std::uint8_t* bytes, TText_Encoding encoding) {
  const std::size_t size = Code_Unit_Size(encoding);
  const bool big = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  std::uint32_t unit = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unit |= std::uint32_t{bytes[i]} << (8 * (big ? size - 1 - i : i));
  }
  return unit;
}

} // namespace

struct TContent_Inspector::TState {
  TText_Encoding Encoding;
  detail::TContent_Counter Counter{detail::Best_Scan_Level()};
  std::optional<detail::TUnit_Counter> Units;
  std::vector<std::uint8_t> Held; // the first bytes, while Detect waits for 4

  void Count(const std::uint8_t* bytes, std::size_t count);

  void Set_Encoding(TText_Encoding encoding) {
    Encoding = encoding;
    // One-byte encodings leave Units empty, which is what sends Count to the byte counter.
    if (Code_Unit_Size(encoding) != 1) {
      Units.emplace(Code_Unit_Size(encoding),
                    encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE);
    }
  }
};

TContent_Inspector::TContent_Inspector(TText_Encoding encoding)
    : State_(std::make_unique<TState>()) {
  State_->Encoding = encoding;
  if (encoding != TText_Encoding::Detect) {
    State_->Set_Encoding(encoding);
  }
}

TContent_Inspector::~TContent_Inspector() = default;

void TContent_Inspector::TState::Count(const std::uint8_t* bytes, std::size_t count) {
  if (Units) {
    Units->Count_Block(bytes, count);
  } else {
    Counter.Count_Block(bytes, count);
  }
}

void TContent_Inspector::Inspect_Block(const std::uint8_t* bytes, std::size_t count) {
  TState& state = *State_;
  if (state.Encoding != TText_Encoding::Detect) {
    state.Count(bytes, count);
    return;
  }
  detail::Decide_On_First_Bytes(
      state.Held, bytes, count, [&](TText_Encoding encoding) { state.Set_Encoding(encoding); },
      [&](const std::uint8_t* some, std::size_t size) { state.Count(some, size); });
}

TContent_Counts TContent_Inspector::Counts() const {
  // Still undecided means fewer than 4 bytes came. A temporary inspector settles them, so this one
  // can go on taking blocks. Encoding_For must not answer Detect here, or the call would recurse
  // without end.
  if (State_->Encoding == TText_Encoding::Detect) {
    TContent_Inspector decided(
        Encoding_For(Sniff_Content(State_->Held.data(), State_->Held.size())));
    decided.Inspect_Block(State_->Held.data(), State_->Held.size());
    return decided.Counts();
  }
  TContent_Counts counts = State_->Units ? State_->Units->Counts() : State_->Counter.Counts();
  counts.Encoding = State_->Units ? State_->Encoding : TText_Encoding::Bytes;
  return counts;
}

namespace {

// Breaks the translation writes in another form than they have.
std::int64_t Breaks_To_Rewrite(const TContent_Counts& counts, TLine_Break_Mode mode) {
  const std::int64_t all =
      counts.Breaks_CR_LF + counts.Breaks_LF_CR + counts.Breaks_CR + counts.Breaks_LF;
  switch (mode) {
  case TLine_Break_Mode::Mode_PC:
    return all - counts.Breaks_CR_LF;
  case TLine_Break_Mode::Mode_Mac:
    return all - counts.Breaks_CR;
  case TLine_Break_Mode::Mode_UNIX:
    return all - counts.Breaks_LF;
  case TLine_Break_Mode::Mode_Odd_Ball:
    return all - counts.Breaks_LF_CR;
  }
  return all;
}

} // namespace

bool Counts_Prove_Changed(const TContent_Counts& counts, const TTranslation_Options& options) {
  if (options.Encoding != TText_Encoding::Detect ||
      (options.Stop_At_Ctrl_Z && counts.Ctrl_Zs > 0)) {
    return false;
  }
  // Up to the first thing the translation acts on, it gives the input back; there, it writes
  // other bytes (another break, a blank for a tab) or none (a NUL dropped).
  return Breaks_To_Rewrite(counts, options.Mode) > 0 || (options.Strip_Nulls && counts.Nuls > 0) ||
         (options.Replace_Tabs_by_Blanks && counts.Tabs > 0);
}

bool Counts_Prove_Unchanged(const TContent_Counts& counts, const TTranslation_Options& options) {
  if (options.Encoding != TText_Encoding::Detect || options.Add_Final_Break ||
      (options.Stop_At_Ctrl_Z && counts.Ctrl_Zs > 0) || (options.Strip_Nulls && counts.Nuls > 0) ||
      (options.Replace_Tabs_by_Blanks && counts.Tabs > 0)) {
    return false;
  }
  // The translator writes each break it recognises in the chosen form: an input whose every
  // break already has that form comes back as it was.
  return Breaks_To_Rewrite(counts, options.Mode) == 0;
}

TLine_Break_Verdict Verdict_Of(const TContent_Counts& counts) {
  // Counts the kinds present, not the breaks: five CR LF and one LF make 2, hence Mixed. LF CR as
  // the only kind falls through to Odd_Ball.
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
  return TLine_Break_Verdict::Odd_Ball;
}

bool Holds_Stray_CR(const TContent_Counts& counts) {
  // CR as the only kind of break is not stray: 10 CR alone give false, 1 CR beside 10 LF gives
  // true.
  return counts.Breaks_CR > 0 && counts.Breaks_CR_LF + counts.Breaks_LF + counts.Breaks_LF_CR > 0;
}

bool Sample_Holds_Stray_CR(const std::uint8_t* bytes, std::size_t count, bool whole,
                           TText_Encoding encoding) {
  // A CR code unit of any encoding holds a CR byte: most samples are settled by one search.
  if (count == 0 || std::memchr(bytes, '\r', count) == nullptr) {
    return false;
  }
  // Decided on the whole sample, as the translation decides on its first block.
  if (encoding == TText_Encoding::Detect) {
    encoding = Encoding_For(Sniff_Content(bytes, count));
  }
  if (!whole) {
    // The last whole unit is the last one read; a CR there pairs with what follows. In
    // UTF-16LE its last byte is a NUL, so looking at the last byte would not do.
    const std::size_t unit = Code_Unit_Size(encoding);
    count -= count % unit;
    if (count >= unit && Unit_At(bytes + count - unit, encoding) == '\r') {
      count -= unit;
    }
  }
  TContent_Inspector inspector(encoding);
  inspector.Inspect_Block(bytes, count);
  return Holds_Stray_CR(inspector.Counts());
}

TContent_Counts Inspect_File(const std::string& path, const TProgress_Event& progress,
                             TText_Encoding encoding) {
  TByte_File source = TByte_File::Open_Source(path);
  const std::int64_t size = source.Size();
  source.Advise_Sequential();
  const TContent_Counts counts =
      Inspect_All([&](std::uint8_t* bytes, std::size_t count) { return source.Read(bytes, count); },
                  size, progress, encoding);
  source.Close();
  return counts;
}

TContent_Counts Inspect_Descriptor(int source_fd, TText_Encoding encoding) {
  TBorrowed_File source(source_fd);
  return Inspect_All(
      [&](std::uint8_t* bytes, std::size_t count) { return source.File().Read(bytes, count); }, 0,
      nullptr, encoding);
}

} // namespace zentrova
