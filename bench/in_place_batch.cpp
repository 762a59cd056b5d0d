// Times in-place translations of many small files: all through one TIn_Place_Batch (syncs
// shared by the batch), and a sample one by one with Translate_In_Place (an fsync of each
// file and its folder), the way a recursive in-place command line run would do them.
//
//   zentrova_in_place_batch [--files N] [--sample N] SCRATCH_FOLDER
//
// Creates N files of a few hundred bytes of LF text in SCRATCH_FOLDER/batch (removed
// again), translates them into CR LF and back, and prints the times on stdout.
#include "translation_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Seconds_Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> Make_Files(const fs::path& folder, int count) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    // Ten folders, as a source tree has them.
    const fs::path sub = folder / ("dir" + std::to_string(i % 10));
    fs::create_directories(sub);
    const fs::path path = sub / ("file" + std::to_string(i) + ".txt");
    std::ofstream out(path, std::ios::binary);
    for (int line = 0; line < 8; ++line) {
      out << "line " << line << " of file " << i << " with a few words on it\n";
    }
    paths.push_back(path.string());
  }
  return paths;
}

// The least any safe replacement does per file, with no safety checks and nothing synced:
// read, write an anonymous temporary, give it the old bits, link it, rename it over. A
// reference for the load of the machine at the time, not a goal.
double Bare_Replacement_Seconds(const std::vector<std::string>& paths) {
  const auto start = std::chrono::steady_clock::now();
  char bytes[4096];
  for (const std::string& path : paths) {
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t count = ::read(source, bytes, sizeof bytes);
    struct stat info {};
    ::fstat(source, &info);
    const std::string folder = fs::path(path).parent_path().string();
    const int temporary = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (source < 0 || count < 0 || temporary < 0) {
      throw std::runtime_error("bare replacement: " + std::string(std::strerror(errno)));
    }
    const std::string hidden = folder + "/.bare.tmp";
    const std::string link = "/proc/self/fd/" + std::to_string(temporary);
    // Checked only for the timing's sake: a loop that silently did less would look fast.
    if (::write(temporary, bytes, static_cast<std::size_t>(count)) != count ||
        ::fchmod(temporary, info.st_mode & 07777) != 0 ||
        ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        ::rename(hidden.c_str(), path.c_str()) != 0) {
      throw std::runtime_error("bare replacement: " + std::string(std::strerror(errno)));
    }
    ::close(temporary);
    ::close(source);
  }
  return Seconds_Since(start);
}

} // namespace

int main(int argc, char** argv) {
  int files = 20000;
  int sample = 500;
  std::string scratch;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--files" && i + 1 < argc) {
      files = std::atoi(argv[++i]);
    } else if (argument == "--sample" && i + 1 < argc) {
      sample = std::atoi(argv[++i]);
    } else {
      scratch = argument;
    }
  }
  if (scratch.empty() || files <= 0 || sample <= 0) {
    std::fputs("usage: zentrova_in_place_batch [--files N] [--sample N] SCRATCH_FOLDER\n", stderr);
    return 2;
  }
  const fs::path folder = fs::path(scratch) / "batch";
  zentrova::TTranslation_Options pc;
  pc.Mode = zentrova::TLine_Break_Mode::Mode_PC;
  try {
    std::vector<std::string> paths = Make_Files(folder, files);
    std::printf("%d files of %ju bytes in 10 folders\n", files,
                static_cast<std::uintmax_t>(fs::file_size(paths.front())));

    for (const bool durable : {true, false}) {
      // Whatever is still to be written (the files just made, the previous round) would
      // otherwise be charged to the first sync.
      ::sync();
      zentrova::TRun_Settings settings;
      settings.Durable = durable;
      const auto start = std::chrono::steady_clock::now();
      zentrova::TIn_Place_Batch batch(settings);
      for (const std::string& path : paths) {
        batch.Add(path, pc, nullptr);
      }
      int failed = 0;
      for (const std::exception_ptr& failure : batch.Commit()) {
        failed += failure ? 1 : 0;
      }
      const double seconds = Seconds_Since(start);
      std::printf("TIn_Place_Batch, %s: %.3f s (%.1f us a file), %d failed\n",
                  durable ? "durable" : "not durable", seconds, seconds / files * 1e6, failed);
      pc.Mode = pc.Mode == zentrova::TLine_Break_Mode::Mode_PC
                    ? zentrova::TLine_Break_Mode::Mode_UNIX
                    : zentrova::TLine_Break_Mode::Mode_PC;
    }

    ::sync();
    const double bare = Bare_Replacement_Seconds(paths);
    std::printf("bare replacement loop (reference for the machine's load): %.3f s (%.1f us a "
                "file)\n",
                bare, bare / files * 1e6);

    const int count = sample < files ? sample : files;
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      zentrova::Translate_In_Place(paths[static_cast<std::size_t>(i)], pc, nullptr);
    }
    const double seconds = Seconds_Since(start);
    std::printf("Translate_In_Place one by one, durable: %.3f s for %d files (%.1f us a file, "
                "%.1f s for %d)\n",
                seconds, count, seconds / count * 1e6, seconds / count * files, files);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
