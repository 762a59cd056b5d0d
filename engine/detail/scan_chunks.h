// The interface between the translator and its wide scanning loops, one per level.
#pragma once

#include "byte_scan.h"

#include <cstddef>
#include <cstdint>

namespace zentrova::detail {

// Input bytes examined as one unit; one bit of a 64-bit mask per byte.
inline constexpr std::size_t Scan_Chunk = 64;

// The most output one chunk can produce (every byte a line break of two bytes).
inline constexpr std::size_t Scan_Max_Chunk_Output = 2 * Scan_Chunk;

// Bytes the loops may write beyond the end of the output buffer (runs are copied in
// fixed-size pieces and then partly overwritten), so the buffer needs this much more.
inline constexpr std::size_t Scan_Slack = 128;

// Which bytes besides CR and LF need handling, as options make them matter.
enum : unsigned {
  Key_Nul = 1,    // Strip_Nulls
  Key_Tab = 2,    // Replace_Tabs_by_Blanks
  Key_Ctrl_Z = 4, // Stop_At_Ctrl_Z
};

// The parts of the translator's state a scanning loop reads and advances.
struct TScan_State {
  std::uint8_t* Out;           // next free byte of the output buffer
  const std::uint8_t* Out_End; // end of the output buffer (its slack lies beyond)
  std::uint8_t Previous_Break; // 0x0D, 0x0A or 0, as in the per-byte rules
  std::int64_t Line_Breaks;
  std::int64_t Breaks_Begun_By_CR; // breaks whose first byte is a CR
  std::int64_t Pairs_CR_LF;        // breaks completed by an LF after a CR
  std::int64_t Pairs_LF_CR;        // breaks completed by a CR after an LF
  std::int64_t Nulls_Stripped;
  bool Stopped_At_Ctrl_Z;
};

// What the options make of the loop, fixed for a run.
struct TScan_Setup {
  std::uint8_t Break_Bytes[2]; // the mode's line break; the second is junk for one byte
  std::uint8_t Break_Length;   // 1 or 2
  unsigned Keys;               // Key_* bits
};

// Translates whole chunks from the start of input while at least Scan_Chunk input bytes
// and Scan_Max_Chunk_Output bytes of room in the output buffer are left, and stops right
// after a Control-Z when Key_Ctrl_Z is set. Never writes to the sink; may write up to
// Scan_Slack bytes past Out_End. Returns the input bytes taken (a multiple of Scan_Chunk
// unless it stopped at a Control-Z), at least one chunk when both conditions hold at the
// start. Must only be called with a level that Scan_Level_Supported accepts.
std::size_t Scan_Chunks(TScan_Level level, TScan_State& state, const TScan_Setup& setup,
                        const std::uint8_t* input, std::size_t count);

// One function per level, each in its own file compiled for that instruction set.
std::size_t Scan_Chunks_Scalar(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count);
#if defined(__x86_64__)
std::size_t Scan_Chunks_SSE2(TScan_State& state, const TScan_Setup& setup,
                             const std::uint8_t* input, std::size_t count);
std::size_t Scan_Chunks_AVX2(TScan_State& state, const TScan_Setup& setup,
                             const std::uint8_t* input, std::size_t count);
std::size_t Scan_Chunks_AVX512(TScan_State& state, const TScan_Setup& setup,
                               const std::uint8_t* input, std::size_t count);
std::size_t Scan_Chunks_AVX512_VBMI2(TScan_State& state, const TScan_Setup& setup,
                                     const std::uint8_t* input, std::size_t count);
#endif

// What counting an input without translating it carries from chunk to chunk.
struct TCount_State {
  std::uint8_t Previous_Break; // 0x0D, 0x0A or 0, as in the per-byte rules
  std::int64_t Line_Breaks;
  std::int64_t Breaks_Begun_By_CR;
  std::int64_t Pairs_CR_LF;
  std::int64_t Pairs_LF_CR;
  std::int64_t Nuls;
  std::int64_t Tabs;
  std::int64_t Ctrl_Zs;
};

// Counts the line breaks (paired as a translation pairs them, with no option on), NULs,
// TABs and Control-Zs of the whole chunks at the start of input. Returns the bytes taken:
// count rounded down to a multiple of Scan_Chunk. Must only be called with a supported level.
std::size_t Count_Chunks(TScan_Level level, TCount_State& state, const std::uint8_t* input,
                         std::size_t count);

std::size_t Count_Chunks_Scalar(TCount_State& state, const std::uint8_t* input, std::size_t count);
#if defined(__x86_64__)
std::size_t Count_Chunks_SSE2(TCount_State& state, const std::uint8_t* input, std::size_t count);
std::size_t Count_Chunks_AVX2(TCount_State& state, const std::uint8_t* input, std::size_t count);
std::size_t Count_Chunks_AVX512(TCount_State& state, const std::uint8_t* input, std::size_t count);
#endif

// What the scan of UTF-16/32 text looks for: code units of Size bytes (2 or 4) equal to
// one of Keys, each given as the native 16- or 32-bit word its bytes make when loaded
// (an unused key repeats another).
struct TUnit_Keys {
  std::uint32_t Keys[5];
  std::size_t Size;
  std::size_t Count = 5; // the first Count keys are the distinct ones (2 to 5)
};

// The byte offset of the first code unit among count bytes (a multiple of keys.Size, from
// the start of a unit) that is a key, or count when there is none. Must only be called
// with a supported level.
std::size_t Find_Unit(TScan_Level level, const TUnit_Keys& keys, const std::uint8_t* input,
                      std::size_t count);

std::size_t Find_Unit_Scalar(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count);
#if defined(__x86_64__)
std::size_t Find_Unit_SSE2(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count);
std::size_t Find_Unit_AVX2(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count);
std::size_t Find_Unit_AVX512(const TUnit_Keys& keys, const std::uint8_t* input, std::size_t count);
#endif

} // namespace zentrova::detail
