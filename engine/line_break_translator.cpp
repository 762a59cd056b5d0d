#include "line_break_translator.h"

#include "content_sniff.h"
#include "detail/byte_scan.h"
#include "detail/scan_chunks.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zentrova {

namespace {
constexpr std::uint8_t NUL = 0x00, TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A, BLANK = 0x20;
} // namespace

TLine_Break_Translator::TLine_Break_Translator(const TTranslation_Options& options,
                                               TOutput_Sink& sink)
    : TLine_Break_Translator(options, sink, detail::Best_Scan_Level()) {}

TLine_Break_Translator::TLine_Break_Translator(const TTranslation_Options& options,
                                               TOutput_Sink& sink, detail::TScan_Level level)
    : Options_(options), Sink_(sink), Level_(level), Encoding_(TText_Encoding::Detect),
      BOM_Open_(options.Byte_Order_Mark != TBOM_Action::Keep) {
  static_assert(detail::Scan_Slack <= Buffer_Slack, "the wide loops write beyond the buffer");
  static_assert(Block_Size % 4 == 0, "a full buffer holds whole code units");
  if (options.Encoding != TText_Encoding::Detect) {
    Set_Encoding(options.Encoding);
  }
}

// Builds the break bytes and search keys for wider units from Options_, which must be set before
// this runs. Single-byte input needs neither, so Unit_Break_Length_ stays 0 there.
void TLine_Break_Translator::Set_Encoding(TText_Encoding encoding) {
  Encoding_ = encoding;
  Unit_Size_ = Code_Unit_Size(encoding);
  Big_Endian_ = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  if (Unit_Size_ == 1) {
    return;
  }
  const bool two = Options_.Mode == TLine_Break_Mode::Mode_PC ||
                   Options_.Mode == TLine_Break_Mode::Mode_Odd_Ball;
  const std::uint32_t first =
      Options_.Mode == TLine_Break_Mode::Mode_PC || Options_.Mode == TLine_Break_Mode::Mode_Mac
          ? CR
          : LF;
  // CR and LF differ by exactly 0x07 (0x0D ^ 0x07 = 0x0A, and back), so the partner of either
  // follows from the other.
  const std::uint32_t break_units[2] = {first, first ^ 0x07u};
  Unit_Break_Length_ = (two ? 2 : 1) * Unit_Size_;
  for (std::size_t i = 0; i < Unit_Break_Length_; ++i) {
    const std::size_t in_unit = i % Unit_Size_;
    // For PC mode in UTF-16 the bytes become 00 0D 00 0A when big-endian and 0D 00 0A 00 when
    // little-endian.
    const std::size_t shift = 8 * (Big_Endian_ ? Unit_Size_ - 1 - in_unit : in_unit);
    Unit_Break_[i] = static_cast<std::uint8_t>(break_units[i / Unit_Size_] >> shift);
  }
  // Each key as the native word its bytes in this encoding make; a key the options leave
  // alone repeats CR, so the search never stops at it.
  // The distinct keys first, so that the search compares with those only.
  std::uint32_t units[5] = {CR, LF, CR, CR, CR};
  // CR and LF hold the first two places. With only Stop_At_Ctrl_Z on, the list becomes CR, LF,
  // CTRL_Z, CR, CR and the count 3.
  Unit_Key_Count_ = 2;
  for (const auto& [on, unit] :
       {std::pair{Options_.Strip_Nulls, NUL}, std::pair{Options_.Replace_Tabs_by_Blanks, TAB},
        std::pair{Options_.Stop_At_Ctrl_Z, CTRL_Z}}) {
    if (on) {
      units[Unit_Key_Count_++] = unit;
    }
  }
  for (std::size_t k = 0; k < 5; ++k) {
    std::uint8_t bytes[4] = {};
    for (std::size_t i = 0; i < Unit_Size_; ++i) {
      const std::size_t shift = 8 * (Big_Endian_ ? Unit_Size_ - 1 - i : i);
      bytes[i] = static_cast<std::uint8_t>(units[k] >> shift);
    }
    if (Unit_Size_ == 2) {
      std::uint16_t word;
      std::memcpy(&word, bytes, sizeof word);
      Unit_Keys_[k] = word;
    } else {
      std::memcpy(&Unit_Keys_[k], bytes, sizeof Unit_Keys_[k]);
    }
  }
}

