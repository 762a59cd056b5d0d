// The content sniff and the inspection that front ends show before or instead of a run.
#include "content_inspection.h"
#include "content_sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova {
namespace {

using std::string_literals::operator""s;

std::vector<std::uint8_t> Bytes_Of(const std::string& s) {
  return {s.begin(), s.end()};
}

struct TSniff_Case {
  const char* Name;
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
    EXPECT_EQ(Sniff_Content(bytes.data(), bytes.size()), c.Kind) << c.Name;
  }
}

TEST(Content_Sniff, LooksOnlyAtTheFirstBlock) {
  std::vector<std::uint8_t> bytes(Sniff_Size, 'a');
  bytes.push_back(0);
  EXPECT_EQ(Sniff_Content(bytes.data(), bytes.size()), TContent_Kind::Text);
}

// A pair cut between two blocks counts once, and the four kinds add up to what a
// translation of the same input reports.
TEST(Content_Inspection, CountsAcrossBlocksAgreeWithTranslation) {
  const std::string text = "a\r\nb\n\rc\rd\ne\0\t\x1a"s;
  std::vector<std::uint8_t> bytes(Block_Size - 1, 'x');
  bytes.push_back('\r'); // pairs with the LF that starts the next block
  bytes.push_back('\n');
  bytes.insert(bytes.end(), text.begin(), text.end());

  TContent_Inspector inspector;
  inspector.Inspect_Block(bytes.data(), Block_Size);
  inspector.Inspect_Block(bytes.data() + Block_Size, bytes.size() - Block_Size);
  const TContent_Counts counts = inspector.Counts();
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

TEST(Content_Inspection, Verdicts) {
  struct TVerdict_Case {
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
    TContent_Counts counts;
    counts.Breaks_CR_LF = c.CR_LF;
    counts.Breaks_LF_CR = c.LF_CR;
    counts.Breaks_CR = c.CR;
    counts.Breaks_LF = c.LF;
    EXPECT_EQ(Verdict_Of(counts), c.Verdict)
        << c.CR_LF << " " << c.LF_CR << " " << c.CR << " " << c.LF;
  }
}

} // namespace
} // namespace zentrova
