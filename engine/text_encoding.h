// The code units a translation works on: single bytes, or UTF-16/32 units of either byte
// order, kept as they are (nothing is transcoded).
#pragma once

#include <cstddef>

namespace zentrova {

enum class TText_Encoding : int {
  Detect = 0, // chosen from the input's first block: a byte-order mark, else the content sniff
  Bytes,      // single bytes, no encoding assumed
  UTF16_LE,
  UTF16_BE,
  UTF32_LE,
  UTF32_BE,
};

// Bytes per code unit: 1 for Bytes (and Detect, until it is decided), 2 or 4 otherwise.
std::size_t Code_Unit_Size(TText_Encoding encoding);

// A short lower-case name: "detect", "bytes", "utf-16le", "utf-16be", "utf-32le", "utf-32be".
const char* Text_Encoding_Name(TText_Encoding encoding);

// The name for reports: "BYTES", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" ("DETECT").
const char* Text_Encoding_Label(TText_Encoding encoding);

// The encoding a name of Text_Encoding_Name stands for; false when name is none of them.
bool Text_Encoding_From_Name(const char* name, TText_Encoding& encoding);

} // namespace zentrova
