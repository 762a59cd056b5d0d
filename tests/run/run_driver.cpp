// A run in a process of its own, for tests that stop it with real signals and faults at
// chosen system calls (strace's fault injection) and look at what it leaves.
//
//   zentrova_run_driver in-place FILE         translate FILE in place (PC line breaks)
//   zentrova_run_driver stdin TARGET [SKIP]   standard input, after reading SKIP bytes of
//                                             it, into TARGET
// Exit 0 when the run succeeded; 2 and the failure's code and text on standard error.
#include "translation_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  using namespace zentrova;
  if (argc < 3) {
    return 64;
  }
  Clean_Up_Temporaries_On_Signals();
  TTranslation_Options options;
  options.Mode = TLine_Break_Mode::Mode_PC;
  const std::string how = argv[1];
  try {
    if (how == "in-place") {
      Translate_In_Place(argv[2], options, nullptr);
    } else if (how == "stdin") {
      if (argc > 3) {
        std::vector<char> skipped(static_cast<std::size_t>(std::atol(argv[3])));
        if (::read(STDIN_FILENO, skipped.data(), skipped.size()) !=
            static_cast<ssize_t>(skipped.size())) {
          return 65;
        }
      }
      Run_Translation_From(STDIN_FILENO, argv[2], options, nullptr);
    } else {
      return 64;
    }
  } catch (const TIO_Failure& failure) {
    std::fprintf(stderr, "%d %s\n", failure.Code(), failure.what());
    return 2;
  }
  return 0;
}
