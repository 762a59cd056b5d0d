// Translator throughput on generated text, for every mode from CR LF and from LF sources:
// the shipped translator (best level), each scan level, and the per-byte reference.
// Ends with a table of the shipped translator against the goals: at least 4 GB/s and at
// least 8 times the reference, in every case. Then the dense inputs (short lines, tabs,
// NULs, UTF-16, breaks only, a mix of key bytes) on each level, against their goals: at
// least 2 GB/s with AVX-512, 1.5 GB/s with AVX2, the scalar level no slower than the
// reference; the inspection (counting without writing) beside them. Last, UTF-16LE text
// translated in its code units against ASCII text of the same size. Then the loop alone,
// per level, on one block of text already in the L2 cache (lines of 40 to 80 characters),
// CR LF to LF and LF to CR LF, beside a copy of the same block.
#include "content_census.h"
#include "detail/byte_scan.h"
#include "line_break_translator.h"
#include "line_findings.h"
#include "reference_translator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace zentrova;

class TDiscarding_Sink : public TOutput_Sink {
public:
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(count);
  }
};

// Lines of 0 to 120 printable characters with a tab now and then, each ended by the break.
std::vector<std::uint8_t> Text(const std::string& line_break, std::size_t size) {
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> text;
  text.reserve(size + 128);
  while (text.size() < size) {
    const std::size_t length = rng() % 121;
    for (std::size_t i = 0; i < length; ++i) {
      const auto r = rng();
      text.push_back(r % 32 == 0 ? std::uint8_t{0x09} : static_cast<std::uint8_t>(0x20 + r % 95));
    }
    text.insert(text.end(), line_break.begin(), line_break.end());
  }
  return text;
}

const char* const Mode_Names[] = {"PC", "Mac", "UNIX", "Odd-Ball"};

// A pattern repeated to size bytes.
std::vector<std::uint8_t> Repeated(const std::string& pattern, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size + pattern.size());
  while (bytes.size() < size) {
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  }
  bytes.resize(size);
  return bytes;
}

// The text above as UTF-16LE: every other byte a NUL.
std::vector<std::uint8_t> UTF16_LE(std::size_t size) {
  const std::vector<std::uint8_t> text = Text("\r\n", size / 2);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text.size());
  for (const std::uint8_t b : text) {
    bytes.push_back(b);
    bytes.push_back(0);
  }
  return bytes;
}

// Nothing but the key bytes the options act on (CR, LF, NUL, TAB), drawn at random.
std::vector<std::uint8_t> Key_Mix(std::size_t size) {
  std::mt19937_64 rng(7);
  static const std::uint8_t keys[] = {0x0D, 0x0A, 0x00, 0x09};
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) {
    b = keys[rng() % 4];
  }
  return bytes;
}

// One block of lines of 40 to 80 characters (words of letters between blanks, a tab now
// and then), each ended by line_break, cut to Block_Size bytes.
std::vector<std::uint8_t> Block_Text(const std::string& line_break) {
  std::mt19937_64 rng(20270101);
  std::vector<std::uint8_t> text;
  while (text.size() < Block_Size) {
    const std::size_t length = 40 + rng() % 41;
    for (std::size_t i = 0; i < length; ++i) {
      const auto r = rng() % 100;
      text.push_back(r < 2 ? 0x09 : r < 17 ? 0x20 : static_cast<std::uint8_t>('a' + r % 26));
    }
    text.insert(text.end(), line_break.begin(), line_break.end());
  }
  text.resize(Block_Size);
  return text;
}

// A dense input class with the options it is run with.
struct TDense_Class {
  std::string Name;
  const std::vector<std::uint8_t>* Input;
  TTranslation_Options Options;
};

TTranslation_Options Options_Of(TLine_Break_Mode mode, bool strip_nulls, bool tabs) {
  TTranslation_Options options;
  // Byte-wise: the UTF-16LE class measures dense NULs, not the code-unit translation.
  options.Encoding = TText_Encoding::Bytes;
  options.Mode = mode;
  options.Strip_Nulls = strip_nulls;
  options.Replace_Tabs_by_Blanks = tabs;
  return options;
}

