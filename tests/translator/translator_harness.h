// What the translator tests and the fuzz target share: a sink that records every write,
// one interface over the reference and each scan level, and a driver that feeds an input
// cut into blocks and collects everything observable.
#pragma once

#include "detail/byte_scan.h"
#include "line_break_translator.h"
#include "reference_translator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zentrova::testing {

// Keeps every byte written and the size of every write, in order.
class TRecording_Sink : public TOutput_Sink {
public:
  // Copies the bytes, so the caller may reuse its buffer at once. A write of no bytes is recorded
  // too, as a 0 in Writes.
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    Bytes.insert(Bytes.end(), bytes, bytes + count);
    Writes.push_back(count);
  }
  std::vector<std::uint8_t> Bytes;
  // The sizes add up to Bytes.size(); they show how the output was portioned, which Bytes alone
  // cannot.
  std::vector<std::size_t> Writes;
};

// Everything a caller of a translator can observe after Flush_Output.
struct TOutcome {
  // Bytes and Writes come from the sink and are filled in by Translate_Cut; Counters_Of leaves
  // them empty.
  std::vector<std::uint8_t> Bytes;
  std::vector<std::size_t> Writes;
  std::int64_t Line_Breaks = 0;
  std::int64_t Nulls_Stripped = 0;
  // The translator's own count, kept apart from Bytes.size() so that a test can hold one against
  // the other.
  std::int64_t Bytes_Written = 0;
  bool Stopped_At_Ctrl_Z = false;
  bool Final_Break_Added = false;
  std::int64_t Breaks_CR_LF = 0, Breaks_LF_CR = 0, Breaks_CR = 0, Breaks_LF = 0;
  TText_Encoding Encoding = TText_Encoding::Detect;
  std::int64_t Trailing_Bytes = 0;
  bool BOM_Removed = false, BOM_Added = false;
  // Compares every field, whereas Difference lists them by hand: a field added here needs a line
  // there, or a mismatch in it goes unreported.
  bool operator==(const TOutcome&) const = default;
};

// The implementations under test: the reference and the shipped translator on each level.
enum class TPath { Reference, Scalar, SSE2, AVX2, AVX512, AVX512_VBMI2 };

// Holds paths this machine may not support, so callers ask Path_Supported before they run one.
inline const std::vector<TPath>& All_Paths() {
  static const std::vector<TPath> paths{TPath::Reference, TPath::Scalar, TPath::SSE2,
                                        TPath::AVX2,      TPath::AVX512, TPath::AVX512_VBMI2};
  return paths;
}

// Reference has no scan level and falls to the default, Scalar, so callers test for it first. A
// new path without a case here would quietly run as Scalar.
inline detail::TScan_Level Level_Of(TPath path) {
  switch (path) {
  case TPath::SSE2:
    return detail::TScan_Level::Level_SSE2;
  case TPath::AVX2:
    return detail::TScan_Level::Level_AVX2;
  case TPath::AVX512:
    return detail::TScan_Level::Level_AVX512;
  case TPath::AVX512_VBMI2:
    return detail::TScan_Level::Level_AVX512_VBMI2;
  default:
    return detail::TScan_Level::Level_Scalar;
  }
}

inline std::string Path_Name(TPath path) {
  return path == TPath::Reference ? "reference" : detail::Scan_Level_Name(Level_Of(path));
}

// The reference is taken as supported everywhere; the others depend on their scan level.
inline bool Path_Supported(TPath path) {
  return path == TPath::Reference || detail::Scan_Level_Supported(Level_Of(path));
}

