// The AVX2 level: two 32-byte compares per chunk; dense chunks are written with byte
// shuffles from tables. Compiled with -mavx2 -mbmi -mpopcnt; only called when the processor
// has all three.
#if defined(__x86_64__)

#include "scan_groups.h"
#include "scan_loop.h"

#include <immintrin.h>

namespace zentrova::detail {
namespace {

// Supplies the AVX2 primitives that the shared scan and count loops are instantiated with. In its
// 64-bit masks, bit i stands for byte i of the 64-byte chunk, so the masks of one chunk can be
// combined directly. Keys picks at compile time which bytes besides CR and LF are looked for, and
// a key left out costs no compare. The unit search further down does not use this type: it walks
// the input itself and returns a byte offset.
struct TFind_AVX2 {
  static constexpr std::size_t Dense_From = 12;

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
    // The cast to 32 bits comes before the widening: a hit on byte 31 makes the int from movemask
    // negative, and sign extension would set bits 32 to 63 as well.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
  }

  // The second half is shifted up by 32, so a hit on byte 40 of the chunk, byte 8 of its half,
  // becomes bit 40.
  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    return Mask32<Keys>(chunk) | (Mask32<Keys>(chunk + 32) << 32);
  }

  // Bit i for each byte i of the chunk (in two halves) equal to b.
  static std::uint64_t Equal(__m256i low, __m256i high, char b) {
    const __m256i bs = _mm256_set1_epi8(b);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, bs))) |
           std::uint64_t{
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, bs)))}
               << 32;
  }

  // Keeps apart what Mask merges into one word. A NUL, TAB or Ctrl-Z that is not among Keys leaves
  // its mask at zero, even when the chunk holds that byte.
  template <unsigned Keys> static TChunk_Masks Masks(const std::uint8_t* chunk) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
    TChunk_Masks masks{};
    masks.Cr = Equal(low, high, Byte_Cr);
    masks.Lf = Equal(low, high, Byte_Lf);
    if constexpr ((Keys & Key_Nul) != 0) {
      masks.Nul = Equal(low, high, Byte_Nul);
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      masks.Tab = Equal(low, high, Byte_Tab);
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      masks.Ctrl_Z = Equal(low, high, Byte_Ctrl_Z);
    }
    return masks;
  }

  static std::size_t Count(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_popcountll(mask));
  }

  // The bytes as a dense chunk writes them: every CR and LF as the break's first byte
  // (the ones a pair drops are dropped later), tabs as blanks when they are keys.
  template <unsigned Keys> static __m256i Replaced(__m256i v, std::uint8_t first) {
    const __m256i breaks = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Lf)),
                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Cr)));
    // The compares give 0xFF or 0 per byte, and the blend goes by the top bit of each, so a byte
    // is replaced whole or not at all.
    v = _mm256_blendv_epi8(v, _mm256_set1_epi8(static_cast<char>(first)), breaks);
    if constexpr ((Keys & Key_Tab) != 0) {
      v = _mm256_blendv_epi8(v, _mm256_set1_epi8(Byte_Blank),
                             _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Byte_Tab)));
    }
    return v;
  }

  template <unsigned Keys>
  static std::uint8_t* Emit(const std::uint8_t* chunk, std::uint8_t* out, std::uint64_t keep,
                            std::uint64_t twice, const TDense_Bytes& bytes) {
    const __m256i low =
        Replaced<Keys>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk)), bytes.First);
    const __m256i high = Replaced<Keys>(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32)), bytes.First);
    // With no byte dropped and none doubled the output is as long as the input, so two plain
    // stores replace the shuffles. They write 64 bytes, which out must have room for.
    if (keep == ~std::uint64_t{0} && twice == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
      return out + Scan_Chunk;
    }
    // Lanes are in input order, 16 bytes each, so bit 16 of keep and twice belongs to the first
    // byte of lanes[1].
    const __m128i lanes[4] = {_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                              _mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
    return Emit_Lanes(lanes, keep, twice, bytes.Second, out);
  }
};

} // namespace

