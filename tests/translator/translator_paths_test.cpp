// Every scan level against the reference, on random inputs full of the bytes that matter,
// for every mode and option combination, cut into blocks everywhere that can matter.
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zentrova::testing {
namespace {

constexpr unsigned Option_Combinations = 32;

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

INSTANTIATE_TEST_SUITE_P(Each, TScan_Levels,
                         ::testing::Values(TPath::Scalar, TPath::SSE2, TPath::AVX2, TPath::AVX512),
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
    translator.Flush_Output();
    TOutcome outcome = Counters_Of(translator);
    outcome.Bytes = sink.Bytes;
    outcome.Writes = sink.Writes;
    EXPECT_EQ(Difference(Translate_Cut(TPath::Reference, options, input, {}), outcome), "")
        << Options_Name(options);
  }
}

TEST(Translator, BestLevelIsSupported) {
  EXPECT_TRUE(detail::Scan_Level_Supported(detail::Best_Scan_Level()));
  EXPECT_TRUE(detail::Scan_Level_Supported(detail::TScan_Level::Level_Scalar));
}

} // namespace
} // namespace zentrova::testing
