// The content sniff and the inspection that front ends show before or instead of a run.
#include "code_units.h"
#include "content_census.h"
#include "content_sniff.h"
#include "detail/content_count.h"
#include "detail/control_scan.h"
#include "reference_translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zentrova {
namespace {

using std::string_literals::operator""s;
using testing::Put_Code_Point;
using testing::Put_Unit;

// Goes by the string's own length, so NUL bytes inside s are kept. Where char is signed, a char
// such as '\xe9' is negative and converts modulo 256 back to 0xE9.
std::vector<std::uint8_t> Bytes_Of(const std::string& s) {
  return {s.begin(), s.end()};
}

// One row of the table below: the first bytes of an input and the kind the sniff must give for
// them.
struct TSniff_Case {
  const char* Name;
  // A std::string rather than a char pointer, so that NUL bytes can be part of the sample. A
  // literal with NULs needs the s suffix: "ab\0cdef"s holds 7 bytes, while the plain literal would
  // be cut to "ab" on conversion.
  std::string Start;
  TContent_Kind Kind;
};

// clang-format off
const TSniff_Case Sniff_Cases[] = {
  // name                          first bytes                               kind
  {"plain text",                   "line one\r\nline two\n",                 TContent_Kind::Text},
  {"empty",                        "",                                       TContent_Kind::Text},
  {"control bytes are text",       "\x1b[1m\f\x1a\x7f",                      TContent_Kind::Text},
  {"latin-1 and utf-8",            "caf\xe9 caf\xc3\xa9",                    TContent_Kind::Text},
  {"one NUL is binary",            "ab\0cdef"s,                              TContent_Kind::Binary},
  {"UTF-16LE mark",                "\xff\xfe" "a\0"s,                        TContent_Kind::UTF16_LE},
  {"UTF-16BE mark",                "\xfe\xff\0a"s,                           TContent_Kind::UTF16_BE},
  {"UTF-32LE mark",                "\xff\xfe\0\0a\0\0\0"s,                   TContent_Kind::UTF32_LE},
  {"UTF-32BE mark",                "\0\0\xfe\xff\0\0\0a"s,                   TContent_Kind::UTF32_BE},
  {"UTF-16LE without mark",        "h\0i\0\r\0\n\0"s,                        TContent_Kind::UTF16_LE},
  {"UTF-16BE without mark",        "\0h\0i\0\r\0\n"s,                        TContent_Kind::UTF16_BE},
  {"UTF-32LE without mark",        "h\0\0\0i\0\0\0\n\0\0\0"s,                TContent_Kind::UTF32_LE},
  {"UTF-32BE without mark",        "\0\0\0h\0\0\0i\0\0\0\n"s,                TContent_Kind::UTF32_BE},
  {"all NUL is binary",            "\0\0\0\0\0\0\0\0"s,                      TContent_Kind::Binary},
};
// clang-format on

TEST(Content_Sniff, Kinds) {
  for (const TSniff_Case& c : Sniff_Cases) {
    const auto bytes = Bytes_Of(c.Start);
    // The row's name goes into the message, since the kinds alone would not tell which row failed.
    // EXPECT lets the remaining rows run.
    EXPECT_EQ(Sniff_Content(bytes.data(), bytes.size()), c.Kind) << c.Name;
  }
}

// Text of one script, as code points, encoded here by the test itself.
struct TScript {
  const char* Name;
  // Held as code points, one char32_t each, so that the same text can be written in any of the
  // wide encodings by Encode.
  std::u32string Text;
};

// Turns code points into the bytes of one wide encoding. The letter "a" with a mark becomes FF FE
// 61 00 in UTF-16LE and FE FF 00 61 in UTF-16BE.
std::vector<std::uint8_t> Encode(const std::u32string& text, TText_Encoding encoding, bool mark) {
  std::vector<std::uint8_t> bytes;
  if (mark) {
    // The mark is written as an ordinary unit, so its byte order follows from the encoding and
    // needs no table of its own.
    Put_Unit(bytes, 0xFEFF, encoding);
  }
  for (const char32_t c : text) {
    // Code points beyond U+FFFF take two units in UTF-16: U+1F600 becomes D83D DE00. In UTF-32
    // they stay one unit, so the byte count per character differs between the encodings.
    Put_Code_Point(bytes, c, encoding);
  }
  return bytes;
}

// Repeats line count times with nothing put between the copies. A text has line breaks only if
// line itself ends with one, which keeps the samples without ASCII free of LF and CR.
std::u32string Lines(const std::u32string& line, int count) {
  std::u32string text;
  for (int i = 0; i < count; ++i) {
    text += line;
  }
  return text;
}

// Maps a wide encoding to the kind the sniff should report. It is meant for the four wide
// encodings only: the default branch answers UTF32_BE for whatever else is passed, so a new
// encoding needs its own case here.
TContent_Kind Kind_Of(TText_Encoding encoding) {
  switch (encoding) {
  case TText_Encoding::UTF16_LE:
    return TContent_Kind::UTF16_LE;
  case TText_Encoding::UTF16_BE:
    return TContent_Kind::UTF16_BE;
  case TText_Encoding::UTF32_LE:
    return TContent_Kind::UTF32_LE;
  default:
    return TContent_Kind::UTF32_BE;
  }
}

// Wide text is found with and without a mark whatever its script, also where it holds no
// ASCII at all (then there is no NUL byte in UTF-16, and bytes that look like LF).
TEST(Content_Sniff, WideTextOfEveryScript) {
  // clang-format off
  const TScript scripts[] = {
    {"Latin", Lines(U"Gr\u00fc\u00dfe aus K\u00f6ln, na\u00efve caf\u00e9.\r\n", 20)},
    {"Cyrillic", Lines(U"\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b\u0430?\r\n", 20)},
    {"CJK", Lines(U"\u4e2d\u534e\u4eba\u6c11\u5171\u548c\u56fd\u662f\u5de5\u4eba\u9636\u7ea7\u9886\u5bfc\u7684\u4ee5\u5de5\u519c\u8054\u76df\u4e3a\u57fa\u7840\u7684\u4eba\u6c11\u6c11\u4e3b\u4e13\u653f\u7684\u793e\u4f1a\u4e3b\u4e49\u56fd\u5bb6\u4e00\u5207\u6743\u529b\u5c5e\u4e8e\u4eba\u6c11\u4e0a\u4e0b\u6587\u672c\u4f8b\u5b50\u3002\n", 8)},
    {"CJK without ASCII", Lines(U"\u4e2d\u534e\u4eba\u6c11\u5171\u548c\u56fd\u662f\u5de5\u4eba\u9636\u7ea7\u9886\u5bfc\u7684\u4ee5\u5de5\u519c\u8054\u76df\u4e3a\u57fa\u7840\u7684\u4eba\u6c11\u6c11\u4e3b\u4e13\u653f\u7684\u793e\u4f1a\u4e3b\u4e49\u56fd\u5bb6\u4e00\u5207\u6743\u529b\u5c5e\u4e8e\u4eba\u6c11\u4e0a\u4e0b\u6587\u672c\u4f8b\u5b50\u3002", 8)},
    {"Cyrillic without ASCII", Lines(U"\u041f\u0440\u0438\u0432\u0435\u0442\u043a\u0430\u043a\u0434\u0435\u043b\u0430\u041c\u0438\u0440\u043c\u0430\u0439\u043c\u043e\u0441\u043a\u0432\u0430\u044d\u0442\u043e\u0442\u0435\u043a\u0441\u0442\u043d\u0430\u0440\u0443\u0441\u0441\u043a\u043e\u043c\u044f\u0437\u044b\u043a\u0435", 8)},
    {"emoji", Lines(U"\U0001f600 \U0001f389 \U0001f44d\U0001f3fd\r\n", 20)},
    {"emoji without ASCII", Lines(U"\U0001f600\U0001f601\U0001f389\U0001f44d\U0001f3fd", 20)},
  };
  // clang-format on
  const TText_Encoding encodings[] = {TText_Encoding::UTF16_LE, TText_Encoding::UTF16_BE,
                                      TText_Encoding::UTF32_LE, TText_Encoding::UTF32_BE};
  // Seven scripts in four encodings, each with and without a mark, give 56 samples.
  for (const TScript& script : scripts) {
    for (const TText_Encoding encoding : encodings) {
      for (const bool mark : {true, false}) {
        const auto bytes = Encode(script.Text, encoding, mark);
        // Names are compared instead of enumerators so that a failure prints readable kinds. The
        // std::string on one side makes this a comparison of text.
        EXPECT_EQ(Content_Kind_Name(Sniff_Content(bytes.data(), bytes.size())),
                  std::string(Content_Kind_Name(Kind_Of(encoding))))
            << script.Name << " in " << Text_Encoding_Name(encoding)
            << (mark ? " with mark" : " without mark");
      }
    }
  }
}

// What is not wide text stays what it was: binary files with NULs at both parities, and
// 8-bit text of the same scripts.
TEST(Content_Sniff, ControlsStayTextOrBinary) {
  // An 8 x 8 RGBA picture and a gzip stream, as the tools write them.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc4,
      0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x01, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x01, 0x08,
      0x01, 0xf7, 0xfe, 0x00, 0xa5, 0x4d, 0xca, 0x18, 0x25, 0x30, 0xbb, 0x1d, 0x6d, 0x13, 0x2c,
      0xde, 0xd6, 0x23, 0x7b, 0x2e, 0xd9, 0x1e, 0x3f, 0x72, 0x1f, 0xcb, 0x19, 0x71, 0x17, 0x44,
      0x94, 0xd6, 0x49, 0x3c, 0x9d, 0x5c, 0x00, 0x34, 0x60, 0xbe, 0x31, 0x20, 0x1e, 0x69, 0xfe,
      0xda, 0xa0, 0xee, 0xe8, 0xb9, 0x99, 0x7f, 0x5c, 0x7c, 0x29, 0x99, 0xfd, 0xaf, 0xe5, 0x93,
      0x25, 0x3c, 0xd6, 0x54, 0xaf, 0x4d, 0xfa, 0xd7, 0x14, 0x00, 0x27, 0xa0, 0xae, 0xb3, 0xfe,
      0xe9, 0x23, 0x2f, 0x8a, 0xf2, 0x21, 0x1f, 0x9e, 0xe4, 0x91, 0xc5, 0xb1, 0x0b, 0xec, 0xb5,
      0x56, 0x3b, 0xfc, 0x1e, 0x6f, 0x93, 0x42, 0x7e, 0xcb, 0xc8, 0xfe, 0x29, 0x00, 0x55, 0xe5,
      0xcd, 0x8e, 0x46, 0xdc, 0x8e, 0xd4, 0xb7, 0xc2, 0x76, 0x4d, 0x2a, 0x5a, 0x4d, 0x76, 0x77,
      0x06, 0xf8, 0x5d, 0x86, 0x90, 0x02, 0x4a, 0xd6, 0xbd, 0xa3, 0x40, 0x1b, 0xe9, 0xc8, 0xcb,
      0x00, 0xcc, 0xc9, 0x35, 0xf6, 0xcd, 0x1f, 0x61, 0x22, 0x6a, 0xe1, 0x53, 0x38, 0xae, 0x1a,
      0x34, 0x00, 0x4d, 0x33, 0xba, 0x0d, 0x24, 0x6a, 0xc0, 0x4c, 0x81, 0xb1, 0xba, 0xf2, 0x3e,
      0x3b, 0xf9, 0xee, 0x00, 0xf5, 0xf7, 0x9f, 0x2b, 0x49, 0x34, 0xaf, 0x87, 0xf5, 0x52, 0x0b,
      0x69, 0xb9, 0x4b, 0x0d, 0x98, 0x2e, 0x85, 0xbb, 0x55, 0xb6, 0x72, 0xa8, 0x72, 0x63, 0x7a,
      0xcd, 0x74, 0x66, 0xfc, 0xb6, 0x0e, 0x00, 0x0e, 0x8f, 0xf1, 0x84, 0x63, 0xb0, 0xe4, 0xb2,
      0xba, 0x29, 0x70, 0x34, 0x74, 0xf0, 0x64, 0xac, 0x68, 0xf7, 0x00, 0xf5, 0xb0, 0x2b, 0x3d,
      0xc6, 0x66, 0xf4, 0x5b, 0xde, 0xaa, 0x2c, 0xca, 0xed, 0x00, 0xcd, 0x2b, 0x51, 0x57, 0x41,
      0x0e, 0x4d, 0xee, 0x4a, 0xf2, 0xb3, 0x4f, 0x43, 0x0a, 0x07, 0x34, 0x47, 0xde, 0x63, 0x6c,
      0x0e, 0x80, 0x6c, 0x95, 0x7b, 0xa6, 0x84, 0xd6, 0x43, 0x1f, 0xb5, 0xea, 0x2e, 0xb2, 0x7f,
      0x83, 0x11, 0x5e, 0x7a, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
      0x60, 0x82,
  };
  // Its zero bytes at offsets 3 and 4 fall on an odd and an even position. ASCII text in UTF-16
  // has its zero bytes on one side only, so a sample like this must not pass for wide text.
  const std::vector<std::uint8_t> gzip = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0xf1, 0x53, 0x65, 0x02, 0xff, 0xcb, 0xc9, 0xcc, 0x4b, 0x55,
      0xc8, 0xcf, 0x4b, 0xe5, 0xe5, 0xca, 0x01, 0xb1, 0x4a, 0xca, 0xf3, 0xa1, 0xac, 0x51, 0xb1,
      0x51, 0x31, 0x0a, 0xc4, 0xae, 0x3b, 0xf9, 0x72, 0x3e, 0x8c, 0x65, 0xf2, 0x89, 0xf0, 0xf8,
      0x64, 0x2b, 0xbf, 0xec, 0xbb, 0x99, 0x6c, 0x7d, 0x62, 0xaf, 0xa8, 0xd1, 0x73, 0x3e, 0x85,
      0x47, 0xcb, 0xd2, 0x7a, 0x9f, 0x7f, 0xa9, 0x6b, 0x49, 0x7f, 0xea, 0x76, 0xd5, 0xee, 0xc4,
      0xa3, 0x85, 0xaa, 0xd5, 0xb7, 0x55, 0x73, 0x66, 0xdb, 0xf9, 0xef, 0xf6, 0x6c, 0x74, 0x7b,
      0x5f, 0x60, 0x70, 0xfa, 0x67, 0x70, 0x51, 0xd0, 0x9d, 0x73, 0x6b, 0xaf, 0xa7, 0x6c, 0x5b,
      0xac, 0xbf, 0x9b, 0x73, 0xed, 0xab, 0x87, 0x9c, 0x47, 0x56, 0x4e, 0x57, 0xb0, 0x2c, 0x35,
      0xd5, 0x6e, 0xef, 0x16, 0x89, 0xe9, 0x72, 0xba, 0xd1, 0x72, 0xde, 0xe7, 0xef, 0x72, 0xdd,
      0x3e, 0xd9, 0xd8, 0x9b, 0xaa, 0x9d, 0x1c, 0xba, 0xad, 0x5a, 0x85, 0x4a, 0xed, 0x76, 0x2f,
      0x58, 0xd7, 0x5e, 0xed, 0x74, 0x12, 0xab, 0xb2, 0x08, 0x6a, 0x93, 0x8c, 0x49, 0x9f, 0x3f,
      0x27, 0x73, 0xca, 0x93, 0xe8, 0xae, 0x8d, 0x9c, 0x0d, 0x42, 0xec, 0x9c, 0x89, 0x9f, 0x6b,
      0x9f, 0x98, 0xdd, 0xfd, 0x7b, 0x72, 0x6e, 0x5e, 0xe9, 0xfa, 0x54, 0xf7, 0xf3, 0x1b, 0xa5,
      0x9d, 0xd8, 0x55, 0x9a, 0xee, 0x04, 0xcb, 0x68, 0x1f, 0x9e, 0x50, 0x33, 0x4d, 0xfc, 0x75,
      0x5c, 0x40, 0xe7, 0x13, 0xc6, 0xb6, 0x5d, 0x2b, 0x96, 0xd6, 0x0a, 0xce, 0xcb, 0xdf, 0x16,
      0xcb, 0xb0, 0xfa, 0xb0, 0xd6, 0xe7, 0xbe, 0xb4, 0x7a, 0x26, 0xbd, 0x76, 0x5d, 0xcf, 0x33,
      0xa2, 0x27, 0xb9, 0x01, 0x93, 0xda, 0xa3, 0xff, 0x20, 0x03, 0x00, 0x00,
  };
  // A sample that must not be taken for wide text, with the kind it should get instead. The bytes
  // are a vector so that the binary samples and the 8-bit texts share one table.
  struct TControl {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    TContent_Kind Kind;
  };
  const TControl controls[] = {
      {"PNG", png, TContent_Kind::Binary},
      {"gzip", gzip, TContent_Kind::Binary},
      {"UTF-8 Cyrillic", Bytes_Of(std::string(20, ' ') + "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\n"),
       TContent_Kind::Text},
      {"UTF-8 CJK without ASCII", Bytes_Of("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\x8a\xe4\xb8\x8b"),
       TContent_Kind::Text},
      {"Windows-1251 Cyrillic", Bytes_Of("\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea?\r\n"),
       TContent_Kind::Text},
      {"overstruck manual page", Bytes_Of("N\bNA\bAM\bME\bE\n"), TContent_Kind::Text},
  };
  for (const TControl& control : controls) {
    EXPECT_EQ(Content_Kind_Name(Sniff_Content(control.Bytes.data(), control.Bytes.size())),
              std::string(Content_Kind_Name(control.Kind)))
        << control.Name;
  }
}

