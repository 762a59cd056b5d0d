// What the first block of a file says about its content, before anything is translated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrova {

// How much of a file's start the sniff looks at; more is ignored.
inline constexpr std::size_t Sniff_Size = 65536;

// The kinds a byte-wise translation would damage, and plain text.
enum class TContent_Kind {
  Text,     // nothing against a byte-wise translation
  Binary,   // a NUL byte that no UTF-16/32 pattern explains
  UTF16_LE, // byte-order mark FF FE, or NULs in every other byte, odd offsets
  UTF16_BE, // byte-order mark FE FF, or NULs in every other byte, even offsets
  UTF32_LE, // byte-order mark FF FE 00 00, or three NULs after every fourth byte
  UTF32_BE, // byte-order mark 00 00 FE FF, or three NULs before every fourth byte
};

// Classifies the first count bytes of a file (only the first Sniff_Size are looked at).
// Byte-order marks decide first; then a UTF-16/32 pattern of NULs (at least 90% of the
// code units of the sample ASCII-like); then any NUL makes it Binary. Never fails.
TContent_Kind Sniff_Content(const std::uint8_t* bytes, std::size_t count);

// A short lower-case name: "text", "binary", "utf-16le", "utf-16be", "utf-32le", "utf-32be".
const char* Content_Kind_Name(TContent_Kind kind);

// True for the four UTF-16/32 kinds.
bool Is_Wide_Text(TContent_Kind kind);

} // namespace zentrova
