// The signatures that binary formats begin with, which the content sniff checks before it
// reads a sample as text of any encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrova::detail {

// The name of the binary format whose signature the first count bytes begin with ("PNG",
// "ZIP", "ELF", ...), or nullptr for none. A signature that text could begin with ("MZ",
// "true", "RIFF") counts only with the header fields that follow it, so no text of any
// encoding is taken for one; a sample too short for those fields matches nothing. Never fails.
const char* Binary_Signature(const std::uint8_t* bytes, std::size_t count);

} // namespace zentrova::detail
