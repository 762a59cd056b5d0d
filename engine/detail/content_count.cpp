// One pass over the input counts everything: whole chunks at the scan level, which pairs
// the breaks of a chunk all at once as the translator's dense chunks do, and the bytes
// short of a chunk one at a time by the per-byte rules.
#include "content_count.h"

namespace zentrova::detail {

void TContent_Counter::Count_Block(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t whole = Count_Chunks(Level_, State_, bytes, count);
  for (std::size_t i = whole; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == 0x0A || b == 0x0D) {
      // b ^ 7 turns CR into LF and back.
      if (State_.Previous_Break == (b ^ 0x07u)) {
        ++(b == 0x0A ? State_.Pairs_CR_LF : State_.Pairs_LF_CR);
        State_.Previous_Break = 0;
      } else {
        ++State_.Line_Breaks;
        State_.Breaks_Begun_By_CR += b == 0x0D;
        State_.Previous_Break = b;
      }
      continue;
    }
    State_.Nuls += b == 0x00;
    State_.Tabs += b == 0x09;
    State_.Ctrl_Zs += b == 0x1A;
    State_.Previous_Break = 0;
  }
  Bytes_ += static_cast<std::int64_t>(count);
}

TContent_Counts TContent_Counter::Counts() const {
  TContent_Counts counts;
  counts.Breaks_CR_LF = State_.Pairs_CR_LF;
  counts.Breaks_LF_CR = State_.Pairs_LF_CR;
  counts.Breaks_CR = State_.Breaks_Begun_By_CR - State_.Pairs_CR_LF;
  counts.Breaks_LF = State_.Line_Breaks - State_.Breaks_Begun_By_CR - State_.Pairs_LF_CR;
  counts.Nuls = State_.Nuls;
  counts.Ctrl_Zs = State_.Ctrl_Zs;
  counts.Tabs = State_.Tabs;
  counts.Bytes = Bytes_;
  return counts;
}

} // namespace zentrova::detail
