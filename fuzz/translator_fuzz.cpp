// Fuzz target: the shipped translator at every level this processor runs must give what
// the reference gives (bytes, write sizes, counters) for any input, options and cuts.
//
// Input layout: byte 0 picks the options (bits 0-1 mode, 2 Strip_Nulls, 3
// Replace_Tabs_by_Blanks, 4 Stop_At_Ctrl_Z; bits 5-7 the encoding: 0 bytes, 1 to 4 UTF-16LE,
// UTF-16BE, UTF-32LE, UTF-32BE, 5 to 7 detected); byte 1 the number of cuts (0 to 7), a
// final break (bit 3) and the byte-order mark action (bits 4-5: keep, remove, add); byte 2
// how often the text is repeated (once below 0xF0, else 20 to 80 times, so that outputs
// pass the buffer size); then three bytes per cut (an offset, reduced modulo the text's
// length + 1); the rest is the text.
#include "translator_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace zentrova;
using namespace zentrova::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  static const TText_Encoding encodings[] = {TText_Encoding::Bytes,    TText_Encoding::UTF16_LE,
                                             TText_Encoding::UTF16_BE, TText_Encoding::UTF32_LE,
                                             TText_Encoding::UTF32_BE, TText_Encoding::Detect,
                                             TText_Encoding::Detect,   TText_Encoding::Detect};
  // Bits 0-4 of the first byte: mode and flags; 5-7: the encoding; bit 3 of the second: a
  // final break at the end.
  TTranslation_Options options =
      Options_Number((data[0] & 31u) | (data[1] & 8u) << 2, encodings[data[0] >> 5]);
  static const TBOM_Action marks[] = {TBOM_Action::Keep, TBOM_Action::Remove, TBOM_Action::Add,
                                      TBOM_Action::Keep};
  options.Byte_Order_Mark = marks[(data[1] >> 4) & 3u];
  const std::size_t cut_count = data[1] & 7u;
  const std::size_t repeats = data[2] < 0xF0 ? 1 : 20 + 4 * std::size_t{data[2] & 0x0Fu};
  std::size_t header = 3 + 3 * cut_count;
  if (size < header) {
    return 0;
  }
  std::vector<std::uint8_t> text;
  text.reserve((size - header) * repeats);
  for (std::size_t r = 0; r < repeats; ++r) {
    text.insert(text.end(), data + header, data + size);
  }
  std::vector<std::size_t> cuts;
  for (std::size_t c = 0; c < cut_count; ++c) {
    const std::uint8_t* p = data + 3 + 3 * c;
    const std::size_t offset = p[0] | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16;
    cuts.push_back(offset % (text.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());

  const TOutcome reference = Translate_Cut(TPath::Reference, options, text, cuts);
  for (const TPath path : All_Paths()) {
    if (path == TPath::Reference || !Path_Supported(path)) {
      continue;
    }
    const std::string difference = Difference(reference, Translate_Cut(path, options, text, cuts));
    if (!difference.empty()) {
      std::fprintf(stderr, "%s differs from the reference (%s, %zu text bytes, %zu cuts): %s\n",
                   Path_Name(path).c_str(), Options_Name(options).c_str(), text.size(), cuts.size(),
                   difference.c_str());
      std::abort();
    }
  }
  return 0;
}
