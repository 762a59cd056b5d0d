#include "content_sniff.h"

#include "detail/control_scan.h"
#include "detail/file_signature.h"

#include <array>
#include <cstring>
#include <optional>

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

// What the whole code units of a sample look like read in one encoding.
struct TUnit_Reading {
  bool Plausible = false;    // every unit could be text, and there are at least two
  std::size_t Latin1 = 0;    // units U+0001 to U+00FF
  std::size_t Low_Zero = 0;  // units U+0100 to U+FF00 whose low byte is zero, surrogates aside
  std::size_t Nul_Units = 0; // units U+0000
  std::size_t Spaces = 0;    // units TAB, LF, CR and blank
  std::size_t Pairs = 0;     // surrogate pairs
};

bool Allowed_Control(std::uint32_t unit) {
  return unit == 0x09 || unit == 0x0A || unit == 0x0B || unit == 0x0C || unit == 0x0D ||
         unit == 0x1A || unit == 0x1B;
}

TUnit_Reading Read_Units(const std::uint8_t* bytes, std::size_t count, std::size_t unit,
                         bool big_endian) {
  TUnit_Reading reading;
  const std::size_t units = count / unit;
  bool expect_low = false;
  for (std::size_t u = 0; u < units; ++u) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unit; ++i) {
      const std::size_t shift = 8 * (big_endian ? unit - 1 - i : i);
      value |= std::uint32_t{bytes[u * unit + i]} << shift;
    }
    const bool high = value >= 0xD800 && value < 0xDC00;
    const bool low = value >= 0xDC00 && value < 0xE000;
    if (expect_low != low || (high && unit == 4)) {
      return reading;
    }
    expect_low = high;
    reading.Pairs += low ? 1u : 0u;
    if (high || low) {
      continue;
    }
    // Planes 4 to 13 hold no character: UTF-16 text with a break or tab in every other
    // unit (one character per line) reads as code points there, never real UTF-32.
    if (value > 0x10FFFF || (value >= 0x40000 && value < 0xE0000) || value == 0xFFFE ||
        value == 0xFFFF || (value >= 0x80 && value < 0xA0) ||
        (value < 0x20 && value != 0 && !Allowed_Control(value))) {
      return reading;
    }
    reading.Nul_Units += value == 0 ? 1u : 0u;
    reading.Spaces += value == 0x09 || value == 0x0A || value == 0x0D || value == 0x20 ? 1u : 0u;
    reading.Latin1 += value != 0 && value < 0x100 ? 1u : 0u;
    reading.Low_Zero += value >= 0x100 && (value & 0xFF) == 0 ? 1u : 0u;
  }
  // A high surrogate last may be a pair cut by the end of the sample.
  reading.Plausible = units >= 2 && reading.Nul_Units * 8 <= units;
  return reading;
}

// Whether the sample is UTF-8 with at least one multi-byte sequence; a sequence cut by
// its end counts as valid.
bool Is_Multibyte_UTF8(const std::uint8_t* bytes, std::size_t count) {
  bool multibyte = false;
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t b = bytes[i];
    std::size_t length = 1;
    std::uint8_t low = 0x80, high = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    }
    multibyte = true;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      low = b == 0xE0 ? 0xA0 : 0x80;
      high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      low = b == 0xF0 ? 0x90 : 0x80;
      high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= count) {
        return true;
      }
      const std::uint8_t c = bytes[i + k];
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
        return false;
      }
    }
    i += length;
  }
  return multibyte;
}

// How many different byte values the bytes at offsets offset, offset + 2, ... take.
std::size_t Distinct_Every_Other(const std::uint8_t* bytes, std::size_t count, std::size_t offset) {
  std::array<bool, 256> seen{};
  std::size_t distinct = 0;
  for (std::size_t i = offset; i < count; i += 2) {
    distinct += seen[bytes[i]] ? 0u : 1u;
    seen[bytes[i]] = true;
  }
  return distinct;
}

