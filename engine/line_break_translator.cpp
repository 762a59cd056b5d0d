#include "line_break_translator.h"

#include "detail/byte_scan.h"
#include "detail/scan_chunks.h"

namespace zentrova {

namespace {
constexpr std::uint8_t NUL = 0x00, TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A, BLANK = 0x20;
} // namespace

TLine_Break_Translator::TLine_Break_Translator(const TTranslation_Options& options,
                                               TOutput_Sink& sink)
    : TLine_Break_Translator(options, sink, detail::Best_Scan_Level()) {}

TLine_Break_Translator::TLine_Break_Translator(const TTranslation_Options& options,
                                               TOutput_Sink& sink, detail::TScan_Level level)
    : Options_(options), Sink_(sink), Level_(level) {
  static_assert(detail::Scan_Slack <= Buffer_Slack, "the wide loops write beyond the buffer");
}

void TLine_Break_Translator::Translate_Block(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count && !Stopped_At_Ctrl_Z_) {
    // The wide loops never flush, so they only run while a whole chunk's output fits;
    // the bytes that fill the buffer to the brim, and a block's last partial chunk, go
    // one at a time.
    if (count - i >= detail::Scan_Chunk && Fill_ <= Block_Size - detail::Scan_Max_Chunk_Output) {
      i += Translate_Chunks(bytes + i, count - i);
    } else {
      Translate_Byte(bytes[i++]);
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
  setup.Keys = (Options_.Strip_Nulls ? detail::Key_Nul : 0u) |
               (Options_.Replace_Tabs_by_Blanks ? detail::Key_Tab : 0u) |
               (Options_.Stop_At_Ctrl_Z ? detail::Key_Ctrl_Z : 0u);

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

void TLine_Break_Translator::Translate_Byte(std::uint8_t b) {
  switch (b) {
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
  case NUL:
    if (Options_.Strip_Nulls) {
      ++Nulls_Stripped_;
    } else {
      Put_Byte(NUL);
    }
    break;
  case TAB:
    Put_Byte(Options_.Replace_Tabs_by_Blanks ? BLANK : TAB);
    break;
  case CTRL_Z:
    Put_Byte(CTRL_Z);
    if (Options_.Stop_At_Ctrl_Z) {
      Stopped_At_Ctrl_Z_ = true;
    }
    break;
  default:
    Put_Byte(b);
    break;
  }
  Previous_Break_ = 0;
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
  return statistics;
}

void TLine_Break_Translator::End_Input() {
  // Every CR or LF written is a break, so the last byte out tells whether the last line ended.
  const std::uint8_t last = Fill_ > 0 ? Buffer_[Fill_ - 1] : Last_Flushed_;
  if (!Options_.Add_Final_Break || Stopped_At_Ctrl_Z_ || Final_Break_Added_ ||
      Bytes_Written_ + static_cast<std::int64_t>(Fill_) == 0 || last == CR || last == LF) {
    return;
  }
  Emit_Line_Break();
  --Line_Breaks_;
  Final_Break_Added_ = true;
}

void TLine_Break_Translator::Flush_Output() {
  if (Fill_ == 0) {
    return;
  }
  Last_Flushed_ = Buffer_[Fill_ - 1];
  Sink_.Write_All(Buffer_.data(), Fill_);
  Bytes_Written_ += static_cast<std::int64_t>(Fill_);
  Fill_ = 0;
}

void TLine_Break_Translator::Put_Byte(std::uint8_t b) {
  if (Fill_ == Block_Size) {
    Flush_Output();
  }
  Buffer_[Fill_++] = b;
}

void TLine_Break_Translator::Emit_Line_Break() {
  ++Line_Breaks_;
  switch (Options_.Mode) {
  case TLine_Break_Mode::Mode_PC:
    Put_Byte(CR);
    Put_Byte(LF);
    break;
  case TLine_Break_Mode::Mode_Mac:
    Put_Byte(CR);
    break;
  case TLine_Break_Mode::Mode_UNIX:
    Put_Byte(LF);
    break;
  case TLine_Break_Mode::Mode_Odd_Ball:
    Put_Byte(LF);
    Put_Byte(CR);
    break;
  }
}

} // namespace zentrova
