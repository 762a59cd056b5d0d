// Choice of the instruction set the translator scans its input with. Tests use it to run
// every level explicitly; the program only ever takes the best one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrova {

class TLine_Break_Translator;
class TOutput_Sink;
struct TTranslation_Options;

namespace detail {

// How many input bytes the translator examines at once. Every level gives the same output.
enum class TScan_Level : int {
  Level_Scalar = 0,       // 64-bit words, any processor
  Level_SSE2 = 1,         // x86-64 only
  Level_AVX2 = 2,         // x86-64 with AVX2, BMI1 and POPCNT
  Level_AVX512 = 3,       // x86-64 with AVX-512 F and BW, BMI1 and POPCNT
  Level_AVX512_VBMI2 = 4, // the same with VBMI2 (byte compress and expand) and BMI2
};

// The widest level this build can run on this processor; Level_Scalar off x86-64.
TScan_Level Best_Scan_Level();

// True when this build has the level's code and this processor can run it.
bool Scan_Level_Supported(TScan_Level level);

// A short lower-case name of the level ("scalar", "sse2", "avx2", "avx512bw", "avx512vbmi2")
// for test names and reports; "unknown" for a value outside the enumeration.
const char* Scan_Level_Name(TScan_Level level);

// Builds translators on a chosen level, which the public constructor does not offer.
struct TTranslator_Access {
  // Same as TLine_Break_Translator(options, sink) but scanning at level. Throws
  // std::invalid_argument when the level is not supported here.
  static TLine_Break_Translator Make(const TTranslation_Options& options, TOutput_Sink& sink,
                                     TScan_Level level);
};

} // namespace detail
} // namespace zentrova