void TLine_Break_Translator::Translate_Block(const std::uint8_t* bytes, std::size_t count) {
  if (Encoding_ != TText_Encoding::Detect) {
    Translate_Decided(bytes, count);
    return;
  }
  // The longest byte-order mark has 4 bytes: fewer say too little to decide on.
  if (Pending_Count_ + count < 4) {
    // At most 3 bytes are held in total here, so the copy fits the 4 places of Pending_.
    std::copy(bytes, bytes + count, Pending_.begin() + static_cast<std::ptrdiff_t>(Pending_Count_));
    Pending_Count_ += count;
    return;
  }
  // The held bytes are moved out and the count cleared before they are replayed, because
  // Translate_Units uses Pending_ for split code units. With 3 bytes held and UTF-16 decided, the
  // replay translates one unit and leaves one byte pending, which the new block then completes.
  const std::size_t held = std::exchange(Pending_Count_, 0);
  const std::array<std::uint8_t, 4> start = Pending_;
  if (held == 0) {
    Decide_Encoding(bytes, count);
  } else {
    std::vector<std::uint8_t> sample(start.begin(),
                                     start.begin() + static_cast<std::ptrdiff_t>(held));
    // Held bytes come first, so that a byte-order mark split between blocks is seen in one piece.
    sample.insert(sample.end(), bytes, bytes + std::min(count, Sniff_Size));
    Decide_Encoding(sample.data(), sample.size());
  }
  Translate_Decided(start.data(), held);
  Translate_Decided(bytes, count);
}

void TLine_Break_Translator::Decide_Encoding(const std::uint8_t* bytes, std::size_t count) {
  const TContent_Kind kind = Sniff_Content(bytes, count);
  Sniffed_Binary_ = kind == TContent_Kind::Binary;
  Set_Encoding(Encoding_For(kind));
}

namespace {
constexpr std::uint8_t UTF8_BOM[3] = {0xEF, 0xBB, 0xBF};
} // namespace

bool Starts_With_UTF8_BOM(const std::uint8_t* bytes, std::size_t count) {
  return count >= 3 && std::equal(UTF8_BOM, UTF8_BOM + 3, bytes);
}

// The mark is settled before any other byte is translated, so the loops below never see it.
std::size_t TLine_Break_Translator::Take_BOM(const std::uint8_t* bytes, std::size_t count) {
  if (Unit_Size_ != 1) {
    BOM_Open_ = false;
    return 0;
  }
  std::size_t taken = 0;
  while (taken < count && BOM_Held_ < 3 && bytes[taken] == UTF8_BOM[BOM_Held_]) {
    ++BOM_Held_;
    ++taken;
  }
  if (BOM_Held_ < 3 && taken == count) {
    return taken; // still a prefix of the mark
  }
  BOM_Open_ = false;
  if (BOM_Held_ == 3 && Options_.Byte_Order_Mark == TBOM_Action::Remove) {
    BOM_Removed_ = true;
    return taken;
  }
  if (BOM_Held_ < 3 && Options_.Byte_Order_Mark == TBOM_Action::Add && !Sniffed_Binary_) {
    Put_Run(UTF8_BOM, 3);
    BOM_Added_ = true;
  }
  // The bytes held are the mark's, none of them a byte the options change.
  Put_Run(UTF8_BOM, BOM_Held_);
  return taken;
}

