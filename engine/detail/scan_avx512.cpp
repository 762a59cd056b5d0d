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

#if defined(__x86_64__)

#include "scan_units.h"

namespace zentrova::detail {

namespace {

template <std::size_t Unit, std::size_t Keys>
std::size_t Find_Unit_AVX512_Of(const TUnit_Keys& keys, const std::uint8_t* input,
                                std::size_t count) {
  __m512i k[5];
  for (unsigned j = 0; j < 5; ++j) {
    k[j] = Unit == 2 ? _mm512_set1_epi16(static_cast<short>(keys.Keys[j]))
                     : _mm512_set1_epi32(static_cast<int>(keys.Keys[j]));
  }
  auto hits_at = [&](std::size_t at) {
    const __m512i v = _mm512_loadu_si512(input + at);
    std::uint64_t hits = 0;
    for (std::size_t j = 0; j < Keys; ++j) {
      hits |= Unit == 2 ? std::uint64_t{_mm512_cmpeq_epi16_mask(v, k[j])}
                        : std::uint64_t{_mm512_cmpeq_epi32_mask(v, k[j])};
    }
    return hits;
  };
  std::size_t i = 0;
  // Two vectors a step, so that a line of UTF-16 text mostly ends in the first step.
  for (; i + 128 <= count; i += 128) {
    const std::uint64_t low = hits_at(i), high = hits_at(i + 64);
    if ((low | high) != 0) {
      return low != 0 ? i + Unit * static_cast<std::size_t>(__builtin_ctzll(low))
                      : i + 64 + Unit * static_cast<std::size_t>(__builtin_ctzll(high));
    }
  }
  for (; i + 64 <= count; i += 64) {
    const std::uint64_t hits = hits_at(i);
    if (hits != 0) {
      return i + Unit * static_cast<std::size_t>(__builtin_ctzll(hits));
    }
  }
  return Find_Unit_Tail(keys, input, i, count);
}

template <std::size_t Unit>
std::size_t Find_Unit_AVX512_Keys(const TUnit_Keys& keys, const std::uint8_t* input,
                                  std::size_t count) {
  switch (keys.Count) {
  case 2:
    return Find_Unit_AVX512_Of<Unit, 2>(keys, input, count);
  case 3:
    return Find_Unit_AVX512_Of<Unit, 3>(keys, input, count);
  case 4:
    return Find_Unit_AVX512_Of<Unit, 4>(keys, input, count);
  default:
    return Find_Unit_AVX512_Of<Unit, 5>(keys, input, count);
  }
}

} // namespace

std::size_t Find_Unit_AVX512(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count) {
  return keys.Size == 2 ? Find_Unit_AVX512_Keys<2>(keys, input, count)
                        : Find_Unit_AVX512_Keys<4>(keys, input, count);
}

} // namespace zentrova::detail

#endif
