// What the sniff makes of binary formats, of text that begins like one, and of the wide text
// that binary data was once taken for (and the other way round).
#include "code_units.h"
#include "content_sniff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zentrova {
namespace {

using std::string_literals::operator""s;
using testing::Put_Code_Point;

using TBytes = std::vector<std::uint8_t>;

// A negative char converts modulo 256, so '\xff' becomes 255.
TBytes Bytes_Of(const std::string& s) {
  return {s.begin(), s.end()};
}

// Kinds are compared by name throughout, so that a failed check prints words and not enumerator
// values.
std::string Kind_Name(const TBytes& bytes) {
  return Content_Kind_Name(Sniff_Content(bytes.data(), bytes.size()));
}

// Bytes that look compressed: every value alike.
std::string Noise(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 rng(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    // Keeps the low byte of each 64-bit draw, so a NUL comes up about once in 256 bytes. The same
    // seed gives the same bytes, and a failing seed can be run again.
    b = static_cast<char>(rng());
  }
  return bytes;
}

std::string U32_BE(std::uint32_t value) {
  // Highest byte first, as PNG stores its numbers: 32 becomes 00 00 00 20.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The bitwise form of the CRC that PNG and zip use: start with all ones, take the low bit first,
// and complement the result. For "123456789" it gives 0xCBF43926.
std::uint32_t CRC32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    // Without the cast, a byte of 0x80 or more would be sign-extended and flip the upper 24 bits
    // of the sum as well.
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) {
      // 0u minus the low bit is all ones or zero, so the polynomial is applied only when the bit
      // shifted out is 1.
      crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
  }
  return ~crc;
}

std::string PNG_Chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the CRC covers type and data. IEND, with no data, thus
  // has length 0 and a CRC of its four letters.
  return U32_BE(static_cast<std::uint32_t>(data.size())) + type + data + U32_BE(CRC32(type + data));
}

// A PNG as the symbolic icons of a desktop theme are written: a square RGBA picture with an
// sBIT chunk and one small IDAT of deflated data (noise here). Its header reads, two bytes at
// a time, as a CR and two blanks: the pattern once taken for UTF-16BE.
std::string Icon_PNG(std::uint64_t seed, std::uint32_t side, std::size_t idat) {
  // The header's 13 data bytes are the two sides, then depth 8, colour type 6 (RGBA) and three
  // zeros. The CR is the end of its length, 00 0D, and the blanks are the ends of the sides when
  // side is 32, 00 20. All of them lie at even offsets. The literals that hold NULs need the s
  // suffix, or they would end at the first one.
  return "\x89PNG\r\n\x1a\n"s + PNG_Chunk("IHDR", U32_BE(side) + U32_BE(side) + "\x08\x06\0\0\0"s) +
         PNG_Chunk("sBIT", "\x08\x08\x08\x08") + PNG_Chunk("IDAT", Noise(seed, idat)) +
         PNG_Chunk("IEND", "");
}

// With mark set, U+FEFF goes first in the same encoding, which gives FF FE in UTF-16LE and FE FF
// in UTF-16BE.
std::string Wide(const std::u32string& text, TText_Encoding encoding, bool mark = false) {
  std::vector<std::uint8_t> bytes;
  if (mark) {
    Put_Code_Point(bytes, 0xFEFF, encoding);
  }
  for (const char32_t c : text) {
    Put_Code_Point(bytes, c, encoding);
  }
  return {bytes.begin(), bytes.end()};
}

