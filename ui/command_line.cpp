/*
 * Compares the argument words in order with a few fixed spellings and hands back a text built into
 * the program; printing it and ending the program are left to the caller.
 */
#include "command_line.h"

#include <string_view>

#ifndef ZENTROVA_VERSION
#error "ZENTROVA_VERSION comes from the build"
#endif

namespace zentrova {

namespace {

constexpr const char* Help_Text = R"(Usage: zentrova [QT OPTION]... [--] [FILE]...
Rewrite the line breaks of text files in a window: PC (CR LF), Mac (CR),
UNIX (LF) or Odd-Ball (LF CR). Each FILE is taken as if it had been dropped
onto the window: one FILE asks for the name of the new file, several are
written beside their sources as FILE.NEW (FILE.TXT for a .NEW file) after one
question (or replaced in place, if asked there). A FILE may be a folder: the
files below it are taken, as zentrova-cli -r finds them. A window already
open on the display takes the FILEs instead, and this start ends. The source files are only ever read.

  -h, --help      show this help and exit
  -V, --version   show the version and exit
  --              the words after it are files, also those starting with -

Qt's options, such as -platform NAME or -style NAME, are understood too.
Without a window, for scripts and pipelines: zentrova-cli.
Full documentation: man zentrova
)";

// The macro must expand to a quoted string, since the compiler joins it with the literals around
// it; a bare 1.2 would pass the check above and fail here.
constexpr const char* Version_Text = "zentrova " ZENTROVA_VERSION "\n"
                                     "Line break translation in a window.\n";

} // namespace

std::optional<std::string> Information_Answer(int argc, const char* const* argv) {
  // The null test ends the scan at the array's terminator even if argc is too large.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word(argv[i]);
    if (word == "--") {
      break;
    }
    // Whole words only, and the first match wins: "a.txt -V --help" passes over a.txt and gives
    // the version, "-hV" gives nothing.
    if (word == "--help" || word == "-h") {
      return std::string(Help_Text);
    }
    if (word == "--version" || word == "-V") {
      return std::string(Version_Text);
    }
  }
  return std::nullopt;
}

} // namespace zentrova