// UTF-16 without a mark: which byte order reads as text, if either does. Text of any
// script has high bytes that vary clearly less than its low bytes (they name the script's
// block); with NULs, blanks and line breaks (or emoji pairs) also read as such only the
// right way round. Without NULs (no ASCII at all), 8-bit text must first be ruled out: it
// has no control bytes but the usual ones, and UTF-8 of other scripts reads as UTF-8.
std::optional<TContent_Kind> Sniff_UTF16(const std::uint8_t* bytes, std::size_t count,
                                         bool has_nul) {
  // Fewer units say too little: "ab", NUL, CR LF reads as two plausible units either way.
  constexpr std::size_t Fewest_Units = 4;
  if (count / 2 < Fewest_Units ||
      (!has_nul && (!detail::Has_Foreign_Controls(detail::Best_Scan_Level(), bytes, count) ||
                    Is_Multibyte_UTF8(bytes, count)))) {
    return std::nullopt;
  }
  const TUnit_Reading le = Read_Units(bytes, count, 2, false);
  const TUnit_Reading be = Read_Units(bytes, count, 2, true);
  const std::size_t even = Distinct_Every_Other(bytes, count, 0);
  const std::size_t odd = Distinct_Every_Other(bytes, count, 1);
  // The high byte is the odd one in UTF-16LE.
  const bool le_varies_right = 3 * odd <= 2 * even && even >= odd + 4;
  const bool be_varies_right = 3 * even <= 2 * odd && odd >= even + 4;
  // Without that, NULs must read as text's: the high bytes of Latin-1 units, hardly ever
  // the low byte of a unit or a whole unit. Binary data and text with NULs strewn in have
  // NULs at both parities alike, which no byte order explains.
  auto eligible = [&](const TUnit_Reading& reading, bool varies_right) {
    return reading.Plausible && (varies_right || (has_nul && reading.Spaces + reading.Pairs >= 2 &&
                                                  4 * reading.Low_Zero <= reading.Latin1 &&
                                                  2 * reading.Nul_Units <= reading.Latin1));
  };
  const bool le_ok = eligible(le, le_varies_right);
  const bool be_ok = eligible(be, be_varies_right);
  if (le_ok && be_ok) {
    if (le.Spaces != be.Spaces) {
      return le.Spaces > be.Spaces ? TContent_Kind::UTF16_LE : TContent_Kind::UTF16_BE;
    }
    if (le.Pairs != be.Pairs) {
      return le.Pairs > be.Pairs ? TContent_Kind::UTF16_LE : TContent_Kind::UTF16_BE;
    }
    if (odd != even) {
      return odd < even ? TContent_Kind::UTF16_LE : TContent_Kind::UTF16_BE;
    }
    return std::nullopt;
  }
  if (le_ok) {
    return TContent_Kind::UTF16_LE;
  }
  if (be_ok) {
    return TContent_Kind::UTF16_BE;
  }
  return std::nullopt;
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
  // A format's signature outweighs any reading as text: its header's NULs and break bytes
  // say nothing about an encoding.
  if (Binary_Format(bytes, count) != nullptr) {
    return TContent_Kind::Binary;
  }
  const bool has_nul = count != 0 && std::memchr(bytes, 0, count) != nullptr;
  // Every UTF-32 unit has a NUL byte (code points end at U+10FFFF), and hardly anything
  // else reads as UTF-32 throughout.
  if (has_nul) {
    const TUnit_Reading le = Read_Units(bytes, count, 4, false);
    const TUnit_Reading be = Read_Units(bytes, count, 4, true);
    if (le.Plausible && (!be.Plausible || le.Latin1 >= be.Latin1)) {
      return TContent_Kind::UTF32_LE;
    }
    if (be.Plausible) {
      return TContent_Kind::UTF32_BE;
    }
  }
  if (const auto wide = Sniff_UTF16(bytes, count, has_nul)) {
    return *wide;
  }
  return has_nul ? TContent_Kind::Binary : TContent_Kind::Text;
}

const char* Binary_Format(const std::uint8_t* bytes, std::size_t count) {
  return detail::Binary_Signature(bytes, count < Sniff_Size ? count : Sniff_Size);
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

TText_Encoding Encoding_For(TContent_Kind kind) {
  switch (kind) {
  case TContent_Kind::UTF16_LE:
    return TText_Encoding::UTF16_LE;
  case TContent_Kind::UTF16_BE:
    return TText_Encoding::UTF16_BE;
  case TContent_Kind::UTF32_LE:
    return TText_Encoding::UTF32_LE;
  case TContent_Kind::UTF32_BE:
    return TText_Encoding::UTF32_BE;
  case TContent_Kind::Text:
  case TContent_Kind::Binary:
    break;
  }
  return TText_Encoding::Bytes;
}

} // namespace zentrova
