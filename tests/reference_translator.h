// The plain translator every fast path is held against: one dispatch per input code unit
// and one staged byte at a time, written as directly as the rules read.
#pragma once

#include "line_break_translator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrova {

// Same contract as TLine_Break_Translator: construct, any number of Translate_Block, End_Input,
// one Flush_Output, then read the counters. The input is kept whole and translated one code
// unit at a time from it, so that no block edge can matter; Detect decides on everything
// given by the first call that brings the input to 4 bytes or more (or by Flush_Output). With
// Stop_At_Ctrl_Z on, nothing after the first Control-Z is taken. Exceptions from the sink pass
// through untouched.
class TReference_Translator {
public:
  // Copies the options; the sink is referenced and must outlive the translator.
  TReference_Translator(const TTranslation_Options& options, TOutput_Sink& sink);

  // Translates count input bytes in order; throws what the sink throws.
  void Translate_Block(const std::uint8_t* bytes, std::size_t count);
  // The input has ended: decides a pending Detect and copies bytes too few for a code unit;
  // with Add_Final_Break, then a break after a last line without one (never for empty
  // output, after a stop at Control-Z or after trailing bytes).
  void End_Input();
  // Ends the input as End_Input does (without the final break) and writes the staged
  // bytes; throws what the sink throws.
  void Flush_Output();
  bool Final_Break_Added() const { return Final_Break_Added_; }
  bool BOM_Removed() const { return BOM_Removed_; }
  bool BOM_Added() const { return BOM_Added_; }

  std::int64_t Line_Breaks() const { return Line_Breaks_; }
  std::int64_t Nulls_Stripped() const { return Nulls_Stripped_; }
  std::int64_t Bytes_Written() const { return Bytes_Written_; }
  bool Stopped_At_Ctrl_Z() const { return Stopped_At_Ctrl_Z_; }
  TText_Encoding Encoding() const { return Encoding_; }
  std::int64_t Trailing_Bytes() const { return Trailing_Bytes_; }
  // Breaks by kind as the source held them; a CR or LF at the end counts as lone.
  std::int64_t Breaks_CR_LF() const { return Breaks_CR_LF_; }
  std::int64_t Breaks_LF_CR() const { return Breaks_LF_CR_; }
  std::int64_t Breaks_CR() const { return Breaks_CR_; }
  std::int64_t Breaks_LF() const { return Breaks_LF_; }

private:
  void Translate_Units();
  bool Settle_BOM(bool input_ended);
  void Decide_Encoding();
  void End_Units();
  void Translate_Unit(std::uint32_t unit);
  void Put_Unit(std::uint32_t unit);
  void Put_Byte(std::uint8_t b);
  void Write_Buffer();
  void Emit_Line_Break();

  TTranslation_Options Options_;
  TOutput_Sink& Sink_;
  TText_Encoding Encoding_;
  std::vector<std::uint8_t> Input_;
  std::size_t Taken_ = 0; // bytes of Input_ translated
  std::uint32_t Previous_Break_ = 0;
  std::size_t Fill_ = 0;
  std::int64_t Line_Breaks_ = 0;
  std::int64_t Breaks_CR_LF_ = 0;
  std::int64_t Breaks_LF_CR_ = 0;
  std::int64_t Breaks_CR_ = 0;
  std::int64_t Breaks_LF_ = 0;
  std::int64_t Nulls_Stripped_ = 0;
  std::int64_t Bytes_Written_ = 0;
  std::int64_t Trailing_Bytes_ = 0;
  bool Stopped_At_Ctrl_Z_ = false;
  bool Final_Break_Added_ = false;
  bool Line_Open_ = false; // something was written since the last break
  bool BOM_Settled_ = false;
  bool BOM_Removed_ = false;
  bool BOM_Added_ = false;
  bool Binary_ = false; // Detect took the input for binary
  std::array<std::uint8_t, Block_Size> Buffer_;
};

} // namespace zentrova
