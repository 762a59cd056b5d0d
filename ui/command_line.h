// The desktop program's own command-line options, which need no display.
#pragma once

#include <optional>
#include <string>

namespace zentrova {

// The text to print when argv (argc words, the program's name first) asks for --help or
// -h (the usage) or --version or -V (the version); nothing otherwise, and nothing for
// words after "--", which are file names. Looks at nothing else, so it can run before Qt.
std::optional<std::string> Information_Answer(int argc, const char* const* argv);

} // namespace zentrova
