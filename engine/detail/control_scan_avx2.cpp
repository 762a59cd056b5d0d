// The foreign-control search 32 bytes at a time; compiled for AVX2 and only called where the
// processor has it.
#include "control_scan.h"

#include <immintrin.h>

namespace zentrova::detail {

bool Foreign_Controls_AVX2(const std::uint8_t* bytes, std::size_t count, std::size_t& done) {
  const __m256i below_space = _mm256_set1_epi8(0x1F);
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
  const __m256i escape = _mm256_set1_epi8(0x1B);
  // As the SSE2 search: controls are the bytes up to 0x1F, and the allowed ones are ruled
  // out by compares, since text holds a TAB or LF every few bytes.
  auto foreign = [&](const std::uint8_t* at) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(x, below_space), x);
    const __m256i from_nine = _mm256_sub_epi8(x, nine); // TAB to CR: 0 to 4
    const __m256i allowed = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(from_nine, four), from_nine),
                        _mm256_cmpeq_epi8(x, zero)),
        _mm256_or_si256(_mm256_cmpeq_epi8(x, ctrl_z), _mm256_cmpeq_epi8(x, escape)));
    return _mm256_andnot_si256(allowed, control);
  };
  std::size_t i = 0;
  for (; i + 128 <= count; i += 128) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(foreign(bytes + i), foreign(bytes + i + 32)),
                        _mm256_or_si256(foreign(bytes + i + 64), foreign(bytes + i + 96)));
    if (!_mm256_testz_si256(any, any)) {
      return true;
    }
  }
  for (; i + 32 <= count; i += 32) {
    const __m256i any = foreign(bytes + i);
    if (!_mm256_testz_si256(any, any)) {
      return true;
    }
  }
  done = i;
  return false;
}

} // namespace zentrova::detail
