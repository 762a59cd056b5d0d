// The chunk loop shared by all levels. Each level's file includes it once with its own way
// of finding the key bytes of a chunk, and is compiled for its own instruction set.
// Everything here has internal linkage, so that no function compiled for a wide level can
// stand in at link time for the copy another level's file made.
#pragma once

#include "scan_chunks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zentrova::detail {
namespace {

constexpr std::uint8_t Byte_Nul = 0x00, Byte_Tab = 0x09, Byte_Lf = 0x0A, Byte_Cr = 0x0D,
                       Byte_Ctrl_Z = 0x1A, Byte_Blank = 0x20;

// Copies a run of n (< 64) bytes. With the whole chunk's successor readable, 64 bytes are
// copied regardless: one fixed-size move beats a variable one, and the excess lands in
// space the next run or the buffer's slack absorbs.
inline void Copy_Run(std::uint8_t* out, const std::uint8_t* from, std::size_t n,
                     bool may_over_read) {
  if (may_over_read) {
    std::memcpy(out, from, Scan_Chunk);
  } else {
    std::memcpy(out, from, n);
  }
}

// TFind::Mask<Keys>(chunk) returns bit i set when chunk[i] is CR, LF or one of the
// Keys bytes.
template <class TFind, unsigned Keys>
std::size_t Scan_Loop(TScan_State& state, const TScan_Setup& setup, const std::uint8_t* input,
                      std::size_t count) {
  std::uint8_t* out = state.Out;
  const std::uint8_t* const out_stop = state.Out_Stop;
  std::uint8_t previous = state.Previous_Break;
  std::int64_t breaks = state.Line_Breaks;
  std::int64_t nulls = state.Nulls_Stripped;
  const std::size_t break_length = setup.Break_Length;
  std::size_t done = 0;
  bool stopped = false;

  while (count - done >= Scan_Chunk && out <= out_stop) {
    const std::uint8_t* const chunk = input + done;
    const bool may_over_read = count - done >= 2 * Scan_Chunk;
    std::uint64_t mask = TFind::template Mask<Keys>(chunk);
    std::size_t from = 0;
    while (mask != 0) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (at != from) {
        Copy_Run(out, chunk + from, at - from, may_over_read);
        out += at - from;
        previous = 0;
      }
      from = at + 1;
      const std::uint8_t b = chunk[at];
      if (b == Byte_Lf || b == Byte_Cr) {
        // The partner of the break just written completes a pair and writes nothing.
        if (previous != 0 && previous != b) {
          previous = 0;
        } else {
          std::memcpy(out, setup.Break_Bytes, 2);
          out += break_length;
          ++breaks;
          previous = b;
        }
      } else if ((Keys & Key_Nul) != 0 && b == Byte_Nul) {
        ++nulls;
        previous = 0;
      } else if ((Keys & Key_Tab) != 0 && b == Byte_Tab) {
        *out++ = Byte_Blank;
        previous = 0;
      } else if ((Keys & Key_Ctrl_Z) != 0) {
        *out++ = Byte_Ctrl_Z;
        previous = 0;
        stopped = true;
        break;
      }
    }
    if (stopped) {
      done += from;
      break;
    }
    if (from < Scan_Chunk) {
      Copy_Run(out, chunk + from, Scan_Chunk - from, may_over_read);
      out += Scan_Chunk - from;
      previous = 0;
    }
    done += Scan_Chunk;
  }

  state.Out = out;
  state.Previous_Break = previous;
  state.Line_Breaks = breaks;
  state.Nulls_Stripped = nulls;
  state.Stopped_At_Ctrl_Z = state.Stopped_At_Ctrl_Z || stopped;
  return done;
}

// Picks the loop made for the run's key bytes, so that no test for a byte the options
// leave alone is ever made.
template <class TFind>
std::size_t Scan_Loop_For(TScan_State& state, const TScan_Setup& setup, const std::uint8_t* input,
                          std::size_t count) {
  switch (setup.Keys & 7u) {
  case 0:
    return Scan_Loop<TFind, 0>(state, setup, input, count);
  case 1:
    return Scan_Loop<TFind, 1>(state, setup, input, count);
  case 2:
    return Scan_Loop<TFind, 2>(state, setup, input, count);
  case 3:
    return Scan_Loop<TFind, 3>(state, setup, input, count);
  case 4:
    return Scan_Loop<TFind, 4>(state, setup, input, count);
  case 5:
    return Scan_Loop<TFind, 5>(state, setup, input, count);
  case 6:
    return Scan_Loop<TFind, 6>(state, setup, input, count);
  default:
    return Scan_Loop<TFind, 7>(state, setup, input, count);
  }
}

} // namespace
} // namespace zentrova::detail