// The input ended on a prefix of the mark (or held nothing).
void TLine_Break_Translator::End_BOM() {
  BOM_Open_ = false;
  if (BOM_Held_ == 0) {
    return;
  }
  if (Options_.Byte_Order_Mark == TBOM_Action::Add && !Sniffed_Binary_) {
    Put_Run(UTF8_BOM, 3);
    BOM_Added_ = true;
  }
  Put_Run(UTF8_BOM, BOM_Held_);
}

void TLine_Break_Translator::Translate_Decided(const std::uint8_t* bytes, std::size_t count) {
  if (BOM_Open_) {
    const std::size_t taken = Take_BOM(bytes, count);
    bytes += taken;
    count -= taken;
  }
  if (Unit_Size_ != 1) {
    Translate_Units(bytes, count);
    return;
  }
  std::size_t i = 0;
  while (i < count && !Stopped_At_Ctrl_Z_) {
    // The wide loops never flush, so they only run while a whole chunk's output fits;
    // the bytes that fill the buffer to the brim, and a block's last partial chunk, go
    // one at a time.
    if (count - i >= detail::Scan_Chunk && Fill_ <= Block_Size - detail::Scan_Max_Chunk_Output) {
      i += Translate_Chunks(bytes + i, count - i);
    } else {
      Translate_Unit(bytes[i++]);
    }
  }
}

std::size_t TLine_Break_Translator::Translate_Chunks(const std::uint8_t* bytes, std::size_t count) {
  detail::TScan_Setup setup{};
  switch (Options_.Mode) {
  case TLine_Break_Mode::Mode_PC:
    setup = {{CR, LF}, 2, 0};
    break;
  case TLine_Break_Mode::Mode_Mac:
    setup = {{CR, 0}, 1, 0};
    break;
  case TLine_Break_Mode::Mode_UNIX:
    setup = {{LF, 0}, 1, 0};
    break;
  case TLine_Break_Mode::Mode_Odd_Ball:
    setup = {{LF, CR}, 2, 0};
    break;
  }
  // Set after the switch, since each case assigns the whole setup and would overwrite the keys.
  setup.Keys = (Options_.Strip_Nulls ? detail::Key_Nul : 0u) |
               (Options_.Replace_Tabs_by_Blanks ? detail::Key_Tab : 0u) |
               (Options_.Stop_At_Ctrl_Z ? detail::Key_Ctrl_Z : 0u);

  // The scan works on copies of the counters and writes straight into Buffer_. Everything it may
  // have changed must be copied back below, or a pair split between the scan and the single steps
  // would count as two breaks.
  detail::TScan_State state{Buffer_.data() + Fill_, Buffer_.data() + Block_Size,
                            Previous_Break_,        Line_Breaks_,
                            Breaks_Begun_By_CR_,    Pairs_CR_LF_,
                            Pairs_LF_CR_,           Nulls_Stripped_,
                            Stopped_At_Ctrl_Z_};
  const std::size_t taken = detail::Scan_Chunks(Level_, state, setup, bytes, count);
  Fill_ = static_cast<std::size_t>(state.Out - Buffer_.data());
  Previous_Break_ = state.Previous_Break;
  Line_Breaks_ = state.Line_Breaks;
  Breaks_Begun_By_CR_ = state.Breaks_Begun_By_CR;
  Pairs_CR_LF_ = state.Pairs_CR_LF;
  Pairs_LF_CR_ = state.Pairs_LF_CR;
  Nulls_Stripped_ = state.Nulls_Stripped;
  Stopped_At_Ctrl_Z_ = state.Stopped_At_Ctrl_Z;
  return taken;
}

// Bytes 00 0D give CR when big-endian but 0x0D00, an ordinary unit, when little-endian. Reads byte
// by byte, so the address needs no alignment.
std::uint32_t TLine_Break_Translator::Unit_At(const std::uint8_t* at) const {
  if (Unit_Size_ == 2) {
    return Big_Endian_ ? std::uint32_t{at[0]} << 8 | at[1] : std::uint32_t{at[1]} << 8 | at[0];
  }
  std::uint32_t unit = 0;
  for (std::size_t i = 0; i < Unit_Size_; ++i) {
    const std::size_t shift = 8 * (Big_Endian_ ? Unit_Size_ - 1 - i : i);
    unit |= std::uint32_t{at[i]} << shift;
  }
  return unit;
}

