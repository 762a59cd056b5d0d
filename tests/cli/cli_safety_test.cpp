// zentrova-cli through the real executable where a run could lose or misjudge data: standard
// streams closed by the caller, a pipe that delivers its first bytes alone, and --check
// held against what --in-place does over random inputs of every encoding.
#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

using testing::Read_File;
using testing::Write_File;
namespace fs = std::filesystem;
using TArgs = std::vector<std::string>;

struct TResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Reads fd to its end.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Runs zentrova-cli in folder with args. Standard input gets the chunks, each after a pause
// of pause (a slow pipe); closed lists descriptors the child starts without.
TResult Run_Cli(const fs::path& folder, const TArgs& args, const std::vector<std::string>& chunks,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                const std::vector<int>& closed = {}, rlim_t open_files = 0) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(err[1], 2) < 0) {
      ::_exit(127);
    }
    for (const int fd : closed) {
      ::close(fd);
    }
    if (open_files != 0) {
      const rlimit limit{open_files, open_files};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ::_exit(126);
      }
    }
    std::vector<std::string> copies = args;
    // CLI_OVERRIDE runs the same cases against another build (an older one, to see them fail).
    const char* other = std::getenv("CLI_OVERRIDE");
    std::string program = other != nullptr ? other : ZENTROVA_CLI_PATH;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread feeder([&] {
    for (const std::string& chunk : chunks) {
      std::this_thread::sleep_for(pause);
      std::size_t done = 0;
      while (done < chunk.size()) {
        const ssize_t wrote = ::write(in[1], chunk.data() + done, chunk.size() - done);
        if (wrote <= 0) {
          break;
        }
        done += static_cast<std::size_t>(wrote);
      }
    }
    ::close(in[1]);
  });
  TResult result;
  std::thread error_reader([&] { result.Err = Drain(err[0]); });
  result.Out = Drain(out[0]);
  error_reader.join();
  feeder.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class Cli_Safety : public ::testing::Test {
protected:
  void SetUp() override {
    // A run that stops reading its input early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "zentrova-cli-safety-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

// With standard output and error closed, the descriptors a run opens next would be 1 and 2:
// a report line written meanwhile would land in a file being translated. Every file holds
// exactly its translation, in every round.
TEST_F(Cli_Safety, ClosedStandardStreamsNeverReceiveReportsMeantForThem) {
  TArgs args = {"-v", "-i", "-t", "unix", "-j2"};
  for (int i = 0; i < 300; ++i) {
    args.push_back("f" + std::to_string(i) + ".txt");
  }
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 300; ++i) {
      Write_File(Dir / ("f" + std::to_string(i) + ".txt"), "one\r\ntwo\r\n");
    }
    const TResult result = Run_Cli(Dir, args, {}, std::chrono::milliseconds(0), {1, 2});
    // The reports cannot be written, which fails the run as any write to a closed stream
    // would; the files are translated all the same.
    EXPECT_EQ(result.Status, 2) << "round " << round;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      ASSERT_EQ(Read_File(Dir / name), "one\ntwo\n") << "round " << round << ", " << name;
    }
  }
}

// -o - with standard output closed: the source is not mistaken for the closed target.
TEST_F(Cli_Safety, ClosedStandardOutputIsNoSameFileAsTheSource) {
  Write_File(Dir / "in.txt", "a\r\n");
  const TResult result = Run_Cli(Dir, {"-t", "unix", "--output", "-", "in.txt"}, {},
                                 std::chrono::milliseconds(0), {1});
  // The translation cannot go where it was meant to: that fails, as a write to the closed
  // stream would, rather than vanishing as a success.
  EXPECT_EQ(result.Status, 2) << result.Err;
  EXPECT_EQ(result.Err, "zentrova-cli: -: I/O error 9: Bad file descriptor\n");
  EXPECT_EQ(result.Err.find("same file"), std::string::npos) << result.Err;
  EXPECT_EQ(Read_File(Dir / "in.txt"), "a\r\n");
}

