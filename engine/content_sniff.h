// What the first block of a file says about its content, before anything is translated.
#pragma once

#include "text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace zentrova {

// How much of a file's start the sniff looks at; more is ignored.
inline constexpr std::size_t Sniff_Size = 65536;

// Plain text, binary, or text of 2- or 4-byte code units.
enum class TContent_Kind {
  Text,     // nothing against a byte-wise translation
  Binary,   // a binary format's signature, or a NUL byte that no UTF-16/32 reading explains
  UTF16_LE, // byte-order mark FF FE, or a sample that reads as UTF-16LE text (see below)
  UTF16_BE, // byte-order mark FE FF, or a sample that reads as UTF-16BE text
  UTF32_LE, // byte-order mark FF FE 00 00, or a sample that reads as UTF-32LE text
  UTF32_BE, // byte-order mark 00 00 FE FF, or a sample that reads as UTF-32BE text
};

// Classifies the first count bytes of a file (only the first Sniff_Size are looked at).
// Byte-order marks decide first, then the signature of a common binary format (PNG, ZIP,
// gzip, PDF, ELF, PE, SQLite, fonts, ...: detail/file_signature.h), which makes it Binary
// even without a NUL. Otherwise a sample is UTF-32 when every code unit of it is a plausible
// character (no surrogate, no code point of the empty planes 4 to 13, no control but TAB,
// LF, VT, FF, CR, Control-Z and ESC, at most one unit in eight U+0000). It is UTF-16 when its
// units are plausible the same way (surrogates paired) and the bytes show it: the high byte
// of each unit varies clearly less than the low one, or, where it holds NULs, blanks, line
// breaks or emoji pairs read as such and its NULs fall where text's do (high bytes of
// Latin-1 units, seldom a low byte or a whole unit); NUL-free samples must also hold control
// bytes that 8-bit text has not and be no multi-byte UTF-8. Otherwise any NUL makes it
// Binary. Never fails.
TContent_Kind Sniff_Content(const std::uint8_t* bytes, std::size_t count);

// The name of the binary format whose signature the first count bytes begin with ("PNG",
// "ZIP", "ELF", "PDF", ...), or nullptr: what makes Sniff_Content say Binary before it
// looks at NULs, for front ends that name the format or guard such files whatever the
// options. Never fails.
const char* Binary_Format(const std::uint8_t* bytes, std::size_t count);

// A short lower-case name: "text", "binary", "utf-16le", "utf-16be", "utf-32le", "utf-32be".
const char* Content_Kind_Name(TContent_Kind kind);

// True for the four UTF-16/32 kinds.
bool Is_Wide_Text(TContent_Kind kind);

// The encoding a translation of such content takes: Bytes for Text and Binary.
TText_Encoding Encoding_For(TContent_Kind kind);

} // namespace zentrova
