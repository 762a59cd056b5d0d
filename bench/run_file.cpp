// Translates one file through the engine's whole run, so that the run can be timed against
// other tools on the same file. Prints the counts, the CPU time and the peak resident memory
// on stderr.
//
//   zentrova_run_file [--mode pc|mac|unix|oddball] [--strip-nulls] [--tabs] [--ctrl-z]
//                     [--no-durable] [--piece BYTES] SOURCE TARGET
//   zentrova_run_file [options] --in-place FILE
//
// --no-durable skips the syncs that make a replaced target durable; --piece reads and
// writes BYTES at a time (TRun_Settings::Piece_Size) instead of one block; --in-place
// replaces FILE by its translation.
#include "translation_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <vector>

namespace {

int Usage() {
  std::fputs("usage: zentrova_run_file [--mode pc|mac|unix|oddball] [--strip-nulls] [--tabs] "
             "[--ctrl-z] [--no-durable] [--piece BYTES] SOURCE TARGET\n"
             "       zentrova_run_file [options] --in-place FILE\n",
             stderr);
  return 2;
}

bool Parse_Mode(const std::string& name, zentrova::TLine_Break_Mode& mode) {
  using zentrova::TLine_Break_Mode;
  if (name == "pc") {
    mode = TLine_Break_Mode::Mode_PC;
  } else if (name == "mac") {
    mode = TLine_Break_Mode::Mode_Mac;
  } else if (name == "unix") {
    mode = TLine_Break_Mode::Mode_UNIX;
  } else if (name == "oddball") {
    mode = TLine_Break_Mode::Mode_Odd_Ball;
  } else {
    return false;
  }
  return true;
}

rusage Usage_So_Far() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  zentrova::TTranslation_Options options;
  zentrova::TRun_Settings settings;
  bool in_place = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mode" && i + 1 < argc) {
      if (!Parse_Mode(argv[++i], options.Mode)) {
        return Usage();
      }
    } else if (argument == "--strip-nulls") {
      options.Strip_Nulls = true;
    } else if (argument == "--tabs") {
      options.Replace_Tabs_by_Blanks = true;
    } else if (argument == "--ctrl-z") {
      options.Stop_At_Ctrl_Z = true;
    } else if (argument == "--no-durable") {
      settings.Durable = false;
    } else if (argument == "--piece" && i + 1 < argc) {
      char* end = nullptr;
      settings.Piece_Size = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0) {
        return Usage();
      }
    } else if (argument == "--in-place") {
      in_place = true;
    } else if (argument.starts_with("--")) {
      return Usage();
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.size() != (in_place ? 1u : 2u)) {
    return Usage();
  }

  try {
    const zentrova::TTranslation_Statistics statistics =
        in_place ? zentrova::Translate_In_Place(paths[0], options, nullptr, settings)
                 : zentrova::Run_Translation(paths[0], paths[1], options, nullptr, settings);
    const rusage usage = Usage_So_Far();
    std::fprintf(stderr,
                 "line breaks %lld\nbytes read %lld\nbytes written %lld\nnulls stripped %lld\n"
                 "stopped at ctrl-z %s\ncpu seconds user %.3f sys %.3f\npeak rss KiB %ld\n",
                 static_cast<long long>(statistics.Line_Breaks),
                 static_cast<long long>(statistics.Bytes_Read),
                 static_cast<long long>(statistics.Bytes_Written),
                 static_cast<long long>(statistics.Nulls_Stripped),
                 statistics.Stopped_At_Ctrl_Z ? "yes" : "no", Seconds(usage.ru_utime),
                 Seconds(usage.ru_stime), usage.ru_maxrss); // KiB on Linux
  } catch (const zentrova::TIO_Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
