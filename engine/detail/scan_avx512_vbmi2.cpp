// The AVX-512 level with VBMI2: dense chunks dropped with one byte compress, and two-byte
// breaks made with a byte expand per half chunk. Compiled with -mavx512f -mavx512bw
// -mavx512vbmi2 -mbmi -mbmi2 -mpopcnt; only called when the processor has them all.
#if defined(__x86_64__)

#include "scan_avx512_masks.h"

namespace zentrova::detail {
namespace {

struct TFind_AVX512_VBMI2 : TMasks_AVX512 {
  static constexpr std::size_t Dense_From = 8;

  template <unsigned Keys>
  static std::uint8_t* Emit(const std::uint8_t* chunk, std::uint8_t* out, std::uint64_t keep,
                            std::uint64_t twice, const TDense_Bytes& bytes) {
    const __m512i replaced = Replaced<Keys>(chunk, bytes.First);
    if (twice == 0) {
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, replaced));
      return out + __builtin_popcountll(keep);
    }
    // Each half of 32 input bytes writes at most 64. Spread out, input byte i owns output
    // slots 2i (itself, if kept) and 2i + 1 (the second byte, if doubled); the slots in
    // use, packed, say which output byte comes from the input and which is the second byte.
    const __m512i seconds = _mm512_set1_epi8(static_cast<char>(bytes.Second));
    for (unsigned half = 0; half < 2; ++half) {
      const std::uint64_t half_mask = std::uint64_t{0xFFFFFFFFu} << (32 * half);
      const std::uint64_t kept = (keep & half_mask) >> (32 * half);
      const std::uint64_t doubled = (twice & half_mask) >> (32 * half);
      const std::uint64_t slots = _pdep_u64(kept, Even_Bits) | _pdep_u64(doubled, Odd_Bits);
      const std::uint64_t from_input = _pext_u64(Even_Bits, slots);
      const __m512i packed = _mm512_maskz_compress_epi8(keep & half_mask, replaced);
      _mm512_storeu_si512(out, _mm512_mask_expand_epi8(seconds, from_input, packed));
      out += __builtin_popcountll(slots);
    }
    return out;
  }
};

} // namespace

std::size_t Scan_Chunks_AVX512_VBMI2(TScan_State& state, const TScan_Setup& setup,
                                     const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_AVX512_VBMI2>(state, setup, input, count);
}

} // namespace zentrova::detail

#endif
