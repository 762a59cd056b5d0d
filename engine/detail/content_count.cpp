// One pass over the input counts everything: whole chunks at the scan level, which pairs
// the breaks of a chunk all at once as the translator's dense chunks do, and the bytes
// short of a chunk one at a time by the per-byte rules.
#include "content_count.h"

namespace zentrova::detail {

namespace {

// One code unit (or byte) by the per-byte rules.
void Count_One(TCount_State& state, std::uint32_t unit) {
  if (unit == 0x0A || unit == 0x0D) {
    // unit ^ 7 turns CR into LF and back.
    if (state.Previous_Break == (unit ^ 0x07u)) {
      ++(unit == 0x0A ? state.Pairs_CR_LF : state.Pairs_LF_CR);
      state.Previous_Break = 0;
    } else {
      ++state.Line_Breaks;
      state.Breaks_Begun_By_CR += unit == 0x0D;
      state.Previous_Break = static_cast<std::uint8_t>(unit);
    }
    return;
  }
  state.Nuls += unit == 0x00;
  state.Tabs += unit == 0x09;
  state.Ctrl_Zs += unit == 0x1A;
  state.Previous_Break = 0;
}

TContent_Counts Counts_Of(const TCount_State& state, std::int64_t bytes) {
  TContent_Counts counts;
  counts.Breaks_CR_LF = state.Pairs_CR_LF;
  counts.Breaks_LF_CR = state.Pairs_LF_CR;
  counts.Breaks_CR = state.Breaks_Begun_By_CR - state.Pairs_CR_LF;
  counts.Breaks_LF = state.Line_Breaks - state.Breaks_Begun_By_CR - state.Pairs_LF_CR;
  counts.Nuls = state.Nuls;
  counts.Ctrl_Zs = state.Ctrl_Zs;
  counts.Tabs = state.Tabs;
  counts.Bytes = bytes;
  return counts;
}

} // namespace

void TContent_Counter::Count_Block(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t whole = Count_Chunks(Level_, State_, bytes, count);
  for (std::size_t i = whole; i < count; ++i) {
    Count_One(State_, bytes[i]);
  }
  Bytes_ += static_cast<std::int64_t>(count);
}

TContent_Counts TContent_Counter::Counts() const {
  return Counts_Of(State_, Bytes_);
}

void TUnit_Counter::Count_Block(const std::uint8_t* bytes, std::size_t count) {
  Bytes_ += static_cast<std::int64_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    Pending_[Pending_Count_++] = bytes[i];
    if (Pending_Count_ == Unit_) {
      Count_One(State_, Unit_Value(Pending_, Unit_, Big_Endian_));
      Pending_Count_ = 0;
    }
  }
}

TContent_Counts TUnit_Counter::Counts() const {
  return Counts_Of(State_, Bytes_);
}

} // namespace zentrova::detail
