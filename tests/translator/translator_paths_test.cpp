// Every scan level against the reference, on random inputs full of the bytes that matter,
// for every mode and option combination, cut into blocks everywhere that can matter.
#include "code_units.h"
#include "translation_run.h"
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::testing {
namespace {

constexpr unsigned Option_Combinations = 64;

// Plain runs of every length between bursts of CR, LF, NUL, TAB and now and then a
// Control-Z, so that chunks come empty, full and everything in between, and pairs fall on
// every chunk and block edge. ctrl_z_one_in: about one Control-Z per that many burst bytes
// (0 for none).
std::vector<std::uint8_t> Rich_Input(std::uint64_t seed, std::size_t size, unsigned ctrl_z_one_in) {
  std::mt19937_64 rng(seed);
  auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const std::size_t plain = below(8) == 0 ? below(300) : below(70);
    for (std::size_t i = 0; i < plain; ++i) {
      bytes.push_back(below(16) == 0 ? static_cast<std::uint8_t>(0x80 + below(128))
                                     : static_cast<std::uint8_t>('a' + below(26)));
    }
    const std::size_t burst = 1 + below(6);
    for (std::size_t i = 0; i < burst; ++i) {
      static const std::uint8_t keyed[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x09, 0x20};
      std::uint8_t b = keyed[below(sizeof keyed)];
      if (ctrl_z_one_in != 0 && below(ctrl_z_one_in) == 0) {
        b = 0x1A;
      }
      bytes.push_back(b);
    }
  }
  bytes.resize(size);
  return bytes;
}

// The dense inputs: every byte or every other one a key, in the patterns real files have
// and at random. Size bytes, the pattern repeated or drawn from seed.
std::vector<std::uint8_t> Repeated(const std::string& pattern, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  }
  bytes.resize(size);
  return bytes;
}

// Text with CR LF breaks as UTF-16LE: every other byte a NUL.
std::vector<std::uint8_t> UTF16_LE(std::uint64_t seed, std::size_t size) {
  const auto text = Rich_Input(seed, size / 2, 0);
  std::vector<std::uint8_t> bytes;
  for (const std::uint8_t b : text) {
    bytes.push_back(b);
    bytes.push_back(0);
  }
  return bytes;
}

// Only key bytes, drawn from keys; one Control-Z at ctrl_z_at when it is inside.
std::vector<std::uint8_t> Key_Mix(std::uint64_t seed, std::size_t size, const std::string& keys,
                                  std::size_t ctrl_z_at) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) {
    b = static_cast<std::uint8_t>(keys[rng() % keys.size()]);
  }
  if (ctrl_z_at < size) {
    bytes[ctrl_z_at] = 0x1A;
  }
  return bytes;
}

// Dense and sparse stretches of every length by turns, so that the way a chunk is handled
// changes often, and pairs fall across the changes.
std::vector<std::uint8_t> Dense_And_Sparse(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes;
  static const std::uint8_t keys[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x09, 'a'};
  while (bytes.size() < size) {
    const std::size_t dense = rng() % 300;
    for (std::size_t i = 0; i < dense; ++i) {
      bytes.push_back(keys[rng() % sizeof keys]);
    }
    const std::size_t sparse = rng() % 300;
    for (std::size_t i = 0; i < sparse; ++i) {
      bytes.push_back(rng() % 40 == 0 ? std::uint8_t{0x0A}
                                      : static_cast<std::uint8_t>('a' + rng() % 26));
    }
  }
  bytes.resize(size);
  return bytes;
}

std::string Cuts_Name(const std::vector<std::size_t>& cuts) {
  std::string s;
  for (const std::size_t c : cuts) {
    // Appended piece by piece: a literal plus a temporary string trips a false -Wrestrict
    // of GCC 12 at -O3.
    s += s.empty() ? "" : ",";
    s += std::to_string(c);
  }
  return "cuts {" + s + "}";
}

std::string Param_Name(const ::testing::TestParamInfo<TPath>& param) {
  return Path_Name(param.param);
}

