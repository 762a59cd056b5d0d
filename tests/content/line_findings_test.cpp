// The places of line breaks: a plain walk over the whole input is the reference, and the
// inspection, given the input cut into blocks anywhere, must find the same places and counts.
#include "content_census.h"
#include "line_findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zentrova {
namespace {

// The two values differ only in their three low bits (0x0D ^ 0x0A = 0x07), which Reference_Places
// uses to turn either into the other.
constexpr std::uint32_t CR = 0x0D, LF = 0x0A;

// First is indexed by the numeric value of TBreak_Kind, in step with First_Break of the findings.
// A Line of 0 means that the kind did not occur, since real lines count from 1. Last keeps its
// default unless Missing is set.
struct TPlaces {
  std::array<TText_Place, 4> First{};
  bool Missing = false;
  TText_Place Last;
};

// The rules as they read: breaks paired from left to right (CR LF, LF CR, else a lone CR or
// LF); a line's column counts its code units; a last line with content and no break lacks one,
// unless bytes too few for a code unit end the input.
TPlaces Reference_Places(const std::vector<std::uint8_t>& input, TText_Encoding encoding) {
  const std::size_t size = Code_Unit_Size(encoding);
  const bool big = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  std::vector<std::uint32_t> units;
  // Stops before a partial unit: seven bytes of UTF-16 give three units, and the seventh byte
  // matters again only in the size check at the end.
  for (std::size_t at = 0; at + size <= input.size(); at += size) {
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < size; ++k) {
      // The first byte gets the highest shift when big-endian and no shift otherwise: 00 0A in
      // UTF-16BE is 0x00 << 8 | 0x0A, and 0A 00 in UTF-16LE gives the same 0x0A.
      unit |= std::uint32_t{input[at + k]} << (8 * (big ? size - 1 - k : k));
    }
    units.push_back(unit);
  }
  TPlaces places;
  std::int64_t line = 1, column = 1;
  for (std::size_t i = 0; i < units.size();) {
    const std::uint32_t unit = units[i];
    if (unit != CR && unit != LF) {
      ++column;
      ++i;
      continue;
    }
    // The XOR gives the other break character, so two equal ones never pair. In CR CR LF the first
    // CR stands alone at 1:1 and the CR LF follows at 2:1.
    const bool pair = i + 1 < units.size() && units[i + 1] == (unit ^ 0x07u);
    const TBreak_Kind kind = pair ? (unit == CR ? TBreak_Kind::CR_LF : TBreak_Kind::LF_CR)
                                  : (unit == CR ? TBreak_Kind::CR : TBreak_Kind::LF);
    TText_Place& first = places.First[static_cast<std::size_t>(kind)];
    // Only the first break of a kind is kept. Its column is that of the break itself, one past the
    // content: the LF of "ab\n" is at 1:3.
    if (first.Line == 0) {
      first = {line, column};
    }
    ++line;
    column = 1;
    // A pair is stepped over whole, or its second half would count as a further break.
    i += pair ? 2 : 1;
  }
  // A column above 1 means units after the last break. The place kept is one past the last of
  // them, so "a\nbc" gives 2:3.
  if (column > 1 && input.size() % size == 0) {
    places.Missing = true;
    places.Last = {line, column};
  }
  return places;
}

TLine_Findings Inspect_Cut(const std::vector<std::uint8_t>& input, TText_Encoding encoding,
                           const std::vector<std::size_t>& cuts) {
  TLine_Inspector inspector(encoding);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    // Cuts are expected in ascending order. One that lies before the last cut used or past the end
    // is skipped, so the blocks still cover the input once and in order. A repeated cut passes an
    // empty block, which must change nothing.
    if (cut >= from && cut <= input.size()) {
      inspector.Inspect_Block(input.data() + from, cut - from);
      from = cut;
    }
  }
  inspector.Inspect_Block(input.data() + from, input.size() - from);
  return inspector.Findings();
}

std::string Place_Text(const TText_Place& place) {
  return std::to_string(place.Line) + ":" + std::to_string(place.Column);
}

