// What a file holds, counted without writing anything: the dry run of a translation.
#pragma once

#include "line_break_translator.h"
#include "translation_run.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zentrova {

// Counts of one input. The four break counts follow the translator's pairing rule, so
// they add up to the Line_Breaks a translation of the same input would report.
struct TContent_Counts {
  std::int64_t Breaks_CR_LF = 0;
  std::int64_t Breaks_LF_CR = 0;
  std::int64_t Breaks_CR = 0;
  std::int64_t Breaks_LF = 0;
  std::int64_t Nuls = 0;    // bytes 0x00
  std::int64_t Ctrl_Zs = 0; // bytes 0x1A
  std::int64_t Tabs = 0;    // bytes 0x09
  std::int64_t Bytes = 0;   // all bytes
  // What was counted: bytes, or the code units of UTF-16/32 text, which every count but
  // Bytes is then in (NUL is U+0000, and so on).
  TText_Encoding Encoding = TText_Encoding::Bytes;
};

// The convention an input's breaks follow: None when it has no break, Mixed when it has
// breaks of more than one kind.
enum class TLine_Break_Verdict { None, PC, Mac, UNIX, Odd_Ball, Mixed };

// The verdict of counts (only the four break counts matter).
TLine_Break_Verdict Verdict_Of(const TContent_Counts& counts);

// True when counts (of a whole input, counted with TText_Encoding::Detect) prove that its
// translation with options (Encoding Detect too) gives it back unchanged: every break is
// already the chosen one and nothing else the options act on is there. False when they do
// not tell (a final break to add, a Control-Z that may end the reading), or when the
// translation changes the input.
bool Counts_Prove_Unchanged(const TContent_Counts& counts, const TTranslation_Options& options);

// True when counts (as for Counts_Prove_Unchanged) prove that the translation with options
// changes the input: a break not in the chosen form, or a NUL or tab the options act on, and
// no Control-Z that may end the reading before it. False when they do not tell.
bool Counts_Prove_Changed(const TContent_Counts& counts, const TTranslation_Options& options);

// True when counts hold lone CR breaks beside breaks of another kind: such CR bytes are
// content (a literal CR in a macro or a progress line), not breaks, and a translation would
// split lines there. A file whose every break is a lone CR is Mac text, not this.
bool Holds_Stray_CR(const TContent_Counts& counts);

// Holds_Stray_CR over the first count bytes of a file, the sample the guard looks at, read
// in encoding (Detect: as the content sniff decides on the sample). whole is false when more
// of the file follows, so that a CR code unit ending the sample (or before a unit it cuts)
// may still pair with an LF after it and is not counted.
bool Sample_Holds_Stray_CR(const std::uint8_t* bytes, std::size_t count, bool whole,
                           TText_Encoding encoding = TText_Encoding::Detect);

// Counts an input given block by block; a pair split between two blocks counts once.
class TContent_Inspector {
public:
  // Counts in encoding; Detect decides from the first block that holds any bytes, as the
  // translator does.
  explicit TContent_Inspector(TText_Encoding encoding = TText_Encoding::Detect);
  ~TContent_Inspector();
  TContent_Inspector(const TContent_Inspector&) = delete;
  TContent_Inspector& operator=(const TContent_Inspector&) = delete;

  // Counts count bytes (any count, 0 included), continuing the input so far.
  void Inspect_Block(const std::uint8_t* bytes, std::size_t count);
  // The counts of everything inspected so far; a CR or LF at its end counts as lone.
  TContent_Counts Counts() const;

private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// Reads the file at path to its end and counts it in encoding (Detect: as a translation
// decides, from the first block); progress as in Run_Translation. Throws TIO_Failure as
// Run_Translation does for its source.
TContent_Counts Inspect_File(const std::string& path, const TProgress_Event& progress,
                             TText_Encoding encoding = TText_Encoding::Detect);

// The same for an already open descriptor (standard input), read to its end and left open.
TContent_Counts Inspect_Descriptor(int source_fd, TText_Encoding encoding = TText_Encoding::Detect);

} // namespace zentrova