// Every byte value, alone in text or at every offset of a sample, is found foreign or not
// alike by the byte-by-byte search and the wide one, at each chunk edge and in each tail.
TEST(Content_Sniff, ForeignControlsFoundAtEveryLevelAndOffset) {
  // The control bytes that are not foreign. The s suffix is needed because the list starts with
  // NUL; without it the string would be empty. Backspace is not listed, so 0x08 counts as foreign
  // here.
  const std::string allowed = "\0\t\n\v\f\r\x1a\x1b"s;
  std::vector<detail::TScan_Level> levels;
  for (const detail::TScan_Level level :
       {detail::TScan_Level::Level_Scalar, detail::TScan_Level::Level_SSE2,
        detail::TScan_Level::Level_AVX2, detail::TScan_Level::Level_AVX512}) {
    // Levels reported as unsupported are left out, so how many are tested depends on where the
    // test runs.
    if (detail::Scan_Level_Supported(level)) {
      levels.push_back(level);
    }
  }
  // 200 bytes is the largest size tried below, so each sample can be cut from the front of this
  // text.
  std::vector<std::uint8_t> text(200);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The literal has exactly eight bytes before its closing NUL, which i % 8 therefore never
    // reaches. No byte of this filler is foreign, so the answer for a sample depends only on the
    // one byte put into it.
    text[i] = static_cast<std::uint8_t>("ab \t\xc3\xa9\n\r"[i % 8]); // allowed controls, high bytes
  }
  for (unsigned value = 0; value < 256; ++value) {
    // Only values below 0x20 can be foreign, and eight of those 32 are allowed, which leaves 24.
    // So 0x08 is foreign, while 0x1B, 0x7F and the bytes from 0x80 up are not.
    const bool foreign =
        value < 0x20 && allowed.find(static_cast<char>(value)) == std::string::npos;
    // The sizes lie on and next to multiples of 16, 32 and 64 bytes, the register widths of SSE2,
    // AVX2 and AVX-512. At 65 bytes a 64-byte step leaves a tail of one; 200 is three such steps
    // and a tail of 8.
    for (const std::size_t size : {1u, 15u, 16u, 31u, 32u, 64u, 65u, 127u, 128u, 129u, 200u}) {
      for (std::size_t at = 0; at < size; ++at) {
        // A new copy for each offset, so that the value placed at the offset before is gone and
        // the sample holds exactly size bytes.
        std::vector<std::uint8_t> sample(text.begin(), text.begin() + static_cast<long>(size));
        sample[at] = static_cast<std::uint8_t>(value);
        for (const detail::TScan_Level level : levels) {
          // ASSERT ends the test at the first mismatch. With 256 values at 808 offsets in all, for
          // each level, a broken search could otherwise print hundreds of thousands of messages.
          ASSERT_EQ(detail::Has_Foreign_Controls(level, sample.data(), sample.size()), foreign)
              << "byte " << value << " at " << at << " of " << size << ", level "
              << detail::Scan_Level_Name(level);
        }
      }
    }
  }
}

