// The sniff's search for control bytes that 8-bit text does not hold, on a chosen scan level,
// so that tests can hold the wide path against the byte-by-byte one.
#pragma once

#include "byte_scan.h"

#include <cstddef>
#include <cstdint>

namespace zentrova::detail {

// Whether bytes hold a byte below 0x20 other than NUL, TAB, LF, VT, FF, CR, Control-Z and
// ESC. Level_Scalar looks at one byte at a time; any wider level (which the caller has
// checked is supported) 16 bytes at a time, AVX2 and wider 32, then the rest one by one.
// Never fails.
bool Has_Foreign_Controls(TScan_Level level, const std::uint8_t* bytes, std::size_t count);

// The AVX2 part of that search (x86-64 only): true at a foreign byte; false with done set to
// how many bytes it looked at (a multiple of 32), the rest left to the caller.
bool Foreign_Controls_AVX2(const std::uint8_t* bytes, std::size_t count, std::size_t& done);

} // namespace zentrova::detail
