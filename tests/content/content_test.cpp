// The content sniff and the inspection that front ends show before or instead of a run.
#include "content_census.h"
#include "content_sniff.h"
#include "detail/content_count.h"
#include "reference_translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// The counts the reference translator and a plain count give for input.
TContent_Counts Reference_Counts(const std::vector<std::uint8_t>& input) {
  class TNo_Sink final : public TOutput_Sink {
  public:
    void Write_All(const std::uint8_t*, std::size_t) override {}
  } sink;
  TReference_Translator reference(TTranslation_Options{}, sink);
  reference.Translate_Block(input.data(), input.size());
  TContent_Counts counts;
  counts.Breaks_CR_LF = reference.Breaks_CR_LF();
  counts.Breaks_LF_CR = reference.Breaks_LF_CR();
  counts.Breaks_CR = reference.Breaks_CR();
  counts.Breaks_LF = reference.Breaks_LF();
  counts.Nuls = std::count(input.begin(), input.end(), std::uint8_t{0x00});
  counts.Tabs = std::count(input.begin(), input.end(), std::uint8_t{0x09});
  counts.Ctrl_Zs = std::count(input.begin(), input.end(), std::uint8_t{0x1A});
  counts.Bytes = static_cast<std::int64_t>(input.size());
  return counts;
}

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
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    const auto b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    bytes.insert(bytes.end(), 1 + rng() % run, b);
  }
  bytes.resize(size);
  return bytes;
}

// Every level against the reference's counts, the input cut into two blocks at every
// offset around the block size (and the rest in blocks of Block_Size), so that pairs and
// chunks are cut everywhere. Then the inspection itself, which counts on the best level.
TEST(Content_Inspection, EveryLevelCountsAsTheReferenceAtEverySplit) {
  const std::string keys("\r\n\0\t\x1a", 5);
  struct TInput {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  };
  constexpr std::size_t Size = Block_Size + 5000;
  const TInput inputs[] = {
      {"text", Drawn(1, Size, "abcdefghijklmnopqrstuvwxyz      abc\r\n\n\t" + keys, 3)},
      {"keys only", Drawn(2, Size, keys, 1)},
      {"CR and LF only", Drawn(3, Size, "\r\n", 1)},
      {"CR and LF in runs", Drawn(4, Size, "\r\n", 4)},
      {"UTF-16LE",
       [] {
         std::vector<std::uint8_t> bytes;
         for (const std::uint8_t b : Drawn(5, Size / 2, "abc \r\n\t", 2)) {
           bytes.push_back(b);
           bytes.push_back(0);
         }
         return bytes;
       }()},
  };
  std::vector<detail::TScan_Level> levels;
  for (int n = 0;; ++n) {
    const auto level = static_cast<detail::TScan_Level>(n);
    if (std::string(detail::Scan_Level_Name(level)) == "unknown") {
      break;
    }
    if (detail::Scan_Level_Supported(level)) {
      levels.push_back(level);
    }
  }
  int failures = 0;
  for (const TInput& input : inputs) {
    const TContent_Counts expected = Reference_Counts(input.Bytes);
    for (std::size_t cut = Block_Size - 70; cut <= Block_Size + 70 && failures < 10; ++cut) {
      for (const auto level : levels) {
        detail::TContent_Counter counter(level);
        counter.Count_Block(input.Bytes.data(), cut);
        counter.Count_Block(input.Bytes.data() + cut, input.Bytes.size() - cut);
        if (Counts_Text(counter.Counts()) != Counts_Text(expected)) {
          ADD_FAILURE() << input.Name << ", " << detail::Scan_Level_Name(level) << ", cut at "
                        << cut << ": " << Counts_Text(counter.Counts()) << " instead of "
                        << Counts_Text(expected);
          ++failures;
        }
      }
    }
    TContent_Inspector inspector;
    for (std::size_t from = 0; from < input.Bytes.size(); from += Block_Size) {
      inspector.Inspect_Block(input.Bytes.data() + from,
                              std::min(Block_Size, input.Bytes.size() - from));
    }
    EXPECT_EQ(Counts_Text(inspector.Counts()), Counts_Text(expected)) << input.Name;
  }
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

// Lone CR bytes are content where other breaks stand beside them; on their own they are
// Mac text. A CR that ends a sample with more to come may still pair with an LF.
TEST(Content_Inspection, StrayCarriageReturns) {
  struct TStray_Case {
    const char* Name;
    std::string Sample;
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
    EXPECT_EQ(Sample_Holds_Stray_CR(bytes.data(), bytes.size(), c.Whole), c.Stray) << c.Name;
  }
}

} // namespace
} // namespace zentrova
