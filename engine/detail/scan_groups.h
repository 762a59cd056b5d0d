// Writing dense chunks with a byte shuffle over 16-byte lanes: the known table technique
// for dropping bytes (a shuffle per group of 8, from a table of the 256 keep masks) and for
// dropping and doubling together (per group of 4, from a table of keep and double masks).
// For the levels with a shuffle but no byte compress instruction; the including file is
// compiled with SSSE3 or better and POPCNT.
#pragma once

#include "scan_loop.h"

#include <array>
#include <immintrin.h>

namespace zentrova::detail {
namespace {

// For each keep mask of 8 bytes, the offsets of the kept bytes in order, then 0x80 (which
// the shuffle turns into 0): one offset per byte of a 64-bit word, lowest first.
constexpr std::array<std::uint64_t, 256> Make_Compress_Table() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t entry = 0;
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((mask >> i) & 1u) {
        entry |= std::uint64_t{i} << (8 * at++);
      }
    }
    for (; at < 8; ++at) {
      entry |= std::uint64_t{0x80} << (8 * at);
    }
    table[mask] = entry;
  }
  return table;
}

alignas(64) constexpr std::array<std::uint64_t, 256> Compress_Table = Make_Compress_Table();

// For each group of 4 bytes with keep mask k (bits 0-3) and double mask d (bits 4-7, a
// part of k): bytes 0-7 the shuffle that writes each kept byte and leaves a 0 after each
// doubled one, bytes 8-15 0xFF where that 0 is. popcount(k | d << 4) bytes count.
struct alignas(16) TGroup_Entry {
  std::uint8_t Bytes[16];
};

constexpr std::array<TGroup_Entry, 256> Make_Group_Table() {
  std::array<TGroup_Entry, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    TGroup_Entry entry{};
    for (unsigned i = 0; i < 8; ++i) {
      entry.Bytes[i] = 0x80;
    }
    unsigned at = 0;
    for (unsigned i = 0; i < 4; ++i) {
      if ((index >> i) & 1u) {
        entry.Bytes[at++] = static_cast<std::uint8_t>(i);
        if ((index >> (4 + i)) & 1u) {
          entry.Bytes[8 + at++] = 0xFF;
        }
      }
    }
    table[index] = entry;
  }
  return table;
}

alignas(64) constexpr std::array<TGroup_Entry, 256> Group_Table = Make_Group_Table();

inline std::uint8_t* Store_Lane_Low(std::uint8_t* out, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  return out;
}

// Writes the bytes of lane whose bit is set in keep (16 bits); up to 16 bytes from out.
inline std::uint8_t* Compress_Lane(__m128i lane, std::uint32_t keep, std::uint8_t* out) {
  const unsigned low = keep & 0xFFu, high = (keep >> 8) & 0xFFu;
  const __m128i shuffle =
      _mm_set_epi64x(static_cast<long long>(Compress_Table[high] + 0x0808080808080808u),
                     static_cast<long long>(Compress_Table[low]));
  const __m128i packed = _mm_shuffle_epi8(lane, shuffle);
  Store_Lane_Low(out, packed);
  out += __builtin_popcount(low);
  // Not the store of the high half as a double: that is an aligned store in C's terms.
  Store_Lane_Low(out, _mm_unpackhi_epi64(packed, packed));
  return out + __builtin_popcount(high);
}

// Writes the bytes of lane whose bit is set in keep, each with second after it whose bit
// is set in twice (16 bits each, twice a part of keep); up to 32 bytes from out.
inline std::uint8_t* Expand_Lane(__m128i lane, std::uint32_t keep, std::uint32_t twice,
                                 __m128i second, std::uint8_t* out) {
  for (unsigned g = 0; g < 4; ++g) {
    const unsigned index = ((keep >> (4 * g)) & 0xFu) | (((twice >> (4 * g)) & 0xFu) << 4);
    const __m128i entry = _mm_load_si128(reinterpret_cast<const __m128i*>(&Group_Table[index]));
    const __m128i shuffle = _mm_add_epi8(entry, _mm_set1_epi8(static_cast<char>(4 * g)));
    const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(lane, shuffle),
                                       _mm_and_si128(_mm_srli_si128(entry, 8), second));
    Store_Lane_Low(out, bytes);
    out += __builtin_popcount(index);
  }
  return out;
}

// Writes the four lanes of a chunk (already with their breaks and tabs replaced) as keep
// and twice say; up to 2 * Scan_Chunk bytes from out.
inline std::uint8_t* Emit_Lanes(const __m128i (&lanes)[4], std::uint64_t keep, std::uint64_t twice,
                                std::uint8_t second, std::uint8_t* out) {
  if (twice == 0) {
    for (unsigned i = 0; i < 4; ++i) {
      out = Compress_Lane(lanes[i], static_cast<std::uint32_t>(keep >> (16 * i)) & 0xFFFFu, out);
    }
    return out;
  }
  const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  for (unsigned i = 0; i < 4; ++i) {
    out = Expand_Lane(lanes[i], static_cast<std::uint32_t>(keep >> (16 * i)) & 0xFFFFu,
                      static_cast<std::uint32_t>(twice >> (16 * i)) & 0xFFFFu, seconds, out);
  }
  return out;
}

} // namespace
} // namespace zentrova::detail
