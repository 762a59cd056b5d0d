// The AVX-512 level: one 64-byte compare per key byte, straight into a mask register; dense
// chunks are written with byte shuffles from tables, as on the AVX2 level. Compiled with
// -mavx512f -mavx512bw -mbmi -mpopcnt; only called when the processor has all four.
#if defined(__x86_64__)

#include "scan_avx512_masks.h"
#include "scan_groups.h"

namespace zentrova::detail {
namespace {

struct TFind_AVX512 : TMasks_AVX512 {
  static constexpr std::size_t Dense_From = 12;

  template <unsigned Keys>
  static std::uint8_t* Emit(const std::uint8_t* chunk, std::uint8_t* out, std::uint64_t keep,
                            std::uint64_t twice, const TDense_Bytes& bytes) {
    const __m512i replaced = Replaced<Keys>(chunk, bytes.First);
    if (keep == ~std::uint64_t{0} && twice == 0) {
      _mm512_storeu_si512(out, replaced);
      return out + Scan_Chunk;
    }
    // The zero-masking form: the plain one trips a false uninitialised warning in GCC 12.
    const __m128i lanes[4] = {_mm512_maskz_extracti32x4_epi32(0xF, replaced, 0),
                              _mm512_maskz_extracti32x4_epi32(0xF, replaced, 1),
                              _mm512_maskz_extracti32x4_epi32(0xF, replaced, 2),
                              _mm512_maskz_extracti32x4_epi32(0xF, replaced, 3)};
    return Emit_Lanes(lanes, keep, twice, bytes.Second, out);
  }
};

} // namespace

std::size_t Scan_Chunks_AVX512(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_AVX512>(state, setup, input, count);
}

std::size_t Count_Chunks_AVX512(TCount_State& state, const std::uint8_t* input, std::size_t count) {
  return Count_Loop<TFind_AVX512>(state, input, count);
}

} // namespace zentrova::detail

#endif
