// The x86-64 baseline level: four 16-byte compares per chunk. Without a byte shuffle,
// dense chunks are written byte by byte.
#if defined(__x86_64__)

#include "scan_loop.h"

#include <emmintrin.h>

namespace zentrova::detail {
namespace {

// Turns 64-byte chunks into 64-bit masks in which bit n stands for byte n, using four 16-byte
// compares per mask. The struct holds no data: the two chunk functions pass it as a template
// argument to the shared scan and count loops, which take their chunk operations from it.
// Find_Unit_SSE2 stands apart from it and looks for the first key among 2- or 4-byte units,
// leaving what is short of a vector to Find_Unit_Tail.
struct TFind_SSE2 {
  static constexpr std::size_t Dense_From = 24;

  static std::uint64_t Bits16(__m128i hits) {
    // The sixteen hits fill bits 0 to 15 and the rest is zero; the 64-bit result lets callers
    // shift by up to 48 without losing any.
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
  }

  template <unsigned Keys> static std::uint64_t Mask16(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Lf)),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Cr)));
    // Decided at compile time, so a key left out of Keys costs no compare; CR and LF are always
    // looked for.
    if constexpr ((Keys & Key_Nul) != 0) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Tab)));
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Ctrl_Z)));
    }
    return Bits16(hits);
  }

  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    // A hit at byte 35 is bit 3 of the third load and moves to bit 35. All 64 bytes are read, so
    // the chunk must be full.
    return Mask16<Keys>(chunk) | (Mask16<Keys>(chunk + 16) << 16) |
           (Mask16<Keys>(chunk + 32) << 32) | (Mask16<Keys>(chunk + 48) << 48);
  }

  template <unsigned Keys> static TChunk_Masks Masks(const std::uint8_t* chunk) {
    // The masks are built up with |=, so they must start out zero; those of keys not in Keys stay
    // that way.
    TChunk_Masks masks{};
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
      const unsigned shift = 16 * i;
      masks.Cr |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Cr))) << shift;
      masks.Lf |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Lf))) << shift;
      if constexpr ((Keys & Key_Nul) != 0) {
        masks.Nul |= Bits16(_mm_cmpeq_epi8(v, _mm_setzero_si128())) << shift;
      }
      if constexpr ((Keys & Key_Tab) != 0) {
        masks.Tab |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Tab))) << shift;
      }
      if constexpr ((Keys & Key_Ctrl_Z) != 0) {
        masks.Ctrl_Z |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8(Byte_Ctrl_Z))) << shift;
      }
    }
    return masks;
  }

  static std::size_t Count(std::uint64_t mask) { return Portable_Count(mask); }

  template <unsigned Keys>
  static std::uint8_t* Emit(const std::uint8_t* chunk, std::uint8_t* out, std::uint64_t keep,
                            std::uint64_t twice, const TDense_Bytes& bytes) {
    return Emit_Bytewise(chunk, out, keep, twice, bytes);
  }
};

} // namespace

std::size_t Scan_Chunks_SSE2(TScan_State& state, const TScan_Setup& setup,
                             const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_SSE2>(state, setup, input, count);
}

std::size_t Count_Chunks_SSE2(TCount_State& state, const std::uint8_t* input, std::size_t count) {
  return Count_Loop<TFind_SSE2>(state, input, count);
}

} // namespace zentrova::detail

#endif

#if defined(__x86_64__)

#include "scan_units.h"

namespace zentrova::detail {

std::size_t Find_Unit_SSE2(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count) {
  std::size_t i = 0;
  __m128i k[5];
  for (unsigned j = 0; j < 5; ++j) {
    // For 2-byte units only the low 16 bits of a key are compared here, while the tail compares
    // the whole value, so keys must fit the unit. All five slots take part, spare ones included.
    k[j] = keys.Size == 2 ? _mm_set1_epi16(static_cast<short>(keys.Keys[j]))
                          : _mm_set1_epi32(static_cast<int>(keys.Keys[j]));
  }
  // Unit-wide compares set both or all four bytes of a unit, so the lowest bit found is
  // the start of the first key unit.
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
    __m128i hits;
    if (keys.Size == 2) {
      hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, k[0]), _mm_cmpeq_epi16(v, k[1])),
                          _mm_or_si128(_mm_cmpeq_epi16(v, k[2]), _mm_cmpeq_epi16(v, k[3])));
      hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, k[4]));
    } else {
      hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(v, k[0]), _mm_cmpeq_epi32(v, k[1])),
                          _mm_or_si128(_mm_cmpeq_epi32(v, k[2]), _mm_cmpeq_epi32(v, k[3])));
      hits = _mm_or_si128(hits, _mm_cmpeq_epi32(v, k[4]));
    }
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) {
      // A match in the fourth 2-byte unit sets bits 6 and 7, so the result is i + 6. The test
      // above matters because __builtin_ctz is undefined for zero.
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  // With count 38 the loop covers bytes 0 to 31 and the tail starts at 32. The tail reads whole
  // units, so count must be a multiple of keys.Size; without a match the result is count.
  return Find_Unit_Tail(keys, input, i, count);
}

} // namespace zentrova::detail

#endif