// -k dates only a regular file the run wrote: a device given as the output keeps its times
// (as root, nothing else would stop the change).
TEST_F(Cli_Safety, KeepDateLeavesADeviceTargetAlone) {
  Write_File(Dir / "in.txt", "a\r\n");
  ASSERT_EQ(std::system(("touch -d 2001-02-03 " + (Dir / "in.txt").string()).c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  const TResult result =
      Run_Cli(Dir, {"-q", "-k", "-t", "unix", "--output", "/dev/null", "in.txt"}, {});
  EXPECT_EQ(result.Status, 0) << result.Err;
  struct stat after {};
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A hard limit of 32 open files: hundreds of files are still all translated, in place and
// beside themselves, through fewer workers and smaller batches.
TEST_F(Cli_Safety, ASmallLimitOfOpenFilesFailsNoFile) {
  fs::create_directory(Dir / "tree");
  for (int i = 0; i < 300; ++i) {
    Write_File(Dir / "tree" / ("f" + std::to_string(i) + ".txt"), "one\r\ntwo\r\n");
  }
  for (const TArgs& args :
       {TArgs{"-q", "-r", "-i", "-t", "unix", "tree"}, TArgs{"-q", "-r", "-t", "pc", "tree"}}) {
    const TResult result = Run_Cli(Dir, args, {}, std::chrono::milliseconds(0), {}, 32);
    EXPECT_EQ(result.Status, 0) << args[3] << ": " << result.Err.substr(0, 400);
    EXPECT_EQ(result.Err, "") << args[3];
  }
  EXPECT_EQ(Read_File(Dir / "tree" / "f299.txt"), "one\ntwo\n");
  EXPECT_EQ(Read_File(Dir / "tree" / "f299.NEW"), "one\r\ntwo\r\n");
}

// UTF-16 text whose first 4 bytes arrive alone is judged and translated as the same bytes
// in a file are, with and without -f.
TEST_F(Cli_Safety, SlowPipeIsJudgedAsTheFileWithTheSameBytes) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    for (const char c : std::string("line of text ") + std::to_string(i) + "\n") {
      text += c;
      text += '\0';
    }
  }
  Write_File(Dir / "wide.txt", text);
  for (const TArgs& options : {TArgs{"-t", "pc"}, TArgs{"-f", "-t", "pc"}}) {
    TArgs from_file = options;
    from_file.insert(from_file.end(), {"--output", "-", "wide.txt"});
    const TResult file = Run_Cli(Dir, from_file, {});
    ASSERT_EQ(file.Status, 0) << file.Err;
    const TResult pipe =
        Run_Cli(Dir, options, {text.substr(0, 4), text.substr(4)}, std::chrono::milliseconds(300));
    EXPECT_EQ(pipe.Status, 0) << options[0] << ": " << pipe.Err;
    EXPECT_EQ(pipe.Out, file.Out) << options[0];
    EXPECT_EQ(pipe.Out.size(), text.size() + 2 * 40) << options[0] << ": one CR per break";
  }
}

// --- --check against --in-place ----------------------------------------------------------------

// Random text of one encoding: code units drawn mostly from letters and breaks, with tabs,
// Control-Z, NUL and blanks among them, now and then a byte-order mark, a missing last break
// or a size past the first block.
std::string Random_Text(std::mt19937& random, int encoding) {
  static const unsigned units[] = {'a', 'b', ' ', '\r', '\n', '\r', '\n', '\t', 0x1A, 0, 0x4E2D};
  const std::size_t unit_size = encoding == 0 ? 1 : encoding <= 2 ? 2 : 4;
  const bool big_endian = encoding == 2 || encoding == 4;
  const std::size_t length = random() % 8 == 0 ? 70000 / unit_size + random() % 64 : random() % 120;
  std::string text;
  const auto put = [&](unsigned unit) {
    for (std::size_t i = 0; i < unit_size; ++i) {
      const std::size_t shift = 8 * (big_endian ? unit_size - 1 - i : i);
      text += static_cast<char>((unit >> shift) & 0xFF);
    }
  };
  if (unit_size > 1 && random() % 3 == 0) {
    put(0xFEFF);
  }
  for (std::size_t i = 0; i < length; ++i) {
    unsigned unit = units[random() % (unit_size == 1 ? 10 : 11)];
    // NUL rarely, so that most samples still read as text.
    if (unit == 0 && random() % 4 != 0) {
      unit = 'c';
    }
    put(unit);
  }
  // Now and then a byte too many for whole units: a truncated wide file.
  if (unit_size > 1 && random() % 10 == 0) {
    text += 'x';
  }
  return text;
}

std::string Hex(const std::string& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 48); ++i) {
    out << std::hex << (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) | 0x100) << ' ';
  }
  return out.str() + (bytes.size() > 48 ? "..." : "");
}