std::size_t Scan_Chunks_AVX2(TScan_State& state, const TScan_Setup& setup,
                             const std::uint8_t* input, std::size_t count) {
  // TFind_AVX2 is in an unnamed namespace, so this instantiation of the loop stays local to this
  // file and cannot be merged with another level's.
  return Scan_Loop_For<TFind_AVX2>(state, setup, input, count);
}

std::size_t Count_Chunks_AVX2(TCount_State& state, const std::uint8_t* input, std::size_t count) {
  return Count_Loop<TFind_AVX2>(state, input, count);
}

} // namespace zentrova::detail

#endif

#if defined(__x86_64__)

#include "scan_units.h"

namespace zentrova::detail {

namespace {

// The units of v equal to one of the first Keys keys, all their bytes set.
template <std::size_t Unit, std::size_t Keys> __m256i Unit_Hits(__m256i v, const __m256i (&k)[5]) {
  auto eq = [&](std::size_t j) {
    return Unit == 2 ? _mm256_cmpeq_epi16(v, k[j]) : _mm256_cmpeq_epi32(v, k[j]);
  };
  // The first two keys are compared unconditionally, so Keys must be at least 2.
  __m256i hits = _mm256_or_si256(eq(0), eq(1));
  for (std::size_t j = 2; j < Keys; ++j) {
    hits = _mm256_or_si256(hits, eq(j));
  }
  return hits;
}

// Returns the byte offset, not the unit index, of the first unit equal to a key. Units are counted
// from input, and the steps of 64 and 32 bytes never split one.
template <std::size_t Unit, std::size_t Keys>
std::size_t Find_Unit_AVX2_Of(const TUnit_Keys& keys, const std::uint8_t* input,
                              std::size_t count) {
  __m256i k[5];
  // All five entries are read whatever Keys is; the compares use only the first Keys of them.
  for (unsigned j = 0; j < 5; ++j) {
    k[j] = Unit == 2 ? _mm256_set1_epi16(static_cast<short>(keys.Keys[j]))
                     : _mm256_set1_epi32(static_cast<int>(keys.Keys[j]));
  }
  std::size_t i = 0;
  // Two vectors a step: lines are mostly longer than 32 bytes of UTF-16.
  for (; i + 64 <= count; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i + 32));
    const __m256i hits_low = Unit_Hits<Unit, Keys>(low, k);
    const __m256i hits_high = Unit_Hits<Unit, Keys>(high, k);
    const __m256i any = _mm256_or_si256(hits_low, hits_high);
    // One test covers both vectors, so a step without a hit skips the movemasks. It also keeps
    // zero from the bit count below, whose result would be undefined.
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t mask =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(hits_low)) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits_high))} << 32;
      // A hit sets a bit for every byte of its unit, and the lowest is the unit's start. With i at
      // 64 and a two-byte match at bytes 34 and 35 of the step, bits 34 and 35 are set and the
      // result is 98.
      return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
  }
  // Runs at most once, since fewer than 64 bytes are left. With a count of 100, the loop above
  // covers bytes 0 to 63, this one 64 to 95, and the tail search starts at 96.
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i));
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(Unit_Hits<Unit, Keys>(v, k)));
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  return Find_Unit_Tail(keys, input, i, count);
}

template <std::size_t Unit>
std::size_t Find_Unit_AVX2_Keys(const TUnit_Keys& keys, const std::uint8_t* input,
                                std::size_t count) {
  // Turns the run-time count into a template argument, so the number of compares per vector is
  // fixed in the loop. A count other than 2, 3 or 4 compares all five keys.
  switch (keys.Count) {
  case 2:
    return Find_Unit_AVX2_Of<Unit, 2>(keys, input, count);
  case 3:
    return Find_Unit_AVX2_Of<Unit, 3>(keys, input, count);
  case 4:
    return Find_Unit_AVX2_Of<Unit, 4>(keys, input, count);
  default:
    return Find_Unit_AVX2_Of<Unit, 5>(keys, input, count);
  }
}

} // namespace

std::size_t Find_Unit_AVX2(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count) {
  // Any size other than 2 is searched as four-byte units.
  return keys.Size == 2 ? Find_Unit_AVX2_Keys<2>(keys, input, count)
                        : Find_Unit_AVX2_Keys<4>(keys, input, count);
}

} // namespace zentrova::detail

#endif