// "" when the inspection agrees with the reference and with the census, else what differs.
std::string Difference(const std::vector<std::uint8_t>& input, TText_Encoding encoding,
                       const std::vector<std::size_t>& cuts) {
  const TLine_Findings found = Inspect_Cut(input, encoding, cuts);
  const TPlaces expected = Reference_Places(input, encoding);
  std::string text;
  for (std::size_t k = 0; k < 4; ++k) {
    if (found.First_Break[k].Line != expected.First[k].Line ||
        found.First_Break[k].Column != expected.First[k].Column) {
      text += std::string("first ") + Break_Kind_Label(static_cast<TBreak_Kind>(k)) + " at " +
              Place_Text(found.First_Break[k]) + ", wanted " + Place_Text(expected.First[k]) + "; ";
    }
  }
  // The last line's place is compared even when no break is missing, so the inspection must then
  // leave it at the default.
  if (found.Final_Break_Missing != expected.Missing || found.Last_Line.Line != expected.Last.Line ||
      found.Last_Line.Column != expected.Last.Column) {
    text += "last line " + std::to_string(found.Final_Break_Missing) + " " +
            Place_Text(found.Last_Line) + ", wanted " + std::to_string(expected.Missing) + " " +
            Place_Text(expected.Last) + "; ";
  }
  // The census gets the whole input as one block, so its counts do not depend on the cuts under
  // test.
  TContent_Inspector census(encoding);
  census.Inspect_Block(input.data(), input.size());
  const TContent_Counts counts = census.Counts();
  const TContent_Counts& got = found.Counts;
  if (got.Breaks_CR_LF != counts.Breaks_CR_LF || got.Breaks_LF_CR != counts.Breaks_LF_CR ||
      got.Breaks_CR != counts.Breaks_CR || got.Breaks_LF != counts.Breaks_LF ||
      got.Nuls != counts.Nuls || got.Tabs != counts.Tabs || got.Ctrl_Zs != counts.Ctrl_Zs ||
      got.Bytes != counts.Bytes || got.Encoding != counts.Encoding) {
    text += "counts differ from the census; ";
  }
  return text;
}

std::string Cuts_Text(const std::vector<std::size_t>& cuts) {
  std::string s;
  for (const std::size_t c : cuts) {
    s += s.empty() ? "" : ",";
    s += std::to_string(c);
  }
  return "{" + s + "}";
}

// Lines of random length ended by breaks drawn from breaks, as units of encoding.
std::vector<std::uint8_t> Lines(std::uint64_t seed, std::size_t units, const std::string& breaks,
                                TText_Encoding encoding, std::size_t longest = 70) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint32_t> text;
  while (text.size() < units) {
    // A length of 0 is possible and puts two break characters side by side. This is how pairs
    // arise, since each draw from breaks adds a single CR or LF.
    const std::size_t length = rng() % longest;
    for (std::size_t i = 0; i < length; ++i) {
      // About one unit in nine is a NUL, a tab, a Control-Z or (twice as likely) a blank, so that
      // the counts compared with the census are not all zero.
      text.push_back(rng() % 9 == 0 ? static_cast<std::uint32_t>(
                                          static_cast<std::uint8_t>("\0\t\x1A  "[rng() % 5]))
                                    : static_cast<std::uint32_t>('a' + rng() % 26));
    }
    // Repeating a character in breaks makes it more likely: "\r\n\r\n\n" draws a CR two times in
    // five.
    const std::size_t kind = rng() % breaks.size();
    text.push_back(static_cast<std::uint8_t>(breaks[kind]));
  }
  // Cuts the text to the exact length, often within a line, so that many inputs lack a final
  // break.
  text.resize(units);
  const std::size_t size = Code_Unit_Size(encoding);
  const bool big = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t unit : text) {
    for (std::size_t k = 0; k < size; ++k) {
      bytes.push_back(static_cast<std::uint8_t>(unit >> (8 * (big ? size - 1 - k : k))));
    }
  }
  return bytes;
}

const TText_Encoding Encodings[] = {TText_Encoding::Bytes, TText_Encoding::UTF16_LE,
                                    TText_Encoding::UTF16_BE, TText_Encoding::UTF32_LE};

// The first cut takes every offset and the second moves on from it in steps of an eighth of the
// input plus one. That covers short inputs fully and keeps the work on longer ones bounded.
TEST(Line_Findings, SmallInputsAtEverySplit) {
  int failures = 0;
  for (const TText_Encoding encoding : Encodings) {
    for (std::uint64_t seed = 0; seed < 40 && failures < 10; ++seed) {
      // Seeds 0 and 20 give an empty input, and seeds 31 to 39 give 51 to 59 units.
      const std::size_t units = seed % 20 + (seed > 30 ? 40 : 0);
      auto input = Lines(seed, units, "\r\n\r\n\n", encoding, 4);
      // With one-byte units the extra byte would be a whole unit, so only wider encodings get it.
      if (seed % 7 == 3 && Code_Unit_Size(encoding) != 1) {
        input.push_back('q'); // a partial code unit at the end
      }
      for (std::size_t a = 0; a <= input.size(); ++a) {
        for (std::size_t b = a; b <= input.size(); b += 1 + input.size() / 8) {
          const std::vector<std::size_t> cuts{a, b};
          const std::string difference = Difference(input, encoding, cuts);
          // The counter rises only on a difference. Nine are reported, and from the tenth on no
          // further seed is started in any encoding.
          if (!difference.empty() && ++failures < 10) {
            ADD_FAILURE() << Text_Encoding_Name(encoding) << ", seed " << seed << ", cuts "
                          << Cuts_Text(cuts) << ": " << difference;
          }
        }
      }
      // Cuts at 0, 1, 2 and so on to the size give an empty block, then each byte alone, then an
      // empty block again.
      std::vector<std::size_t> every(input.size() + 1);
      for (std::size_t i = 0; i <= input.size(); ++i) {
        every[i] = i;
      }
      EXPECT_EQ(Difference(input, encoding, every), "")
          << Text_Encoding_Name(encoding) << ", seed " << seed << ", one byte at a time";
    }
  }
}