class TScan_Levels : public ::testing::TestWithParam<TPath> {
protected:
  void SetUp() override {
    if (!Path_Supported(GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << Path_Name(GetParam()) << " level";
    }
  }

  // Compares the level with the reference for one input, options and set of cuts; the
  // reference is taken uncut, so a dependence on the cuts in either shows up here.
  void Expect_As_Reference(const TOutcome& reference, const TTranslation_Options& options,
                           const std::vector<std::uint8_t>& input,
                           const std::vector<std::size_t>& cuts, const std::string& what) {
    const TOutcome outcome = Translate_Cut(GetParam(), options, input, cuts);
    const std::string difference = Difference(reference, outcome);
    if (!difference.empty()) {
      ADD_FAILURE() << what << ", " << Options_Name(options) << ", " << Cuts_Name(cuts) << ": "
                    << difference;
      ++Failures_;
    }
  }

  // Stops a test once failures are many: one wrong rule fails thousands of cuts alike.
  bool Too_Many_Failures() const { return Failures_ >= 10; }

private:
  int Failures_ = 0;
};

TEST_P(TScan_Levels, SmallInputsCutAtEveryOffset) {
  const std::size_t sizes[] = {0, 1, 2, 5, 63, 64, 65, 127, 128, 129, 191, 200, 256, 300};
  for (std::size_t s = 0; s < std::size(sizes) && !Too_Many_Failures(); ++s) {
    const auto input = Rich_Input(1000 + s, sizes[s], 60);
    const std::string what = "input of " + std::to_string(sizes[s]) + " bytes";
    std::mt19937_64 rng(s);
    for (unsigned n = 0; n < Option_Combinations; ++n) {
      const TTranslation_Options options = Options_Number(n);
      const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
      for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        Expect_As_Reference(reference, options, input, {cut}, what);
      }
      for (int k = 0; k < 6; ++k) {
        std::vector<std::size_t> cuts(2 + rng() % 5);
        for (std::size_t& cut : cuts) {
          cut = static_cast<std::size_t>(rng() % (input.size() + 1));
        }
        std::sort(cuts.begin(), cuts.end());
        Expect_As_Reference(reference, options, input, cuts, what);
      }
    }
  }
}

TEST_P(TScan_Levels, LargeInputsCutAroundTheBufferSize) {
  struct TLarge {
    const char* Name;
    std::uint64_t Seed;
    std::size_t Size;
    unsigned Ctrl_Z_One_In;
  };
  const TLarge inputs[] = {
      {"200 KiB without Control-Z", 7, 200 * 1024, 0},
      {"200 KiB with a rare Control-Z", 8, 200 * 1024, 200000},
      {"3 blocks and 17 bytes", 9, 3 * Block_Size + 17, 0},
  };
  for (const TLarge& large : inputs) {
    const auto input = Rich_Input(large.Seed, large.Size, large.Ctrl_Z_One_In);
    std::vector<std::vector<std::size_t>> cut_sets = {
        {}, {65535}, {65536}, {65537}, {1, 65536, 131072}, {64, 128, 65472, 65600}};
    // Cuts inside the first pairs at or past the block size.
    for (std::size_t i = Block_Size - 4, found = 0; i + 1 < input.size() && found < 3; ++i) {
      if ((input[i] == 0x0D && input[i + 1] == 0x0A) ||
          (input[i] == 0x0A && input[i + 1] == 0x0D)) {
        cut_sets.push_back({i + 1});
        ++found;
      }
    }
    std::mt19937_64 rng(large.Seed);
    for (int k = 0; k < 3; ++k) {
      std::vector<std::size_t> cuts(4);
      for (std::size_t& cut : cuts) {
        cut = static_cast<std::size_t>(rng() % (input.size() + 1));
      }
      std::sort(cuts.begin(), cuts.end());
      cut_sets.push_back(cuts);
    }
    for (unsigned n = 0; n < Option_Combinations && !Too_Many_Failures(); ++n) {
      const TTranslation_Options options = Options_Number(n);
      const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
      for (const auto& cuts : cut_sets) {
        Expect_As_Reference(reference, options, input, cuts, large.Name);
      }
    }
  }
}

