// The loop shared by all levels. Each level's file includes it once with its own way of
// finding the key bytes of a 64-byte chunk, and is compiled for its own instruction set.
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

// Input handled per pass: the key positions of a span are listed first and then walked,
// so that the walk's loop ends once per span rather than once per chunk.
constexpr std::size_t Span_Limit = 4096;

// The piece runs are copied in. Most lines are shorter, so one fixed-size move, which may
// run past the run's end into space the next bytes or the slack absorb, does most runs.
constexpr std::size_t Copy_Piece = 128;
static_assert(Copy_Piece <= Scan_Slack);

// The lowest set bit's index; any value below 64 for an empty mask. No test for empty,
// which compilers turn into a branch.
inline std::uint32_t Lowest_Bit(std::uint64_t mask) {
  return static_cast<std::uint32_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63)));
}

// Copies a run of n bytes. With may_over_read, whole pieces are copied, reading and
// writing up to Copy_Piece - 1 bytes beyond the run.
inline void Copy_Run(std::uint8_t* out, const std::uint8_t* from, std::size_t n,
                     bool may_over_read) {
  if (may_over_read) {
    std::memcpy(out, from, Copy_Piece);
    for (std::size_t i = Copy_Piece; i < n; i += Copy_Piece) {
      std::memcpy(out + i, from + i, Copy_Piece);
    }
  } else {
    std::memcpy(out, from, n);
  }
}

// What one key byte writes when it is not the second half of a pair: the bytes (up to
// two, stored together), how many of them count, and whether it is a line break.
struct TKey_Effect {
  std::uint8_t Bytes[2];
  std::uint8_t Length;
  std::uint8_t Is_Break;
};

// The key bytes of a chunk one kind at a time, bit i for byte i; a kind the options leave
// alone may be left 0.
struct TChunk_Masks {
  std::uint64_t Cr, Lf, Nul, Tab, Ctrl_Z;
};

constexpr std::uint64_t Even_Bits = 0x5555555555555555u;
constexpr std::uint64_t Odd_Bits = ~Even_Bits;

// How the CRs and LFs of a chunk pair up, worked out for all 64 bytes at once.
struct TChunk_Breaks {
  std::uint64_t Opens;    // bytes that begin a line break
  std::uint64_t Absorbed; // bytes that complete the pair an open break began
};

// Pairs the chunk's CRs and LFs after previous_break (the open break just before the
// chunk, 0 for none). A CR or LF completes a pair when the byte before is its partner and
// began a break itself; along a run of alternating CRs and LFs that holds for every other
// byte from the run's second one on. So the bytes whose predecessor is their partner are
// found first, then the ones at an even distance from the start of their run taken.
inline TChunk_Breaks Pair_Breaks(std::uint64_t cr, std::uint64_t lf, std::uint8_t previous_break) {
  const std::uint64_t after_lf = (lf << 1) | (previous_break == Byte_Lf ? 1u : 0u);
  const std::uint64_t after_cr = (cr << 1) | (previous_break == Byte_Cr ? 1u : 0u);
  // Bit 0 is set only when the open break before the chunk is its partner, so a run that
  // starts there starts with a completed pair as every other run does.
  const std::uint64_t follows_partner = (cr & after_lf) | (lf & after_cr);
  const std::uint64_t run_starts = follows_partner & ~(follows_partner << 1);
  // Adding a run's lowest bit clears the whole run: that marks the runs starting at odd bits.
  const std::uint64_t odd_runs = follows_partner & ~(follows_partner + (run_starts & Odd_Bits));
  const std::uint64_t absorbed = (odd_runs & Odd_Bits) | (follows_partner & ~odd_runs & Even_Bits);
  return {(cr | lf) & ~absorbed, absorbed};
}

// The open break after a chunk whose breaks are as given.
inline std::uint8_t Open_Break_After(const TChunk_Breaks& breaks, std::uint64_t cr) {
  if ((breaks.Opens >> 63) == 0) {
    return 0;
  }
  return (cr >> 63) != 0 ? Byte_Cr : Byte_Lf;
}

// What a dense chunk writes besides the bytes it copies, fixed for a run.
struct TDense_Bytes {
  std::uint8_t First;  // a break's first byte
  std::uint8_t Second; // its second, when the break is two bytes long
  bool Tabs;           // tabs become blanks
  // Per input byte what it is written as when it is written (a CR or LF as First), and
  // Second after it, for levels that go byte by byte.
  std::uint8_t Pairs[256][2];
};