// Kinds that first appear deep in a large input, after blocks that bring nothing new, and
// each cut on both sides of every break of a new kind and around every block edge.
TEST(Line_Findings, LateKindsInLargeInputs) {
  struct TLarge {
    const char* Name;
    std::vector<std::uint8_t> Input;
  };
  std::vector<TLarge> inputs;
  auto lf = Lines(1, 300000, "\n", TText_Encoding::Bytes);
  {
    auto input = lf;
    input[150000] = '\r'; // a lone CR, or a CR LF where an LF follows
    input[200001] = '\r';
    input[200002] = '\n';
    // The byte before these two is never a CR, so they form an LF CR that is the very last break.
    input.push_back('\n');
    input.push_back('\r');
    inputs.push_back({"late CR, CR LF and LF CR", input});
  }
  {
    auto input = lf;
    // This pair straddles the first edge when the input is cut at multiples of Block_Size. The CR
    // at the end of the third block is followed by 'x' instead, so it must not be held over as
    // half of a pair.
    input[Block_Size - 1] = '\r';
    input[Block_Size] = '\n';
    input[3 * Block_Size - 1] = '\r';
    input[3 * Block_Size] = 'x';
    input.push_back('z');
    inputs.push_back({"pairs on block edges, no final break", input});
  }
  {
    std::vector<std::uint8_t> input(3 * Block_Size + 17, 'a'); // one long line
    input[10] = '\n';
    input.push_back('\r');
    input.push_back('\n');
    input.insert(input.end(), 2 * Block_Size, 'b');
    input.push_back('\r');
    inputs.push_back({"long lines across blocks", input});
  }
  inputs.push_back(
      {"mixed at random", Lines(7, 500000, "\n\n\n\n\n\n\n\n\n\n\n\n\r\n", TText_Encoding::Bytes)});
  {
    std::vector<std::uint8_t> input(Block_Size * 2, '\n'); // blocks of breaks only
    // The LF just before this CR takes it, making an LF CR at line Block_Size + 5, column 1. The
    // LF after it stays a lone one.
    input[Block_Size + 5] = '\r';
    inputs.push_back({"dense breaks", input});
  }
  for (const TLarge& large : inputs) {
    // Starts with one set that holds no cuts: the whole input as a single block.
    std::vector<std::vector<std::size_t>> cut_sets{{}};
    for (const std::size_t shift : {0u, 1u, 2u, 3u, 100u}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = shift; at < large.Input.size(); at += Block_Size) {
        cuts.push_back(at);
      }
      cut_sets.push_back(cuts);
    }
    for (std::size_t i = 0; i < large.Input.size(); ++i) {
      // Picks each CR and each byte after one. The limit lets 18 such positions add three sets
      // each to the first six, 60 in all, as every set walks the whole input again.
      if ((large.Input[i] == '\r' || (i > 0 && large.Input[i - 1] == '\r')) &&
          cut_sets.size() < 60) {
        for (const std::size_t offset : {0u, 1u, 2u}) {
          // The first cut falls zero, one or two bytes before the position, and min keeps it from
          // wrapping below 0 at the start. With offset 0 the byte is a block by itself.
          std::vector<std::size_t> cuts{i - std::min(i, offset), i + 1};
          cuts.push_back(i + Block_Size);
          cut_sets.push_back(cuts);
        }
      }
    }
    for (const auto& cuts : cut_sets) {
      EXPECT_EQ(Difference(large.Input, TText_Encoding::Bytes, cuts), "")
          << large.Name << ", cuts " << Cuts_Text(cuts);
    }
  }
}

// Rare kinds at random places in inputs of a few blocks, cut at random: the walk stops
// part-way through blocks and the look back from a block's end takes over.
TEST(Line_Findings, RareKindsAtRandomCuts) {
  std::mt19937_64 rng(42);
  for (std::uint64_t seed = 0; seed < 60 && !::testing::Test::HasFailure(); ++seed) {
    // Three CRs among 45 to 94 characters, so a CR, and above all a pair, turns up late or not at
    // all.
    const std::string breaks = std::string(40 + seed % 50, '\n') + "\r\r\n\n\r";
    // Lines of at most 2, 69 or 19,999 units, by the seed.
    const std::size_t longest = seed % 3 == 0 ? 3 : seed % 3 == 1 ? 70 : 20000;
    const auto input = Lines(seed, 150000 + seed * 997, breaks, TText_Encoding::Bytes, longest);
    std::vector<std::size_t> cuts;
    for (std::size_t at = rng() % 5000; at < input.size(); at += 1 + rng() % (2 * Block_Size)) {
      cuts.push_back(at);
    }
    EXPECT_EQ(Difference(input, TText_Encoding::Bytes, cuts), "")
        << "seed " << seed << ", cuts " << Cuts_Text(cuts);
  }
}

