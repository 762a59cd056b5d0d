// zentrova-cli: line break translation for scripts, pipelines and whole trees.
#include "cli_options.h"
#include "cli_run.h"
#include "text_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A standard descriptor closed by the caller would be the number the next open gets: a
// report line written to "standard output" would land in a file being translated. Each
// closed one is taken by the null device before anything else is opened, the other way
// round (written to when it is input, read when it is output), so that a translation or a
// report meant for a closed stream fails as a write to it would, instead of vanishing as a
// success. (Windows: main_win32.cpp holds them the same way, by handle, before it calls
// Cli_Main.)
void Open_Closed_Standard_Descriptors() {
#ifndef _WIN32
  for (const int descriptor : {0, 1, 2}) {
    if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      (void)::open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    }
  }
#endif
}

} // namespace

// The whole program for arguments in UTF-8; Windows reaches it from main_win32.cpp.
int Cli_Main(int argc, char** argv) {
  using namespace zentrova::cli;
  Open_Closed_Standard_Descriptors();
  const TParse_Result parsed = Parse_Command_Line(argc, argv);
  if (!parsed.Usage_Error.empty()) {
    (void)Write_Text(stderr, "zentrova-cli: " + parsed.Usage_Error +
                                 "\nTry 'zentrova-cli --help' for more information.\n");
    return Exit_Trouble;
  }
  switch (parsed.Options.Action) {
  case TCli_Action::Help:
    return Write_Text(stdout, Help_Text()) && Flush_Text(stdout) ? Exit_Done : Exit_Trouble;
  case TCli_Action::Version:
    return Write_Text(stdout, Version_Text()) && Flush_Text(stdout) ? Exit_Done : Exit_Trouble;
  default:
    return Run_Command(parsed.Options);
  }
}

#ifndef _WIN32
int main(int argc, char** argv) {
  return Cli_Main(argc, argv);
}
#endif