// The dense inputs, each cut at every offset around the block size (so that the second
// block starts at every position within a chunk and pairs are cut), for the options that
// matter to them, and at a few random offsets for all the others.
TEST_P(TScan_Levels, DenseInputsCutNearTheBlockSize) {
  struct TDense {
    const char* Name;
    std::vector<std::uint8_t> Input;
  };
  constexpr std::size_t Size = Block_Size + 9000;
  const TDense inputs[] = {
      {"short lines CR LF", Repeated("ab\r\n", Size)},
      {"short lines LF CR", Repeated("x\n\r", Size)},
      {"tabs", Repeated("a\tb\t", Size)},
      {"all NUL", std::vector<std::uint8_t>(Size, 0x00)},
      {"UTF-16LE", UTF16_LE(31, Size)},
      {"LF only", std::vector<std::uint8_t>(Size, 0x0A)},
      {"CR only", std::vector<std::uint8_t>(Size, 0x0D)},
      {"CR LF only", Repeated("\r\n", Size)},
      {"CR and LF at random", Key_Mix(32, Size, "\r\n", Size)},
      {"all keys at random", Key_Mix(33, Size, std::string("\r\n\t\0", 4), Size)},
      {"all keys, a Control-Z past the block",
       Key_Mix(34, Size, std::string("\r\n\t\0", 4), Block_Size + 100)},
      {"all keys, a Control-Z in the first chunk",
       Key_Mix(35, Size, std::string("\r\n\t\0x", 5), 17)},
      {"dense and sparse by turns", Dense_And_Sparse(36, Size)},
  };
  // Mode bits 0-1, then NUL 4, TAB 8, stop 16 (as Options_Number).
  // Each mode once, with a two-byte and a one-byte break both bare and with the options.
  const unsigned swept[] = {0, 2, 1 + 4 + 8, 3 + 4 + 8 + 16};
  std::mt19937_64 rng(37);
  for (const TDense& dense : inputs) {
    for (unsigned n = 0; n < Option_Combinations && !Too_Many_Failures(); ++n) {
      const TTranslation_Options options = Options_Number(n);
      const TOutcome reference = Translate_Cut(TPath::Reference, options, dense.Input, {});
      Expect_As_Reference(reference, options, dense.Input, {}, dense.Name);
      if (std::find(std::begin(swept), std::end(swept), n) != std::end(swept)) {
        for (std::size_t cut = Block_Size - 70; cut <= Block_Size + 70; ++cut) {
          Expect_As_Reference(reference, options, dense.Input, {cut}, dense.Name);
        }
      } else {
        for (int k = 0; k < 4; ++k) {
          Expect_As_Reference(reference, options, dense.Input,
                              {Block_Size - 70 + static_cast<std::size_t>(rng() % 141)},
                              dense.Name);
        }
      }
      std::vector<std::size_t> cuts(3);
      for (std::size_t& cut : cuts) {
        cut = static_cast<std::size_t>(rng() % (dense.Input.size() + 1));
      }
      std::sort(cuts.begin(), cuts.end());
      Expect_As_Reference(reference, options, dense.Input, cuts, dense.Name);
    }
  }
}

// Output that reaches the buffer's size in the middle of a two-byte break, or right before
// or after one, while the input in hand is long enough for whole chunks.
TEST_P(TScan_Levels, BreakAtTheBufferEdge) {
  const auto tail = Rich_Input(11, 3000, 0);
  for (std::size_t plain = Block_Size - 300; plain <= Block_Size + 2; ++plain) {
    std::vector<std::uint8_t> input(plain, 'p');
    static const std::uint8_t breaks[] = {0x0A, 0x0D, 0x0A, 0x0D, 0x0D};
    input.insert(input.end(), std::begin(breaks), std::end(breaks));
    input.insert(input.end(), tail.begin(), tail.end());
    for (const unsigned n : {0u, 3u, 1u, 2u, 4u + 8u}) {
      const TTranslation_Options options = Options_Number(n);
      const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
      Expect_As_Reference(reference, options, input, {}, "plain " + std::to_string(plain));
      Expect_As_Reference(reference, options, input, {plain + 1}, "plain " + std::to_string(plain));
    }
    if (Too_Many_Failures()) {
      break;
    }
  }
}

