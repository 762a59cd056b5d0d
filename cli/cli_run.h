// Carries out a checked command line over its files.
#pragma once

#include "cli_options.h"

namespace zentrova::cli {

// Exit status when everything was done.
inline constexpr int Exit_Done = 0;
// Exit status when --check found a file not in the convention yet.
inline constexpr int Exit_Found = 1;
// Exit status of a usage error, or of a file that failed or was skipped.
inline constexpr int Exit_Trouble = 2;

// Translates, inspects or checks every file the options name, reports on standard output
// and standard error, and returns the exit status. Files are worked on by up to
// options.Jobs threads; what is printed keeps the order of the files.
int Run_Command(const TCli_Options& options);

} // namespace zentrova::cli
