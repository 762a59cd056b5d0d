// Line break translation of a byte stream, free of any file or user interface.
#pragma once

#include "text_encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentrova {

// Scan levels and the way tests build a translator on one (detail/byte_scan.h).
namespace detail {
enum class TScan_Level : int;
struct TTranslator_Access;
} // namespace detail

// Size of the input block and of the translator's output buffer: the target is
// written in pieces of exactly this many bytes, the last piece holding the rest.
inline constexpr std::size_t Block_Size = 65536;

// The target convention. The numbers are the item index of the mode choice in the
// main window: PC writes CR LF, Mac CR, UNIX LF, Odd-Ball LF CR.
enum class TLine_Break_Mode : int { Mode_PC = 0, Mode_Mac = 1, Mode_UNIX = 2, Mode_Odd_Ball = 3 };

// What a run does with the UTF-8 byte-order mark EF BB BF at the start of byte text. Wide
// text (UTF-16/32) always keeps its own mark and never gets one.
enum class TBOM_Action : int {
  Keep = 0, // the first bytes are copied like any others
  Remove,   // a leading EF BB BF is dropped
  // EF BB BF is written first when the input does not begin with it; never for an empty
  // input, nor for one that Detect takes for binary (a NUL no UTF-16/32 reading explains)
  Add,
};

// What a run does besides rewriting line breaks. Filled before a run, fixed during it.
struct TTranslation_Options {
  TLine_Break_Mode Mode = TLine_Break_Mode::Mode_PC;
  bool Strip_Nulls = false;            // drop every 0x00
  bool Replace_Tabs_by_Blanks = false; // write every 0x09 as one 0x20
  bool Stop_At_Ctrl_Z = false;         // the first 0x1A (itself still written) ends the input
  bool Add_Final_Break = false;        // End_Input ends a last line that has no break
  // The code units CR, LF, NUL, TAB and Control-Z are looked for in (U+000D, U+000A, ...
  // for UTF-16/32). Detect decides from the first 4 bytes or more of the input; Bytes asks
  // for single bytes whatever the input holds.
  TText_Encoding Encoding = TText_Encoding::Detect;
  TBOM_Action Byte_Order_Mark = TBOM_Action::Keep;
};

// Whether bytes begin with the UTF-8 byte-order mark EF BB BF (false for fewer than 3 bytes).
bool Starts_With_UTF8_BOM(const std::uint8_t* bytes, std::size_t count);

// The counts a run reports. Bytes_Read comes from the file run, the rest from the translator.
// Line breaks and NULs count code units; Bytes_Read and Bytes_Written count bytes.
struct TTranslation_Statistics {
  std::int64_t Line_Breaks = 0;
  std::int64_t Bytes_Read = 0;
  std::int64_t Bytes_Written = 0;
  std::int64_t Nulls_Stripped = 0;
  bool Stopped_At_Ctrl_Z = false;
  // End_Input wrote a break after a last line that had none (not counted in Line_Breaks).
  bool Final_Break_Added = false;
  // Line_Breaks by what the source held: CR LF pairs, LF CR pairs, lone CRs and lone LFs,
  // paired by the translator's own rule, so the four add up to Line_Breaks.
  std::int64_t Breaks_CR_LF = 0;
  std::int64_t Breaks_LF_CR = 0;
  std::int64_t Breaks_CR = 0;
  std::int64_t Breaks_LF = 0;
  // The encoding the input was translated in (never Detect once the output is flushed).
  TText_Encoding Encoding = TText_Encoding::Bytes;
  // Bytes at the end of a UTF-16/32 input too few for a whole code unit (a truncated
  // file), copied to the output as they were; 0 to 3.
  std::int64_t Trailing_Bytes = 0;
  // Byte_Order_Mark dropped a leading EF BB BF, or wrote one (in Bytes_Written, not Bytes_Read).
  bool BOM_Removed = false;
  bool BOM_Added = false;
};

// Where the translator's staged output goes.
class TOutput_Sink {
public:
  virtual ~TOutput_Sink() = default;
  // Writes exactly count bytes, or throws; a partial write is never reported as success.
  virtual void Write_All(const std::uint8_t* bytes, std::size_t count) = 0;
};

// One translator per run: construct, any number of Translate_Block, End_Input, one
// Flush_Output, then read the counters. Exceptions from the sink pass through untouched, after
// which the translator must not be used again.
class TLine_Break_Translator {
public:
  // Copies the options; the sink is referenced, not owned, and must outlive the translator.
  TLine_Break_Translator(const TTranslation_Options& options, TOutput_Sink& sink);

  // Translates count input bytes (any count, 0 included) in order. A CR or LF at the end
  // of one block pairs with an LF or CR at the start of the next, and a code unit may be
  // split anywhere between blocks. With Stop_At_Ctrl_Z on, no byte after the first
  // Control-Z is taken, in this block or any later one.
  // Hands full buffers of Block_Size bytes to the sink; throws what the sink throws.
  void Translate_Block(const std::uint8_t* bytes, std::size_t count);

