// What both AVX-512 levels share: one 64-byte compare per key byte, straight into a mask
// register, and the chunk with its breaks and tabs replaced. The including file is compiled
// with at least -mavx512f -mavx512bw -mbmi -mpopcnt.
#pragma once

#include "scan_loop.h"

#include <immintrin.h>

namespace zentrova::detail {
namespace {

struct TMasks_AVX512 {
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

  template <unsigned Keys> static TChunk_Masks Masks(const std::uint8_t* chunk) {
    const __m512i v = _mm512_loadu_si512(chunk);
    TChunk_Masks masks{};
    masks.Cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Cr));
    masks.Lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Lf));
    if constexpr ((Keys & Key_Nul) != 0) {
      masks.Nul = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      masks.Tab = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Tab));
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      masks.Ctrl_Z = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Ctrl_Z));
    }
    return masks;
  }

  static std::size_t Count(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_popcountll(mask));
  }

  // The chunk as a dense chunk writes it: every CR and LF as the break's first byte (the
  // ones a pair drops are dropped later), tabs as blanks when they are keys.
  template <unsigned Keys> static __m512i Replaced(const std::uint8_t* chunk, std::uint8_t first) {
    const __m512i v = _mm512_loadu_si512(chunk);
    const __mmask64 breaks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Lf)) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Cr));
    __m512i replaced = _mm512_mask_mov_epi8(v, breaks, _mm512_set1_epi8(static_cast<char>(first)));
    if constexpr ((Keys & Key_Tab) != 0) {
      replaced =
          _mm512_mask_mov_epi8(replaced, _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(Byte_Tab)),
                               _mm512_set1_epi8(Byte_Blank));
    }
    return replaced;
  }
};

} // namespace
} // namespace zentrova::detail
