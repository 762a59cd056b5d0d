// The byte-order mark options: what they write, case by case, and every scan level against
// the reference with the input cut everywhere, the mark itself split between blocks.
#include "translation_run.h"
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova::testing {
namespace {

// The length comes from the string, not from a terminator, so NULs inside a case survive. Two
// iterators in the braces pick the range constructor, and a char such as \xEF becomes the byte
// 0xEF whether char is signed or not.
std::vector<std::uint8_t> Bytes_Of(const std::string& text) {
  return {text.begin(), text.end()};
}

// Mode defaults to UNIX so that a CR LF in the input shrinks to an LF: the expected bytes then
// show that the text after the mark is still translated. Options not named here keep their
// defaults.
TTranslation_Options Options_For(TBOM_Action action, TText_Encoding encoding,
                                 TLine_Break_Mode mode = TLine_Break_Mode::Mode_UNIX) {
  TTranslation_Options options;
  options.Mode = mode;
  options.Encoding = encoding;
  options.Byte_Order_Mark = action;
  return options;
}

// A std::string rather than a literal, so that BOM + "a" joins the two. It must stay above
// BOM_Cases, whose initialisers read it: objects of one source file are initialised in the order
// they are defined.
const std::string BOM = "\xEF\xBB\xBF";

// One row of the table. Input and Expected are std::string because the UTF-16 and binary rows hold
// NULs and need an explicit length.
struct TBOM_Case {
  const char* Name;
  std::string Input;
  TBOM_Action Action;
  TText_Encoding Encoding;
  std::string Expected;
  // What the outcome must report, apart from the bytes. Both are false when Add meets a mark that
  // is already there, since nothing is put in.
  bool Removed, Added;
  // Detect decides on the first block that brings 4 bytes: a cut within the first bytes of a
  // binary can make it text, so such a case is only given whole.
  bool Any_Cut = true;
};

// Expected bytes written out by hand: the reference is held to these too.
const TBOM_Case BOM_Cases[] = {
    {"remove a mark", BOM + "a\r\nb", TBOM_Action::Remove, TText_Encoding::Detect, "a\nb", true,
     false},
    {"remove only the first mark", BOM + BOM + "a", TBOM_Action::Remove, TText_Encoding::Detect,
     BOM + "a", true, false},
    {"remove from a file that is only a mark", BOM, TBOM_Action::Remove, TText_Encoding::Detect, "",
     true, false},
    {"remove: a partial mark stays", "\xEF\xBB", TBOM_Action::Remove, TText_Encoding::Detect,
     "\xEF\xBB", false, false},
    {"remove: a broken mark stays",
     "\xEF\xBB"
     "a\r\n",
     TBOM_Action::Remove, TText_Encoding::Bytes,
     "\xEF\xBB"
     "a\n",
     false, false},
    {"remove: nothing to remove", "a\r\n", TBOM_Action::Remove, TText_Encoding::Bytes, "a\n", false,
     false},
    {"remove keeps a UTF-16LE mark",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0",
                 8),
     TBOM_Action::Remove, TText_Encoding::Detect,
     std::string("\xFF\xFE"
                 "a\0\n\0",
                 6),
     false, false},
    {"add a mark", "a\r\nb", TBOM_Action::Add, TText_Encoding::Detect, BOM + "a\nb", false, true},
    {"add: a mark already there", BOM + "a", TBOM_Action::Add, TText_Encoding::Detect, BOM + "a",
     false, false},
    {"add before a partial mark", "\xEF\xBB", TBOM_Action::Add, TText_Encoding::Bytes,
     BOM + "\xEF\xBB", false, true},
    {"add before a broken mark",
     "\xEF"
     "a",
     TBOM_Action::Add, TText_Encoding::Detect,
     BOM + "\xEF"
           "a",
     false, true},
    {"add: never to an empty file", "", TBOM_Action::Add, TText_Encoding::Detect, "", false, false},
    {"add: never to UTF-16 text",
     std::string("\xFF\xFE"
                 "a\0",
                 4),
     TBOM_Action::Add, TText_Encoding::Detect,
     std::string("\xFF\xFE"
                 "a\0",
                 4),
     false, false},
    {"add: never to UTF-16 text without a mark", std::string("a\0b\0\n\0c\0d\0\n\0", 12),
     TBOM_Action::Add, TText_Encoding::Detect, std::string("a\0b\0\n\0c\0d\0\n\0", 12), false,
     false},
    {"add: never to binary",
     std::string("\x7F"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0",
                 24),
     TBOM_Action::Add, TText_Encoding::Detect,
     std::string("\x7F"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0",
                 24),
     false, false, false},
    {"keep", BOM + "a", TBOM_Action::Keep, TText_Encoding::Detect, BOM + "a", false, false},
};

// Gives each row to the reference and to every supported scan level, and checks the bytes, both
// mark flags and the byte count after each cut.
TEST(Byte_Order_Mark, CasesOnEveryPathAndCut) {
  for (const TBOM_Case& c : BOM_Cases) {
    const auto input = Bytes_Of(c.Input);
    const TTranslation_Options options = Options_For(c.Action, c.Encoding);
    for (const TPath path : All_Paths()) {
      // Make_Translator asks for a supported path, so the others are passed over without failing
      // the test.
      if (!Path_Supported(path)) {
        continue;
      }
      // Both ends count as cuts and put an empty block before or after the input. With Any_Cut
      // false the step is the whole size: the 24-byte binary is cut at 0 and at 24, and both times
      // arrives in one block. Such a row needs a non-empty input, as a step of 0 would never end
      // the loop.
      for (std::size_t cut = 0; cut <= input.size(); cut += c.Any_Cut ? 1 : input.size()) {
        const TOutcome outcome = Translate_Cut(path, options, input, {cut});
        const std::string what =
            std::string(c.Name) + ", " + Path_Name(path) + ", cut at " + std::to_string(cut);
        EXPECT_EQ(std::string(outcome.Bytes.begin(), outcome.Bytes.end()), c.Expected) << what;
        EXPECT_EQ(outcome.BOM_Removed, c.Removed) << what;
        EXPECT_EQ(outcome.BOM_Added, c.Added) << what;
        // The count includes an added mark: "a\r\nb" with Add gives 3 bytes of mark and 3 of text,
        // so 6 for an input of 4.
        EXPECT_EQ(outcome.Bytes_Written, static_cast<std::int64_t>(c.Expected.size())) << what;
      }
    }
  }
}

// Starts that are and are not marks, then lines, for every mode and flag, each cut once or
// twice anywhere: all paths agree with the reference, and one byte at a time too. The
// reference gets the same cuts, since Detect decides on the first block of 4 bytes or more.
TEST(Byte_Order_Mark, EveryPathAsReferenceAtEveryCut) {
  // No mark, a whole one, its prefixes alone or broken off by a letter or a CR, two in a row, and
  // its tail without the first byte. The literal is split before "a" because a hex escape would
  // take that letter as one more digit.
  const std::string starts[] = {"",
                                BOM,
                                "\xEF",
                                "\xEF\xBB",
                                "\xEF\xBB"
                                "a",
                                "\xEF"
                                "\r",
                                BOM + BOM,
                                "\xBB\xBF",
                                "\r\n"};
  // The last body gives the flags something to act on: a NUL, a tab and a Control-Z. Its length of
  // 11 is spelled out because the NUL would otherwise end it. The body "a" ends without a break,
  // for Add_Final_Break.
  const std::string bodies[] = {"", "a", "a\r\nb\r\n", std::string("\r\n\n\rx\0y\t\x1Az\r", 11)};
  int failures = 0;
  for (const std::string& start : starts) {
    for (const std::string& body : bodies) {
      const auto input = Bytes_Of(start + body);
      // Steps of 3 keep the run short yet reach each mode, as n & 3 goes 0, 3, 2, 1, and each flag
      // both set and clear. The limit is tested only between numbers, so one number may report
      // more than ten; after that the remaining starts and bodies are skipped too.
      for (unsigned n = 0; n < 64 && failures < 10; n += 3) {
        for (const TBOM_Action action : {TBOM_Action::Remove, TBOM_Action::Add}) {
          for (const TText_Encoding encoding : {TText_Encoding::Detect, TText_Encoding::Bytes}) {
            TTranslation_Options options = Options_Number(n, encoding);
            options.Byte_Order_Mark = action;
            for (const TPath path : All_Paths()) {
              // The reference is the yardstick here; comparing it with itself would prove nothing.
              if (!Path_Supported(path) || path == TPath::Reference) {
                continue;
              }
              std::vector<std::vector<std::size_t>> cut_sets;
              std::vector<std::size_t> every;
              for (std::size_t a = 0; a <= input.size(); ++a) {
                every.push_back(a);
                // The second cut lies at most 3 bytes, the length of a mark, after the first. For
                // a mark and "a", cuts 1 and 2 give blocks of 1, 1 and 2 bytes, and cuts 0 and 3
                // give the mark a block of its own. Equal cuts put an empty block in between.
                for (std::size_t b = a; b <= input.size() && b <= a + 3; ++b) {
                  cut_sets.push_back({a, b});
                }
              }
              // Cuts at every offset: one byte per block, with an empty block at either end.
              cut_sets.push_back(every);
              for (const auto& cuts : cut_sets) {
                // Difference compares the sizes of the single writes as well, so a path must also
                // hand its output to the sink in the same portions as the reference.
                const std::string difference =
                    Difference(Translate_Cut(TPath::Reference, options, input, cuts),
                               Translate_Cut(path, options, input, cuts));
                if (!difference.empty()) {
                  // Front and back are both cuts of a pair; for the run of single bytes they read
                  // 0 and the input size.
                  ADD_FAILURE() << Path_Name(path) << ", " << Options_Name(options) << ", input "
                                << ::testing::PrintToString(start + body) << ", cuts at "
                                << cuts.front() << "," << cuts.back() << ": " << difference;
                  ++failures;
                }
              }
            }
          }
        }
      }
    }
  }
}

// The text already has UNIX breaks, so the mark alone decides: removing one that is there or
// adding one that is missing changes the file, and the other two combinations leave it as it is.
TEST(Byte_Order_Mark, UnchangedCheckSeesTheMark) {
  const auto with_mark = Bytes_Of(BOM + "a\n");
  const auto without = Bytes_Of("a\n");
  const auto options = [](TBOM_Action action) {
    return Options_For(action, TText_Encoding::Detect);
  };
  EXPECT_FALSE(Translation_Leaves_Unchanged(with_mark.data(), with_mark.size(),
                                            options(TBOM_Action::Remove)));
  EXPECT_TRUE(
      Translation_Leaves_Unchanged(with_mark.data(), with_mark.size(), options(TBOM_Action::Add)));
  EXPECT_TRUE(
      Translation_Leaves_Unchanged(without.data(), without.size(), options(TBOM_Action::Remove)));
  EXPECT_FALSE(
      Translation_Leaves_Unchanged(without.data(), without.size(), options(TBOM_Action::Add)));
}

TEST(Byte_Order_Mark, StartsWithUTF8BOM) {
  const auto mark = Bytes_Of(BOM + "x");
  EXPECT_TRUE(Starts_With_UTF8_BOM(mark.data(), 3));
  EXPECT_TRUE(Starts_With_UTF8_BOM(mark.data(), 4));
  // The buffer does hold the whole mark, but the count passed is 2: the answer must rest on the
  // count, not on the bytes behind it.
  EXPECT_FALSE(Starts_With_UTF8_BOM(mark.data(), 2));
  EXPECT_FALSE(Starts_With_UTF8_BOM(mark.data() + 1, 3));
}

} // namespace
} // namespace zentrova::testing