void TLine_Break_Translator::Translate_Units(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  // A unit split by the last block is completed first; if this block is too short for that, its
  // bytes just join the pending ones.
  if (Pending_Count_ != 0) {
    while (Pending_Count_ < Unit_Size_ && i < count) {
      Pending_[Pending_Count_++] = bytes[i++];
    }
    if (Pending_Count_ < Unit_Size_) {
      return;
    }
    Pending_Count_ = 0;
    Translate_Unit(Unit_At(Pending_.data()));
  }
  const detail::TUnit_Keys keys{
      {Unit_Keys_[0], Unit_Keys_[1], Unit_Keys_[2], Unit_Keys_[3], Unit_Keys_[4]},
      Unit_Size_,
      Unit_Key_Count_};
  // End of the last whole unit, counted from i. With i = 1, count = 10 and 4-byte units it is 9,
  // and the last byte waits in Pending_.
  const std::size_t whole = i + (count - i) / Unit_Size_ * Unit_Size_;
  while (i < whole && !Stopped_At_Ctrl_Z_) {
    const std::size_t next = i + detail::Find_Unit(Level_, keys, bytes + i, whole - i);
    if (next != i) {
      // Most lines fit in the buffer whole: copied in fixed pieces that may read on into
      // the input (never past it) and write on into the slack.
      // The first piece is copied whatever the run's length, so that only runs longer
      // than it loop (and the branch on the length is mostly taken the same way).
      constexpr std::size_t First_Piece = Buffer_Slack, Piece = 32;
      // A run of 200 bytes takes the 128-byte first piece and three pieces of 32, reaching 224:
      // the input must hold that many bytes from i, and the 24 written in excess fall within the
      // slack or are overwritten later.
      const std::size_t run = next - i;
      if (Fill_ + run <= Block_Size && i + First_Piece <= count &&
          i + (run + Piece - 1) / Piece * Piece <= count) {
        std::memcpy(Buffer_.data() + Fill_, bytes + i, First_Piece);
        for (std::size_t k = First_Piece; k < run; k += Piece) {
          std::memcpy(Buffer_.data() + Fill_ + k, bytes + i + k, Piece);
        }
        Fill_ += run;
      } else {
        Put_Run(bytes + i, run);
      }
      // Ordinary units between a CR and an LF part them, so they count as two breaks.
      Previous_Break_ = 0;
      i = next;
    }
    if (i < whole) {
      const std::uint32_t unit = Unit_At(bytes + i);
      Translate_Unit(unit);
      i += Unit_Size_;
      // The usual CR LF: its LF completes the pair here, without a search of its own.
      if ((unit == CR || unit == LF) && Previous_Break_ == unit && i < whole &&
          Unit_At(bytes + i) == (unit ^ 0x07u)) {
        ++(unit == CR ? Pairs_CR_LF_ : Pairs_LF_CR_);
        Previous_Break_ = 0;
        i += Unit_Size_;
      }
    }
  }
  if (!Stopped_At_Ctrl_Z_) {
    std::copy(bytes + whole, bytes + count, Pending_.begin());
    Pending_Count_ = count - whole;
  }
}

