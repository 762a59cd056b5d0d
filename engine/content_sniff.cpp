#include "content_sniff.h"

#include <array>

namespace zentrova {

namespace {

bool Starts_With(const std::uint8_t* bytes, std::size_t count,
                 std::initializer_list<std::uint8_t> prefix) {
  if (count < prefix.size()) {
    return false;
  }
  std::size_t i = 0;
  for (const std::uint8_t b : prefix) {
    if (bytes[i++] != b) {
      return false;
    }
  }
  return true;
}

// True when at least 90% of the units of the sample have exactly the NUL pattern wanted:
// the bytes at the offsets in nul_mask (bit i for offset i of a unit) NUL, the others not.
// One stray unit (a CJK character, a NUL in the text) must not hide the pattern, and a
// short file must have at least two units to tell anything.
bool Mostly_Pattern(const std::uint8_t* bytes, std::size_t count, std::size_t unit,
                    unsigned nul_mask) {
  const std::size_t units = count / unit;
  if (units < 2) {
    return false;
  }
  std::size_t matching = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const std::uint8_t* at = bytes + u * unit;
    bool match = true;
    for (std::size_t i = 0; i < unit; ++i) {
      const bool wants_nul = ((nul_mask >> i) & 1u) != 0;
      match = match && ((at[i] == 0) == wants_nul);
    }
    matching += match ? 1 : 0;
  }
  return matching * 10 >= units * 9;
}

} // namespace

TContent_Kind Sniff_Content(const std::uint8_t* bytes, std::size_t count) {
  count = count < Sniff_Size ? count : Sniff_Size;
  // The UTF-32 marks first: FF FE 00 00 also starts with the UTF-16LE mark.
  if (Starts_With(bytes, count, {0xFF, 0xFE, 0x00, 0x00})) {
    return TContent_Kind::UTF32_LE;
  }
  if (Starts_With(bytes, count, {0x00, 0x00, 0xFE, 0xFF})) {
    return TContent_Kind::UTF32_BE;
  }
  if (Starts_With(bytes, count, {0xFF, 0xFE})) {
    return TContent_Kind::UTF16_LE;
  }
  if (Starts_With(bytes, count, {0xFE, 0xFF})) {
    return TContent_Kind::UTF16_BE;
  }
  if (Mostly_Pattern(bytes, count, 4, 0b1110)) {
    return TContent_Kind::UTF32_LE;
  }
  if (Mostly_Pattern(bytes, count, 4, 0b0111)) {
    return TContent_Kind::UTF32_BE;
  }
  if (Mostly_Pattern(bytes, count, 2, 0b10)) {
    return TContent_Kind::UTF16_LE;
  }
  if (Mostly_Pattern(bytes, count, 2, 0b01)) {
    return TContent_Kind::UTF16_BE;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0) {
      return TContent_Kind::Binary;
    }
  }
  return TContent_Kind::Text;
}

const char* Content_Kind_Name(TContent_Kind kind) {
  switch (kind) {
  case TContent_Kind::Text:
    return "text";
  case TContent_Kind::Binary:
    return "binary";
  case TContent_Kind::UTF16_LE:
    return "utf-16le";
  case TContent_Kind::UTF16_BE:
    return "utf-16be";
  case TContent_Kind::UTF32_LE:
    return "utf-32le";
  case TContent_Kind::UTF32_BE:
    return "utf-32be";
  }
  return "text";
}

bool Is_Wide_Text(TContent_Kind kind) {
  return kind != TContent_Kind::Text && kind != TContent_Kind::Binary;
}

} // namespace zentrova
