// The AVX-512 level: one 64-byte compare per key byte, straight into a mask register.
// Compiled with -mavx512f -mavx512bw -mbmi -mpopcnt; only called when the processor has
// all four.
#if defined(__x86_64__)

#include "scan_loop.h"

#include <immintrin.h>

namespace zentrova::detail {
namespace {

struct TFind_AVX512 {
  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    const __m512i v = _mm512_loadu_si512(chunk);
    __mmask64 hits = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Lf)) |
                     _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Cr));
    if constexpr ((Keys & Key_Nul) != 0) {
      hits |= _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      hits |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Tab));
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      hits |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Ctrl_Z));
    }
    return hits;
  }

  static std::size_t Count(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_popcountll(mask));
  }
};

} // namespace

std::size_t Scan_Chunks_AVX512(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_AVX512>(state, setup, input, count);
}

} // namespace zentrova::detail

#endif