// A break is written at its first unit, and an opposite unit directly after it is only counted as
// its partner. CR CR LF thus gives two breaks, a lone CR and a CR LF pair; LF CR LF gives an LF CR
// pair and a lone LF.
void TLine_Break_Translator::Translate_Unit(std::uint32_t unit) {
  switch (unit) {
  case LF:
    if (Previous_Break_ == CR) {
      ++Pairs_CR_LF_;
      Previous_Break_ = 0;
    } else {
      Emit_Line_Break();
      Previous_Break_ = LF;
    }
    return;
  case CR:
    if (Previous_Break_ == LF) {
      ++Pairs_LF_CR_;
      Previous_Break_ = 0;
    } else {
      ++Breaks_Begun_By_CR_;
      Emit_Line_Break();
      Previous_Break_ = CR;
    }
    return;
  // Even a dropped NUL clears Previous_Break_ below, so CR NUL LF makes two breaks.
  case NUL:
    if (Options_.Strip_Nulls) {
      ++Nulls_Stripped_;
    } else {
      Put_Unit(NUL);
    }
    break;
  case TAB:
    Put_Unit(Options_.Replace_Tabs_by_Blanks ? BLANK : TAB);
    break;
  case CTRL_Z:
    Put_Unit(CTRL_Z);
    if (Options_.Stop_At_Ctrl_Z) {
      Stopped_At_Ctrl_Z_ = true;
    }
    break;
  default:
    Put_Unit(unit);
    break;
  }
  Previous_Break_ = 0;
}

// Testing for exactly full is enough: whole units keep Fill_ a multiple of the unit size, which
// also divides Block_Size.
void TLine_Break_Translator::Put_Unit(std::uint32_t unit) {
  if (Fill_ == Block_Size) {
    Write_Staged();
  }
  std::uint8_t* const at = Buffer_.data() + Fill_;
  for (std::size_t i = 0; i < Unit_Size_; ++i) {
    const std::size_t shift = 8 * (Big_Endian_ ? Unit_Size_ - 1 - i : i);
    at[i] = static_cast<std::uint8_t>(unit >> shift);
  }
  Fill_ += Unit_Size_;
}

// Splits a run at the buffer's end as often as needed, so it may be longer than the buffer.
void TLine_Break_Translator::Put_Run(const std::uint8_t* bytes, std::size_t count) {
  while (count != 0) {
    if (Fill_ == Block_Size) {
      Write_Staged();
    }
    const std::size_t take = std::min(count, Block_Size - Fill_);
    std::memcpy(Buffer_.data() + Fill_, bytes, take);
    Fill_ += take;
    bytes += take;
    count -= take;
  }
}

TTranslation_Statistics TLine_Break_Translator::Statistics() const {
  TTranslation_Statistics statistics;
  statistics.Line_Breaks = Line_Breaks_;
  statistics.Bytes_Written = Bytes_Written_;
  statistics.Nulls_Stripped = Nulls_Stripped_;
  statistics.Stopped_At_Ctrl_Z = Stopped_At_Ctrl_Z_;
  statistics.Final_Break_Added = Final_Break_Added_;
  statistics.Breaks_CR_LF = Pairs_CR_LF_;
  statistics.Breaks_LF_CR = Pairs_LF_CR_;
  statistics.Breaks_CR = Breaks_Begun_By_CR_ - Pairs_CR_LF_;
  statistics.Breaks_LF = Line_Breaks_ - Breaks_Begun_By_CR_ - Pairs_LF_CR_;
  statistics.Encoding = Encoding_;
  statistics.Trailing_Bytes = Trailing_Bytes_;
  statistics.BOM_Removed = BOM_Removed_;
  statistics.BOM_Added = BOM_Added_;
  return statistics;
}

void TLine_Break_Translator::End_Units() {
  if (Encoding_ == TText_Encoding::Detect) {
    const std::size_t held = std::exchange(Pending_Count_, 0);
    const std::array<std::uint8_t, 4> start = Pending_;
    Decide_Encoding(start.data(), held);
    Translate_Decided(start.data(), held);
  }
  if (BOM_Open_) {
    End_BOM();
  }
  // Too few bytes for a code unit: a truncated file keeps them, unchanged.
  if (Pending_Count_ != 0 && !Stopped_At_Ctrl_Z_) {
    for (std::size_t i = 0; i < Pending_Count_; ++i) {
      Put_Byte(Pending_[i]);
    }
    Trailing_Bytes_ += static_cast<std::int64_t>(Pending_Count_);
    Pending_Count_ = 0;
    Previous_Break_ = 0;
  }
}