// --check lists a file exactly when --in-place would change it, for every option set and
// encoding: the final break of wide text, -z with -e, tabs and NULs, the guard's skips.
TEST_F(Cli_Safety, CheckListsExactlyTheFilesInPlaceWouldChange) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const std::vector<TArgs> modes = {
      {}, {"-t", "pc"}, {"-t", "mac"}, {"-t", "unix"}, {"-t", "oddball"}};
  const char* const encodings[] = {"bytes", "utf-16le", "utf-16be", "utf-32le", "utf-32be"};
  int sets = 0;
  for (const TArgs& mode : modes) {
    for (int flags = 0; flags < 16; ++flags) {
      TArgs options = mode;
      if ((flags & 1) != 0) {
        options.push_back("-e");
      }
      if ((flags & 2) != 0) {
        options.push_back("-z");
      }
      if ((flags & 4) != 0) {
        options.push_back((flags & 8) != 0 ? "--tabs-to-blanks" : "--strip-nulls");
      } else if ((flags & 8) != 0) {
        options.push_back("-f");
      }
      std::ostringstream label;
      label << "seed " << seed << ", options";
      for (const std::string& option : options) {
        label << ' ' << option;
      }
      const fs::path folder = Dir / std::to_string(sets++);
      fs::create_directory(folder);
      std::vector<std::string> names;
      std::vector<std::string> before;
      for (int i = 0; i < 25; ++i) {
        const int encoding = static_cast<int>(random() % 5);
        names.push_back("f" + std::to_string(i) + "." + encodings[encoding]);
        before.push_back(Random_Text(random, encoding));
        Write_File(folder / names.back(), before.back());
      }
      TArgs check = {"--check"};
      TArgs in_place = {"-q", "-i"};
      check.insert(check.end(), options.begin(), options.end());
      in_place.insert(in_place.end(), options.begin(), options.end());
      check.insert(check.end(), names.begin(), names.end());
      in_place.insert(in_place.end(), names.begin(), names.end());
      const TResult checked = Run_Cli(folder, check, {});
      ASSERT_LE(checked.Status, 1) << label.str() << ": " << checked.Err;
      std::set<std::string> listed;
      std::istringstream lines(checked.Out);
      // Each finding names its file first ("f3.utf-16le:2: CR LF, wanted LF").
      for (std::string line; std::getline(lines, line);) {
        listed.insert(line.substr(0, line.find(':')));
      }
      const TResult fixed = Run_Cli(folder, in_place, {});
      ASSERT_EQ(fixed.Status, 0) << label.str() << ": " << fixed.Err;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const bool changed = Read_File(folder / names[i]) != before[i];
        EXPECT_EQ(listed.count(names[i]) == 1, changed)
            << label.str() << ", " << names[i] << " (" << before[i].size()
            << " bytes): " << Hex(before[i]);
      }
    }
  }
}

} // namespace
} // namespace zentrova