// One translator behind the calls the tests make.
class TAny_Translator {
public:
  // Virtual because Make_Translator hands out a pointer to this base, through which the holder is
  // destroyed.
  virtual ~TAny_Translator() = default;
  // Order of calls: any number of blocks, then End_Input, then Flush_Output, and only then
  // Counters for the final figures.
  virtual void Translate_Block(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void End_Input() = 0;
  virtual void Flush_Output() = 0;
  virtual TOutcome Counters() const = 0;
};

// The counters of either translator, breaks by kind included.
template <class TTranslator> TOutcome Counters_Of(const TTranslator& translator) {
  TOutcome outcome;
  outcome.Line_Breaks = translator.Line_Breaks();
  outcome.Nulls_Stripped = translator.Nulls_Stripped();
  outcome.Bytes_Written = translator.Bytes_Written();
  outcome.Stopped_At_Ctrl_Z = translator.Stopped_At_Ctrl_Z();
  outcome.Encoding = translator.Encoding();
  // The branch not taken is never instantiated, so neither translator needs the other's accessors:
  // the reference is asked for each figure, the shipped one for its Statistics.
  if constexpr (std::is_same_v<TTranslator, TReference_Translator>) {
    outcome.Breaks_CR_LF = translator.Breaks_CR_LF();
    outcome.Breaks_LF_CR = translator.Breaks_LF_CR();
    outcome.Breaks_CR = translator.Breaks_CR();
    outcome.Breaks_LF = translator.Breaks_LF();
    outcome.Final_Break_Added = translator.Final_Break_Added();
    outcome.Trailing_Bytes = translator.Trailing_Bytes();
    outcome.BOM_Removed = translator.BOM_Removed();
    outcome.BOM_Added = translator.BOM_Added();
  } else {
    const TTranslation_Statistics statistics = translator.Statistics();
    outcome.Breaks_CR_LF = statistics.Breaks_CR_LF;
    outcome.Breaks_LF_CR = statistics.Breaks_LF_CR;
    outcome.Breaks_CR = statistics.Breaks_CR;
    outcome.Breaks_LF = statistics.Breaks_LF;
    outcome.Final_Break_Added = statistics.Final_Break_Added;
    outcome.Trailing_Bytes = statistics.Trailing_Bytes;
    outcome.BOM_Removed = statistics.BOM_Removed;
    outcome.BOM_Added = statistics.BOM_Added;
  }
  return outcome;
}

// Puts a concrete translator behind the virtual calls, so that one driver serves both without
// their sharing a base class.
template <class TTranslator> class TTranslator_Holder : public TAny_Translator {
public:
  // Takes a function that makes the translator, not the translator: what it returns by value is
  // built directly in Translator_, so the type need not be copyable or movable.
  template <class TMake> explicit TTranslator_Holder(TMake make) : Translator_(make()) {}
  void Translate_Block(const std::uint8_t* bytes, std::size_t count) override {
    Translator_.Translate_Block(bytes, count);
  }
  void End_Input() override { Translator_.End_Input(); }
  void Flush_Output() override { Translator_.Flush_Output(); }
  TOutcome Counters() const override { return Counters_Of(Translator_); }

private:
  TTranslator Translator_;
};

// A translator of the path writing to sink; the path must be supported.
inline std::unique_ptr<TAny_Translator>
Make_Translator(TPath path, const TTranslation_Options& options, TOutput_Sink& sink) {
  // The lambdas capture by reference, which holds because the holder's constructor calls them
  // before this function returns. The sink is handed over only here, so it must outlive the
  // translator.
  if (path == TPath::Reference) {
    return std::make_unique<TTranslator_Holder<TReference_Translator>>(
        [&] { return TReference_Translator(options, sink); });
  }
  // The level is passed in, so one machine can run each level it supports.
  return std::make_unique<TTranslator_Holder<TLine_Break_Translator>>(
      [&] { return detail::TTranslator_Access::Make(options, sink, Level_Of(path)); });
}

// Feeds input cut at the ascending offsets in cuts (pieces longer than Block_Size are cut
// further, as a file run would), flushes, and returns what was observed.
inline TOutcome Translate_Cut(TPath path, const TTranslation_Options& options,
                              const std::vector<std::uint8_t>& input,
                              const std::vector<std::size_t>& cuts) {
  // Declared before the translator that writes to it, and so destroyed after it.
  TRecording_Sink sink;
  const auto translator = Make_Translator(path, options, sink);
  std::size_t from = 0;
  // Sends the bytes from the last position up to the given one and moves the position on. The
  // comparison is strict, so 2 * Block_Size bytes go as two full blocks with no empty one behind
  // them, and one byte more makes a third block. An empty range still sends one empty block.
  auto feed_to = [&](std::size_t to) {
    while (to - from > Block_Size) {
      translator->Translate_Block(input.data() + from, Block_Size);
      from += Block_Size;
    }
    translator->Translate_Block(input.data() + from, to - from);
    from = to;
  };
  for (const std::size_t cut : cuts) {
    // Cuts that go backwards or past the end are skipped: cuts 3, 4097 and 70001 on 5 bytes leave
    // blocks of 3 and 2. A repeated cut passes and gives an empty block.
    if (cut >= from && cut <= input.size()) {
      feed_to(cut);
    }
  }
  feed_to(input.size());
  // The end must be announced before the flush, and the counters read after both, so that they
  // include what only the end of the input settles, such as an added final break.
  translator->End_Input();
  translator->Flush_Output();
  TOutcome outcome = translator->Counters();
  // The buffers can be moved out now because the translator makes no further writes.
  outcome.Bytes = std::move(sink.Bytes);
  outcome.Writes = std::move(sink.Writes);
  return outcome;
}

// A short account of the first difference between two outcomes, or "" when they agree.
inline std::string Difference(const TOutcome& expected, const TOutcome& actual) {
  std::string text;
  if (expected.Bytes != actual.Bytes) {
    std::size_t at = 0;
    // Stops at the first unequal byte or at the end of the shorter output: "ab" against "abc"
    // differs at 2, with lengths 2 and 3.
    while (at < expected.Bytes.size() && at < actual.Bytes.size() &&
           expected.Bytes[at] == actual.Bytes[at]) {
      ++at;
    }
    text += "bytes differ at " + std::to_string(at) + " (lengths " +
            std::to_string(expected.Bytes.size()) + " and " + std::to_string(actual.Bytes.size()) +
            "); ";
  }
  if (expected.Writes != actual.Writes) {
    auto list = [](const std::vector<std::size_t>& writes) {
      std::string s;
      for (const std::size_t w : writes) {
        // Appended piece by piece: a literal plus a temporary string trips a false
        // -Wrestrict of GCC 12 at -O3.
        s += s.empty() ? "" : ",";
        s += std::to_string(w);
      }
      return "[" + s + "]";
    };
    text += "writes " + list(expected.Writes) + " and " + list(actual.Writes) + "; ";
  }
  // Adds to the text only on a mismatch, with the expected value first, as in "Line_Breaks 3 and
  // 2; ".
  auto count = [&](const char* name, std::int64_t e, std::int64_t a) {
    if (e != a) {
      text += std::string(name) + " " + std::to_string(e) + " and " + std::to_string(a) + "; ";
    }
  };
  count("Line_Breaks", expected.Line_Breaks, actual.Line_Breaks);
  count("Nulls_Stripped", expected.Nulls_Stripped, actual.Nulls_Stripped);
  count("Bytes_Written", expected.Bytes_Written, actual.Bytes_Written);
  // Flags widen to 0 or 1, so a mismatch reads "Stopped_At_Ctrl_Z 1 and 0".
  count("Stopped_At_Ctrl_Z", expected.Stopped_At_Ctrl_Z, actual.Stopped_At_Ctrl_Z);
  count("Breaks_CR_LF", expected.Breaks_CR_LF, actual.Breaks_CR_LF);
  count("Breaks_LF_CR", expected.Breaks_LF_CR, actual.Breaks_LF_CR);
  count("Breaks_CR", expected.Breaks_CR, actual.Breaks_CR);
  count("Breaks_LF", expected.Breaks_LF, actual.Breaks_LF);
  count("Final_Break_Added", expected.Final_Break_Added, actual.Final_Break_Added);
  count("Trailing_Bytes", expected.Trailing_Bytes, actual.Trailing_Bytes);
  count("BOM_Removed", expected.BOM_Removed, actual.BOM_Removed);
  count("BOM_Added", expected.BOM_Added, actual.BOM_Added);
  // Handled apart from the counts, as a scoped enum does not convert to an integer; the names also
  // read better.
  if (expected.Encoding != actual.Encoding) {
    text += std::string("Encoding ") + Text_Encoding_Name(expected.Encoding) + " and " +
            Text_Encoding_Name(actual.Encoding) + "; ";
  }
  return text;
}

// The 64 combinations of mode and flags, numbered 0 to 63, in the given encoding.
inline TTranslation_Options Options_Number(unsigned n,
                                           TText_Encoding encoding = TText_Encoding::Bytes) {
  // Byte_Order_Mark keeps its default; tests of the mark set it afterwards.
  TTranslation_Options options;
  options.Encoding = encoding;
  // The two low bits are the mode and each higher bit one flag. For example 37 = 1 + 4 + 32 is
  // mode 1 with NULs stripped and a final break added. Numbers below 32 never add a final break.
  options.Mode = static_cast<TLine_Break_Mode>(n & 3u);
  options.Strip_Nulls = (n & 4u) != 0;
  options.Replace_Tabs_by_Blanks = (n & 8u) != 0;
  options.Stop_At_Ctrl_Z = (n & 16u) != 0;
  options.Add_Final_Break = (n & 32u) != 0;
  return options;
}

// Builds the label used in failure messages: number 37 in Bytes reads "Mac+nul+eol".
inline std::string Options_Name(const TTranslation_Options& options) {
  static const char* const modes[] = {"PC", "Mac", "UNIX", "Odd-Ball"};
  // The names stand in the order of the mode's values, and the mask keeps the index within the
  // four of them.
  std::string name = modes[static_cast<int>(options.Mode) & 3];
  name += options.Strip_Nulls ? "+nul" : "";
  name += options.Replace_Tabs_by_Blanks ? "+tab" : "";
  name += options.Stop_At_Ctrl_Z ? "+stop" : "";
  name += options.Add_Final_Break ? "+eol" : "";
  name += options.Byte_Order_Mark == TBOM_Action::Remove ? "+remove-bom" : "";
  name += options.Byte_Order_Mark == TBOM_Action::Add ? "+add-bom" : "";
  // Bytes is the default of Options_Number and goes unnamed; any other encoding is appended after
  // a blank.
  if (options.Encoding != TText_Encoding::Bytes) {
    name += std::string(" ") + Text_Encoding_Name(options.Encoding);
  }
  return name;
}

} // namespace zentrova::testing
