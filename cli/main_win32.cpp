// zentrova-cli on Windows: the arguments as UTF-16 turned into UTF-8, so that any file
// name arrives whole; every standard stream in binary mode, so that a translation reaches a
// file or pipe exactly and reports are UTF-8 text with the line breaks of the other systems
// (a console gets reports as characters: text_output_win32.cpp).
#include "utf16.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

int Cli_Main(int argc, char** argv);

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(zentrova::compat::Utf8_Of(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  for (const int descriptor : {0, 1, 2}) {
    (void)::_setmode(descriptor, _O_BINARY);
  }
  // The console's code page is left alone: it outlives the program (cmd keeps it), reports
  // need none, and a translation written to a console shows as any program's bytes do.
  return Cli_Main(argc, pointers.data());
}
