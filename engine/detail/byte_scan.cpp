// The one place that decides which level runs: what the processor offers, and which
// level's loop a call goes to.
#include "byte_scan.h"

#include "../line_break_translator.h"
#include "scan_chunks.h"

#include <stdexcept>
#include <string>

namespace zentrova::detail {

// Off x86-64 the wider cases are compiled out, so those levels reach the default and are refused,
// as is a value outside the enumeration.
bool Scan_Level_Supported(TScan_Level level) {
  switch (level) {
  case TScan_Level::Level_Scalar:
    return true;
#if defined(__x86_64__)
  case TScan_Level::Level_SSE2:
    return true;
  case TScan_Level::Level_AVX2:
    // The feature checks below read data that this call fills in. Repeating it is harmless, and it
    // keeps the answer right even when asked from a static initialiser.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("popcnt") != 0;
  case TScan_Level::Level_AVX512:
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("popcnt") != 0;
  case TScan_Level::Level_AVX512_VBMI2:
    __builtin_cpu_init();
    // Builds on the AVX-512 case above, so a requirement added there holds here too.
    return Scan_Level_Supported(TScan_Level::Level_AVX512) &&
           __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi2") != 0;
#endif
  default:
    return false;
  }
}

TScan_Level Best_Scan_Level() {
  // Widest first, as the first supported level wins: with AVX2 but no AVX-512, the first two fail
  // and AVX2 is returned. SSE2 always passes on x86-64, so the scalar level is left for other
  // processors.
  for (const TScan_Level level : {TScan_Level::Level_AVX512_VBMI2, TScan_Level::Level_AVX512,
                                  TScan_Level::Level_AVX2, TScan_Level::Level_SSE2}) {
    if (Scan_Level_Supported(level)) {
      return level;
    }
  }
  return TScan_Level::Level_Scalar;
}

const char* Scan_Level_Name(TScan_Level level) {
  switch (level) {
  case TScan_Level::Level_Scalar:
    return "scalar";
  case TScan_Level::Level_SSE2:
    return "sse2";
  case TScan_Level::Level_AVX2:
    return "avx2";
  case TScan_Level::Level_AVX512:
    return "avx512bw";
  case TScan_Level::Level_AVX512_VBMI2:
    return "avx512vbmi2";
  }
  // Reached only by a value cast from outside the enumeration.
  return "unknown";
}

// level is not checked here. One the processor lacks would run instructions it cannot execute, so
// it must come from Best_Scan_Level or have passed Scan_Level_Supported.
std::size_t Scan_Chunks(TScan_Level level, TScan_State& state, const TScan_Setup& setup,
                        const std::uint8_t* input, std::size_t count) {
  switch (level) {
#if defined(__x86_64__)
  case TScan_Level::Level_SSE2:
    return Scan_Chunks_SSE2(state, setup, input, count);
  case TScan_Level::Level_AVX2:
    return Scan_Chunks_AVX2(state, setup, input, count);
  case TScan_Level::Level_AVX512:
    return Scan_Chunks_AVX512(state, setup, input, count);
  case TScan_Level::Level_AVX512_VBMI2:
    return Scan_Chunks_AVX512_VBMI2(state, setup, input, count);
#endif
  // Takes Level_Scalar and, off x86-64, every other level too.
  default:
    return Scan_Chunks_Scalar(state, setup, input, count);
  }
}

// The result is where the caller goes on, byte by byte, with the same state: given 100 bytes and a
// result of 64, TContent_Counter counts bytes 64 to 99 itself.
std::size_t Count_Chunks(TScan_Level level, TCount_State& state, const std::uint8_t* input,
                         std::size_t count) {
  switch (level) {
#if defined(__x86_64__)
  case TScan_Level::Level_SSE2:
    return Count_Chunks_SSE2(state, input, count);
  case TScan_Level::Level_AVX2:
    return Count_Chunks_AVX2(state, input, count);
  // Counting needs no compress, so both AVX-512 levels count alike.
  case TScan_Level::Level_AVX512:
  case TScan_Level::Level_AVX512_VBMI2:
    return Count_Chunks_AVX512(state, input, count);
#endif
  default:
    return Count_Chunks_Scalar(state, input, count);
  }
}

std::size_t Find_Unit(TScan_Level level, const TUnit_Keys& keys, const std::uint8_t* input,
                      std::size_t count) {
  switch (level) {
#if defined(__x86_64__)
  case TScan_Level::Level_SSE2:
    return Find_Unit_SSE2(keys, input, count);
  case TScan_Level::Level_AVX2:
    return Find_Unit_AVX2(keys, input, count);
  // A search needs no compress, so both AVX-512 levels search alike.
  case TScan_Level::Level_AVX512:
  case TScan_Level::Level_AVX512_VBMI2:
    return Find_Unit_AVX512(keys, input, count);
#endif
  default:
    return Find_Unit_Scalar(keys, input, count);
  }
}

TLine_Break_Translator TTranslator_Access::Make(const TTranslation_Options& options,
                                                TOutput_Sink& sink, TScan_Level level) {
  // The dispatchers above do not check the level, so an unsupported one is stopped here, before a
  // translator exists. A value of 99 gives a message ending in "unknown".
  if (!Scan_Level_Supported(level)) {
    throw std::invalid_argument(std::string("scan level not supported here: ") +
                                Scan_Level_Name(level));
  }
  return TLine_Break_Translator(options, sink, level);
}

} // namespace zentrova::detail
