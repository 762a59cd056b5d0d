// The portable level: 64-bit words, no vector instructions of its own.
#include "scan_loop.h"

#include <bit>

namespace zentrova::detail {
namespace {

constexpr std::uint64_t Ones = 0x0101010101010101u;
constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of each byte of x that is zero, and of no other byte (no borrow crosses
// bytes, unlike the shorter test that only tells whether there is one).
inline std::uint64_t Zero_Bytes(std::uint64_t x) {
  return ~(((x & Low7) + Low7) | x | Low7);
}

// Gathers the eight high bits into one byte, byte i of the word into bit i.
inline std::uint64_t Gather_High_Bits(std::uint64_t hits) {
  return ((hits >> 7) * 0x0102040810204080u) >> 56;
}

inline std::uint64_t Load_Word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) {
    w = __builtin_bswap64(w);
  }
  return w;
}

struct TFind_Scalar {
  // A dense chunk goes byte by byte, which pays once a fair part of the chunk is keys.
  static constexpr std::size_t Dense_From = 24;

  template <unsigned Keys> static std::uint64_t Word_Mask(const std::uint8_t* p) {
    const std::uint64_t w = Load_Word(p);
    // No quick test for words without any byte below 0x20 first: tabs and line ends make
    // its outcome unpredictable in text, and a mispredicted branch costs more than the
    // exact tests.
    std::uint64_t hits = Zero_Bytes(w ^ (Ones * Byte_Lf)) | Zero_Bytes(w ^ (Ones * Byte_Cr));
    if constexpr ((Keys & Key_Nul) != 0) {
      hits |= Zero_Bytes(w);
    }
    if constexpr ((Keys & Key_Tab) != 0) {
      hits |= Zero_Bytes(w ^ (Ones * Byte_Tab));
    }
    if constexpr ((Keys & Key_Ctrl_Z) != 0) {
      hits |= Zero_Bytes(w ^ (Ones * Byte_Ctrl_Z));
    }
    return Gather_High_Bits(hits);
  }

  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
      mask |= Word_Mask<Keys>(chunk + 8 * i) << (8 * i);
    }
    return mask;
  }

  template <unsigned Keys> static TChunk_Masks Masks(const std::uint8_t* chunk) {
    TChunk_Masks masks{};
    std::uint64_t breaks = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const std::uint64_t w = Load_Word(chunk + 8 * i);
      const unsigned shift = 8 * i;
      // One test finds both breaks; their lowest bit (CR 0x0D odd, LF 0x0A even) parts them.
      breaks |=
          Gather_High_Bits(Zero_Bytes(w ^ (Ones * Byte_Cr)) | Zero_Bytes(w ^ (Ones * Byte_Lf)))
          << shift;
      if constexpr ((Keys & Key_Nul) != 0) {
        masks.Nul |= Gather_High_Bits(Zero_Bytes(w)) << shift;
      }
      if constexpr ((Keys & Key_Tab) != 0) {
        masks.Tab |= Gather_High_Bits(Zero_Bytes(w ^ (Ones * Byte_Tab))) << shift;
      }
      if constexpr ((Keys & Key_Ctrl_Z) != 0) {
        masks.Ctrl_Z |= Gather_High_Bits(Zero_Bytes(w ^ (Ones * Byte_Ctrl_Z))) << shift;
      }
    }
    // Chunks without a break are common enough among the dense ones (tabs, NULs) to skip this.
    if (breaks != 0) {
      std::uint64_t odd = 0;
      for (unsigned i = 0; i < 8; ++i) {
        odd |= Gather_High_Bits((Load_Word(chunk + 8 * i) & Ones) << 7) << (8 * i);
      }
      masks.Cr = breaks & odd;
      masks.Lf = breaks & ~odd;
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

std::size_t Scan_Chunks_Scalar(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_Scalar>(state, setup, input, count);
}

std::size_t Count_Chunks_Scalar(TCount_State& state, const std::uint8_t* input, std::size_t count) {
  return Count_Loop<TFind_Scalar>(state, input, count);
}

} // namespace zentrova::detail

#include "scan_units.h"

namespace zentrova::detail {

namespace {

// The 16-bit lanes of x that are zero, each marked by its high bit; exact per lane, as
// Zero_Bytes is per byte.
inline std::uint64_t Zero_Lanes16(std::uint64_t x) {
  constexpr std::uint64_t Low15 = 0x7FFF7FFF7FFF7FFFu;
  return ~(((x & Low15) + Low15) | x | Low15);
}

} // namespace

std::size_t Find_Unit_Scalar(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count) {
  std::size_t i = 0;
  if (keys.Size == 2) {
    // Four units per word; a word without a key is passed over with no unit-wise test.
    constexpr std::uint64_t Lanes = 0x0001000100010001u;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, input + i, sizeof w);
      std::uint64_t hits = 0;
      for (const std::uint32_t key : keys.Keys) {
        hits |= Zero_Lanes16(w ^ (Lanes * key));
      }
      if (hits != 0) {
        return Find_Unit_Tail(keys, input, i, i + 8);
      }
    }
  }
  return Find_Unit_Tail(keys, input, i, count);
}

} // namespace zentrova::detail
