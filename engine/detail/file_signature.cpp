// A table of its own rather than libmagic: the sniff needs a yes or no for a few dozen
// common formats, the same on every platform the engine builds for (libmagic's database is
// a run-time file of megabytes that the Windows build would have to ship), answered from
// the first block in microseconds; and libmagic's own text-or-binary answer is not the one
// a line break translation needs (its encoding of BOM-less UTF-16 is "binary", that of a
// PDF without a NUL "us-ascii").
#include "file_signature.h"

#include <cstring>
#include <string_view>

namespace zentrova::detail {

namespace {

// The sample with bounds-checked reads: a field past its end reads as absent.
class TSample {
public:
  TSample(const std::uint8_t* bytes, std::size_t count) : Bytes_(bytes), Count_(count) {}
  bool Has(std::size_t offset, std::size_t size) const {
    return offset <= Count_ && size <= Count_ - offset;
  }
  std::uint32_t At(std::size_t offset) const { return Bytes_[offset]; }
  bool Is(std::size_t offset, std::string_view text) const {
    return Has(offset, text.size()) && std::memcmp(Bytes_ + offset, text.data(), text.size()) == 0;
  }
  std::uint32_t U16_LE(std::size_t offset) const { return At(offset) | At(offset + 1) << 8; }
  std::uint32_t U16_BE(std::size_t offset) const { return At(offset) << 8 | At(offset + 1); }
  std::uint32_t U32_LE(std::size_t offset) const {
    return U16_LE(offset) | U16_LE(offset + 2) << 16;
  }
  std::uint32_t U32_BE(std::size_t offset) const {
    return U16_BE(offset) << 16 | U16_BE(offset + 2);
  }
  // Whether a NUL byte lies in [from, to), as far as the sample reaches.
  bool Nul_In(std::size_t from, std::size_t to) const {
    to = to < Count_ ? to : Count_;
    return from < to && std::memchr(Bytes_ + from, 0, to - from) != nullptr;
  }
  std::size_t Count() const { return Count_; }

private:
  const std::uint8_t* Bytes_;
  std::size_t Count_;
};

bool Printable(std::uint32_t b) {
  return b >= 0x20 && b < 0x7F;
}

bool Printable_Tag(const TSample& s, std::size_t offset) {
  return s.Has(offset, 4) && Printable(s.At(offset)) && Printable(s.At(offset + 1)) &&
         Printable(s.At(offset + 2)) && Printable(s.At(offset + 3));
}

bool Any(const TSample&) {
  return true;
}

// A GIF header holds a NUL in the high byte of any side under 256 pixels, and every image in
// it ends with a zero-length block; "GIF89a" alone could begin a line of text.
bool GIF_Fits(const TSample& s) {
  return s.Nul_In(6, s.Count());
}

// The byte after FF D8 FF starts the first segment: a marker code.
bool JPEG_Fits(const TSample& s) {
  return s.Has(3, 1) && s.At(3) >= 0xC0 && s.At(3) != 0xFF;
}

// The block magic of compressed data (pi in BCD), or that of the end of an empty stream.
bool Bzip2_Fits(const TSample& s) {
  return s.Has(3, 1) && s.At(3) >= '1' && s.At(3) <= '9' &&
         (s.Is(4, "1AY&SY") || s.Is(4, "\x17\x72\x45\x38\x50\x90"));
}

// A PDF is binary for a translation even when no NUL shows (many are plain ASCII, compressed
// streams aside): its cross-reference table gives every object's byte offset, so changing
// one line break makes every offset after it wrong. The version follows the mark.
bool PDF_Fits(const TSample& s) {
  return s.Has(5, 1) && s.At(5) >= '1' && s.At(5) <= '9';
}

// Class 32 or 64 bits, either byte order, header version 1.
bool ELF_Fits(const TSample& s) {
  return s.Has(4, 3) && (s.At(4) == 1 || s.At(4) == 2) && (s.At(5) == 1 || s.At(5) == 2) &&
         s.At(6) == 1;
}

// "MZ" is a plausible start of a text file: only a Windows program's "PE\0\0", where e_lfanew
// (at 0x3C) points, counts. A DOS program, or one whose PE header lies beyond the sample, is
// left to its NULs, which no reading as text explains either.
bool MZ_Fits(const TSample& s) {
  if (!s.Has(0x3C, 4)) {
    return false;
  }
  const std::uint32_t pe = s.U32_LE(0x3C);
  return pe >= 0x40 && s.Is(pe, std::string_view("PE\0\0", 4));
}

// The table directory of an sfnt font: a sane number of tables, whose binary-search fields
// (written from that number) agree, or whose first record's tag is four printable bytes.
// "true" and "OTTO" begin words; a count up to 512 needs a control byte in text.
bool Sfnt_Fits(const TSample& s) {
  if (!s.Has(4, 8)) {
    return false;
  }
  const std::uint32_t tables = s.U16_BE(4);
  if (tables == 0 || tables > 512) {
    return false;
  }
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= tables) {
    power *= 2;
    ++log;
  }
  const bool search_fields =
      s.U16_BE(6) == power * 16 && s.U16_BE(8) == log && s.U16_BE(10) == tables * 16 - power * 16;
  return search_fields || Printable_Tag(s, 12);
}

// A font collection: version 1 or 2, then a sane number of fonts.
bool Collection_Fits(const TSample& s) {
  if (!s.Has(4, 8)) {
    return false;
  }
  const std::uint32_t version = s.U32_BE(4);
  const std::uint32_t fonts = s.U32_BE(8);
  return (version == 0x00010000 || version == 0x00020000) && fonts >= 1 && fonts <= 4096;
}

// WOFF and WOFF2 wrap an sfnt flavour; their header's reserved field is zero.
bool WOFF_Fits(const TSample& s) {
  return s.Has(4, 12) &&
         (s.Is(4, std::string_view("\0\1\0\0", 4)) || s.Is(4, "OTTO") || s.Is(4, "true")) &&
         s.U16_BE(14) == 0;
}

// RIFF and IFF files name their form after the size: "RIFF" and "FORM" alone begin words.
bool RIFF_Fits(const TSample& s) {
  for (const std::string_view form : {"WAVE", "AVI ", "WEBP", "RMID", "ACON", "CDXA", "sfbk",
                                      "DLS ", "PAL ", "RDIB", "RMMP", "MIDS", "4XMV", "AMV "}) {
    if (s.Is(8, form)) {
      return true;
    }
  }
  return false;
}

bool IFF_Fits(const TSample& s) {
  return s.Is(8, "AIFF") || s.Is(8, "AIFC") || s.Is(8, "8SVX") || s.Is(8, "ILBM");
}

// Icons and cursors: a count of images, then the first directory entry: reserved byte zero,
// a size, and the data right after the directory. (UTF-32LE text that begins with U+10000
// or U+20000 has the same first four bytes.)
bool ICO_Fits(const TSample& s) {
  if (!s.Has(6, 16)) {
    return false;
  }
  const std::uint32_t images = s.U16_LE(4);
  return images >= 1 && images <= 256 && s.At(9) == 0 && s.U32_LE(14) != 0 &&
         s.U32_LE(18) == 6 + 16 * images;
}

// Mach-O: the CPU type that follows holds NULs (x86-64 is 07 00 00 01).
bool Mach_O_Fits(const TSample& s) {
  return s.Has(4, 8) && s.Nul_In(4, 12);
}

// CA FE BA BE starts both a Java class (a major version from 45 on) and a universal Mach-O
// program (a small count of architectures).
bool Cafe_Fits(const TSample& s) {
  return s.Has(4, 4) && (s.U16_BE(6) >= 45 || (s.U32_BE(4) >= 1 && s.U32_BE(4) <= 64));
}

// Version 2 to 4, then flags and a size in four 7-bit bytes.
bool ID3_Fits(const TSample& s) {
  return s.Has(3, 7) && s.At(3) >= 2 && s.At(3) <= 4 && s.At(4) != 0xFF &&
         ((s.At(6) | s.At(7) | s.At(8) | s.At(9)) & 0x80) == 0;
}

// An ISO media file (MP4, MOV, M4A, HEIF, AVIF, 3GP) starts with a small "ftyp" box naming a
// brand.
bool Ftyp_Fits(const TSample& s) {
  return s.Has(0, 12) && s.U32_BE(0) >= 12 && s.U32_BE(0) <= 4096 && Printable_Tag(s, 8);
}

// "BM" then the file size, two reserved words of zero and the pixel offset, then the size of
// one of the known bitmap info headers.
bool BMP_Fits(const TSample& s) {
  if (!s.Has(14, 4) || s.U32_LE(6) != 0) {
    return false;
  }
  const std::uint32_t header = s.U32_LE(14);
  return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

// The first directory, where the sample holds it: a count of entries, the first of a known
// field type. "II*" and "MM" then "*" begin UTF-16 text too.
bool TIFF_Directory(const TSample& s, bool big_endian) {
  if (!s.Has(4, 4)) {
    return false;
  }
  const auto u16 = [&](std::size_t at) { return big_endian ? s.U16_BE(at) : s.U16_LE(at); };
  const std::uint32_t directory = big_endian ? s.U32_BE(4) : s.U32_LE(4);
  if (directory < 8 || !s.Has(directory, 2 + 12)) {
    return false;
  }
  const std::uint32_t entries = u16(directory);
  const std::uint32_t type = u16(directory + 4);
  return entries >= 1 && entries <= 4096 && type >= 1 && type <= 18;
}

bool TIFF_LE_Fits(const TSample& s) {
  return TIFF_Directory(s, false);
}

bool TIFF_BE_Fits(const TSample& s) {
  return TIFF_Directory(s, true);
}

// RAR 4 ends its mark with 00, RAR 5 with 01 00.
bool RAR_Fits(const TSample& s) {
  return s.Is(6, std::string_view("\0", 1)) || s.Is(6, std::string_view("\1\0", 2));
}

// FLAC: the first metadata block is STREAMINFO of 34 bytes.
bool FLAC_Fits(const TSample& s) {
  return s.Has(4, 4) && (s.At(4) & 0x7F) == 0 && s.At(5) == 0 && s.At(6) == 0 && s.At(7) == 34;
}

// A Dalvik executable: a three-digit version and a NUL.
bool Dex_Fits(const TSample& s) {
  return s.Has(4, 4) && s.At(4) >= '0' && s.At(4) <= '9' && s.At(5) >= '0' && s.At(5) <= '9' &&
         s.At(6) >= '0' && s.At(6) <= '9' && s.At(7) == 0;
}

// Python bytecode: a 16-bit magic number, CR LF, then the rest of the header, which holds NULs
// in any version. Python 3's numbers (3000 on) put a control byte (0x0B to 0x0F) second;
// Python 2's (20121 to 62211) are listed.
bool Pyc_Fits(const TSample& s) {
  if (!s.Is(2, "\r\n") || !s.Nul_In(4, 16)) {
    return false;
  }
  const std::uint32_t magic = s.U16_LE(0);
  return (magic >= 3000 && magic < 4000) || magic == 20121 || magic == 50428 || magic == 50823 ||
         magic == 60202 || magic == 60717 || magic == 62011 || magic == 62021 || magic == 62041 ||
         magic == 62061 || magic == 62131 || magic == 62151 || magic == 62161 || magic == 62171 ||
         magic == 62181 || magic == 62191 || magic == 62201 || magic == 62211;
}

// An Apple icon file: its 32-bit length, whose high byte is zero.
bool Icns_Fits(const TSample& s) {
  return s.Has(4, 4) && s.At(4) == 0 && s.U32_BE(4) >= 8;
}

// A pack of git objects: version 2 or 3.
bool Pack_Fits(const TSample& s) {
  return s.Has(4, 4) && (s.U32_BE(4) == 2 || s.U32_BE(4) == 3);
}

// A tar header pads its name and number fields with NULs before the "ustar" at 257.
bool Tar_Fits(const TSample& s) {
  return s.Nul_In(0, 257);
}

// GIMP: "file" or a version ("v011"), then a NUL.
bool XCF_Fits(const TSample& s) {
  return s.Has(13, 1) && s.At(13) == 0;
}

// Photoshop: version 1 (PSD) or 2 (PSB).
bool PSD_Fits(const TSample& s) {
  return s.Has(4, 2) && s.At(4) == 0 && (s.At(5) == 1 || s.At(5) == 2);
}

struct TSignature {
  const char* Name;
  std::size_t Offset; // where the magic bytes lie
  std::string_view Magic;
  bool (*Fits)(const TSample&); // what else the header must hold
};

using namespace std::string_view_literals;

// Ordered by how common the format is where text is translated: pictures and archives of
// source trees first. Magics that begin a word of text have a Fits that text fails.
constexpr TSignature Signatures[] = {
    {"PNG", 0, "\x89PNG\r\n\x1a\n"sv, Any},
    {"GIF", 0, "GIF87a"sv, GIF_Fits},
    {"GIF", 0, "GIF89a"sv, GIF_Fits},
    {"JPEG", 0, "\xff\xd8\xff"sv, JPEG_Fits},
    {"ZIP", 0, "PK\x03\x04"sv, Any},
    {"ZIP", 0, "PK\x05\x06"sv, Any},
    {"ZIP", 0, "PK\x07\x08"sv, Any},
    {"gzip", 0, "\x1f\x8b\x08"sv, Any},
    {"xz", 0, "\xfd\x37zXZ\0"sv, Any},
    {"zstd", 0, "\x28\xb5\x2f\xfd"sv, Any},
    {"bzip2", 0, "BZh"sv, Bzip2_Fits},
    {"7z", 0, "7z\xbc\xaf\x27\x1c"sv, Any},
    {"PDF", 0, "%PDF-"sv, PDF_Fits},
    {"ELF", 0, "\x7f\x45LF"sv, ELF_Fits},
    {"PE", 0, "MZ"sv, MZ_Fits},
    {"SQLite", 0, "SQLite format 3\0"sv, Any},
    {"TrueType", 0, "\0\1\0\0"sv, Sfnt_Fits},
    {"OpenType", 0, "OTTO"sv, Sfnt_Fits},
    {"TrueType", 0, "true"sv, Sfnt_Fits},
    {"TrueType", 0, "typ1"sv, Sfnt_Fits},
    {"font collection", 0, "ttcf"sv, Collection_Fits},
    {"WOFF", 0, "wOFF"sv, WOFF_Fits},
    {"WOFF2", 0, "wOF2"sv, WOFF_Fits},
    {"RIFF", 0, "RIFF"sv, RIFF_Fits},
    {"RIFF", 0, "RIFX"sv, RIFF_Fits},
    {"IFF", 0, "FORM"sv, IFF_Fits},
    {"ICO", 0, "\0\0\1\0"sv, ICO_Fits},
    {"CUR", 0, "\0\0\2\0"sv, ICO_Fits},
    {"Mach-O", 0, "\xfe\xed\xfa\xce"sv, Mach_O_Fits},
    {"Mach-O", 0, "\xfe\xed\xfa\xcf"sv, Mach_O_Fits},
    {"Mach-O", 0, "\xce\xfa\xed\xfe"sv, Mach_O_Fits},
    {"Mach-O", 0, "\xcf\xfa\xed\xfe"sv, Mach_O_Fits},
    {"Java class or Mach-O", 0, "\xca\xfe\xba\xbe"sv, Cafe_Fits},
    {"WebAssembly", 0, "\0asm\1\0\0\0"sv, Any},
    {"Ogg", 0, "OggS\0"sv, Any},
    {"MP3", 0, "ID3"sv, ID3_Fits},
    {"ISO media", 4, "ftyp"sv, Ftyp_Fits},
    {"BMP", 0, "BM"sv, BMP_Fits},
    {"TIFF", 0, "II*\0"sv, TIFF_LE_Fits},
    {"TIFF", 0, "MM\0*"sv, TIFF_BE_Fits},
    {"RAR", 0, "Rar!\x1a\x07"sv, RAR_Fits},
    {"compound file", 0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, Any},
    {"LZ4", 0, "\x04\x22\x4d\x18"sv, Any},
    {"lzip", 0, "LZIP\1"sv, Any},
    {"cabinet", 0, "MSCF\0\0\0\0"sv, Any},
    // An ar archive (static library, Debian package) gives each member's size in its
    // header: a break changed inside a member shifts every member after it.
    {"ar archive", 0, "!<arch>\n"sv, Any},
    {"tar", 257, "ustar"sv, Tar_Fits},
    {"Matroska", 0, "\x1a\x45\xdf\xa3"sv, Any},
    {"FLAC", 0, "fLaC"sv, FLAC_Fits},
    {"MIDI", 0, "MThd\0\0\0\6"sv, Any},
    {"Photoshop", 0, "8BPS"sv, PSD_Fits},
    {"LLVM bitcode", 0, "BC\xc0\xde"sv, Any},
    {"Dalvik", 0, "dex\n"sv, Dex_Fits},
    {"Python bytecode", 0, ""sv, Pyc_Fits},
    {"icns", 0, "icns"sv, Icns_Fits},
    {"git pack", 0, "PACK"sv, Pack_Fits},
    {"Java serialization", 0, "\xac\xed\0\5"sv, Any},
    {"X cursor", 0, "Xcur\x10\0\0\0"sv, Any},
    {"Finder info", 0, "\0\0\0\1Bud1"sv, Any},
    {"gettext catalog", 0, "\xde\x12\x04\x95"sv, Any},
    {"gettext catalog", 0, "\x95\x04\x12\xde"sv, Any},
    {"GIMP picture", 0, "gimp xcf "sv, XCF_Fits},
    {"Flash video", 0, "FLV\1"sv, Any},
    {"JPEG 2000", 0, "\0\0\0\x0cjP  \r\n\x87\n"sv, Any},
    {"JPEG XL", 0, "\0\0\0\x0cJXL \r\n\x87\n"sv, Any},
    {"compress", 0, "\x1f\x9d"sv, Any},
    {"RPM package", 0, "\xed\xab\xee\xdb"sv, Any},
    {"Java key store", 0, "\xfe\xed\xfe\xed"sv, Any},
    // Program databases begin with a line of text and a CR LF, which a translation would
    // rewrite first of all.
    {"program database", 0, "Microsoft C/C++ MSF 7.00\r\n\x1a"sv, Any},
    {"program database", 0, "Microsoft C/C++ program database 2.00\r\n\x1a"sv, Any},
    {"compiled help", 0, "ITSF\3\0\0\0"sv, Any},
    {"OpenEXR", 0, "\x76\x2f\x31\x01"sv, Any},
    {"DirectDraw surface", 0, "DDS \x7c\0\0\0"sv, Any},
    {"Access database", 4, "Standard Jet DB\0"sv, Any},
    {"Access database", 4, "Standard ACE DB\0"sv, Any},
};

} // namespace

const char* Binary_Signature(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) {
    return nullptr;
  }
  const TSample sample(bytes, count);
  for (const TSignature& signature : Signatures) {
    if (sample.Is(signature.Offset, signature.Magic) && signature.Fits(sample)) {
      return signature.Name;
    }
  }
  return nullptr;
}

} // namespace zentrova::detail