// UTF-16/32 text: code units of several scripts, surrogate pairs, the key units in bursts,
// and units whose bytes only look like CR or LF (U+0D0A, U+0A0D, U+0A0A, U+0D00, ...),
// encoded in encoding, with a byte-order mark first when mark is set. size is in bytes,
// and need not be a whole number of units.
std::vector<std::uint8_t> Wide_Input(std::uint64_t seed, std::size_t size, TText_Encoding encoding,
                                     bool mark) {
  std::mt19937_64 rng(seed);
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const std::size_t unit = Code_Unit_Size(encoding);
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint32_t value) { Put_Unit(bytes, value, encoding); };
  if (mark) {
    put(0xFEFF);
  }
  static const std::uint32_t look_alikes[] = {0x0D0A, 0x0A0D, 0x0A0A, 0x0D0D, 0x0D00,
                                              0x0A00, 0x0900, 0x1A00, 0x0100, 0x0D0A0000};
  while (bytes.size() < size) {
    const std::uint32_t plain = below(8) == 0 ? below(200) : below(40);
    for (std::uint32_t i = 0; i < plain; ++i) {
      switch (below(6)) {
      case 0:
        put(0x0410 + below(0x40)); // Cyrillic
        break;
      case 1:
        put(0x4E00 + below(0x5200)); // CJK
        break;
      case 2:
        Put_Code_Point(bytes, 0x1F300 + below(0x300), encoding); // emoji
        break;
      case 3: {
        const std::uint32_t alike = look_alikes[below(std::size(look_alikes))];
        put(unit == 2 ? alike & 0xFFFF : alike);
        break;
      }
      default:
        put('a' + below(26));
        break;
      }
    }
    const std::uint32_t burst = 1 + below(6);
    for (std::uint32_t i = 0; i < burst; ++i) {
      static const std::uint32_t keyed[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x09, 0x20};
      put(below(300) == 0 ? 0x1A : keyed[below(std::size(keyed))]);
    }
  }
  bytes.resize(size);
  return bytes;
}

const TText_Encoding Wide_Encodings[] = {TText_Encoding::UTF16_LE, TText_Encoding::UTF16_BE,
                                         TText_Encoding::UTF32_LE, TText_Encoding::UTF32_BE};

// Every mode and option for each wide encoding, with a mark (found by Detect) and without
// (asked for), cut at every offset of small inputs of odd and even lengths.
TEST_P(TScan_Levels, SmallWideInputsCutAtEveryOffset) {
  const std::size_t sizes[] = {1, 3, 4, 7, 66, 129, 200, 301};
  for (const TText_Encoding encoding : Wide_Encodings) {
    for (const bool mark : {true, false}) {
      for (std::size_t s = 0; s < std::size(sizes) && !Too_Many_Failures(); ++s) {
        const auto input = Wide_Input(2000 + s, sizes[s], encoding, mark);
        const std::string what = std::string(Text_Encoding_Name(encoding)) +
                                 (mark ? " with mark, " : " without mark, ") +
                                 std::to_string(sizes[s]) + " bytes";
        for (unsigned n = 0; n < Option_Combinations; ++n) {
          const TTranslation_Options options =
              Options_Number(n, mark ? TText_Encoding::Detect : encoding);
          const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
          for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            Expect_As_Reference(reference, options, input, {cut}, what);
          }
          Expect_As_Reference(reference, options, input, {1, 2, 3, 5, 6, 9}, what);
        }
      }
    }
  }
}

