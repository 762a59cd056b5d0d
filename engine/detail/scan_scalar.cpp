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

struct TFind_Scalar {
  template <unsigned Keys> static std::uint64_t Word_Mask(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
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
    // Gathers the eight high bits into one byte, byte i of the word into bit i.
    return ((hits >> 7) * 0x0102040810204080u) >> 56;
  }

  template <unsigned Keys> static std::uint64_t Mask(const std::uint8_t* chunk) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
      mask |= Word_Mask<Keys>(chunk + 8 * i) << (8 * i);
    }
    return mask;
  }

  static std::size_t Count(std::uint64_t mask) { return Portable_Count(mask); }
};

} // namespace

std::size_t Scan_Chunks_Scalar(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count) {
  return Scan_Loop_For<TFind_Scalar>(state, setup, input, count);
}

} // namespace zentrova::detail
