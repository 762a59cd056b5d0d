// The inspection's counting on a chosen scan level, so that tests can hold every level
// against the reference; the inspection itself counts on the best one.
#pragma once

#include "../content_census.h"
#include "byte_scan.h"
#include "scan_chunks.h"

#include <cstddef>
#include <cstdint>

namespace zentrova::detail {

// Counts an input given block by block, in one pass per block.
class TContent_Counter {
public:
  // Counts on level, which must be supported here (Scan_Level_Supported).
  explicit TContent_Counter(TScan_Level level) : Level_(level) {}

  // Counts count bytes (any count, 0 included), continuing the input so far.
  void Count_Block(const std::uint8_t* bytes, std::size_t count);
  // The counts so far; a CR or LF at the end counts as lone.
  TContent_Counts Counts() const;
  // 0x0D or 0x0A when the input so far ends in a CR or LF that may still pair, else 0.
  std::uint8_t Pending_Break() const { return State_.Previous_Break; }

private:
  TScan_Level Level_;
  TCount_State State_{};
  std::int64_t Bytes_ = 0;
};

// The code unit of unit bytes (2 or 4) at bytes, in the given byte order.
inline std::uint32_t Unit_Value(const std::uint8_t* bytes, std::size_t unit, bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < unit; ++k) {
    value |= std::uint32_t{bytes[k]} << (8 * (big_endian ? unit - 1 - k : k));
  }
  return value;
}

// Counts UTF-16/32 text by code units, one at a time, as the translator pairs them; a unit
// split between blocks counts once, bytes short of a unit at the end not at all.
class TUnit_Counter {
public:
  // unit: 2 or 4 bytes; big_endian: the byte order.
  TUnit_Counter(std::size_t unit, bool big_endian) : Unit_(unit), Big_Endian_(big_endian) {}

  // Counts count bytes (any count, 0 included), continuing the input so far.
  void Count_Block(const std::uint8_t* bytes, std::size_t count);
  // The counts so far, in code units but for Bytes; a CR or LF at the end counts as lone.
  TContent_Counts Counts() const;

private:
  void Count_Unit(std::uint32_t unit);

  std::size_t Unit_;
  bool Big_Endian_;
  std::uint8_t Pending_[4] = {};
  std::size_t Pending_Count_ = 0;
  TCount_State State_{};
  std::int64_t Bytes_ = 0;
};

} // namespace zentrova::detail
