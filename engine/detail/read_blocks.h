// The block loop the inspections share: reads an input to its end in blocks of Block_Size,
// reporting progress after each read as Run_Translation does.
#pragma once

#include "../line_break_translator.h"
#include "../translation_run.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zentrova::detail {

// Calls read(bytes, count) until it delivers 0 or a short block, and hands every block read to
// take(bytes, count); size is the expected total for the percentage (0: unknown). What read,
// take or progress throw passes through.
template <class TRead, class TTake>
void Read_Blocks(TRead read, TTake take, std::int64_t size, const TProgress_Event& progress) {
  const auto block = std::make_unique<std::array<std::uint8_t, Block_Size>>();
  std::int64_t bytes_read = 0;
  for (;;) {
    const std::size_t got = read(block->data(), Block_Size);
    if (got == 0) {
      break;
    }
    bytes_read += static_cast<std::int64_t>(got);
    if (progress) {
      const double percent =
          static_cast<double>(bytes_read) / static_cast<double>(std::max<std::int64_t>(size, 1));
      progress(static_cast<std::int32_t>(std::min(percent * 100.0, 2147483647.0)));
    }
    take(block->data(), got);
    if (got < Block_Size) {
      break;
    }
  }
}

} // namespace zentrova::detail
