/*
 * Answers every question about an encoding from one constant table, searched by encoding for its
 * size and names and by name for the way back, so both directions agree.
 */
#include "text_encoding.h"

#include <cstring>

namespace zentrova {

namespace {

struct TEncoding_Names {
  TText_Encoding Encoding;
  const char* Name;
  const char* Label;
  std::size_t Unit;
};

constexpr TEncoding_Names Names[] = {
    {TText_Encoding::Detect, "detect", "DETECT", 1},
    {TText_Encoding::Bytes, "bytes", "BYTES", 1},
    {TText_Encoding::UTF16_LE, "utf-16le", "UTF-16LE", 2},
    {TText_Encoding::UTF16_BE, "utf-16be", "UTF-16BE", 2},
    {TText_Encoding::UTF32_LE, "utf-32le", "UTF-32LE", 4},
    {TText_Encoding::UTF32_BE, "utf-32be", "UTF-32BE", 4},
};

const TEncoding_Names& Names_Of(TText_Encoding encoding) {
  for (const TEncoding_Names& names : Names) {
    if (names.Encoding == encoding) {
      return names;
    }
  }
  // Reached only by a value outside the table, which then counts as Bytes; the index relies on
  // Bytes staying the second row.
  return Names[1];
}

} // namespace

std::size_t Code_Unit_Size(TText_Encoding encoding) {
  return Names_Of(encoding).Unit;
}

const char* Text_Encoding_Name(TText_Encoding encoding) {
  return Names_Of(encoding).Name;
}

const char* Text_Encoding_Label(TText_Encoding encoding) {
  return Names_Of(encoding).Label;
}

bool Text_Encoding_From_Name(const char* name, TText_Encoding& encoding) {
  for (const TEncoding_Names& names : Names) {
    // Case matters: "utf-16le" matches, the label "UTF-16LE" does not. name must not be null, and
    // encoding keeps its old value when nothing matches.
    if (std::strcmp(names.Name, name) == 0) {
      encoding = names.Encoding;
      return true;
    }
  }
  return false;
}

} // namespace zentrova
