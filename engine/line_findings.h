// Where a file's line breaks go wrong: the first break of each kind and the last line, found
// in the same pass that counts the file, so that a check can name a line for every finding.
#pragma once

#include "content_census.h"
#include "line_break_translator.h"
#include "translation_run.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentrova {

// The four kinds of line break, paired as the translator pairs them.
enum class TBreak_Kind : int { CR_LF = 0, LF_CR = 1, CR = 2, LF = 3 };

// "CR LF", "LF CR", "CR" or "LF".
const char* Break_Kind_Label(TBreak_Kind kind);

// The kind a mode writes: CR_LF for Mode_PC, CR for Mode_Mac, LF for Mode_UNIX, LF_CR for
// Mode_Odd_Ball.
TBreak_Kind Break_Kind_Of(TLine_Break_Mode mode);

// The mode that writes kind.
TLine_Break_Mode Mode_Of(TBreak_Kind kind);

// The kind a file's own convention is: its most frequent break, ties going to LF, then
// CR LF, then CR, then LF CR; LF for a file without a break.
TBreak_Kind Most_Frequent_Break(const TContent_Counts& counts);

// A place in a file: a 1-based line and a 1-based column counted in code units (bytes, or
// the UTF-16/32 units of wide text). Line 0: nowhere.
struct TText_Place {
  std::int64_t Line = 0;
  std::int64_t Column = 0;
};

// What one pass over a file found.
struct TLine_Findings {
  // The counts TContent_Inspector gives for the same input.
  TContent_Counts Counts;
  // Where the first break of each kind begins, by TBreak_Kind: the line it ends and the
  // column of its first code unit. Line 0 for a kind the file does not hold.
  std::array<TText_Place, 4> First_Break{};
  // The last line has content but no break after it (an empty file has none to miss). Never
  // set after a partial code unit at the end of wide text, which no break could follow.
  bool Final_Break_Missing = false;
  // That last line, and the column where its break would go; Line 0 unless it is missing.
  TText_Place Last_Line;
};

// The first break of a kind other than wanted.
struct TWrong_Break {
  TBreak_Kind Kind = TBreak_Kind::LF;
  TText_Place Place;
};

// The first break in findings that is not of kind wanted; none when every break is. wanted
// empty: the file's own convention (Most_Frequent_Break), for a file that only has to be
// consistent.
std::optional<TWrong_Break> First_Wrong_Break(const TLine_Findings& findings,
                                              std::optional<TBreak_Kind> wanted);

// Finds the places of an input given block by block. Costs about what TContent_Inspector
// does: the counting is the same, and only a block in which a kind of break first appears is
// looked at unit by unit.
class TLine_Inspector {
public:
  // Reads in encoding; Detect decides from the first block that holds any bytes, as the
  // translator and TContent_Inspector do.
  explicit TLine_Inspector(TText_Encoding encoding = TText_Encoding::Detect);
  ~TLine_Inspector();
  TLine_Inspector(const TLine_Inspector&) = delete;
  TLine_Inspector& operator=(const TLine_Inspector&) = delete;

  // Continues the input with count bytes (any count, 0 included); a CR LF pair or a code unit
  // may be split anywhere between blocks.
  void Inspect_Block(const std::uint8_t* bytes, std::size_t count);
  // What the input so far holds, taken as the whole input (a CR or LF at its end is lone).
  TLine_Findings Findings() const;

private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// Reads the file at path to its end and inspects it; progress as in Run_Translation. Throws
// TIO_Failure as Inspect_File does.
TLine_Findings Inspect_File_Lines(const std::string& path, const TProgress_Event& progress,
                                  TText_Encoding encoding = TText_Encoding::Detect);

// The same for an already open descriptor, read from its offset to its end and left open.
TLine_Findings Inspect_Descriptor_Lines(int source_fd,
                                        TText_Encoding encoding = TText_Encoding::Detect);

} // namespace zentrova
