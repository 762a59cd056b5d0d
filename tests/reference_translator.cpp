/*
 * Translates the line breaks of an input held whole in memory, one code unit at a time.
 * Translate_Block appends to Input_, and Taken_ marks how far translation has come. Whole units
 * pass through Translate_Unit, whose output is staged byte by byte in Buffer_ and reaches the sink
 * when that is full or flushed. End_Input has to come before Flush_Output, since the final break
 * is only staged and needs the flush to be written.
 */
#include "reference_translator.h"

#include "content_sniff.h"

namespace zentrova {

namespace {
constexpr std::uint32_t NUL = 0x00, TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A, BLANK = 0x20;

bool Big_Endian(TText_Encoding encoding) {
  return encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
}
} // namespace

TReference_Translator::TReference_Translator(const TTranslation_Options& options,
                                             TOutput_Sink& sink)
    : Options_(options), Sink_(sink), Encoding_(options.Encoding) {}

void TReference_Translator::Translate_Block(const std::uint8_t* bytes, std::size_t count) {
  Input_.insert(Input_.end(), bytes, bytes + count);
  if (Encoding_ == TText_Encoding::Detect && Input_.size() >= 4) {
    Decide_Encoding();
  }
  if (Encoding_ != TText_Encoding::Detect) {
    Translate_Units();
  }
}

void TReference_Translator::Decide_Encoding() {
  const TContent_Kind kind = Sniff_Content(Input_.data(), Input_.size());
  Binary_ = kind == TContent_Kind::Binary;
  Encoding_ = Encoding_For(kind);
}

// The mark is looked at on the input as a whole; false while it may still be one.
bool TReference_Translator::Settle_BOM(bool input_ended) {
  if (BOM_Settled_ || Options_.Byte_Order_Mark == TBOM_Action::Keep ||
      Encoding_ != TText_Encoding::Bytes) {
    return true;
  }
  static const std::uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
  std::size_t matching = 0;
  while (matching < 3 && matching < Input_.size() && Input_[matching] == mark[matching]) {
    ++matching;
  }
  // With EF BB so far, matching is 2 and equals the size, so the answer waits; with EF 41 it is 1
  // of 2 and no mark can follow.
  if (matching == Input_.size() && matching < 3 && !input_ended) {
    return false;
  }
  BOM_Settled_ = true;
  if (matching == 3) {
    if (Options_.Byte_Order_Mark == TBOM_Action::Remove) {
      // Nothing has been taken before the mark is settled, so this skips exactly the mark.
      Taken_ = 3;
      BOM_Removed_ = true;
    }
  } else if (Options_.Byte_Order_Mark == TBOM_Action::Add && !Input_.empty() && !Binary_) {
    for (const std::uint8_t b : mark) {
      Put_Byte(b);
    }
    BOM_Added_ = true;
  }
  return true;
}

void TReference_Translator::Translate_Units() {
  if (!Settle_BOM(false)) {
    return;
  }
  const std::size_t unit = Code_Unit_Size(Encoding_);
  // Once the stop has been met the rest of the input does not exist, whatever block it
  // arrives in.
  for (; Taken_ + unit <= Input_.size() && !Stopped_At_Ctrl_Z_; Taken_ += unit) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unit; ++i) {
      // Most significant byte first: little-endian 0A 00 reads byte 1, then byte 0, giving 0x000A.
      const std::size_t byte = Big_Endian(Encoding_) ? i : unit - 1 - i;
      value = value << 8 | Input_[Taken_ + byte];
    }
    Translate_Unit(value);
  }
}

// Runs from both End_Input and Flush_Output; the second run finds Taken_ at the end, or the stop
// set, and adds nothing.
void TReference_Translator::End_Units() {
  if (Encoding_ == TText_Encoding::Detect) {
    Decide_Encoding();
  }
  // Must precede Translate_Units, which would otherwise hold back an input ending in part of a
  // mark.
  Settle_BOM(true);
  Translate_Units();
  if (!Stopped_At_Ctrl_Z_) {
    for (; Taken_ < Input_.size(); ++Taken_) {
      Put_Byte(Input_[Taken_]);
      ++Trailing_Bytes_;
    }
  }
}

void TReference_Translator::End_Input() {
  End_Units();
  if (Options_.Add_Final_Break && Line_Open_ && !Stopped_At_Ctrl_Z_ && Trailing_Bytes_ == 0) {
    Emit_Line_Break();
    --Line_Breaks_; // written, but not one the source held
    Final_Break_Added_ = true;
  }
}

void TReference_Translator::Flush_Output() {
  End_Units();
  Write_Buffer();
}

void TReference_Translator::Translate_Unit(std::uint32_t unit) {
  switch (unit) {
  case LF:
    // A lone CR turns into the first half of a pair once its LF arrives.
    if (Previous_Break_ == CR) {
      --Breaks_CR_;
      ++Breaks_CR_LF_;
      // Cleared so a pair takes no third unit: CR LF LF is one CR LF and one lone LF, two breaks.
      Previous_Break_ = 0;
    } else {
      ++Breaks_LF_;
      Emit_Line_Break();
      Previous_Break_ = LF;
    }
    return;
  case CR:
    if (Previous_Break_ == LF) {
      --Breaks_LF_;
      ++Breaks_LF_CR_;
      Previous_Break_ = 0;
    } else {
      ++Breaks_CR_;
      Emit_Line_Break();
      Previous_Break_ = CR;
    }
    return;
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
  // Reached by a stripped NUL too, so CR NUL LF counts as two breaks.
  Previous_Break_ = 0;
}

void TReference_Translator::Put_Unit(std::uint32_t unit) {
  const std::size_t size = Code_Unit_Size(Encoding_);
  for (std::size_t i = 0; i < size; ++i) {
    // For two bytes the shifts run 8, 0 in big-endian order and 0, 8 in little-endian.
    const std::size_t shift = 8 * (Big_Endian(Encoding_) ? size - 1 - i : i);
    Put_Byte(static_cast<std::uint8_t>(unit >> shift));
  }
}

void TReference_Translator::Write_Buffer() {
  if (Fill_ == 0) {
    return;
  }
  Sink_.Write_All(Buffer_.data(), Fill_);
  // Counted only after the sink returns: if it throws, the count and the staged bytes stay as they
  // were.
  Bytes_Written_ += static_cast<std::int64_t>(Fill_);
  Fill_ = 0;
}

void TReference_Translator::Put_Byte(std::uint8_t b) {
  if (Fill_ == Block_Size) {
    Write_Buffer();
  }
  Buffer_[Fill_++] = b;
  Line_Open_ = true;
}

void TReference_Translator::Emit_Line_Break() {
  ++Line_Breaks_;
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
  // Has to follow the Put_Unit calls, as Put_Byte sets the flag.
  Line_Open_ = false;
}

} // namespace zentrova