TEST(Content_Sniff, LooksOnlyAtTheFirstBlock) {
  // Fills the sniffed block completely, so the NUL added next is the first byte beyond it. If the
  // sniff read one byte more, the NUL would count against Text, as in the table's row with one
  // NUL.
  std::vector<std::uint8_t> bytes(Sniff_Size, 'a');
  bytes.push_back(0);
  EXPECT_EQ(Sniff_Content(bytes.data(), bytes.size()), TContent_Kind::Text);
}

// A pair cut between two blocks counts once, and the four kinds add up to what a
// translation of the same input reports.
TEST(Content_Inspection, CountsAcrossBlocksAgreeWithTranslation) {
  const std::string text = "a\r\nb\n\rc\rd\ne\0\t\x1a"s;
  // One byte short of a block, which makes the CR added next the last byte of the first block and
  // the LF the first byte of the second.
  std::vector<std::uint8_t> bytes(Block_Size - 1, 'x');
  bytes.push_back('\r'); // pairs with the LF that starts the next block
  bytes.push_back('\n');
  bytes.insert(bytes.end(), text.begin(), text.end());

  TContent_Inspector inspector;
  inspector.Inspect_Block(bytes.data(), Block_Size);
  // The second call gets the remaining 15 bytes: the LF of the cut pair and the 14 bytes of text.
  // The same inspector must take both calls in order, as the pair is completed only here.
  inspector.Inspect_Block(bytes.data() + Block_Size, bytes.size() - Block_Size);
  const TContent_Counts counts = inspector.Counts();
  // One pair is in text and one lies across the cut. Without memory of the CR between the calls
  // this would be 1, and the lone CR and lone LF counts below would each be 2.
  EXPECT_EQ(counts.Breaks_CR_LF, 2);
  EXPECT_EQ(counts.Breaks_LF_CR, 1);
  EXPECT_EQ(counts.Breaks_CR, 1);
  EXPECT_EQ(counts.Breaks_LF, 1);
  EXPECT_EQ(counts.Nuls, 1);
  EXPECT_EQ(counts.Tabs, 1);
  EXPECT_EQ(counts.Ctrl_Zs, 1);
  EXPECT_EQ(counts.Bytes, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(Verdict_Of(counts), TLine_Break_Verdict::Mixed);
}

// The counts the reference translator and a plain count give for input.
TContent_Counts Reference_Counts(const std::vector<std::uint8_t>& input) {
  // Throws the translated output away, since only the counters of the reference translator are
  // wanted here.
  class TNo_Sink final : public TOutput_Sink {
  public:
    void Write_All(const std::uint8_t*, std::size_t) override {}
  } sink;
  TTranslation_Options options;
  // Fixes the reading to single bytes, so that input which looks like UTF-16 is still counted byte
  // by byte, as the counters under test are told to do.
  options.Encoding = TText_Encoding::Bytes;
  TReference_Translator reference(options, sink);
  // The whole input goes in as one block, so no cut can influence the expected counts.
  reference.Translate_Block(input.data(), input.size());
  TContent_Counts counts;
  counts.Breaks_CR_LF = reference.Breaks_CR_LF();
  counts.Breaks_LF_CR = reference.Breaks_LF_CR();
  counts.Breaks_CR = reference.Breaks_CR();
  counts.Breaks_LF = reference.Breaks_LF();
  // NUL, TAB and Control-Z do not pair with anything, so a plain count over the bytes is enough
  // for them.
  counts.Nuls = std::count(input.begin(), input.end(), std::uint8_t{0x00});
  counts.Tabs = std::count(input.begin(), input.end(), std::uint8_t{0x09});
  counts.Ctrl_Zs = std::count(input.begin(), input.end(), std::uint8_t{0x1A});
  counts.Bytes = static_cast<std::int64_t>(input.size());
  return counts;
}

// Puts all eight numbers into one string, so that one comparison covers them and a failure shows
// them together. The Encoding field is not part of it; tests that care about it check it
// separately.
std::string Counts_Text(const TContent_Counts& c) {
  return "CR-LF " + std::to_string(c.Breaks_CR_LF) + " LF-CR " + std::to_string(c.Breaks_LF_CR) +
         " CR " + std::to_string(c.Breaks_CR) + " LF " + std::to_string(c.Breaks_LF) + " NUL " +
         std::to_string(c.Nuls) + " TAB " + std::to_string(c.Tabs) + " ^Z " +
         std::to_string(c.Ctrl_Zs) + " bytes " + std::to_string(c.Bytes);
}

// Bytes drawn from alphabet, in runs of one byte of random length up to run, so that
// inputs come from sparse text to every byte a key.
std::vector<std::uint8_t> Drawn(std::uint64_t seed, std::size_t size, const std::string& alphabet,
                                std::size_t run) {
  // The standard fixes the output of this generator for a given seed, and the draws below use %
  // rather than a library distribution, whose results may differ between implementations. The same
  // arguments therefore give the same bytes everywhere.
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    // A byte listed more than once in alphabet is drawn more often, which is how the spaces in the
    // text sample become common. alphabet must not be empty, because its size is the divisor.
    const auto b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    // Adds between 1 and run copies: run 3 gives one to three, run 1 always a single byte. run
    // must be at least 1, because it is a divisor.
    bytes.insert(bytes.end(), 1 + rng() % run, b);
  }
  // The last run may go past size, so the surplus is cut off.
  bytes.resize(size);
  return bytes;
}

