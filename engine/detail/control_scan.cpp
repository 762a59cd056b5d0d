#include "control_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zentrova::detail {

namespace {

// Bit n set for each foreign control byte n: 0x01-0x08, 0x0E-0x19, 0x1C-0x1F.
constexpr std::uint32_t Foreign_Bits = 0xF3FFC1FEu;

bool Foreign_Scalar(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] < 0x20 && ((Foreign_Bits >> bytes[i]) & 1u) != 0) {
      return true;
    }
  }
  return false;
}

#if defined(__SSE2__)
// SSE2 is part of every x86-64 processor, so this path needs no check of its own. Text holds
// a TAB or LF every few bytes, so the allowed controls are ruled out with compares rather than
// by falling back to bytes. Looks ahead at most 64 bytes past a foreign byte before it says so.
bool Foreign_SSE2(const std::uint8_t* bytes, std::size_t count, std::size_t& done) {
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(0x1A);
  const __m128i escape = _mm_set1_epi8(0x1B);
  auto foreign = [&](const std::uint8_t* at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x);
    const __m128i from_nine = _mm_sub_epi8(x, nine); // TAB to CR: 0 to 4
    const __m128i allowed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(from_nine, four), from_nine),
                                  _mm_cmpeq_epi8(x, zero)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, ctrl_z), _mm_cmpeq_epi8(x, escape)));
    return _mm_andnot_si128(allowed, control);
  };
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(foreign(bytes + i), foreign(bytes + i + 16)),
                     _mm_or_si128(foreign(bytes + i + 32), foreign(bytes + i + 48)));
    if (_mm_movemask_epi8(any) != 0) {
      return true;
    }
  }
  for (; i + 16 <= count; i += 16) {
    if (_mm_movemask_epi8(foreign(bytes + i)) != 0) {
      return true;
    }
  }
  done = i;
  return false;
}
#endif

} // namespace

bool Has_Foreign_Controls(TScan_Level level, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
#if defined(__SSE2__)
  if (level >= TScan_Level::Level_AVX2) {
    if (Foreign_Controls_AVX2(bytes, count, done)) {
      return true;
    }
  } else if (level != TScan_Level::Level_Scalar && Foreign_SSE2(bytes, count, done)) {
    return true;
  }
#else
  (void)level;
#endif
  return Foreign_Scalar(bytes + done, count - done);
}

} // namespace zentrova::detail
