#include "reference_translator.h"

namespace zentrova {

namespace {
constexpr std::uint8_t NUL = 0x00, TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A, BLANK = 0x20;
}

TReference_Translator::TReference_Translator(const TTranslation_Options& options,
                                             TOutput_Sink& sink)
    : Options_(options), Sink_(sink) {}

void TReference_Translator::Translate_Block(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Once the stop has been met the rest of the input does not exist, whatever block it
    // arrives in.
    if (Stopped_At_Ctrl_Z_) {
      return;
    }
    const std::uint8_t b = bytes[i];
    switch (b) {
    case LF:
      // A lone CR turns into the first half of a pair once its LF arrives.
      if (Previous_Break_ == CR) {
        --Breaks_CR_;
        ++Breaks_CR_LF_;
        Previous_Break_ = 0;
      } else {
        ++Breaks_LF_;
        Emit_Line_Break();
        Previous_Break_ = LF;
      }
      continue;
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
      continue;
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
}

void TReference_Translator::End_Input() {
  if (Options_.Add_Final_Break && Line_Open_ && !Stopped_At_Ctrl_Z_) {
    Emit_Line_Break();
    --Line_Breaks_; // written, but not one the source held
    Final_Break_Added_ = true;
  }
}

void TReference_Translator::Flush_Output() {
  if (Fill_ == 0) {
    return;
  }
  Sink_.Write_All(Buffer_.data(), Fill_);
  Bytes_Written_ += static_cast<std::int64_t>(Fill_);
  Fill_ = 0;
}

void TReference_Translator::Put_Byte(std::uint8_t b) {
  if (Fill_ == Block_Size) {
    Flush_Output();
  }
  Buffer_[Fill_++] = b;
  Line_Open_ = true;
}

void TReference_Translator::Emit_Line_Break() {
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
  Line_Open_ = false;
}

} // namespace zentrova