  // The input has ended: decides a pending Detect and copies a partial code unit left at the
  // end (Trailing_Bytes). With Add_Final_Break on, then stages one break in the chosen
  // convention when the output is not empty, does not end in a break, did not stop at a
  // Control-Z and has no trailing bytes. Throws what the sink throws.
  void End_Input();

  // Ends the input as End_Input does (without the final break), then writes the staged
  // bytes (none, if nothing is staged). Throws what the sink throws.
  void Flush_Output();

  // Writes the staged bytes without ending the input, for a caller that passes output on
  // before the input is complete: bytes of an unfinished code unit, and the first bytes
  // while Detect waits for more, stay behind. Throws what the sink throws.
  void Write_Staged();

  // Line breaks recognised, and written in the chosen convention.
  std::int64_t Line_Breaks() const { return Line_Breaks_; }
  // NUL bytes dropped because Strip_Nulls is on.
  std::int64_t Nulls_Stripped() const { return Nulls_Stripped_; }
  // Bytes the sink has accepted so far.
  std::int64_t Bytes_Written() const { return Bytes_Written_; }
  // True once a Control-Z has been met with Stop_At_Ctrl_Z on.
  bool Stopped_At_Ctrl_Z() const { return Stopped_At_Ctrl_Z_; }
  // The encoding translated in; Detect until it has been decided.
  TText_Encoding Encoding() const { return Encoding_; }
  // All counters at once, the breaks by kind included; Bytes_Read is left 0 for the caller.
  // A CR or LF that ends the input so far counts as lone until its partner comes.
  TTranslation_Statistics Statistics() const;

private:
  friend struct detail::TTranslator_Access;

  // Room behind the buffer for the fixed-size pieces the wide loops copy past the end of
  // a run; never written to the sink.
  static constexpr std::size_t Buffer_Slack = 128;

  TLine_Break_Translator(const TTranslation_Options& options, TOutput_Sink& sink,
                         detail::TScan_Level level);
  std::size_t Translate_Chunks(const std::uint8_t* bytes, std::size_t count);
  void Put_Byte(std::uint8_t b);
  void Emit_Line_Break();
  void Translate_Decided(const std::uint8_t* bytes, std::size_t count);
  void Decide_Encoding(const std::uint8_t* bytes, std::size_t count);
  void Set_Encoding(TText_Encoding encoding);
  void Translate_Units(const std::uint8_t* bytes, std::size_t count);
  void Translate_Unit(std::uint32_t unit);
  std::uint32_t Unit_At(const std::uint8_t* at) const;
  void Put_Unit(std::uint32_t unit);
  void Put_Run(const std::uint8_t* bytes, std::size_t count);
  void End_Units();
  std::uint32_t Last_Unit_Out() const;
  std::size_t Take_BOM(const std::uint8_t* bytes, std::size_t count);
  void End_BOM();

  TTranslation_Options Options_;
  TOutput_Sink& Sink_;
  detail::TScan_Level Level_;
  TText_Encoding Encoding_;
  std::size_t Unit_Size_ = 1;
  bool Big_Endian_ = false;
  // The code units the wide scan stops at, as their bytes read into a native word.
  std::array<std::uint32_t, 5> Unit_Keys_{};
  std::size_t Unit_Key_Count_ = 5;
  // The mode's line break in code units, and how many of its bytes count.
  std::array<std::uint8_t, 8> Unit_Break_{};
  std::size_t Unit_Break_Length_ = 0;
  // The start of a code unit split by the end of a block, or while Detect waits, the
  // input's first bytes.
  std::array<std::uint8_t, 4> Pending_{};
  std::size_t Pending_Count_ = 0;
  std::int64_t Trailing_Bytes_ = 0;
  std::uint8_t Previous_Break_ = 0;
  std::size_t Fill_ = 0;
  std::int64_t Line_Breaks_ = 0;
  // Breaks begun by a CR (the rest began with an LF), and pairs completed, by kind: the
  // kinds follow from these three and Line_Breaks_.
  std::int64_t Breaks_Begun_By_CR_ = 0;
  std::int64_t Pairs_CR_LF_ = 0;
  std::int64_t Pairs_LF_CR_ = 0;
  std::int64_t Nulls_Stripped_ = 0;
  std::int64_t Bytes_Written_ = 0;
  bool Stopped_At_Ctrl_Z_ = false;
  bool Final_Break_Added_ = false;
  // While Byte_Order_Mark is not Keep and the input so far is a prefix of EF BB BF: that many
  // bytes of it, held back until the mark is whole or broken.
  bool BOM_Open_ = false;
  std::size_t BOM_Held_ = 0;
  bool BOM_Removed_ = false;
  bool BOM_Added_ = false;
  bool Sniffed_Binary_ = false;                // Detect took the input for binary
  std::array<std::uint8_t, 4> Last_Flushed_{}; // the last bytes handed to the sink, oldest first
  std::array<std::uint8_t, Block_Size + Buffer_Slack> Buffer_;
};

} // namespace zentrova
