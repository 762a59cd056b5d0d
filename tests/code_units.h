// Text encoded by the tests themselves, so that what the engine reads is never produced by
// the code under test.
#pragma once

#include "text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrova::testing {

// Appends one code unit of encoding (UTF-16/32, either byte order) to bytes.
inline void Put_Unit(std::vector<std::uint8_t>& bytes, std::uint32_t value,
                     TText_Encoding encoding) {
  const std::size_t unit = Code_Unit_Size(encoding);
  const bool big = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  for (std::size_t i = 0; i < unit; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (big ? unit - 1 - i : i))));
  }
}

// Appends the code point c: a surrogate pair in UTF-16 beyond U+FFFF, else one unit.
inline void Put_Code_Point(std::vector<std::uint8_t>& bytes, char32_t c, TText_Encoding encoding) {
  if (Code_Unit_Size(encoding) == 2 && c > 0xFFFF) {
    Put_Unit(bytes, 0xD800 + ((c - 0x10000) >> 10), encoding);
    Put_Unit(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF), encoding);
  } else {
    Put_Unit(bytes, c, encoding);
  }
}

} // namespace zentrova::testing