// Wide inputs of a few blocks, cut at every offset around the block size (inside code
// units and pairs too) and at random.
TEST_P(TScan_Levels, LargeWideInputsCutAroundTheBufferSize) {
  std::mt19937_64 rng(41);
  for (const TText_Encoding encoding : Wide_Encodings) {
    for (const bool mark : {true, false}) {
      const auto input = Wide_Input(42, 2 * Block_Size + 4099, encoding, mark);
      const std::string what =
          std::string(Text_Encoding_Name(encoding)) + (mark ? " with mark" : " without mark");
      for (unsigned n = 0; n < Option_Combinations && !Too_Many_Failures(); ++n) {
        const TTranslation_Options options =
            Options_Number(n, mark ? TText_Encoding::Detect : encoding);
        const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
        Expect_As_Reference(reference, options, input, {}, what);
        for (std::size_t cut = Block_Size - 9; cut <= Block_Size + 9; ++cut) {
          Expect_As_Reference(reference, options, input, {cut}, what);
        }
        std::vector<std::size_t> cuts(4);
        for (std::size_t& cut : cuts) {
          cut = static_cast<std::size_t>(rng() % (input.size() + 1));
        }
        std::sort(cuts.begin(), cuts.end());
        Expect_As_Reference(reference, options, input, cuts, what);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, TScan_Levels,
                         ::testing::Values(TPath::Scalar, TPath::SSE2, TPath::AVX2, TPath::AVX512,
                                           TPath::AVX512_VBMI2),
                         Param_Name);

// The public constructor takes some supported level and behaves as the reference.
TEST(Translator, PublicConstructorMatchesReference) {
  const auto input = Rich_Input(21, 150000, 0);
  for (unsigned n = 0; n < Option_Combinations; ++n) {
    const TTranslation_Options options = Options_Number(n);
    TRecording_Sink sink;
    TLine_Break_Translator translator(options, sink);
    for (std::size_t from = 0; from < input.size(); from += Block_Size) {
      translator.Translate_Block(input.data() + from, std::min(Block_Size, input.size() - from));
    }
    translator.End_Input();
    translator.Flush_Output();
    TOutcome outcome = Counters_Of(translator);
    outcome.Bytes = sink.Bytes;
    outcome.Writes = sink.Writes;
    EXPECT_EQ(Difference(Translate_Cut(TPath::Reference, options, input, {}), outcome), "")
        << Options_Name(options);
  }
}

// The check that spares an in-place run its rewrite agrees with the reference on whether a
// translation gives the input back: for inputs already right, and for the same with one byte
// changed near a block edge or anywhere (to a break, or to a byte some option acts on), read
// in pieces of every size.
TEST(Translator, UnchangedCheckAgreesWithTheReference) {
  std::mt19937_64 rng(43);
  std::size_t right_found = 0;
  for (const TText_Encoding encoding : {TText_Encoding::Bytes, TText_Encoding::Detect}) {
    for (unsigned n = 0; n < Option_Combinations; ++n) {
      const TTranslation_Options options = Options_Number(n, encoding);
      const auto source =
          encoding == TText_Encoding::Bytes ? Rich_Input(n, 140000, 20000) : UTF16_LE(n, 140000);
      const auto right = Translate_Cut(TPath::Reference, options, source, {}).Bytes;
      // Short inputs besides: nothing at all, and units no ASCII byte is part of (a UTF-16
      // reading with neither NUL nor CR byte; LF bytes only as halves of other characters).
      std::vector<std::pair<std::string, std::vector<std::uint8_t>>> candidates = {
          {"right", right},
          {"source", source},
          {"empty", {}},
          {"wide without NUL", {0x0A, 0x4E, 0x2D, 0x4E, 0x0A, 0x4E, 0x87, 0x65, 0x1A, 0x4E}},
          {"wide without NUL, odd end", {0x0A, 0x4E, 0x2D, 0x4E, 0x0A, 0x4E, 0x87, 0x65, 0x0A}}};
      for (const std::size_t at :
           {std::size_t{0}, Block_Size - 1, Block_Size, right.size() / 2, right.size() - 1}) {
        for (const std::uint8_t b : {std::uint8_t{0x0D}, std::uint8_t{0x0A}, std::uint8_t{'x'},
                                     std::uint8_t{0x00}, std::uint8_t{0x09}, std::uint8_t{0x1A}}) {
          if (at < right.size()) {
            auto changed = right;
            changed[at] = b;
            candidates.emplace_back("byte " + std::to_string(b) + " at " + std::to_string(at),
                                    changed);
          }
        }
      }
      for (const auto& [name, input] : candidates) {
        const bool truth = Translate_Cut(TPath::Reference, options, input, {}).Bytes == input;
        right_found += truth ? 1 : 0;
        EXPECT_EQ(Translation_Leaves_Unchanged(input.data(), input.size(), options), truth)
            << Options_Name(options) << ", " << name << ", from memory";
        std::size_t offset = 0;
        const TRead_Event read = [&](std::uint8_t* bytes, std::size_t count) {
          static const std::size_t pieces[] = {1, 2, 3, 4095, 65535};
          const std::size_t piece = rng() % 2 == 0 ? count : pieces[rng() % std::size(pieces)];
          const std::size_t got = std::min({count, piece, input.size() - offset});
          std::copy_n(input.data() + offset, got, bytes);
          offset += got;
          return got;
        };
        EXPECT_EQ(Translation_Leaves_Unchanged(read, options), truth)
            << Options_Name(options) << ", " << name << ", read in pieces";
      }
    }
  }
  EXPECT_GT(right_found, 128u) << "most already-right inputs must be found right";
}

TEST(Translator, BestLevelIsSupported) {
  EXPECT_TRUE(detail::Scan_Level_Supported(detail::Best_Scan_Level()));
  EXPECT_TRUE(detail::Scan_Level_Supported(detail::TScan_Level::Level_Scalar));
}

} // namespace
} // namespace zentrova::testing