// The last code unit written or staged; only called when at least one was.
std::uint32_t TLine_Break_Translator::Last_Unit_Out() const {
  std::array<std::uint8_t, 4> unit{};
  std::size_t have = 0;
  // Fills the unit from its last byte backwards, going on into Last_Flushed_ when the buffer has
  // just been emptied or holds too little.
  for (std::size_t i = Fill_; i > 0 && have < Unit_Size_; --i) {
    unit[Unit_Size_ - 1 - have++] = Buffer_[i - 1];
  }
  for (std::size_t i = Last_Flushed_.size(); i > 0 && have < Unit_Size_; --i) {
    unit[Unit_Size_ - 1 - have++] = Last_Flushed_[i - 1];
  }
  return Unit_At(unit.data());
}

void TLine_Break_Translator::End_Input() {
  End_Units();
  // Every CR or LF written is a break, so the last unit out tells whether the last line
  // ended. After a truncated unit no break can be told from the bytes, so none is added.
  if (!Options_.Add_Final_Break || Stopped_At_Ctrl_Z_ || Final_Break_Added_ ||
      Trailing_Bytes_ != 0 || Bytes_Written_ + static_cast<std::int64_t>(Fill_) == 0) {
    return;
  }
  const std::uint32_t last = Last_Unit_Out();
  if (last == CR || last == LF) {
    return;
  }
  Emit_Line_Break();
  // Takes back the count from Emit_Line_Break: no source break stands behind this one, and it
  // would show up as a lone LF in the statistics.
  --Line_Breaks_;
  Final_Break_Added_ = true;
}

void TLine_Break_Translator::Flush_Output() {
  End_Units();
  Write_Staged();
}

void TLine_Break_Translator::Write_Staged() {
  if (Fill_ == 0) {
    return;
  }
  // Shifts in at most the last 4 staged bytes, so after a 2-byte flush the window still holds the
  // 2 bytes before them.
  for (std::size_t i = Fill_ > Last_Flushed_.size() ? Fill_ - Last_Flushed_.size() : 0; i < Fill_;
       ++i) {
    std::rotate(Last_Flushed_.begin(), Last_Flushed_.begin() + 1, Last_Flushed_.end());
    Last_Flushed_.back() = Buffer_[i];
  }
  // The count moves only after the sink returns, so a throw leaves Bytes_Written_ at what was
  // accepted.
  Sink_.Write_All(Buffer_.data(), Fill_);
  Bytes_Written_ += static_cast<std::int64_t>(Fill_);
  Fill_ = 0;
}

void TLine_Break_Translator::Put_Byte(std::uint8_t b) {
  if (Fill_ == Block_Size) {
    Write_Staged();
  }
  Buffer_[Fill_++] = b;
}

void TLine_Break_Translator::Emit_Line_Break() {
  ++Line_Breaks_;
  // Code units: the break's bytes at once while they fit (the slack takes the rest of
  // the fixed-size copy).
  if (Unit_Size_ != 1 && Fill_ + Unit_Break_Length_ <= Block_Size) {
    std::memcpy(Buffer_.data() + Fill_, Unit_Break_.data(), Unit_Break_.size());
    Fill_ += Unit_Break_Length_;
    return;
  }
  switch (Options_.Mode) {
  case TLine_Break_Mode::Mode_PC:
    Put_Unit(CR);
    Put_Unit(LF);
    break;
  case TLine_Break_Mode::Mode_Mac:
    Put_Unit(CR);
    break;
  case TLine_Break_Mode::Mode_UNIX:
    Put_Unit(LF);
    break;
  case TLine_Break_Mode::Mode_Odd_Ball:
    Put_Unit(LF);
    Put_Unit(CR);
    break;
  }
}

} // namespace zentrova