std::u32string Repeated(const std::u32string& piece, int times) {
  std::u32string text;
  for (int i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Bytes drawn from alphabet in runs of one byte of random length up to run: text with NULs
// and Control-Z bytes strewn in.
std::string Strewn(std::uint64_t seed, std::size_t size, const std::string& alphabet,
                   std::size_t run) {
  std::mt19937_64 rng(seed);
  std::string bytes;
  while (bytes.size() < size) {
    // A run of 1 makes each byte a draw of its own. A character that occurs more than once in
    // alphabet is drawn more often.
    bytes.append(1 + rng() % run, alphabet[rng() % alphabet.size()]);
  }
  // The last run may go past the size by up to run - 1 bytes, which are cut off here.
  bytes.resize(size);
  return bytes;
}

// Lines of text with a NUL and a Control-Z on some of them, 70,000 bytes.
std::string Lines_With_Nuls() {
  std::string text;
  // The size is checked only between lines, so the text ends with a full CR LF just past the
  // limit.
  for (int line = 0; text.size() < 70000; ++line) {
    text += "line " + std::to_string(line) + "\tof mixed text";
    text += line % 3 == 0 ? "\0"s : "";
    text += line % 5 == 0 ? "\x1a"s : "";
    text += "\r\n";
  }
  return text;
}

constexpr auto LE16 = TText_Encoding::UTF16_LE;
constexpr auto BE16 = TText_Encoding::UTF16_BE;
constexpr auto LE32 = TText_Encoding::UTF32_LE;
constexpr auto BE32 = TText_Encoding::UTF32_BE;

// Bytes is a std::string because many rows hold NULs, which a plain C string could not carry.
struct TSniff_Row {
  std::string Name;
  std::string Bytes;
  TContent_Kind Kind;
};

// One table of what was misread, and what must stay as it is read now.
TEST(Content_Sniff, Table) {
  // In UTF-16LE an 'a' and its LF are 61 00 0A 00. Read as one UTF-32LE unit that is 0x000A0061,
  // which lies below the Unicode limit of 0x10FFFF, so a range check alone cannot tell the two
  // encodings apart.
  const std::u32string one_per_line = Repeated(U"a\nb\nc\n", 30);
  // The repeated blanks, letters and LF weight the draw towards ordinary text. With the NUL and
  // the Control-Z added, about one draw in twenty is one of those two.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz      abc\r\n\n\t"s;
  // The last rows open with characters whose bytes equal a signature. U+4D5A in UTF-16BE and
  // U+5A4D in UTF-16LE are both 4D 5A, "MZ". In UTF-32LE, U+10000 is 00 00 01 00, as in an icon,
  // and U+0100 is 00 01 00 00, as in a TrueType font. U+4949 and '*' in UTF-16LE are "II*" and a
  // NUL, as in a TIFF. A match of the first bytes is therefore not enough to call these inputs
  // binary.
  const TSniff_Row rows[] = {
      {"icon PNG 32x32", Icon_PNG(1, 32, 104), TContent_Kind::Binary},
      {"icon PNG 16x16", Icon_PNG(2, 16, 60), TContent_Kind::Binary},
      {"one-character lines, UTF-16LE", Wide(one_per_line, LE16), TContent_Kind::UTF16_LE},
      {"one-character lines, UTF-16BE", Wide(one_per_line, BE16), TContent_Kind::UTF16_BE},
      {"one-character lines, UTF-16LE with mark", Wide(one_per_line, LE16, true),
       TContent_Kind::UTF16_LE},
      {"one-character lines, UTF-16BE with mark", Wide(one_per_line, BE16, true),
       TContent_Kind::UTF16_BE},
      {"two one-character lines, UTF-16LE", Wide(U"a\nb\n", LE16), TContent_Kind::UTF16_LE},
      {"two one-character lines, UTF-16BE", Wide(U"a\nb\n", BE16), TContent_Kind::UTF16_BE},
      {"one CJK character per line, UTF-16LE", Wide(Repeated(U"\u4e2d\n\u6587\n", 20), LE16),
       TContent_Kind::UTF16_LE},
      {"one character per CR LF line, UTF-16LE", Wide(Repeated(U"x\r\ny\r\n", 20), LE16),
       TContent_Kind::UTF16_LE},
      {"one character per tabbed field, UTF-16LE", Wide(Repeated(U"1\t2\t", 20), LE16),
       TContent_Kind::UTF16_LE},
      {"one-character lines, UTF-32LE", Wide(one_per_line, LE32), TContent_Kind::UTF32_LE},
      {"one-character lines, UTF-32BE", Wide(one_per_line, BE32), TContent_Kind::UTF32_BE},
      {"emoji lines, UTF-32LE", Wide(Repeated(U"\U0001f600\n\U0001f389\n", 10), LE32),
       TContent_Kind::UTF32_LE},
      {"CJK extension B, UTF-32BE", Wide(Repeated(U"\U00020000\U0002a6d6\n", 10), BE32),
       TContent_Kind::UTF32_BE},
      {"UTF-8 with emoji", "Release notes \xf0\x9f\x8e\x89\nAll good \xf0\x9f\x91\x8d\r\n",
       TContent_Kind::Text},
      {"text, NUL and Control-Z strewn, one at a time", Strewn(1, 70000, letters + "\0\x1a"s, 1),
       TContent_Kind::Binary},
      {"text, NUL and Control-Z strewn in runs", Strewn(2, 70000, letters + "\0\x1a"s, 4),
       TContent_Kind::Binary},
      {"words, NUL and Control-Z strewn", Strewn(3, 70000, "ab \n\0\x1a"s, 3),
       TContent_Kind::Binary},
      {"lines with NUL and Control-Z", Lines_With_Nuls(), TContent_Kind::Binary},
      // Text that begins like a signature, in the encodings that could make it one.
      {"MZ beginning a line",
       "MZ marks a DOS program, and this line says so at length.\r\n"s +
           "It goes on for a second line of plain text.\r\n",
       TContent_Kind::Text},
      {"true beginning a line", "true\nfalse\ntrue\n", TContent_Kind::Text},
      {"OTTO beginning a line", "OTTO and Anna went home.\n", TContent_Kind::Text},
      {"RIFF beginning a line", "RIFF chunks hold WAVE data.\n", TContent_Kind::Text},
      {"FORM beginning a line", "FORM 1040 is due in April.\n", TContent_Kind::Text},
      {"GIF89a beginning a line", "GIF89a added transparency.\n", TContent_Kind::Text},
      {"BZh9 beginning a line", "BZh9 is a bzip2 level.\n", TContent_Kind::Text},
      {"BM beginning a line", "BM is a band.\n", TContent_Kind::Text},
      {"PACK beginning a line", "PACK your bags\n", TContent_Kind::Text},
      {"ID3 beginning a line", "ID3 tags in MP3 files\n", TContent_Kind::Text},
      {"PostScript", "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n", TContent_Kind::Text},
      {"U+4D5A then ASCII, UTF-16BE (MZ)", Wide(U"\u4d5a is a rare character, then ASCII.\n", BE16),
       TContent_Kind::UTF16_BE},
      {"U+5A4D then ASCII, UTF-16LE (MZ)", Wide(U"\u5a4d is a rare character, then ASCII.\n", LE16),
       TContent_Kind::UTF16_LE},
      {"U+5A4D then ASCII, UTF-32LE (MZ)",
       Wide(U"\u5a4d is a rare character, then ASCII; and more.\n", LE32), TContent_Kind::UTF32_LE},
      {"U+10000 then ASCII, UTF-32LE (ICO)", Wide(U"\U00010000 a Linear B syllable\n", LE32),
       TContent_Kind::UTF32_LE},
      {"U+20000 then ASCII, UTF-32LE (CUR)", Wide(U"\U00020000 a CJK character\n", LE32),
       TContent_Kind::UTF32_LE},
      {"U+0100 then ASCII, UTF-32LE (TrueType)", Wide(U"\u0100 a Latin letter\n", LE32),
       TContent_Kind::UTF32_LE},
      {"U+4949 * then ASCII, UTF-16LE (TIFF)", Wide(U"\u4949* a CJK character\n", LE16),
       TContent_Kind::UTF16_LE},
      {"U+4D4D * then ASCII, UTF-16BE (TIFF)", Wide(U"\u4d4d* a CJK character\n", BE16),
       TContent_Kind::UTF16_BE},
  };
  for (const TSniff_Row& row : rows) {
    // EXPECT lets the remaining rows run after a failure, and the row's name says which one
    // failed.
    EXPECT_EQ(Kind_Name(Bytes_Of(row.Bytes)), std::string(Content_Kind_Name(row.Kind))) << row.Name;
  }
}

// Signature is the exact text that Binary_Format must return for Bytes, so rewording a format's
// name there means changing its rows here.
struct TSignature_Row {
  const char* Name;
  std::string Bytes;
  const char* Signature;
};

std::string Zeros(std::size_t count) {
  return std::string(count, '\0');
}

// A Windows program's first bytes: the DOS header, e_lfanew pointing to "PE\0\0".
std::string PE_Program() {
  // 26 bytes of header and 0x98 zeros make 178 bytes, enough for both writes below to fall inside
  // the string.
  std::string bytes = "MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0\xb8\0\0\0\0\0\0\0\x40\0"s + Zeros(0x98);
  // The offset at 0x3C is a little-endian 32-bit number. The three bytes after this one are
  // already zero, so it reads as 0x80, where the next line puts the PE signature.
  bytes[0x3C] = '\x80';
  // Six bytes replace six, so nothing moves. The last two are the machine type 0x8664 (x86-64),
  // low byte first.
  bytes.replace(0x80, 6, "PE\0\0\x64\x86"s);
  return bytes;
}

// A tar header of one text file.
std::string Tar_Header() {
  // A tar header is one block of 512 bytes with fields at fixed offsets: name at 0, mode at 100,
  // size at 124 and the magic at 257. Each replace puts in as many bytes as it takes out; one of
  // another length would shift all the fields after it.
  std::string header = Zeros(512);
  header.replace(0, 5, "a.txt");
  header.replace(100, 8, "0000644\0"s);
  header.replace(124, 12, "00000000014\0"s);
  // The two version digits are written as \x30 because "\000" would be read as a single octal
  // escape, which leaves the field two bytes short.
  header.replace(257, 8, "ustar\0\x30\x30"s);
  return header;
}

// Each format's first bytes as its tools write them, then data: binary, by its signature.
TEST(Content_Sniff, SignaturesOfCommonFormats) {
  // Every row that adds data gets the same 300 bytes, so those rows differ in their first bytes
  // alone.
  const std::string data = Noise(7, 300);
  // Some letters are written as escapes because a hex escape takes in every hex digit that
  // follows: the 'E' of "Exif" and of "ELF" is \x45, as a plain E would join the escape before it.
  // An octal escape ends after three digits, so \116 can stand directly before "AIFF" and \040
  // before "CFF". Take the same care when adding a row, and keep the s suffix wherever a NUL
  // occurs.
  const TSignature_Row rows[] = {
      {"PNG icon", Icon_PNG(3, 32, 120), "PNG"},
      {"GIF87a", "GIF87a\x01\0\x01\0\x80\0\0"s + data, "GIF"},
      {"GIF89a", "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,"s + data,
       "GIF"},
      {"JPEG JFIF", "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s + data, "JPEG"},
      {"JPEG Exif", "\xff\xd8\xff\xe1\x12\x34\x45xif\0\0MM\0*"s + data, "JPEG"},
      {"ZIP", "PK\3\4\x14\0\0\0\x08\0"s + data, "ZIP"},
      {"empty ZIP", "PK\5\6"s + Zeros(18), "ZIP"},
      {"spanned ZIP", "PK\7\x08PK\3\4\x14\0"s + data, "ZIP"},
      {"gzip", "\x1f\x8b\x08\0\0\0\0\0\0\x03"s + data, "gzip"},
      {"xz", "\xfd\x37zXZ\0\0\x04\xe6\xd6\xb4\x46"s + data, "xz"},
      {"zstd", "\x28\xb5\x2f\xfd\x24\x05"s + data, "zstd"},
      {"bzip2", "BZh91AY&SY"s + data, "bzip2"},
      {"empty bzip2", "BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0"s, "bzip2"},
      {"7z", "7z\xbc\xaf\x27\x1c\0\x04"s + data, "7z"},
      {"PDF without a NUL",
       "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nxref\n0 2\n0000000000 65535 f \n"
       "0000000009 00000 n \ntrailer\n<< /Root 1 0 R >>\nstartxref\n47\n%%EOF\n",
       "PDF"},
      {"PDF with a binary comment", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"s + data, "PDF"},
      {"ELF", "\x7f\x45LF\x02\x01\x01\0"s + Zeros(8) + "\x02\0\x3e\0\x01\0\0\0"s + data, "ELF"},
      {"PE", PE_Program() + data, "PE"},
      {"SQLite", "SQLite format 3\0\x10\0\x01\x01\0\x40\x20\x20"s + Zeros(80), "SQLite"},
      {"TrueType", "\0\1\0\0\0\x10\1\0\0\4\0\0GDEF"s + data, "TrueType"},
      {"TrueType, search fields wrong", "\0\1\0\0\0\x05\0\0\0\0\0\0glyf"s + data, "TrueType"},
      {"OpenType CFF", "OTTO\0\x0a\0\x80\0\x03\0\040CFF "s + data, "OpenType"},
      {"Apple TrueType", "true\0\x09\0\x80\0\x03\0\020cmap"s + data, "TrueType"},
      {"font collection", "ttcf\0\1\0\0\0\0\0\2\0\0\0\x14"s + data, "font collection"},
      {"WOFF", "wOFF\0\1\0\0\0\0\x12\x34\0\x0c\0\0"s + data, "WOFF"},
      {"WOFF2", "wOF2OTTO\0\0\x12\x34\0\x0a\0\0"s + data, "WOFF2"},
      {"WAV", "RIFF\x24\x08\0\0WAVEfmt \x10\0\0\0\1\0\2\0"s + data, "RIFF"},
      {"WebP", "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f"s + data, "RIFF"},
      {"AIFF", "FORM\0\0\0\116AIFFCOMM"s + data, "IFF"},
      {"ICO", "\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0\xa8\x10\0\0\x16\0\0\0"s + data, "ICO"},
      {"CUR", "\0\0\2\0\1\0\x20\x20\0\0\x05\0\x05\0\x30\x01\0\0\x16\0\0\0"s + data, "CUR"},
      {"Mach-O 64", "\xcf\xfa\xed\xfe\x07\0\0\x01\x03\0\0\0\x02\0\0\0"s + data, "Mach-O"},
      {"Mach-O 32 big-endian", "\xfe\xed\xfa\xce\0\0\0\x12\0\0\0\0"s + data, "Mach-O"},
      {"Java class", "\xca\xfe\xba\xbe\0\0\0\x3d\0\x1d\x0a"s + data, "Java class or Mach-O"},
      {"universal Mach-O", "\xca\xfe\xba\xbe\0\0\0\x02\x01\0\0\x07"s + data,
       "Java class or Mach-O"},
      {"WebAssembly", "\0asm\1\0\0\0\1\x05\1\x60\0\1\x7f"s + data, "WebAssembly"},
      {"Ogg", "OggS\0\x02"s + Zeros(20) + data, "Ogg"},
      {"MP3 with ID3", "ID3\x04\0\0\0\0\x01\x0aTIT2"s + data, "MP3"},
      {"MP4", "\0\0\0\040ftypisom\0\0\x02\0isomiso2avc1mp41"s + data, "ISO media"},
      {"HEIC", "\0\0\0\030ftypheic\0\0\0\0mif1heic"s + data, "ISO media"},
      {"BMP", "BM\x36\x10\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s + data, "BMP"},
      {"TIFF little-endian", "II*\0\x08\0\0\0\x0c\0\0\1\3\0\1\0\0\0\x20\0\0\0"s + data, "TIFF"},
      {"TIFF big-endian", "MM\0*\0\0\0\x08\0\x0c\1\0\0\3\0\0\0\1\0\x20\0\0"s + data, "TIFF"},
      {"RAR 4", "Rar!\x1a\x07\0\xcf\x90\x73"s + data, "RAR"},
      {"RAR 5", "Rar!\x1a\x07\1\0"s + data, "RAR"},
      {"compound file", "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"s + Zeros(16) + data, "compound file"},
      {"LZ4", "\x04\x22\x4d\x18\x64\x40\xa7"s + data, "LZ4"},
      {"lzip", "LZIP\1\x0c"s + data, "lzip"},
      {"cabinet", "MSCF\0\0\0\0\x12\x34\0\0"s + data, "cabinet"},
      {"ar archive", "!<arch>\nhello.o/        0           0     0     644     6         `\n"s,
       "ar archive"},
      {"empty ar archive", "!<arch>\n", "ar archive"},
      {"tar of a text file", Tar_Header() + "hello\r\nworld\n", "tar"},
      {"Matroska", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01"s + data, "Matroska"},
      {"FLAC", "fLaC\0\0\0\x22"s + data, "FLAC"},
      {"FLAC, one block", "fLaC\x80\0\0\x22"s + data, "FLAC"},
      {"MIDI", "MThd\0\0\0\6\0\1\0\2\1\xe0"s + data, "MIDI"},
      {"Photoshop", "8BPS\0\1\0\0\0\0\0\0"s + data, "Photoshop"},
      {"LLVM bitcode", "BC\xc0\xde\x35\x14\0\0"s + data, "LLVM bitcode"},
      {"Dalvik", "dex\n035\0"s + data, "Dalvik"},
      {"Python 3.12 bytecode", "\xcb\x0d\x0d\x0a\0\0\0\0\x12\x34\x56\x65\x10\x02\0\0"s + data,
       "Python bytecode"},
      {"Python 2.7 bytecode", "\x03\xf3\r\n\x12\x34\x56\145c\0\0\0\0"s + data, "Python bytecode"},
      {"icns", "icns\0\0\x12\x34ic08"s + data, "icns"},
      {"git pack", "PACK\0\0\0\2\0\0\0\x03"s + data, "git pack"},
      {"Java serialization", "\xac\xed\0\5sr\0"s + data, "Java serialization"},
      {"X cursor", "Xcur\x10\0\0\0\0\0\1\0\1\0\0\0"s + data, "X cursor"},
      {"Finder info", "\0\0\0\1Bud1\0\0\x10\0"s + data, "Finder info"},
      {"gettext catalog", "\xde\x12\x04\x95\0\0\0\0\x02\0\0\0\x1c\0\0\0"s + data,
       "gettext catalog"},
      {"gettext catalog, big-endian", "\x95\x04\x12\xde\0\0\0\0\0\0\0\x02"s + data,
       "gettext catalog"},
      {"GIMP picture", "gimp xcf v011\0\0\0\0\x20"s + data, "GIMP picture"},
      {"Flash video", "FLV\1\5\0\0\0\x09"s + data, "Flash video"},
      {"JPEG 2000", "\0\0\0\x0cjP  \r\n\x87\n\0\0\0\024ftypjp2 "s + data, "JPEG 2000"},
      {"JPEG XL", "\0\0\0\x0cJXL \r\n\x87\n\0\0\0\024ftypjxl "s + data, "JPEG XL"},
      {"compress", "\x1f\x9d\x90"s + data, "compress"},
      {"RPM package", "\xed\xab\xee\xdb\x03\0\0\0"s + data, "RPM package"},
      {"Java key store", "\xfe\xed\xfe\xed\0\0\0\2"s + data, "Java key store"},
      {"program database", "Microsoft C/C++ MSF 7.00\r\n\032DS\0\0\0"s + data, "program database"},
      {"old program database", "Microsoft C/C++ program database 2.00\r\n\x1aJG\0\0"s + data,
       "program database"},
      {"compiled help", "ITSF\3\0\0\0\x60\0\0\0"s + data, "compiled help"},
      {"OpenEXR", "\x76\x2f\x31\x01\x02\0\0\0"s + data, "OpenEXR"},
      {"DirectDraw surface", "DDS \x7c\0\0\0\x07\x10\0\0"s + data, "DirectDraw surface"},
      {"Access database", "\0\1\0\0Standard Jet DB\0"s + data, "Access database"},
      {"Access 2007 database", "\0\1\0\0Standard ACE DB\0"s + data, "Access database"},
  };
  for (const TSignature_Row& row : rows) {
    const TBytes bytes = Bytes_Of(row.Bytes);
    const char* found = Binary_Format(bytes.data(), bytes.size());
    // A null result means that no signature matched and is turned into "none", since a std::string
    // must not be built from null. Comparing strings also avoids comparing the addresses of two
    // literals.
    EXPECT_EQ(std::string(found ? found : "none"), row.Signature) << row.Name;
    // Sniff_Content is checked separately: finding the signature is not enough if the sniff then
    // decides for text.
    EXPECT_EQ(Kind_Name(bytes), "binary") << row.Name;
  }
}

// Symbolic icons of every size, with data of every length a small icon has: all binary,
// also with the signature cut off (then their NULs fall at both parities of every unit).
TEST(Content_Sniff, IconPNGsAreBinary) {
  int misread = 0;
  for (std::uint64_t seed = 0; seed < 2000; ++seed) {
    // Sides of 16, 32 and 64 in turn, while the data runs from 40 to 339 bytes: seed 301 gives a
    // side of 32 and 41 bytes of data.
    const std::uint32_t side = 16u << (seed % 3);
    const std::string png = Icon_PNG(seed, side, 40 + seed % 300);
    // From 8 on, the PNG signature is gone and the input starts with the header's length, 00 00 00
    // 0D. The verdict then has to come from the rest of the bytes.
    for (const std::size_t from : {std::size_t{0}, std::size_t{8}}) {
      const TBytes bytes = Bytes_Of(png.substr(from));
      const std::string kind = Kind_Name(bytes);
      // The counter moves only for a misread icon. The first five are described, and the check
      // after the loops still gives the full number.
      if (kind != "binary" && misread++ < 5) {
        ADD_FAILURE() << "icon " << seed << " (" << side << "x" << side << ", " << bytes.size()
                      << " bytes" << (from ? ", no signature" : "") << ") taken for " << kind;
      }
    }
  }
  EXPECT_EQ(misread, 0);
}

// Text that reads as UTF-16 stays so, in both byte orders, and as UTF-32 only when it is.
TEST(Content_Sniff, WideTextOfOneUnitPerLineIsNotUTF32) {
  // ASCII, Latin-1, Cyrillic, CJK and Hangul, so that the high byte of the unit is zero for some
  // characters and not for others.
  const char32_t characters[] = {U'a', U'7', U'\u00e9', U'\u0416', U'\u4e2d', U'\uac01'};
  for (const char32_t c : characters) {
    // As the upper half of a 32-bit unit, these separators give code points from 0xA0000, 0xD0000
    // and 0x90000 on, all within the range of Unicode. UTF-16LE text of this shape can thus pass
    // for UTF-32LE.
    for (const char32_t separator : {U'\n', U'\r', U'\t'}) {
      std::u32string text;
      // Twelve pairs make 48 bytes in UTF-16, a multiple of four, so the length does not rule out
      // UTF-32 either.
      for (int i = 0; i < 12; ++i) {
        text += c;
        text += separator;
      }
      for (const TText_Encoding encoding : {LE16, BE16, LE32, BE32}) {
        const TBytes bytes = Bytes_Of(Wide(text, encoding));
        // The expected kind is taken from the encoding's name, so Content_Kind_Name and
        // Text_Encoding_Name must use the same words for the wide encodings. If one of them
        // changes, this check fails even though the sniff is right.
        EXPECT_EQ(Kind_Name(bytes), Text_Encoding_Name(encoding))
            << "U+" << std::hex << static_cast<std::uint32_t>(c) << " and U+"
            << static_cast<std::uint32_t>(separator) << " in " << Text_Encoding_Name(encoding);
      }
    }
  }
}

} // namespace
} // namespace zentrova
