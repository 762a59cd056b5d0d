// What every level's search for UTF-16/32 code units shares: the unit-by-unit search that
// takes the bytes short of a vector. Internal linkage, like scan_loop.h, so that no copy
// compiled for a wide level stands in for another level's.
#pragma once

#include "scan_chunks.h"

#include <cstring>

namespace zentrova::detail {
namespace {

inline std::uint32_t Native_Unit(const std::uint8_t* at, std::size_t size) {
  if (size == 2) {
    std::uint16_t unit;
    std::memcpy(&unit, at, sizeof unit);
    return unit;
  }
  std::uint32_t unit;
  std::memcpy(&unit, at, sizeof unit);
  return unit;
}

inline bool Is_Unit_Key(const TUnit_Keys& keys, std::uint32_t unit) {
  return (unit == keys.Keys[0]) | (unit == keys.Keys[1]) | (unit == keys.Keys[2]) |
         (unit == keys.Keys[3]) | (unit == keys.Keys[4]);
}

// Find_Unit from offset from on, one unit at a time.
inline std::size_t Find_Unit_Tail(const TUnit_Keys& keys, const std::uint8_t* input,
                                  std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < count; i += keys.Size) {
    if (Is_Unit_Key(keys, Native_Unit(input + i, keys.Size))) {
      return i;
    }
  }
  return count;
}

} // namespace
} // namespace zentrova::detail