// Every level against the reference's counts, the input cut into two blocks at every
// offset around the block size (and the rest in blocks of Block_Size), so that pairs and
// chunks are cut everywhere. Then the inspection itself, which counts on the best level.
TEST(Content_Inspection, EveryLevelCountsAsTheReferenceAtEverySplit) {
  // The length is given because the literal has a NUL in the middle; without it the string would
  // hold only CR and LF.
  const std::string keys("\r\n\0\t\x1a", 5);
  struct TInput {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  };
  // Long enough that the second block is never empty: the latest cut, at Block_Size + 70, still
  // leaves 4930 bytes.
  constexpr std::size_t Size = Block_Size + 5000;
  const TInput inputs[] = {
      {"text", Drawn(1, Size, "abcdefghijklmnopqrstuvwxyz      abc\r\n\n\t" + keys, 3)},
      {"keys only", Drawn(2, Size, keys, 1)},
      {"CR and LF only", Drawn(3, Size, "\r\n", 1)},
      {"CR and LF in runs", Drawn(4, Size, "\r\n", 4)},
      {"UTF-16LE",
       [] {
         // Each drawn byte is followed by a zero byte, as in UTF-16LE. Counted as bytes, CR 00 LF
         // 00 is a lone CR and a lone LF, because the NUL stands between them.
         std::vector<std::uint8_t> bytes;
         for (const std::uint8_t b : Drawn(5, Size / 2, "abc \r\n\t", 2)) {
           bytes.push_back(b);
           bytes.push_back(0);
         }
         return bytes;
       }()},
  };
  std::vector<detail::TScan_Level> levels;
  // Walks the enumeration by number until a name comes back as "unknown", so a level added at the
  // end is tested without a change here. This relies on the values running from 0 without gaps.
  for (int n = 0;; ++n) {
    const auto level = static_cast<detail::TScan_Level>(n);
    if (std::string(detail::Scan_Level_Name(level)) == "unknown") {
      break;
    }
    if (detail::Scan_Level_Supported(level)) {
      levels.push_back(level);
    }
  }
  // Shared by all inputs. Once ten failures are reported no further cut is tried, though the
  // levels of the current cut are finished first and the inspector check still runs for each
  // input.
  int failures = 0;
  for (const TInput& input : inputs) {
    // Computed once per input, since the right counts do not depend on where the input is cut.
    const TContent_Counts expected = Reference_Counts(input.Bytes);
    // The 141 cuts reach 70 bytes to either side of the block size, which is more than one 64-byte
    // chunk, so a cut falls at each position within such a chunk.
    for (std::size_t cut = Block_Size - 70; cut <= Block_Size + 70 && failures < 10; ++cut) {
      for (const auto level : levels) {
        // A fresh counter for each cut and level, because it carries counts, and a CR or LF that
        // may still pair, from one block to the next.
        detail::TContent_Counter counter(level);
        counter.Count_Block(input.Bytes.data(), cut);
        counter.Count_Block(input.Bytes.data() + cut, input.Bytes.size() - cut);
        if (Counts_Text(counter.Counts()) != Counts_Text(expected)) {
          // ADD_FAILURE records the mismatch without ending the test, so other levels and cuts can
          // show whether the fault is confined to one of them.
          ADD_FAILURE() << input.Name << ", " << detail::Scan_Level_Name(level) << ", cut at "
                        << cut << ": " << Counts_Text(counter.Counts()) << " instead of "
                        << Counts_Text(expected);
          ++failures;
        }
      }
    }
    // The encoding is forced to bytes to match the reference. Left to detection, the UTF-16LE
    // input could be counted in code units and give other numbers.
    TContent_Inspector inspector(TText_Encoding::Bytes);
    for (std::size_t from = 0; from < input.Bytes.size(); from += Block_Size) {
      // Block_Size bytes at first, then the 5000 that are left; the minimum keeps the last call
      // inside the input.
      inspector.Inspect_Block(input.Bytes.data() + from,
                              std::min(Block_Size, input.Bytes.size() - from));
    }
    EXPECT_EQ(Counts_Text(inspector.Counts()), Counts_Text(expected)) << input.Name;
  }
}

