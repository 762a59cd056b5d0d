// Windows: UTF-8, the text of every path and message in the program, to and from the
// UTF-16 of the system's wide calls.
#pragma once

#include <string>

namespace zentrova::compat {

// UTF-16 of UTF-8 text; invalid sequences become U+FFFD.
std::wstring Wide_Of(const std::string& text);
// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8_Of(const std::wstring& text);

} // namespace zentrova::compat