TEST(Line_Findings, FirstWrongBreak) {
  // An empty Wanted leaves the choice to the most frequent kind. Where Any is false, the kind and
  // the place are fillers that are not compared.
  struct TCase {
    const char* Input;
    std::optional<TBreak_Kind> Wanted;
    bool Any;
    TBreak_Kind Kind;
    std::int64_t Line, Column;
  };
  const TCase cases[] = {
      {"ab\ncd\r\nef\n", TBreak_Kind::LF, true, TBreak_Kind::CR_LF, 2, 3},
      {"ab\ncd\r\nef\n", std::nullopt, true, TBreak_Kind::CR_LF, 2, 3},
      {"ab\r\ncd\r\nef\n", std::nullopt, true, TBreak_Kind::LF, 3, 3},
      {"a\r\nb\n", std::nullopt, true, TBreak_Kind::CR_LF, 1, 2}, // a tie goes to LF
      {"a\r\nb\r", std::nullopt, true, TBreak_Kind::CR, 2, 2},    // and then to CR LF
      {"a\n\rb\r\n", TBreak_Kind::CR_LF, true, TBreak_Kind::LF_CR, 1, 2},
      {"a\r\nb\r\n", TBreak_Kind::CR_LF, false, TBreak_Kind::LF, 0, 0},
      {"no break", TBreak_Kind::CR_LF, false, TBreak_Kind::LF, 0, 0},
      {"\r\r\n", TBreak_Kind::CR_LF, true, TBreak_Kind::CR, 1, 1},
  };
  for (const TCase& c : cases) {
    const std::string text = c.Input;
    TLine_Inspector inspector(TText_Encoding::Bytes);
    inspector.Inspect_Block(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto wrong = First_Wrong_Break(inspector.Findings(), c.Wanted);
    ASSERT_EQ(wrong.has_value(), c.Any) << ::testing::PrintToString(text);
    if (wrong) {
      EXPECT_EQ(wrong->Kind, c.Kind) << ::testing::PrintToString(text);
      EXPECT_EQ(wrong->Place.Line, c.Line) << ::testing::PrintToString(text);
      EXPECT_EQ(wrong->Place.Column, c.Column) << ::testing::PrintToString(text);
    }
  }
}

TEST(Line_Findings, FinalBreakAndDetect) {
  struct TCase {
    std::string Input;
    bool Missing;
    std::int64_t Line, Column;
    TText_Encoding Encoding;
  };
  // The literals are split after \xFE because the 'a' would otherwise be read as a further hex
  // digit. The lengths are given since the text holds NULs.
  const TCase cases[] = {
      {"", false, 0, 0, TText_Encoding::Bytes},
      {"a", true, 1, 2, TText_Encoding::Bytes},
      {"a\nbc", true, 2, 3, TText_Encoding::Bytes},
      {"a\n", false, 0, 0, TText_Encoding::Bytes},
      {"a\r", false, 0, 0, TText_Encoding::Bytes},
      {std::string("\xFF\xFE"
                   "a\0\n\0b\0",
                   8),
       true, 2, 2, TText_Encoding::UTF16_LE},
      {std::string("\xFF\xFE"
                   "a\0\n\0",
                   6),
       false, 0, 0, TText_Encoding::UTF16_LE},
  };
  for (const TCase& c : cases) {
    // Detect, and the input in blocks of one byte, as a slow pipe gives it.
    TLine_Inspector inspector;
    for (const char ch : c.Input) {
      const auto byte = static_cast<std::uint8_t>(ch);
      // The byte lives for one turn of the loop, so the inspector must copy what it needs, such as
      // the first half of a byte order mark or of a code unit.
      inspector.Inspect_Block(&byte, 1);
    }
    const TLine_Findings findings = inspector.Findings();
    const std::string what = ::testing::PrintToString(c.Input);
    EXPECT_EQ(findings.Final_Break_Missing, c.Missing) << what;
    EXPECT_EQ(findings.Last_Line.Line, c.Line) << what;
    EXPECT_EQ(findings.Last_Line.Column, c.Column) << what;
    EXPECT_EQ(findings.Counts.Encoding, c.Encoding) << what;
  }
}

} // namespace
} // namespace zentrova
