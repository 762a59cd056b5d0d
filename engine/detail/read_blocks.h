// What the inspections share: the block loop that reads an input to its end, and Detect's
// wait for the first bytes.
#pragma once

#include "../content_sniff.h"
#include "../line_break_translator.h"
#include "../translation_run.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// Detect as the translator decides: keeps the input's first bytes in held until there are 4
// or more, then calls decide(encoding) once, and take(bytes, count) for the bytes held before
// this block and for the block itself.
template <class TDecide, class TTake>
void Decide_On_First_Bytes(std::vector<std::uint8_t>& held, const std::uint8_t* bytes,
                           std::size_t count, TDecide decide, TTake take) {
  held.insert(held.end(), bytes, bytes + std::min(count, Sniff_Size));
  if (held.size() < 4) {
    return;
  }
  decide(Encoding_For(Sniff_Content(held.data(), held.size())));
  const std::size_t held_before = held.size() - std::min(count, Sniff_Size);
  const std::vector<std::uint8_t> start = std::move(held);
  held = {};
  take(start.data(), held_before);
  take(bytes, count);
}

} // namespace zentrova::detail