// Wide text is counted in code units, paired as its translation pairs them, wherever the
// blocks cut a unit; bytes whose values only look like keys count as nothing.
TEST(Content_Inspection, WideTextCountsCodeUnits) {
  // CR LF, LF CR, lone CR, lone LF, NUL, TAB, Control-Z, and U+0D0A, U+0A0D, U+0900, U+1A00.
  const std::u32string text = U"a\r\nb\n\rc\rd\ne\0\t\x1a\u0d0a\u0a0d\u0900\u1a00\U0001f600"s;
  const TText_Encoding encodings[] = {TText_Encoding::UTF16_LE, TText_Encoding::UTF16_BE,
                                      TText_Encoding::UTF32_LE, TText_Encoding::UTF32_BE};
  for (const TText_Encoding encoding : encodings) {
    auto bytes = Encode(text, encoding, true);
    // One byte is half a unit in UTF-16 and a quarter of one in UTF-32. It still belongs to the
    // byte total, but must not raise the LF count from 1 to 2.
    bytes.push_back(0x0A); // a truncated last unit counts as nothing
    // Both ends are included: cut 0 passes an empty first block and the last cut an empty second
    // one. Cut 1 splits the byte order mark itself, so the encoding must be found even when the
    // first block is too short to show it.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      TContent_Inspector inspector;
      inspector.Inspect_Block(bytes.data(), cut);
      inspector.Inspect_Block(bytes.data() + cut, bytes.size() - cut);
      const TContent_Counts counts = inspector.Counts();
      const std::string name =
          std::string(Text_Encoding_Name(encoding)) + " cut at " + std::to_string(cut);
      EXPECT_EQ(counts.Encoding, encoding) << name;
      // U+0D0A is 0D 0A in big-endian order and U+0A0D is the same two bytes in little-endian
      // order, so a count by bytes would find a false CR LF. In UTF-16 the total is 43 bytes: 21
      // units with the mark, and the odd byte.
      EXPECT_EQ(Counts_Text(counts),
                "CR-LF 1 LF-CR 1 CR 1 LF 1 NUL 1 TAB 1 ^Z 1 bytes " + std::to_string(bytes.size()))
          << name;
    }
  }
}