// Byte i of the result is 1 when bit i of the eight bits in mask is set, else 0.
inline std::uint64_t Bits_To_Bytes(std::uint64_t mask) {
  const std::uint64_t picked = (mask * 0x0101010101010101u) & 0x8040201008040201u;
  return ((picked + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
}

// Writes the chunk's bytes whose bit is set in keep, each as bytes.Pairs gives it, and after
// each byte whose bit is set in twice also bytes.Second, with no branch on the text. Per
// group of eight bytes the output offset of each byte is a prefix sum in the bytes of one
// word, so that the bytes are written independently of each other. Every byte is written
// with Second after it, a dropped byte where the next byte goes: as the offsets never
// decrease, each byte of the output is last written by the store that means it. Writes up
// to 2 * Scan_Chunk bytes from out, past what it reports, and returns the end of what it
// wrote.
inline std::uint8_t* Emit_Bytewise(const std::uint8_t* chunk, std::uint8_t* out, std::uint64_t keep,
                                   std::uint64_t twice, const TDense_Bytes& bytes) {
  if (keep == ~std::uint64_t{0} && twice == 0) {
    for (std::size_t i = 0; i < Scan_Chunk; ++i) {
      out[i] = bytes.Pairs[chunk[i]][0];
    }
    return out + Scan_Chunk;
  }
  if (keep == 0) {
    return out;
  }
  for (std::size_t group = 0; group < Scan_Chunk; group += 8) {
    const std::uint64_t kept = (keep >> group) & 0xFFu;
    const std::uint64_t doubled = (twice >> group) & 0xFFu;
    // Byte j of ends: how many bytes input bytes 0 to j of the group write; of starts,
    // where input byte j's own byte goes (0 for the first).
    const std::uint64_t ends = (Bits_To_Bytes(kept) + Bits_To_Bytes(doubled)) * 0x0101010101010101u;
    const std::uint64_t starts = ends << 8;
    for (unsigned j = 0; j < 8; ++j) {
      std::memcpy(out + ((starts >> (8 * j)) & 0xFFu), bytes.Pairs[chunk[group + j]], 2);
    }
    out += ends >> 56;
  }
  return out;
}

// Lists the offsets (from span) of the key bytes of size bytes, a multiple of Scan_Chunk,
// into positions, which needs room for size + 4 entries, up to the first dense chunk: one
// with more than TFind::Dense_From keys, taken a chunk at a time. The first chunk counts as
// sparse when first_sparse is set. Returns the number listed; listed is the size up to the
// dense chunk, or size.
template <class TFind, unsigned Keys>
std::size_t List_Keys(const std::uint8_t* span, std::size_t size, std::uint32_t* positions,
                      bool first_sparse, std::size_t& listed) {
  std::uint32_t* next = positions;
  listed = size;
  for (std::size_t chunk = 0; chunk < size; chunk += Scan_Chunk) {
    std::uint64_t mask = TFind::template Mask<Keys>(span + chunk);
    const std::size_t found = TFind::Count(mask);
    if (found > TFind::Dense_From && (chunk != 0 || !first_sparse)) {
      listed = chunk;
      break;
    }
    const auto base = static_cast<std::uint32_t>(chunk);
    // Four entries unconditionally (the ones beyond found are overwritten later): text
    // rarely has more per chunk, and a fixed count keeps the branch predictor out of it.
    for (std::size_t i = 0; i < 4; ++i) {
      next[i] = base + Lowest_Bit(mask);
      mask &= mask - 1;
    }
    for (std::size_t i = 4; i < found; ++i) {
      next[i] = base + Lowest_Bit(mask);
      mask &= mask - 1;
    }
    next += found;
  }
  return static_cast<std::size_t>(next - positions);
}

// TFind::Mask<Keys>(chunk) returns bit i set when chunk[i] is CR, LF or one of the Keys
// bytes; TFind::Count(mask) the number of bits set; TFind::Masks<Keys>(chunk) the same
// bytes kind by kind; TFind::Emit(chunk, out, keep, twice, bytes) writes a dense chunk as
// Emit_Bytewise does, with at most 2 * Scan_Chunk bytes written from out.
//
// Sparse spans (few keys per chunk) list the key positions and copy the runs between
// them; a dense chunk is worked out all at once from its masks and written in one go.
template <class TFind, unsigned Keys>
std::size_t Scan_Loop(TScan_State& state, const TScan_Setup& setup, const std::uint8_t* input,
                      std::size_t count) {
  TKey_Effect effects[32] = {};
  effects[Byte_Lf] = {{setup.Break_Bytes[0], setup.Break_Bytes[1]}, setup.Break_Length, 1};
  effects[Byte_Cr] = effects[Byte_Lf];
  effects[Byte_Nul] = {{Byte_Nul, 0}, 0, 0};
  effects[Byte_Tab] = {{Byte_Blank, 0}, 1, 0};
  effects[Byte_Ctrl_Z] = {{Byte_Ctrl_Z, 0}, 1, 0};

  // The break a next CR or LF may pair with, as one number so that the test for a pair is
  // one comparison: (input offset just past the break) * 256 + the break byte, or 0 when
  // there is none. A pair's second half comes right at that offset and is the other byte.
  std::uint64_t open_break = state.Previous_Break;
  std::uint8_t* out = state.Out;
  std::int64_t breaks = state.Line_Breaks;
  std::int64_t begun_by_cr = state.Breaks_Begun_By_CR;
  std::int64_t pairs_cr_lf = state.Pairs_CR_LF;
  std::int64_t pairs_lf_cr = state.Pairs_LF_CR;
  std::int64_t nulls = state.Nulls_Stripped;
  std::size_t done = 0;
  bool stopped = false;
  // Set when a dense chunk holds a Control-Z, which only the sparse walk stops at.
  bool first_sparse = false;
  bool dense_ready = false;
  TDense_Bytes dense_bytes;
  std::uint32_t positions[Span_Limit + 8];

  for (;;) {
    // A span writes at most two bytes per input byte, so it must fit twice in the room.
    const auto room = static_cast<std::size_t>(state.Out_End - out);
    std::size_t span = room / (2 * Scan_Chunk) * Scan_Chunk;
    span = span < Span_Limit ? span : Span_Limit;
    const std::size_t left = count - done;
    const bool may_over_read = left >= Scan_Chunk + Copy_Piece;
    const std::size_t usable = may_over_read ? left - Copy_Piece : left;
    span = span < usable ? span : usable / Scan_Chunk * Scan_Chunk;
    if (span == 0) {
      break;
    }

    const std::uint8_t* const in = input + done;
    std::size_t listed = 0;
    const std::size_t keys = List_Keys<TFind, Keys>(in, span, positions, first_sparse, listed);
    first_sparse = false;
    std::size_t from = 0;
    for (std::size_t k = 0; k < keys; ++k) {
      const std::size_t at = positions[k];
      Copy_Run(out, in + from, at - from, may_over_read);
      out += at - from;

      // Everything but the pair test and the choice it makes is independent of the keys
      // before, and no condition becomes a branch: which way each goes depends on the text.
      const std::uint8_t b = in[at];
      // With no option in play every key is CR or LF, whose effects are the same.
      const TKey_Effect& effect = Keys == 0 ? effects[Byte_Lf] : effects[b];
      const std::uint64_t offset = done + at;
      // b ^ 7 turns CR into LF and back, and no other key byte into either.
      const std::uint8_t partner = b ^ 0x07u;
      const bool pair = open_break == ((offset << 8) | partner);
      const bool opens = effect.Is_Break != 0 && !pair;
      // A break whose partner follows at once, the usual CR LF, is taken whole here: the
      // partner is the next key listed (when it lies in the listed part of this span).
      const std::size_t next = at + 1 < listed ? at + 1 : at;
      const bool whole = opens && in[next] == partner;
      open_break = opens && !whole ? ((offset + 1) << 8) | b : 0;
      std::memcpy(out, effect.Bytes, 2);
      out += pair ? 0 : effect.Length;
      breaks += opens;
      // A pair ends in this byte (pair) or in the next (whole); which kind is its first byte.
      const bool completes = pair || whole;
      const bool cr_first = pair ? b == Byte_Lf : b == Byte_Cr;
      begun_by_cr += opens && b == Byte_Cr;
      pairs_cr_lf += completes && cr_first;
      pairs_lf_cr += completes && !cr_first;
      k += whole;
      from = at + 1 + whole;
      if constexpr ((Keys & Key_Nul) != 0) {
        nulls += b == Byte_Nul;
      }
      if constexpr ((Keys & Key_Ctrl_Z) != 0) {
        if (b == Byte_Ctrl_Z) {
          stopped = true;
          done += from;
          break;
        }
      }
    }
    if (stopped) {
      break;
    }
    Copy_Run(out, in + from, listed - from, may_over_read);
    out += listed - from;
    done += listed;
    if (listed == span) {
      continue;
    }

    // Dense chunks from here while they stay dense: the first one List_Keys found so.
    if (!dense_ready) {
      dense_ready = true;
      dense_bytes.First = setup.Break_Bytes[0];
      dense_bytes.Second = setup.Break_Bytes[1];
      dense_bytes.Tabs = (Keys & Key_Tab) != 0;
      for (unsigned b = 0; b < 256; ++b) {
        dense_bytes.Pairs[b][0] = static_cast<std::uint8_t>(b);
        dense_bytes.Pairs[b][1] = setup.Break_Bytes[1];
      }
      dense_bytes.Pairs[Byte_Cr][0] = setup.Break_Bytes[0];
      dense_bytes.Pairs[Byte_Lf][0] = setup.Break_Bytes[0];
      if constexpr ((Keys & Key_Tab) != 0) {
        dense_bytes.Pairs[Byte_Tab][0] = Byte_Blank;
      }
    }
    std::uint8_t previous_break =
        (open_break >> 8) == done ? static_cast<std::uint8_t>(open_break & 0xFFu) : 0;
    bool first = true;
    while (count - done >= Scan_Chunk &&
           static_cast<std::size_t>(state.Out_End - out) >= Scan_Max_Chunk_Output) {
      const std::uint8_t* const chunk = input + done;
      const TChunk_Masks masks = TFind::template Masks<Keys>(chunk);
      if constexpr ((Keys & Key_Ctrl_Z) != 0) {
        if (masks.Ctrl_Z != 0) {
          first_sparse = true;
          break;
        }
      }
      if (!first &&
          TFind::Count(masks.Cr | masks.Lf | masks.Nul | masks.Tab) <= TFind::Dense_From) {
        break;
      }
      first = false;
      TChunk_Breaks pairing{0, 0};
      // Dense chunks without a break (tabs, NULs) are common enough to skip the pairing;
      // the byte before the next chunk is no break then.
      if ((masks.Cr | masks.Lf) != 0) {
        pairing = Pair_Breaks(masks.Cr, masks.Lf, previous_break);
        breaks += static_cast<std::int64_t>(TFind::Count(pairing.Opens));
        begun_by_cr += static_cast<std::int64_t>(TFind::Count(pairing.Opens & masks.Cr));
        pairs_cr_lf += static_cast<std::int64_t>(TFind::Count(pairing.Absorbed & masks.Lf));
        pairs_lf_cr += static_cast<std::int64_t>(TFind::Count(pairing.Absorbed & masks.Cr));
      }
      previous_break = Open_Break_After(pairing, masks.Cr);
      std::uint64_t dropped = pairing.Absorbed;
      if constexpr ((Keys & Key_Nul) != 0) {
        nulls += static_cast<std::int64_t>(TFind::Count(masks.Nul));
        dropped |= masks.Nul;
      }
      const std::uint64_t twice = setup.Break_Length == 2 ? pairing.Opens : 0;
      out = TFind::template Emit<Keys>(chunk, out, ~dropped, twice, dense_bytes);
      done += Scan_Chunk;
    }
    open_break = previous_break != 0 ? (std::uint64_t{done} << 8) | previous_break : 0;
  }

  state.Out = out;
  state.Previous_Break =
      (open_break >> 8) == done ? static_cast<std::uint8_t>(open_break & 0xFFu) : 0;
  state.Line_Breaks = breaks;
  state.Breaks_Begun_By_CR = begun_by_cr;
  state.Pairs_CR_LF = pairs_cr_lf;
  state.Pairs_LF_CR = pairs_lf_cr;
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

// Counts whole chunks: the pairing of dense chunks for every chunk, no output.
template <class TFind>
std::size_t Count_Loop(TCount_State& state, const std::uint8_t* input, std::size_t count) {
  std::uint8_t previous_break = state.Previous_Break;
  std::int64_t breaks = 0, begun_by_cr = 0, pairs_cr_lf = 0, pairs_lf_cr = 0;
  std::int64_t nuls = 0, tabs = 0, ctrl_zs = 0;
  const std::size_t whole = count / Scan_Chunk * Scan_Chunk;
  for (std::size_t done = 0; done < whole; done += Scan_Chunk) {
    const TChunk_Masks masks = TFind::template Masks<Key_Nul | Key_Tab | Key_Ctrl_Z>(input + done);
    const TChunk_Breaks pairing = Pair_Breaks(masks.Cr, masks.Lf, previous_break);
    previous_break = Open_Break_After(pairing, masks.Cr);
    breaks += static_cast<std::int64_t>(TFind::Count(pairing.Opens));
    begun_by_cr += static_cast<std::int64_t>(TFind::Count(pairing.Opens & masks.Cr));
    pairs_cr_lf += static_cast<std::int64_t>(TFind::Count(pairing.Absorbed & masks.Lf));
    pairs_lf_cr += static_cast<std::int64_t>(TFind::Count(pairing.Absorbed & masks.Cr));
    nuls += static_cast<std::int64_t>(TFind::Count(masks.Nul));
    tabs += static_cast<std::int64_t>(TFind::Count(masks.Tab));
    ctrl_zs += static_cast<std::int64_t>(TFind::Count(masks.Ctrl_Z));
  }
  state.Previous_Break = previous_break;
  state.Line_Breaks += breaks;
  state.Breaks_Begun_By_CR += begun_by_cr;
  state.Pairs_CR_LF += pairs_cr_lf;
  state.Pairs_LF_CR += pairs_lf_cr;
  state.Nuls += nuls;
  state.Tabs += tabs;
  state.Ctrl_Zs += ctrl_zs;
  return whole;
}

// The number of bits set, for levels compiled without a population count instruction.
inline std::size_t Portable_Count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

} // namespace
} // namespace zentrova::detail
