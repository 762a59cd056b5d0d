// The AVX2 level: two 32-byte compares per chunk. Compiled with -mavx2 -mbmi -mpopcnt;
// only called when the processor has all three.
#if defined(__x86_64__)

#include "scan_loop.h"

#include <immintrin.h>

namespace zentrova::detail {
namespace {

struct TFind_AVX2 {
  template <unsigned Keys> static std::uint64_t Mask32(const std::uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Lf)),
                                   _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Cr)));
    if constexpr ((Keys & Key_Nul) != 0) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Tab)));
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Ctrl_Z)));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
  }

  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    return Mask32<Keys>(chunk) | (Mask32<Keys>(chunk + 32) << 32);
  }

  static std::size_t Count(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_popcountll(mask));
  }
};

} // namespace

std::size_t Scan_Chunks_AVX2(TScan_State& state, const TScan_Setup& setup,
                             const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_AVX2>(state, setup, input, count);
}

} // namespace zentrova::detail

#endif