TEST(Content_Inspection, Verdicts) {
  struct TVerdict_Case {
    // How often each kind of break occurs, in the column order of the table.
    std::int64_t CR_LF, LF_CR, CR, LF;
    TLine_Break_Verdict Verdict;
  };
  // clang-format off
  const TVerdict_Case cases[] = {
    // CR-LF LF-CR CR LF  verdict
    {0,      0,    0, 0,  TLine_Break_Verdict::None},
    {3,      0,    0, 0,  TLine_Break_Verdict::PC},
    {0,      0,    2, 0,  TLine_Break_Verdict::Mac},
    {0,      0,    0, 9,  TLine_Break_Verdict::UNIX},
    {0,      1,    0, 0,  TLine_Break_Verdict::Odd_Ball},
    {5,      0,    0, 1,  TLine_Break_Verdict::Mixed},
  };
  // clang-format on
  for (const TVerdict_Case& c : cases) {
    // Only the four break counts are set, as they are what the verdict is checked against. In the
    // last row a single LF beside five CR LF pairs already makes the text Mixed.
    TContent_Counts counts;
    counts.Breaks_CR_LF = c.CR_LF;
    counts.Breaks_LF_CR = c.LF_CR;
    counts.Breaks_CR = c.CR;
    counts.Breaks_LF = c.LF;
    EXPECT_EQ(Verdict_Of(counts), c.Verdict)
        << c.CR_LF << " " << c.LF_CR << " " << c.CR << " " << c.LF;
  }
}

