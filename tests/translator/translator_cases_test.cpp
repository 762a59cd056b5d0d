// The translation rules case by case, the write pattern of the output buffer, and a sink
// that fails: on the reference and on the shipped translator at every scan level.
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::testing {
namespace {

using TMode = TLine_Break_Mode;

// Takes the length from the string, not from a terminator, so embedded NULs survive. A negative
// char wraps to its byte value: '\xff' becomes 255 whether or not plain char is signed.
std::vector<std::uint8_t> Bytes_Of(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// GoogleTest puts this text into the test's full name, so Path_Name must give a distinct result
// for each path, made of letters, digits and underscores.
std::string Param_Name(const ::testing::TestParamInfo<TPath>& param) {
  return Path_Name(param.param);
}

// Each TEST_P below runs once for every TPath the suite is instantiated with. The bodies hand
// GetParam() to Make_Translator, so the same tables and expectations apply to all paths.
class TTranslator_Paths : public ::testing::TestWithParam<TPath> {
protected:
  // A skip raised in SetUp also keeps the test body from running, so a level the processor lacks
  // is reported as skipped and its translator is never built.
  void SetUp() override {
    if (!Path_Supported(GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << Path_Name(GetParam()) << " level";
    }
  }
};

// One row is one complete run: the options, the input and everything the sink and the counters
// must show afterwards.
struct TCase {
  const char* Name;
  TMode Mode;
  bool Strip_Nulls, Tabs_To_Blanks, Stop_At_Ctrl_Z;
  // Each string is passed in its own Translate_Block call, so the place where one ends is part of
  // the case. Strings with a NUL inside need the s suffix: "\r\0\n"s is three bytes, while the
  // plain literal would be cut to the CR alone.
  std::vector<std::string> Blocks;
  std::string Expected;
  // Input dropped after Control-Z does not count here. In "Control-Z ends a block" the second
  // block holds a CR LF and a NUL, yet the row expects one break and no stripped NUL.
  std::int64_t Line_Breaks, Nulls_Stripped;
  bool Stopped;
};

using std::string_literals::operator""s;

// clang-format off
const TCase Cases[] = {
  // name                         mode           nul    tab    stop   input blocks                 expected output        breaks nulls stopped
  {"CR LF then A, UNIX",          TMode::Mode_UNIX, false, false, false, {"\r\nA"},                   "\nA",                 1, 0, false},
  {"A CR LF B, Mac",              TMode::Mode_Mac,  false, false, false, {"A\r\nB"},                  "A\rB",                1, 0, false},
  {"LF CR is one break, PC",      TMode::Mode_PC,   false, false, false, {"\n\r"},                    "\r\n",                1, 0, false},
  {"LF LF are two, PC",           TMode::Mode_PC,   false, false, false, {"\n\n"},                    "\r\n\r\n",            2, 0, false},
  {"CR CR are two, UNIX",         TMode::Mode_UNIX, false, false, false, {"\r\r"},                    "\n\n",                2, 0, false},
  {"CR LF CR LF are two, Odd",    TMode::Mode_Odd_Ball, false, false, false, {"\r\n\r\n"},            "\n\r\n\r",            2, 0, false},
  {"LF CR LF are two, PC",        TMode::Mode_PC,   false, false, false, {"\n\r\n"},                  "\r\n\r\n",            2, 0, false},
  {"CR NUL LF, NUL stripped",     TMode::Mode_UNIX, true,  false, false, {"\r\0\n"s},                 "\n\n",                2, 1, false},
  {"CR NUL LF, NUL kept",         TMode::Mode_UNIX, false, false, false, {"\r\0\n"s},                 "\n\0\n"s,             2, 0, false},
  {"TAB becomes one blank",       TMode::Mode_PC,   false, true,  false, {"a\tb\t"},                  "a b ",                0, 0, false},
  {"TAB kept",                    TMode::Mode_PC,   false, false, false, {"a\tb"},                    "a\tb",                0, 0, false},
  {"Control-Z kept without stop", TMode::Mode_PC,   false, false, false, {"a\x1a" "b\n", "c"},        "a\x1a" "b\r\nc",      1, 0, false},
  {"Control-Z ends input",        TMode::Mode_PC,   false, false, true,  {"a\x1a" "b\r\n", "cd"},     "a\x1a",               0, 0, true},
  {"Control-Z ends a block",      TMode::Mode_UNIX, true,  false, true,  {"\r\nab\x1a", "\r\n\0x"s},  "\nab\x1a",            1, 0, true},
  {"bytes 0x80-0xFF unchanged",   TMode::Mode_Mac,  true,  true,  true,  {"\x80\xc3\xa9\xff"},        "\x80\xc3\xa9\xff",    0, 0, false},
  {"other controls unchanged",    TMode::Mode_UNIX, true,  true,  true,  {"\x01\x08\x0b\x0c\x1b\x7f"}, "\x01\x08\x0b\x0c\x1b\x7f", 0, 0, false},
  {"no break added at end",       TMode::Mode_PC,   false, false, false, {"x\ny"},                    "x\r\ny",              1, 0, false},
  {"empty input",                 TMode::Mode_PC,   true,  true,  true,  {},                          "",                    0, 0, false},
  {"empty blocks",                TMode::Mode_PC,   false, false, false, {"", "a", "", "\r", ""},    "a\r\n",               1, 0, false},
  {"CR | LF across blocks",       TMode::Mode_PC,   false, false, false, {"a\r", "\nb"},              "a\r\nb",              1, 0, false},
  {"LF | CR across blocks",       TMode::Mode_UNIX, false, false, false, {"\n", "\r"},                "\n",                  1, 0, false},
  {"CR | NUL | LF across blocks", TMode::Mode_Mac,  true,  false, false, {"\r", "\0"s, "\n"},         "\r\r",                2, 1, false},
};
// clang-format on

TEST_P(TTranslator_Paths, Cases) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TTranslation_Options options;
    // Fixes the unit at one byte, so these rows test the translation rules without depending on
    // encoding detection.
    options.Encoding = TText_Encoding::Bytes;
    options.Mode = c.Mode;
    options.Strip_Nulls = c.Strip_Nulls;
    options.Replace_Tabs_by_Blanks = c.Tabs_To_Blanks;
    options.Stop_At_Ctrl_Z = c.Stop_At_Ctrl_Z;
    TRecording_Sink sink;
    // Each row gets a new translator because state outlasts a block: a break half seen, or a stop
    // at Control-Z, would otherwise leak into the next row. The sink is declared first and so is
    // destroyed after the translator that writes to it.
    const auto translator = Make_Translator(GetParam(), options, sink);
    // With "a\r" then "\nb", the LF opening the second block completes the CR from the first,
    // giving one break. With "\r", NUL, "\n" the NUL separates them even though it is stripped,
    // giving two. An empty block may arrive as a null pointer with size 0, which must change
    // nothing: "\r" followed by "" is still one break.
    for (const std::string& block : c.Blocks) {
      const auto bytes = Bytes_Of(block);
      translator->Translate_Block(bytes.data(), bytes.size());
    }
    // These outputs are far smaller than the output buffer, so nothing reaches the sink before
    // this call. The counters are read after it because Bytes_Written counts what the sink has
    // accepted.
    translator->Flush_Output();
    const TOutcome counters = translator->Counters();
    EXPECT_EQ(sink.Bytes, Bytes_Of(c.Expected));
    // Checks the number of calls as well as the bytes: a short output must arrive in one piece,
    // and an empty one must not cause a write of zero bytes.
    EXPECT_EQ(sink.Writes.size(), c.Expected.empty() ? 0u : 1u);
    EXPECT_EQ(counters.Line_Breaks, c.Line_Breaks);
    EXPECT_EQ(counters.Nulls_Stripped, c.Nulls_Stripped);
    EXPECT_EQ(counters.Bytes_Written, static_cast<std::int64_t>(c.Expected.size()));
    EXPECT_EQ(counters.Stopped_At_Ctrl_Z, c.Stopped);
  }
}

// A last line without a break gets one in the target's convention: never in empty output,
// never twice, never after a stop at Control-Z, and a trailing lone CR already is a break.
struct TFinal_Case {
  const char* Name;
  TMode Mode;
  bool Strip_Nulls, Stop_At_Ctrl_Z;
  std::vector<std::string> Blocks;
  std::string Expected;
  // Whether End_Input itself added the break. It is false when the source already closed its last
  // line, even though the output then ends in a break too.
  bool Added;
  // Stands last with a default so that rows can leave it out. The UTF-32LE row names its encoding
  // because its input has no byte order mark to detect.
  TText_Encoding Encoding = TText_Encoding::Detect;
};

// clang-format off
const TFinal_Case Final_Cases[] = {
  // name                          mode              nul    stop   input blocks         expected         added
  {"open line, PC",                TMode::Mode_PC,   false, false, {"a\nb"},            "a\r\nb\r\n",     true},
  {"open line, Odd-Ball",          TMode::Mode_Odd_Ball, false, false, {"a", "b"},        "ab\n\r",         true},
  {"open line, Mac",               TMode::Mode_Mac,  false, false, {"a\r\nb"},          "a\rb\r",         true},
  {"closed by LF",                 TMode::Mode_PC,   false, false, {"a\n"},             "a\r\n",          false},
  {"closed by a trailing lone CR", TMode::Mode_UNIX, false, false, {"a\r"},             "a\n",            false},
  {"empty input",                  TMode::Mode_UNIX, false, false, {},                  "",               false},
  {"only NULs, stripped",          TMode::Mode_UNIX, true,  false, {"\0\0"s},          "",               false},
  {"NUL after the last break",     TMode::Mode_UNIX, true,  false, {"a\n", "\0"s},      "a\n",            false},
  {"NUL kept after the last break", TMode::Mode_UNIX, false, false, {"a\n\0"s},        "a\n\0\n"s,       true},
  {"stopped at Control-Z",         TMode::Mode_UNIX, false, true,  {"a\x1a" "b"},       "a\x1a",          false},
  {"Control-Z kept, no stop",      TMode::Mode_UNIX, false, false, {"a\x1a"},          "a\x1a\n",        true},
  {"fewer bytes than a sniff",     TMode::Mode_PC,   false, false, {"ab"},              "ab\r\n",         true},
  {"UTF-16LE open line",           TMode::Mode_PC,   false, false, {"\xff\xfe" "a\0"s},  "\xff\xfe" "a\0\r\0\n\0"s, true},
  {"UTF-16LE closed by LF",        TMode::Mode_UNIX, false, false, {"\xff\xfe" "a\0\n\0"s}, "\xff\xfe" "a\0\n\0"s, false},
  {"UTF-16BE U+010A is no break",  TMode::Mode_UNIX, false, false, {"\xfe\xff\x01\n"s}, "\xfe\xff\x01\n\0\n"s, true},
  {"UTF-32LE, unit split",         TMode::Mode_Mac,  false, false, {"a\0"s, "\0\0"s},     "a\0\0\0\r\0\0\0"s, true, TText_Encoding::UTF32_LE},
  {"UTF-16LE odd last byte",       TMode::Mode_UNIX, false, false, {"\xff\xfe" "a\0b"s}, "\xff\xfe" "a\0b"s, false},
};
// clang-format on

TEST_P(TTranslator_Paths, FinalBreak) {
  for (const TFinal_Case& c : Final_Cases) {
    SCOPED_TRACE(c.Name);
    TTranslation_Options options;
    options.Mode = c.Mode;
    options.Strip_Nulls = c.Strip_Nulls;
    options.Stop_At_Ctrl_Z = c.Stop_At_Ctrl_Z;
    // The option under test. The Cases table leaves it at its default and expects "x\ny" to stay
    // open at the end.
    options.Add_Final_Break = true;
    options.Encoding = c.Encoding;
    TRecording_Sink sink;
    const auto translator = Make_Translator(GetParam(), options, sink);
    for (const std::string& block : c.Blocks) {
      const auto bytes = Bytes_Of(block);
      translator->Translate_Block(bytes.data(), bytes.size());
    }
    // Must follow the last block and precede Flush_Output, since the added break travels through
    // the same output buffer. For "a\nb" to PC, the b leaves the line open, so CR LF is appended
    // and six bytes result. A stripped NUL after the last break opens no line, but a kept one
    // does.
    translator->End_Input();
    translator->End_Input(); // a second call adds nothing
    translator->Flush_Output();
    const TOutcome counters = translator->Counters();
    // The added break has the width of the encoding. Bytes FE FF 01 0A hold the unit U+010A, which
    // is not an LF despite its last byte, so 00 0A follows. After an incomplete last unit, as in
    // FF FE 61 00 62, no break is added.
    EXPECT_EQ(sink.Bytes, Bytes_Of(c.Expected));
    EXPECT_EQ(counters.Final_Break_Added, c.Added);
    EXPECT_EQ(counters.Bytes_Written, static_cast<std::int64_t>(c.Expected.size()));
  }
}

// The same rules on UTF-16/32 code units: only whole units that are CR, LF, NUL, TAB or
// Control-Z count, wherever the blocks cut them.
struct TWide_Case {
  const char* Name;
  // What the options request, while Used is what the translator reports having applied. They
  // differ in the Detect rows, where a mark selects UTF-16 or UTF-32 and plain text ends up as
  // Bytes.
  TText_Encoding Asked;
  TMode Mode;
  bool Strip_Nulls, Tabs_To_Blanks, Stop_At_Ctrl_Z;
  std::vector<std::string> Blocks;
  // Includes the byte order mark when the input has one, because the mark is passed through
  // unchanged.
  std::string Expected;
  std::int64_t Line_Breaks, Nulls_Stripped;
  bool Stopped;
  // Bytes left at the end that do not fill a code unit. They are written as they are and never
  // interpreted: in UTF-16LE, 61 00 0A 00 0D is two units plus a lone 0D, which is copied, counted
  // as 1 here and not taken for a CR.
  std::int64_t Trailing;
  TText_Encoding Used;
};

using TEnc = TText_Encoding;

// clang-format off
const TWide_Case Wide_Cases[] = {
  // name                              asked          mode              nul    tab    stop   input blocks                                  expected output                          breaks nulls stop trailing used
  {"16LE mark, CR LF to LF",           TEnc::Detect,  TMode::Mode_UNIX, false, false, false, {"\xff\xfe" "a\0\r\0\n\0"s},                "\xff\xfe" "a\0\n\0"s,                    1, 0, false, 0, TEnc::UTF16_LE},
  {"16BE mark, LF to CR LF",           TEnc::Detect,  TMode::Mode_PC,   false, false, false, {"\xfe\xff\0a\0\n"s},                        "\xfe\xff\0a\0\r\0\n"s,                   1, 0, false, 0, TEnc::UTF16_BE},
  {"32LE mark, CR to LF CR",           TEnc::Detect,  TMode::Mode_Odd_Ball, false, false, false, {"\xff\xfe\0\0\r\0\0\0"s},          "\xff\xfe\0\0\n\0\0\0\r\0\0\0"s,           1, 0, false, 0, TEnc::UTF32_LE},
  {"32BE mark, CR LF to CR",           TEnc::Detect,  TMode::Mode_Mac,  false, false, false, {"\0\0\xfe\xff\0\0\0\r\0\0\0\n"s},         "\0\0\xfe\xff\0\0\0\r"s,                   1, 0, false, 0, TEnc::UTF32_BE},
  {"16LE look-alikes U+0D0A U+0A0D",   TEnc::UTF16_LE, TMode::Mode_PC,  true,  true,  true,  {"\n\r\r\n\n\n\0\t\0\x1a"s},              "\n\r\r\n\n\n\0\t\0\x1a"s,                0, 0, false, 0, TEnc::UTF16_LE},
  {"16BE look-alikes U+0D0A U+0A0A",   TEnc::UTF16_BE, TMode::Mode_UNIX, true, true,  true,  {"\r\n\n\n\t\0\x1a\0"s},                  "\r\n\n\n\t\0\x1a\0"s,                    0, 0, false, 0, TEnc::UTF16_BE},
  {"32LE look-alikes",                 TEnc::UTF32_LE, TMode::Mode_UNIX, true, true,  true,  {"\r\n\0\0\0\r\0\0\0\0\n\0"s},           "\r\n\0\0\0\r\0\0\0\0\n\0"s,              0, 0, false, 0, TEnc::UTF32_LE},
  {"32BE look-alikes",                 TEnc::UTF32_BE, TMode::Mode_PC,  true,  true,  true,  {"\0\0\r\n\n\0\0\0\0\r\0\0"s},           "\0\0\r\n\n\0\0\0\0\r\0\0"s,              0, 0, false, 0, TEnc::UTF32_BE},
  {"16LE unit split by blocks",        TEnc::UTF16_LE, TMode::Mode_UNIX, false, false, false, {"a\0\r"s, "\0"s, "\n", "\0b\0"s},             "a\0\n\0b\0"s,                            1, 0, false, 0, TEnc::UTF16_LE},
  {"32BE unit split by blocks",        TEnc::UTF32_BE, TMode::Mode_PC,  false, false, false, {"\0\0"s, "\0\n\0"s, "\0\0"s, "a"},             "\0\0\0\r\0\0\0\n\0\0\0a"s,               1, 0, false, 0, TEnc::UTF32_BE},
  {"16LE odd last byte kept",          TEnc::UTF16_LE, TMode::Mode_PC,  false, false, false, {"a\0\n\0\r"s},                            "a\0\r\0\n\0\r"s,                        1, 0, false, 1, TEnc::UTF16_LE},
  {"32LE three last bytes kept",       TEnc::UTF32_LE, TMode::Mode_UNIX, false, false, false, {"\n\0\0\0\r\0"s, "\0"s},                 "\n\0\0\0\r\0\0"s,                       1, 0, false, 3, TEnc::UTF32_LE},
  {"16LE NUL unit stripped",           TEnc::UTF16_LE, TMode::Mode_UNIX, true, false, false, {"\r\0\0\0\n\0"s},                          "\n\0\n\0"s,                              2, 1, false, 0, TEnc::UTF16_LE},
  {"16BE TAB unit to blank",           TEnc::UTF16_BE, TMode::Mode_PC,  false, true,  false, {"\0\t\0a"s},                                "\0 \0a"s,                                  0, 0, false, 0, TEnc::UTF16_BE},
  {"16BE Control-Z unit ends input",   TEnc::UTF16_BE, TMode::Mode_PC,  false, false, true,  {"\0a\0\x1a\0\n"s, "\0b"s},                  "\0a\0\x1a"s,                              0, 0, true,  0, TEnc::UTF16_BE},
  {"surrogate pair passes",            TEnc::Detect,  TMode::Mode_Mac,  true,  true,  true,  {"\xff\xfe\x3d\xd8\x00\xde\r\0\n\0"s},     "\xff\xfe\x3d\xd8\x00\xde\r\0"s,            1, 0, false, 0, TEnc::UTF16_LE},
  {"mark split over blocks",           TEnc::Detect,  TMode::Mode_UNIX, false, false, false, {"\xff", "", "\xfe", "\r\0\n\0"s},           "\xff\xfe\n\0"s,                          1, 0, false, 0, TEnc::UTF16_LE},
  {"a mark alone is decided at the end", TEnc::Detect, TMode::Mode_UNIX, false, false, false, {"\xfe\xff"},                                 "\xfe\xff",                                0, 0, false, 0, TEnc::UTF16_BE},
  {"bytes asked: UTF-16 read byte-wise", TEnc::Bytes, TMode::Mode_UNIX, false, false, false, {"\xff\xfe" "a\0\r\0\n\0"s},                "\xff\xfe" "a\0\n\0\n\0"s,                2, 0, false, 0, TEnc::Bytes},
  {"plain text detected as bytes",     TEnc::Detect,  TMode::Mode_PC,   false, false, false, {"ab\ncd\n"},                                 "ab\r\ncd\r\n",                           2, 0, false, 0, TEnc::Bytes},
};
// clang-format on

TEST_P(TTranslator_Paths, WideCases) {
  for (const TWide_Case& c : Wide_Cases) {
    SCOPED_TRACE(c.Name);
    TTranslation_Options options;
    // The same bytes FF FE 61 00 0D 00 0A 00 appear under two settings. Detect sees the mark and
    // finds one CR LF pair. Bytes sees a 00 between CR and LF and so finds two breaks.
    options.Encoding = c.Asked;
    options.Mode = c.Mode;
    options.Strip_Nulls = c.Strip_Nulls;
    options.Replace_Tabs_by_Blanks = c.Tabs_To_Blanks;
    options.Stop_At_Ctrl_Z = c.Stop_At_Ctrl_Z;
    TRecording_Sink sink;
    const auto translator = Make_Translator(GetParam(), options, sink);
    // The cuts may fall inside a unit or a mark, so partial ones must be carried over. In
    // UTF-16LE, "a\0\r", "\0", "\n", "\0b\0" joins into a, CR, LF, b and yields one break.
    for (const std::string& block : c.Blocks) {
      const auto bytes = Bytes_Of(block);
      translator->Translate_Block(bytes.data(), bytes.size());
    }
    // Flush_Output must also settle a detection still waiting for bytes, because this test does
    // not call End_Input. FE FF alone is held until here, then written and reported as UTF-16BE.
    // Waiting is needed since FF FE may begin either a UTF-16LE mark or the UTF-32LE mark FF FE 00
    // 00.
    translator->Flush_Output();
    const TOutcome counters = translator->Counters();
    // The look-alike rows turn on all three options and still expect unchanged output. In UTF-16LE
    // the bytes 0A 0D form U+0D0A and 00 09 form U+0900, so a scan that matched single bytes would
    // alter them.
    EXPECT_EQ(sink.Bytes, Bytes_Of(c.Expected));
    EXPECT_EQ(counters.Line_Breaks, c.Line_Breaks);
    EXPECT_EQ(counters.Nulls_Stripped, c.Nulls_Stripped);
    EXPECT_EQ(counters.Bytes_Written, static_cast<std::int64_t>(c.Expected.size()));
    EXPECT_EQ(counters.Stopped_At_Ctrl_Z, c.Stopped);
    EXPECT_EQ(counters.Trailing_Bytes, c.Trailing);
    EXPECT_EQ(counters.Encoding, c.Used);
  }
}

// Breaks by the kind the source held, paired by the same rule as the translation.
struct TKind_Case {
  const char* Name;
  std::vector<std::string> Blocks;
  // Pairing goes from left to right and a byte belongs to one break at most. CR CR LF LF is
  // therefore a lone CR, a CR LF pair and a lone LF.
  std::int64_t CR_LF, LF_CR, CR, LF;
};

// clang-format off
const TKind_Case Kind_Cases[] = {
  // name                         input blocks                  CR-LF LF-CR CR  LF
  {"one of each",                 {"a\r\nb\n\rc\rd\ne"},        1,    1,    1,  1},
  {"LF CR LF: pair, then lone LF", {"\n\r\n"},                    0,    1,    0,  1},
  {"CR LF CR: pair, then lone CR", {"\r\n\r"},                    1,    0,    1,  0},
  {"CR CR LF LF",                 {"\r\r\n\n"},                  1,    0,    1,  1},
  {"NUL between halves",          {"\r\0\n"s},                   0,    0,    1,  1},
  {"pair split across blocks",    {"x\r", "\ny\n", "\r"},         1,    1,    0,  0},
  {"trailing CR is lone",         {"x\r"},                        0,    0,    1,  0},
  {"none",                        {"plain text"},                  0,    0,    0,  0},
};
// clang-format on

TEST_P(TTranslator_Paths, BreaksByKind) {
  for (const TKind_Case& c : Kind_Cases) {
    // The counts describe the source, so they must come out the same whether an LF is kept as it
    // is or expanded to CR LF.
    for (const TMode mode : {TMode::Mode_PC, TMode::Mode_UNIX}) {
      SCOPED_TRACE(std::string(c.Name) + (mode == TMode::Mode_PC ? ", PC" : ", UNIX"));
      TTranslation_Options options;
      options.Mode = mode;
      // Stripping is on to show that a removed NUL still parts its neighbours: CR NUL LF counts as
      // one lone CR and one lone LF, not as a pair.
      options.Strip_Nulls = true;
      TRecording_Sink sink;
      const auto translator = Make_Translator(GetParam(), options, sink);
      for (const std::string& block : c.Blocks) {
        const auto bytes = Bytes_Of(block);
        translator->Translate_Block(bytes.data(), bytes.size());
      }
      translator->Flush_Output();
      const TOutcome counters = translator->Counters();
      // For "x\r", "\ny\n", "\r" the first two blocks share a CR LF and the last two an LF CR, so
      // each pair kind counts 1 and both lone kinds stay 0. A CR that ends the whole input has no
      // partner and must count as lone.
      EXPECT_EQ(counters.Breaks_CR_LF, c.CR_LF);
      EXPECT_EQ(counters.Breaks_LF_CR, c.LF_CR);
      EXPECT_EQ(counters.Breaks_CR, c.CR);
      EXPECT_EQ(counters.Breaks_LF, c.LF);
      // Each break falls into exactly one kind, so the four counts must add up to the total.
      EXPECT_EQ(counters.Line_Breaks, c.CR_LF + c.LF_CR + c.CR + c.LF);
    }
  }
}

// The buffer is written only when full and another byte arrives for it, or at the end.
struct TFill_Case {
  const char* Name;
  TMode Mode;
  bool Strip_Nulls;
  std::size_t Plain;                                  // plain bytes first, in one block
  std::string Then;                                   // then these, in a second block
  // The sink's list keeps growing, so After_Flush repeats the sizes in Before_Flush and adds what
  // the flush wrote.
  std::vector<std::size_t> Before_Flush, After_Flush; // write sizes seen
};

// clang-format off
const TFill_Case Fill_Cases[] = {
  // name                                  mode              nul    plain  then         before flush  after flush
  {"full buffer waits for Flush_Output",   TMode::Mode_PC,   false, 65536, "",          {},           {65536}},
  {"one more byte writes the full buffer", TMode::Mode_PC,   false, 65536, "b",         {65536},      {65536, 1}},
  {"a stripped NUL is no further byte",    TMode::Mode_PC,   true,  65536, "\0\0"s,     {},           {65536}},
  {"a pair's second half writes nothing",  TMode::Mode_UNIX, false, 65535, "\r\n",      {},           {65536}},
  {"a break split by the full buffer",     TMode::Mode_PC,   false, 65535, "\n",        {65536},      {65536, 1}},
  {"a break after two full buffers",       TMode::Mode_Odd_Ball, false, 131070, "\r\r", {65536, 65536}, {65536, 65536, 2}},
};
// clang-format on

TEST_P(TTranslator_Paths, WritesWholeBuffersOnlyWhenMoreComes) {
  // From 65535 plain bytes, CR LF to UNIX adds one LF and fills the buffer, and the pair's second
  // half produces nothing, so no write happens yet. An LF to PC puts its CR in the last place, and
  // the LF then forces out 65536 bytes and waits alone. From 131070, the first Odd-Ball break
  // fills the second buffer and the next one forces it out, leaving 2 bytes.
  for (const TFill_Case& c : Fill_Cases) {
    SCOPED_TRACE(c.Name);
    TTranslation_Options options;
    options.Mode = c.Mode;
    options.Strip_Nulls = c.Strip_Nulls;
    TRecording_Sink sink;
    const auto translator = Make_Translator(GetParam(), options, sink);
    // Holds no byte that the rules change, so the output grows by exactly one byte per input byte
    // and the fill level is known.
    const std::vector<std::uint8_t> plain(c.Plain, 'p');
    // Feeds pieces of at most Block_Size, the last one possibly shorter. std::min needs both
    // arguments of the same type, so Block_Size has to stay a std::size_t.
    for (std::size_t from = 0; from < plain.size(); from += Block_Size) {
      translator->Translate_Block(plain.data() + from, std::min(Block_Size, plain.size() - from));
    }
    const auto then = Bytes_Of(c.Then);
    translator->Translate_Block(then.data(), then.size());
    // Checked before the flush, since afterwards an early write could no longer be told from one
    // made by Flush_Output.
    EXPECT_EQ(sink.Writes, c.Before_Flush);
    translator->Flush_Output();
    EXPECT_EQ(sink.Writes, c.After_Flush);
    std::int64_t total = 0;
    for (const std::size_t w : c.After_Flush) {
      total += static_cast<std::int64_t>(w);
    }
    EXPECT_EQ(translator->Counters().Bytes_Written, total);
    // The buffer is empty now, so this call must neither repeat the last bytes nor pass an empty
    // write to the sink.
    translator->Flush_Output();
    EXPECT_EQ(sink.Writes, c.After_Flush) << "a second Flush_Output wrote again";
  }
}

// The failure a file run would raise: the test checks that the very object thrown by the
// sink arrives, not a copy or a translation of it.
class TDisk_Gone : public std::runtime_error {
public:
  TDisk_Gone() : std::runtime_error("Disk full") {}
};

// Discards the bytes and only counts calls. Exactly one call throws, and those before and after it
// succeed.
class TFailing_Sink : public TOutput_Sink {
public:
  explicit TFailing_Sink(int fail_at_write) : Fail_At_Write_(fail_at_write) {}
  // The count is raised before the comparison, so Fail_At_Write_ is one-based: 1 fails the very
  // first write.
  void Write_All(const std::uint8_t*, std::size_t) override {
    if (++Writes_ == Fail_At_Write_) {
      std::rethrow_exception(Failure);
    }
  }
  // Created once per sink and public, so the test can compare it with what it caught. Two non-null
  // exception_ptr values are equal only if they refer to the same exception object.
  const std::exception_ptr Failure = std::make_exception_ptr(TDisk_Gone());

private:
  int Fail_At_Write_;
  int Writes_ = 0;
};

// The three blocks fill the output buffer three times. The first byte of block two pushes out
// write 1, the first byte of block three write 2, and the flush write 3. When write 3 fails,
// Bytes_Written must therefore stand at two blocks.
TEST_P(TTranslator_Paths, SinkFailurePassesThroughUntouched) {
  const std::vector<std::uint8_t> input(3 * Block_Size, 'x');
  for (const int fail_at : {1, 2, 3}) {
    // Writes 1 and 2 come from Translate_Block, write 3 from Flush_Output.
    SCOPED_TRACE("failing write " + std::to_string(fail_at));
    TFailing_Sink sink(fail_at);
    const auto translator = Make_Translator(GetParam(), TTranslation_Options{}, sink);
    // Starts out null and stays so if nothing is thrown, which the assertion after the try block
    // detects.
    std::exception_ptr caught;
    try {
      for (std::size_t from = 0; from < input.size(); from += Block_Size) {
        translator->Translate_Block(input.data() + from, Block_Size);
      }
      translator->Flush_Output();
    } catch (const TDisk_Gone&) {
      // Has to be called inside the handler, where the exception is still being handled. An
      // exception of an unrelated type does not enter this handler and fails the test by escaping.
      caught = std::current_exception();
    }
    // ASSERT rather than EXPECT, because the test must end here on a null pointer: passing one to
    // std::rethrow_exception is undefined behaviour.
    ASSERT_TRUE(caught) << "no TDisk_Gone arrived";
    EXPECT_EQ(caught, sink.Failure) << "a different exception object arrived";
    try {
      // An exception_ptr gives no direct access to its object, so it is thrown again to read the
      // message.
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Disk full");
    }
    // The failed write is not counted.
    EXPECT_EQ(translator->Counters().Bytes_Written,
              static_cast<std::int64_t>(Block_Size) * (fail_at - 1));
  }
}

// Registers every path, including levels this processor lacks, so that those show up as skipped
// instead of vanishing from the results.
INSTANTIATE_TEST_SUITE_P(Each, TTranslator_Paths, ::testing::ValuesIn(All_Paths()), Param_Name);

} // namespace
} // namespace zentrova::testing