// Every level this build knows, supported here or not.
std::vector<detail::TScan_Level> Known_Levels() {
  std::vector<detail::TScan_Level> levels;
  for (int n = 0;
       std::string(detail::Scan_Level_Name(static_cast<detail::TScan_Level>(n))) != "unknown";
       ++n) {
    levels.push_back(static_cast<detail::TScan_Level>(n));
  }
  return levels;
}

// The processor time this thread has used, in seconds: on a shared machine it leaves out
// the time other processes hold the processor, which wall time counts.
double Thread_Seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Each benchmark's best rate (bytes per second of the thread's processor time) over all the times
// the framework ran it, for the goal table: on a shared machine the best is the least disturbed,
// and all implementations are treated alike.
std::map<std::string, double>& Best_Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

template <class TTranslator, class TMake>
void Translate_All(benchmark::State& state, const std::string& name,
                   const std::vector<std::uint8_t>& text, TMake make) {
  TDiscarding_Sink sink;
  const double start = Thread_Seconds();
  for (auto _ : state) {
    TTranslator translator = make(sink);
    for (std::size_t from = 0; from < text.size(); from += Block_Size) {
      translator.Translate_Block(text.data() + from, std::min(Block_Size, text.size() - from));
    }
    translator.Flush_Output();
    benchmark::DoNotOptimize(translator.Line_Breaks());
  }
  const double elapsed = Thread_Seconds() - start;
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  double& best = Best_Rates()[name];
  best = std::max(best, bytes / elapsed);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Inspects the whole text block by block, as a file inspection would: the counts alone
// (TContent_Inspector), or with the places of the first breaks (TLine_Inspector).
template <class TInspector>
void Inspect_All(benchmark::State& state, const std::string& name,
                 const std::vector<std::uint8_t>& text) {
  const double start = Thread_Seconds();
  for (auto _ : state) {
    TInspector inspector;
    for (std::size_t from = 0; from < text.size(); from += Block_Size) {
      inspector.Inspect_Block(text.data() + from, std::min(Block_Size, text.size() - from));
    }
    if constexpr (std::is_same_v<TInspector, TContent_Inspector>) {
      benchmark::DoNotOptimize(inspector.Counts());
    } else {
      benchmark::DoNotOptimize(inspector.Findings());
    }
  }
  const double elapsed = Thread_Seconds() - start;
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  double& best = Best_Rates()[name];
  best = std::max(best, bytes / elapsed);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Translates the block over and over with one translator, whose output goes to a sink that
// drops it: input and output stay in the cache, so what is measured is the loop.
void Translate_Block_Again(benchmark::State& state, const std::string& name,
                           const std::vector<std::uint8_t>& block,
                           const TTranslation_Options& options, detail::TScan_Level level) {
  TDiscarding_Sink sink;
  TLine_Break_Translator translator = detail::TTranslator_Access::Make(options, sink, level);
  translator.Translate_Block(block.data(), block.size());
  const double start = Thread_Seconds();
  for (auto _ : state) {
    translator.Translate_Block(block.data(), block.size());
  }
  const double elapsed = Thread_Seconds() - start;
  benchmark::DoNotOptimize(translator.Line_Breaks());
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(block.size());
  double& best = Best_Rates()[name];
  best = std::max(best, bytes / elapsed);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same block copied with memcpy, for scale.
void Copy_Block_Again(benchmark::State& state, const std::string& name,
                      const std::vector<std::uint8_t>& block) {
  std::vector<std::uint8_t> copy(block.size());
  const double start = Thread_Seconds();
  for (auto _ : state) {
    std::memcpy(copy.data(), block.data(), block.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  const double elapsed = Thread_Seconds() - start;
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(block.size());
  double& best = Best_Rates()[name];
  best = std::max(best, bytes / elapsed);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

double Best_Rate_GBps(const std::string& name) {
  const auto it = Best_Rates().find(name);
  return it == Best_Rates().end() ? 0.0 : it->second / 1e9;
}

// Each dense class on every level against its goals, the inspection of it beside.
void Print_Dense_Table(const std::vector<TDense_Class>& classes) {
  std::printf("\n%-24s %9s", "dense class (GB/s)", "reference");
  const auto levels = Known_Levels();
  for (const auto level : levels) {
    std::printf(" %11s", detail::Scan_Level_Name(level));
  }
  std::printf(" %9s %9s %9s  %s\n", "shipped", "inspect", "places", "goal");
  bool all_met = true;
  for (const TDense_Class& c : classes) {
    const double reference = Best_Rate_GBps("Dense/reference/" + c.Name);
    if (reference == 0.0) {
      continue;
    }
    std::printf("%-24s %9.2f", c.Name.c_str(), reference);
    bool met = true;
    for (const auto level : levels) {
      const std::string level_name = detail::Scan_Level_Name(level);
      const double rate = Best_Rate_GBps("Dense/" + level_name + "/" + c.Name);
      std::printf(" %11.2f", rate);
      if (rate == 0.0) {
        continue;
      }
      if (level == detail::TScan_Level::Level_Scalar) {
        met = met && rate >= reference;
      } else if (level_name == "avx2") {
        met = met && rate >= 1.5;
      } else if (level_name.rfind("avx512", 0) == 0 && level == detail::Best_Scan_Level()) {
        met = met && rate >= 2.0;
      }
    }
    all_met = all_met && met;
    // The inspection does not depend on the mode, so it runs on one mode of each class.
    const double inspect = Best_Rate_GBps("Inspect/" + c.Name);
    const double places = Best_Rate_GBps("Inspect_Places/" + c.Name);
    char inspect_text[32] = "-";
    char places_text[32] = "-";
    if (inspect != 0.0) {
      std::snprintf(inspect_text, sizeof inspect_text, "%.2f", inspect);
      std::snprintf(places_text, sizeof places_text, "%.2f", places);
    }
    std::printf(" %9.2f %9s %9s  %s\n", Best_Rate_GBps("Dense/shipped/" + c.Name), inspect_text,
                places_text, met ? "met" : "MISSED");
  }
  std::printf("ordinary text (LF lines), inspection: %.2f GB/s, with the places of breaks: "
              "%.2f GB/s\n",
              Best_Rate_GBps("Inspect/text"), Best_Rate_GBps("Inspect_Places/text"));
  std::printf("goals: scalar >= reference, avx2 >= 1.5, best avx512 >= 2 GB/s; %s\n",
              all_met ? "met in every class" : "missed");
}

// The shipped translator against the goals, with every level and the reference beside it.
void Print_Goal_Table() {
  std::printf("\n%-22s %9s %9s %7s %9s %9s %9s %9s %11s  %s\n", "case (GB/s)", "shipped",
              "reference", "ratio", "scalar", "sse2", "avx2", "avx512bw", "avx512vbmi2", "goal");
  bool all_met = true;
  for (const char* source : {"CRLF", "LF"}) {
    for (const char* mode : Mode_Names) {
      const std::string suffix = std::string("/") + mode + "/from_" + source;
      auto rate = [&](const char* impl) {
        const auto it = Best_Rates().find(std::string("Translate/") + impl + suffix);
        return it == Best_Rates().end() ? 0.0 : it->second / 1e9;
      };
      const double shipped = rate("shipped"), reference = rate("reference");
      if (shipped == 0.0 || reference == 0.0) {
        continue;
      }
      const bool met = shipped >= 4.0 && shipped >= 8.0 * reference;
      all_met = all_met && met;
      std::printf("%-22s %9.2f %9.3f %6.1fx %9.2f %9.2f %9.2f %9.2f %11.2f  %s\n",
                  (std::string(mode) + " from " + source).c_str(), shipped, reference,
                  shipped / reference, rate("scalar"), rate("sse2"), rate("avx2"), rate("avx512bw"),
                  rate("avx512vbmi2"), met ? "met" : "MISSED");
    }
  }
  std::printf("best rate of each benchmark over all its runs; best level here: %s; goals %s\n",
              detail::Scan_Level_Name(detail::Best_Scan_Level()),
              all_met ? "met in every case" : "missed");
}

// UTF-16LE text translated in its code units against ASCII text of the same size, per
// byte: the goal is at most 1.5 times the cost on the shipped level and on AVX2.
void Print_Wide_Table() {
  std::printf("\n%-22s %11s %11s %11s %11s  %s\n", "UTF-16LE from CRLF", "level", "ASCII GB/s",
              "UTF-16 GB/s", "cost ratio", "goal");
  bool all_met = true;
  for (const char* mode : {"PC", "UNIX"}) {
    for (const char* level : {"shipped", "avx2", "sse2", "scalar"}) {
      const double ascii =
          Best_Rate_GBps(std::string("Translate/") + level + "/" + mode + "/from_CRLF");
      const double wide = Best_Rate_GBps(std::string("Wide/") + level + "/" + mode);
      if (ascii == 0.0 || wide == 0.0) {
        continue;
      }
      const bool goal = std::string(level) == "shipped" || std::string(level) == "avx2";
      const bool met = ascii / wide <= 1.5;
      all_met = all_met && (met || !goal);
      std::printf("%-22s %11s %11.2f %11.2f %10.2fx  %s\n", mode, level, ascii, wide, ascii / wide,
                  goal ? (met ? "met" : "MISSED") : "-");
    }
  }
  std::printf("goal: UTF-16 at most 1.5x the cost per byte of ASCII on shipped and avx2; %s\n",
              all_met ? "met" : "missed");
}

// The loop on the cached block, per level, against the goals of the byte compress level.
void Print_Block_Table() {
  std::printf("\n%-36s", "64 KiB block in L2 (GB/s)");
  const auto levels = Known_Levels();
  for (const auto level : levels) {
    std::printf(" %11s", detail::Scan_Level_Name(level));
  }
  std::printf(" %9s %9s\n", "memcpy", "shipped");
  const struct {
    const char* Name;
    double Goal;
  } cases[] = {{"CR LF -> LF (UNIX from CR LF)", 20.0}, {"LF -> CR LF (PC from LF)", 12.0}};
  for (const auto& c : cases) {
    std::printf("%-36s", c.Name);
    for (const auto level : levels) {
      const double rate =
          Best_Rate_GBps(std::string("Block/") + detail::Scan_Level_Name(level) + "/" + c.Name);
      if (rate == 0.0) {
        std::printf(" %11s", "-");
      } else {
        std::printf(" %11.2f", rate);
      }
    }
    std::printf(" %9.2f %9s\n", Best_Rate_GBps(std::string("Block/memcpy/") + c.Name),
                detail::Scan_Level_Name(detail::Best_Scan_Level()));
  }
  const double vbmi2_unix = Best_Rate_GBps("Block/avx512vbmi2/" + std::string(cases[0].Name));
  const double vbmi2_pc = Best_Rate_GBps("Block/avx512vbmi2/" + std::string(cases[1].Name));
  if (vbmi2_unix == 0.0) {
    std::printf("goal avx512vbmi2 >= 20 / 12 GB/s: not measurable, this processor lacks it\n");
  } else {
    std::printf("goal avx512vbmi2 >= 20 / 12 GB/s: %.2f / %.2f, %s\n", vbmi2_unix, vbmi2_pc,
                vbmi2_unix >= 20.0 && vbmi2_pc >= 12.0 ? "met" : "MISSED");
  }
  std::printf("- where the level is missing here\n");
}

// Registers translate(state, name) under name.
template <class TFn> void Register(const std::string& name, TFn translate) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [=](benchmark::State& state) { translate(state, name); });
}

} // namespace

int main(int argc, char** argv) {
  constexpr std::size_t Text_Size = 8 << 20;
  static const std::vector<std::uint8_t> from_crlf = Text("\r\n", Text_Size);
  static const std::vector<std::uint8_t> from_lf = Text("\n", Text_Size);

  for (const auto* source : {&from_crlf, &from_lf}) {
    const std::string source_name = source == &from_crlf ? "CRLF" : "LF";
    for (int m = 0; m < 4; ++m) {
      TTranslation_Options options;
      options.Mode = static_cast<TLine_Break_Mode>(m);
      const std::string suffix = std::string("/") + Mode_Names[m] + "/from_" + source_name;
      Register(
          "Translate/reference" + suffix, [=](benchmark::State& state, const std::string& name) {
            Translate_All<TReference_Translator>(state, name, *source, [&](TOutput_Sink& sink) {
              return TReference_Translator(options, sink);
            });
          });
      Register("Translate/shipped" + suffix, [=](benchmark::State& state, const std::string& name) {
        Translate_All<TLine_Break_Translator>(state, name, *source, [&](TOutput_Sink& sink) {
          return TLine_Break_Translator(options, sink);
        });
      });
      for (const auto level : Known_Levels()) {
        if (!detail::Scan_Level_Supported(level)) {
          continue;
        }
        Register(std::string("Translate/") + detail::Scan_Level_Name(level) + suffix,
                 [=](benchmark::State& state, const std::string& name) {
                   Translate_All<TLine_Break_Translator>(
                       state, name, *source, [&](TOutput_Sink& sink) {
                         return detail::TTranslator_Access::Make(options, sink, level);
                       });
                 });
      }
    }
  }

  // One cached block, the loop alone.
  static const std::vector<std::uint8_t> block_crlf = Block_Text("\r\n");
  static const std::vector<std::uint8_t> block_lf = Block_Text("\n");
  for (const auto* block : {&block_crlf, &block_lf}) {
    TTranslation_Options options;
    options.Encoding = TText_Encoding::Bytes;
    options.Mode = block == &block_crlf ? TLine_Break_Mode::Mode_UNIX : TLine_Break_Mode::Mode_PC;
    const std::string what =
        block == &block_crlf ? "CR LF -> LF (UNIX from CR LF)" : "LF -> CR LF (PC from LF)";
    Register("Block/memcpy/" + what, [=](benchmark::State& state, const std::string& name) {
      Copy_Block_Again(state, name, *block);
    });
    for (const auto level : Known_Levels()) {
      if (detail::Scan_Level_Supported(level)) {
        Register(std::string("Block/") + detail::Scan_Level_Name(level) + "/" + what,
                 [=](benchmark::State& state, const std::string& name) {
                   Translate_Block_Again(state, name, *block, options, level);
                 });
      }
    }
  }

  // The CR LF text above as UTF-16LE of the same size, translated in its code units.
  static const std::vector<std::uint8_t> wide_text = UTF16_LE(Text_Size);
  for (const int m : {0, 2}) {
    TTranslation_Options options;
    options.Mode = static_cast<TLine_Break_Mode>(m);
    options.Encoding = TText_Encoding::UTF16_LE;
    const std::string suffix = std::string("/") + Mode_Names[m];
    Register("Wide/shipped" + suffix, [=](benchmark::State& state, const std::string& name) {
      Translate_All<TLine_Break_Translator>(state, name, wide_text, [&](TOutput_Sink& sink) {
        return TLine_Break_Translator(options, sink);
      });
    });
    for (const auto level : Known_Levels()) {
      if (!detail::Scan_Level_Supported(level)) {
        continue;
      }
      Register(std::string("Wide/") + detail::Scan_Level_Name(level) + suffix,
               [=](benchmark::State& state, const std::string& name) {
                 Translate_All<TLine_Break_Translator>(
                     state, name, wide_text, [&](TOutput_Sink& sink) {
                       return detail::TTranslator_Access::Make(options, sink, level);
                     });
               });
    }
  }

  static const std::vector<std::uint8_t> short_lines = Repeated("ab\r\n", Text_Size);
  static const std::vector<std::uint8_t> tabs = Repeated("a\tb\t", Text_Size);
  static const std::vector<std::uint8_t> nuls(Text_Size, 0);
  static const std::vector<std::uint8_t> utf16 = UTF16_LE(Text_Size);
  static const std::vector<std::uint8_t> lf_only(Text_Size, 0x0A);
  static const std::vector<std::uint8_t> key_mix = Key_Mix(Text_Size);
  using TMode = TLine_Break_Mode;
  static const std::vector<TDense_Class> dense = {
      {"short_lines/UNIX", &short_lines, Options_Of(TMode::Mode_UNIX, false, false)},
      {"short_lines/PC", &short_lines, Options_Of(TMode::Mode_PC, false, false)},
      {"tabs/blanks", &tabs, Options_Of(TMode::Mode_PC, false, true)},
      {"all_nul/strip", &nuls, Options_Of(TMode::Mode_PC, true, false)},
      {"utf16le/strip/UNIX", &utf16, Options_Of(TMode::Mode_UNIX, true, false)},
      {"utf16le/strip/PC", &utf16, Options_Of(TMode::Mode_PC, true, false)},
      {"lf_only/UNIX", &lf_only, Options_Of(TMode::Mode_UNIX, false, false)},
      {"lf_only/PC", &lf_only, Options_Of(TMode::Mode_PC, false, false)},
      {"key_mix/all/PC", &key_mix, Options_Of(TMode::Mode_PC, true, true)},
      {"key_mix/all/UNIX", &key_mix, Options_Of(TMode::Mode_UNIX, true, true)},
  };
  for (const TDense_Class& c : dense) {
    const auto* input = c.Input;
    const TTranslation_Options options = c.Options;
    Register("Dense/reference/" + c.Name, [=](benchmark::State& state, const std::string& name) {
      Translate_All<TReference_Translator>(state, name, *input, [&](TOutput_Sink& sink) {
        return TReference_Translator(options, sink);
      });
    });
    Register("Dense/shipped/" + c.Name, [=](benchmark::State& state, const std::string& name) {
      Translate_All<TLine_Break_Translator>(state, name, *input, [&](TOutput_Sink& sink) {
        return TLine_Break_Translator(options, sink);
      });
    });
    for (const auto level : Known_Levels()) {
      if (!detail::Scan_Level_Supported(level)) {
        continue;
      }
      Register(std::string("Dense/") + detail::Scan_Level_Name(level) + "/" + c.Name,
               [=](benchmark::State& state, const std::string& name) {
                 Translate_All<TLine_Break_Translator>(
                     state, name, *input, [&](TOutput_Sink& sink) {
                       return detail::TTranslator_Access::Make(options, sink, level);
                     });
               });
    }
    if (c.Name.find("/PC") == std::string::npos || c.Name.rfind("key_mix", 0) == 0) {
      Register("Inspect/" + c.Name, [=](benchmark::State& state, const std::string& name) {
        Inspect_All<TContent_Inspector>(state, name, *input);
      });
      Register("Inspect_Places/" + c.Name, [=](benchmark::State& state, const std::string& name) {
        Inspect_All<TLine_Inspector>(state, name, *input);
      });
    }
  }
  Register("Inspect/text", [](benchmark::State& state, const std::string& name) {
    Inspect_All<TContent_Inspector>(state, name, from_lf);
  });
  Register("Inspect_Places/text", [](benchmark::State& state, const std::string& name) {
    Inspect_All<TLine_Inspector>(state, name, from_lf);
  });

  // Unless the command line says otherwise: many short repetitions, shuffled among all
  // benchmarks so that the shipped translator and the reference meet the same load.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=10";
  std::string min_time = "--benchmark_min_time=0.1";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  for (std::string* flag : {&repetitions, &min_time, &aggregates, &interleave}) {
    const std::string name = flag->substr(0, flag->find('=') + 1);
    if (std::none_of(argv + 1, argv + argc,
                     [&](const char* arg) { return std::string(arg).rfind(name, 0) == 0; })) {
      args.insert(args.begin() + 1, flag->data());
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Print_Goal_Table();
  Print_Dense_Table(dense);
  Print_Wide_Table();
  Print_Block_Table();
  return 0;
}