// Lone CR bytes are content where other breaks stand beside them; on their own they are
// Mac text. A CR that ends a sample with more to come may still pair with an LF.
TEST(Content_Inspection, StrayCarriageReturns) {
  struct TStray_Case {
    const char* Name;
    std::string Sample;
    // True if Sample is the entire input. If false, more bytes may follow, so a CR at its end is
    // undecided and must not be reported as stray.
    bool Whole;
    bool Stray;
  };
  // clang-format off
  const TStray_Case cases[] = {
    // name                            sample                                 whole  stray
    {"macro file",                     "map * 1G/INIT\x16\rj\nmap x y\n",     true,  true},
    {"CR among CR LF",                 "a\r\nb\rc\r\n",                       true,  true},
    {"CR CR LF",                       "a\r\r\n",                             true,  true},
    {"CR among LF CR",                 "a\n\rb\rc\n\r",                       true,  true},
    {"all lone CR is Mac",             "a\rb\rc\r",                           true,  false},
    {"pc",                             "a\r\nb\r\n",                          true,  false},
    {"unix",                           "a\nb\n",                              true,  false},
    {"no break",                       "abc",                                 true,  false},
    {"CR at the cut may pair",         "a\nb\r",                              false, false},
    {"CR at the end of the file",      "a\nb\r",                              true,  true},
  };
  // clang-format on
  for (const TStray_Case& c : cases) {
    const auto bytes = Bytes_Of(c.Sample);
    // In "a\r\r\n" the second CR pairs with the LF and the first is left alone beside that pair,
    // so it is stray. "a\nb\r" gives both answers: stray if it is the whole file, undecided if the
    // sample was merely cut there.
    EXPECT_EQ(Sample_Holds_Stray_CR(bytes.data(), bytes.size(), c.Whole), c.Stray) << c.Name;
  }
}

