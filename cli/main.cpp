// zentrova-cli: line break translation for scripts, pipelines and whole trees.
#include "cli_options.h"
#include "cli_run.h"
#include "text_output.h"

#include <cstdio>

// The whole program for arguments in UTF-8; Windows reaches it from main_win32.cpp.
int Cli_Main(int argc, char** argv) {
  using namespace zentrova::cli;
  const TParse_Result parsed = Parse_Command_Line(argc, argv);
  if (!parsed.Usage_Error.empty()) {
    (void)Write_Text(stderr, "zentrova-cli: " + parsed.Usage_Error +
                                 "\nTry 'zentrova-cli --help' for more information.\n");
    return Exit_Trouble;
  }
  switch (parsed.Options.Action) {
  case TCli_Action::Help:
    return Write_Text(stdout, Help_Text()) && std::fflush(stdout) == 0 ? Exit_Done : Exit_Trouble;
  case TCli_Action::Version:
    return Write_Text(stdout, Version_Text()) && std::fflush(stdout) == 0 ? Exit_Done
                                                                          : Exit_Trouble;
  default:
    return Run_Command(parsed.Options);
  }
}

#ifndef _WIN32
int main(int argc, char** argv) {
  return Cli_Main(argc, argv);
}
#endif
