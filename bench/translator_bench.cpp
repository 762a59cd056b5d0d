// Translator throughput on generated text, for every mode from CR LF and from LF sources:
// the shipped translator (best level), each scan level, and the per-byte reference.
// Ends with a table of the shipped translator against the goals: at least 4 GB/s and at
// least 8 times the reference, in every case.
#include "detail/byte_scan.h"
#include "line_break_translator.h"
#include "reference_translator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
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

// Each benchmark's best rate (bytes per second of wall time) over all the times the
// framework ran it, for the goal table: on a shared machine the best is the least
// disturbed, and all implementations are treated alike.
std::map<std::string, double>& Best_Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

template <class TTranslator, class TMake>
void Translate_All(benchmark::State& state, const std::string& name,
                   const std::vector<std::uint8_t>& text, TMake make) {
  TDiscarding_Sink sink;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TTranslator translator = make(sink);
    for (std::size_t from = 0; from < text.size(); from += Block_Size) {
      translator.Translate_Block(text.data() + from, std::min(Block_Size, text.size() - from));
    }
    translator.Flush_Output();
    benchmark::DoNotOptimize(translator.Line_Breaks());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  double& best = Best_Rates()[name];
  best = std::max(best, bytes / elapsed.count());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The shipped translator against the goals, with every level and the reference beside it.
void Print_Goal_Table() {
  std::printf("\n%-22s %9s %9s %7s %9s %9s %9s %9s  %s\n", "case (GB/s)", "shipped", "reference",
              "ratio", "scalar", "sse2", "avx2", "avx512bw", "goal");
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
      std::printf("%-22s %9.2f %9.3f %6.1fx %9.2f %9.2f %9.2f %9.2f  %s\n",
                  (std::string(mode) + " from " + source).c_str(), shipped, reference,
                  shipped / reference, rate("scalar"), rate("sse2"), rate("avx2"), rate("avx512bw"),
                  met ? "met" : "MISSED");
    }
  }
  std::printf("best rate of each benchmark over all its runs; best level here: %s; goals %s\n",
              detail::Scan_Level_Name(detail::Best_Scan_Level()),
              all_met ? "met in every case" : "missed");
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
      for (const auto level :
           {detail::TScan_Level::Level_Scalar, detail::TScan_Level::Level_SSE2,
            detail::TScan_Level::Level_AVX2, detail::TScan_Level::Level_AVX512}) {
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
  return 0;
}