// The same in wide text and in an encoding the caller forces: a CR unit at the cut may still
// pair, whichever byte of it the sample ends with, and a unit cut by the end waits too.
TEST(Content_Inspection, StrayCarriageReturnsInCodeUnits) {
  struct TStray_Case {
    const char* Name;
    std::u32string Text;
    // Written is the encoding the sample is made in, Read below the one the function is told to
    // use. They differ where the caller forces a wrong reading or leaves it to detection.
    TText_Encoding Written;
    std::size_t Cut_Bytes; // bytes of the next unit that the sample already holds
    TText_Encoding Read;
    bool Whole;
    bool Stray;
  };
  // clang-format off
  const TStray_Case cases[] = {
    // name                                   text           written         cut  read            whole  stray
    {"UTF-16LE, CR at the cut",               U"a\r\nb\r",    TText_Encoding::UTF16_LE, 0, TText_Encoding::Detect,   false, false},
    {"UTF-16LE, CR at the end of the file",   U"a\r\nb\r",    TText_Encoding::UTF16_LE, 0, TText_Encoding::Detect,   true,  true},
    {"UTF-16BE, CR at the cut",               U"a\r\nb\r",    TText_Encoding::UTF16_BE, 0, TText_Encoding::Detect,   false, false},
    {"UTF-32LE, CR before a cut unit",        U"a\r\nb\r\n", TText_Encoding::UTF32_LE, 2, TText_Encoding::Detect,   false, false},
    {"UTF-16LE, lone CR among CR LF",         U"a\r\nb\rc\r\n", TText_Encoding::UTF16_LE, 0, TText_Encoding::Detect, true, true},
    {"UTF-16LE read as UTF-16LE",             U"a\r\nb\r",    TText_Encoding::UTF16_LE, 0, TText_Encoding::UTF16_LE, false, false},
    {"UTF-16LE read as bytes",                U"a\r\nb\n",    TText_Encoding::UTF16_LE, 0, TText_Encoding::Bytes,    true,  true},
    {"UTF-16LE read as UTF-16BE",             U"a\r\nb\rc",   TText_Encoding::UTF16_LE, 0, TText_Encoding::UTF16_BE, true,  false},
  };
  // clang-format on
  for (const TStray_Case& c : cases) {
    // Written without a mark, so in the rows with Detect the encoding has to be recognised from
    // the text alone.
    auto bytes = Encode(c.Text, c.Written, false);
    // Drops the part of the last unit that the sample does not hold yet. In the UTF-32LE row 24
    // bytes become 22: five whole units and two bytes of the final LF. A Cut_Bytes of 0 means no
    // cut, so it must not remove a whole unit.
    bytes.resize(bytes.size() - (c.Cut_Bytes ? Code_Unit_Size(c.Written) - c.Cut_Bytes : 0));
    // Read as bytes, 0D 00 0A 00 has a NUL after the CR, which is then alone beside an LF and so
    // stray. Read as UTF-16BE, the same CR becomes U+0D00, which is no line break, so nothing is
    // stray.
    EXPECT_EQ(Sample_Holds_Stray_CR(bytes.data(), bytes.size(), c.Whole, c.Read), c.Stray)
        << c.Name;
  }
}

// A file counted in an encoding the caller forces, whatever the sniff would say of it.
TEST(Content_Inspection, FileCountedInAForcedEncoding) {
  const std::string bytes = "a\0\r\0\n\0\r\0"s; // UTF-16LE: "a", CR LF, CR
  const std::string path =
      (std::filesystem::temp_directory_path() / "zentrova-forced-encoding.txt").string();
  {
    // The block around the stream closes it, and so flushes it, before the file is inspected.
    // Binary mode keeps Windows from writing a CR before the 0x0A byte, which would change the
    // counts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  struct TForced_Case {
    TText_Encoding Read;
    // The encoding the counts must report. It differs from Read only in the Detect row, where the
    // result has to name the encoding that was found.
    TText_Encoding Counted;
    const char* Counts;
  };
  // As bytes, the two CR and the LF are kept apart by NULs, so nothing pairs. In UTF-16BE the
  // units are 0x0D00 and 0x0A00, and in UTF-32LE they are 0x000D0061 and 0x000D000A, none of which
  // is a break.
  const TForced_Case cases[] = {
      {TText_Encoding::Detect, TText_Encoding::UTF16_LE,
       "CR-LF 1 LF-CR 0 CR 1 LF 0 NUL 0 TAB 0 ^Z 0 bytes 8"},
      {TText_Encoding::Bytes, TText_Encoding::Bytes,
       "CR-LF 0 LF-CR 0 CR 2 LF 1 NUL 4 TAB 0 ^Z 0 bytes 8"},
      {TText_Encoding::UTF16_BE, TText_Encoding::UTF16_BE,
       "CR-LF 0 LF-CR 0 CR 0 LF 0 NUL 0 TAB 0 ^Z 0 bytes 8"},
      {TText_Encoding::UTF32_LE, TText_Encoding::UTF32_LE,
       "CR-LF 0 LF-CR 0 CR 0 LF 0 NUL 0 TAB 0 ^Z 0 bytes 8"},
  };
  for (const TForced_Case& c : cases) {
    const TContent_Counts counts = Inspect_File(path, nullptr, c.Read);
    EXPECT_EQ(Counts_Text(counts), c.Counts) << Text_Encoding_Name(c.Read);
    EXPECT_EQ(counts.Encoding, c.Counted) << Text_Encoding_Name(c.Read);
#ifndef _WIN32
    // Opened anew for each case, so that reading starts at the beginning of the file every time.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ASSERT rather than EXPECT, because there is nothing to inspect without a valid descriptor.
    ASSERT_GE(fd, 0);
    const TContent_Counts from_fd = Inspect_Descriptor(fd, c.Read);
    close(fd);
    // The descriptor route must give the same counts and encoding as the path route for the same
    // file.
    EXPECT_EQ(Counts_Text(from_fd), c.Counts) << "descriptor, " << Text_Encoding_Name(c.Read);
    EXPECT_EQ(from_fd.Encoding, c.Counted) << "descriptor, " << Text_Encoding_Name(c.Read);
#endif
  }
  // Removed only after the loop, as all cases read the same file.
  std::filesystem::remove(path);
}

} // namespace
} // namespace zentrova
