// zentrova-cli through the real executable: options, reports, exit codes, the guard, the
// filter and failures, each case in a fresh temporary folder. Translations are compared with
// the reference translator.
#include "reference_translator.h"
#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

using testing::Read_File;
using testing::Write_File;

namespace fs = std::filesystem;
using TArgs = std::vector<std::string>;

// --- files and bytes -------------------------------------------------------------------------

class TString_Sink : public TOutput_Sink {
public:
  // The translator hands over its output in pieces, and appending them in order rebuilds the
  // whole. The count is passed on, so NUL bytes are kept instead of ending the text.
  void Write_All(const std::uint8_t* bytes, std::size_t count) override {
    Bytes.append(reinterpret_cast<const char*>(bytes), count);
  }
  std::string Bytes;
};

// What the reference says about one input: the translated bytes, the number of breaks that a
// report line quotes, and the breaks split by kind, which the --info test sets against the columns
// of the tool.
struct TReference_Result {
  std::string Bytes;
  std::int64_t Line_Breaks = 0;
  std::int64_t CR_LF = 0, LF_CR = 0, CR = 0, LF = 0;
};

// The reference translation of input, fed in blocks of the engine's size.
TReference_Result Reference(const std::string& input, const TTranslation_Options& options) {
  // The sink has to be declared before the translator that writes to it, and its bytes are
  // complete only after the flush at the end.
  TString_Sink sink;
  TReference_Translator translator(options, sink);
  // The loop ends early once the translator has met the Control-Z it was told to stop at, so
  // nothing behind it is fed in. An empty input runs no round at all and still passes through the
  // two closing calls.
  for (std::size_t at = 0; at < input.size() && !translator.Stopped_At_Ctrl_Z(); at += Block_Size) {
    const std::size_t count = std::min(Block_Size, input.size() - at);
    translator.Translate_Block(reinterpret_cast<const std::uint8_t*>(input.data() + at), count);
  }
  // The order counts. What only the end of the input can decide, such as a final break to be
  // added, has to be written before the flush pushes the last bytes into the sink.
  translator.End_Input();
  translator.Flush_Output();
  // The values fill TReference_Result in the order of its fields. The counts share one type, so
  // swapping two of them would still compile and would compare the wrong kinds of break.
  return {sink.Bytes,
          translator.Line_Breaks(),
          translator.Breaks_CR_LF(),
          translator.Breaks_LF_CR(),
          translator.Breaks_CR(),
          translator.Breaks_LF()};
}

// The flags are positional: nulls, tabs, Control-Z, so Options(mode, false, false, true) stands
// for -z alone. Whatever is not named here keeps its default; a test that needs another field,
// such as Add_Final_Break, sets it on the result.
TTranslation_Options Options(TLine_Break_Mode mode, bool nulls = false, bool tabs = false,
                             bool ctrl_z = false) {
  TTranslation_Options options;
  options.Mode = mode;
  options.Strip_Nulls = nulls;
  options.Replace_Tabs_by_Blanks = tabs;
  options.Stop_At_Ctrl_Z = ctrl_z;
  return options;
}

// About 200 KB of text with every kind of break, tabs, a Control-Z in the middle, NULs only
// after the first 64 KiB (so the guard lets it pass), and a CR LF pair split across 65,536.
std::string Mixed_Text() {
  std::string text;
  const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\n", "\r\r", "\n\n"};
  for (int line = 0; text.size() < 200000; ++line) {
    text += "line " + std::to_string(line) + "\tof mixed text";
    // The margin above 65,536 keeps the NULs out of the first block even if the lines before
    // change a little. They stand just before the break of each 17th line from there on.
    if (text.size() > 70000 && line % 17 == 0) {
      text += '\0';
    }
    if (text.size() > 100000 && line % 1000 == 0) {
      text += '\x1a';
    }
    text += breaks[line % 7];
  }
  // Overwrites two bytes without changing the length. The CR becomes byte 65,535, the last of the
  // first 65,536, and the LF the first byte after them, so a reader that forgets its state between
  // blocks would count two breaks instead of one.
  text.replace(65535, 2, "\r\n");
  return text;
}

// --- running the executable ------------------------------------------------------------------

struct TResult {
  int Status = -1; // exit status, or 128 + signal
  std::string Out;
  std::string Err;
};

// One run of zentrova-cli with three pipes, started in folder.
class TChild {
public:
  // Sets up the pipes, forks, and leaves the parent with the write end of the input and the read
  // ends of both outputs. Nothing is exchanged yet; that is the work of Pump and Finish.
  TChild(const TArgs& args, const fs::path& folder) {
    int in[2], out[2], err[2];
    // With O_CLOEXEC all six ends vanish when the program starts, while the copies made by dup2
    // stay open. Without it the child would hold the write end of its own standard input and would
    // never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    Pid_ = fork();
    if (Pid_ == 0) {
      // Changing the folder first lets the arguments be relative names, so the messages the tests
      // compare do not contain the random name of the temporary folder.
      if (chdir(folder.c_str()) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 ||
          dup2(err[1], 2) < 0) {
        // _exit leaves without running the exit handlers or flushing the stream buffers copied
        // from the test process. A child that could not start is seen by the test as status 127,
        // the value a shell uses for a command it cannot find.
        _exit(127);
      }
      std::vector<char*> argv;
      std::string program = ZENTROVA_CLI_PATH;
      argv.push_back(program.data());
      // execv wants pointers to writable characters and args is constant, so the child makes its
      // own copies. As above, the pointers are taken from strings that no longer move.
      std::vector<std::string> copies = args;
      for (std::string& arg : copies) {
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The parent has to give up the child's ends. If it kept the write end of an output pipe,
    // reading that pipe would never reach its end, even after the child has gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    In_ = in[1];
    // A blocking write of a large input would wait for a child that waits for its reader.
    fcntl(In_, F_SETFL, fcntl(In_, F_GETFL) | O_NONBLOCK);
    Out_ = out[0];
    Err_ = err[0];
  }
  // Also the way out for a test that leaves early through an ASSERT while the child still runs.
  // The child is killed and waited for, so no process outlives the test; one that Finish has
  // already collected is left alone, because its number may belong to another process by then.
  ~TChild() {
    Close_Input();
    if (Out_ >= 0) {
      close(Out_);
    }
    if (Err_ >= 0) {
      close(Err_);
    }
    if (Pid_ > 0 && !Reaped_) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
  }

  // May be called again without harm: the descriptor is marked -1 after the first time. Closing
  // the same number twice could hit a descriptor opened since then.
  void Close_Input() {
    if (In_ >= 0) {
      close(In_);
      In_ = -1;
    }
  }

  // Pumps input in, output out, until the input is written and closed (when close_input),
  // or until the output holds at least wanted bytes, or timeout. True when wanted was met.
  bool Pump(std::string input, bool close_input, std::size_t wanted,
            std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    // The deadline is set once for the whole call. Each poll below gets only the time still left,
    // so a child that trickles out its output cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    for (;;) {
      // Closing is what tells the child that its input has ended, so it waits until the last byte
      // is written. With close_input false the pipe stays open, and the child has to cope with an
      // input that may go on.
      if (written == input.size() && close_input) {
        Close_Input();
      }
      // Both conditions count, so output that was already there does not end the call before the
      // new input is delivered. wanted is measured against everything received since the start,
      // not since this call: the filter test asks for 11 bytes and then for 18, which is 7 more.
      if (Result.Out.size() >= wanted && written == input.size()) {
        return true;
      }
      // Both outputs have ended, so nothing more can arrive. Finish leaves here as a rule, because
      // the amount it asks for cannot be reached.
      if (Out_ < 0 && Err_ < 0) {
        return Result.Out.size() >= wanted;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      // poll passes over an entry with a negative descriptor. That drops a finished output from
      // the wait, and it also drops the input once there is nothing left to write; a writable pipe
      // would otherwise wake the loop again and again.
      pollfd fds[3] = {
          {Out_, POLLIN, 0}, {Err_, POLLIN, 0}, {written < input.size() ? In_ : -1, POLLOUT, 0}};
      // An interrupted poll is not an error. The revents still hold the zeros they were given
      // above, so the reads and the write below do nothing and the next round works out the
      // remaining time anew.
      if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
        return false;
      }
      Drain(fds[0], Out_, Result.Out);
      Drain(fds[1], Err_, Result.Err);
      // An error or a hangup on the input counts as a reason to write, because the failing write
      // is what reveals that the child has stopped reading.
      if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
        // The descriptor does not block, so the pipe may take just a part. written moves on by
        // what was accepted, and the rest waits for the next round.
        const ssize_t put = write(In_, input.data() + written, input.size() - written);
        if (put > 0) {
          written += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EAGAIN) {
          // full again already
        } else {
          written = input.size(); // the program stopped reading; it has its reasons
        }
      }
    }
  }

  // Sends the rest, closes the input, collects everything and the exit status.
  TResult Finish(const std::string& input = {}) {
    // SIZE_MAX is an amount no output can reach, so Pump runs on until both outputs have ended or
    // its time is up. The answer is ignored for that reason; it would be false either way.
    Pump(input, true, SIZE_MAX);
    int status = 0;
    // The status is fetched after the outputs have been read. The other order could hang: a child
    // whose output exceeds what a pipe holds blocks in its write and does not exit.
    waitpid(Pid_, &status, 0);
    Reaped_ = true;
    // A child ended by a signal gets a number outside the tool's own 0, 1 and 2. A segmentation
    // fault, signal 11, becomes 139, which none of the expected statuses can be mistaken for.
    Result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return Result;
  }

  // Grows over all calls of Pump. It is open to the tests so that they can look at what has
  // arrived while the child is still running.
  TResult Result;

private:
  // Takes what poll reported for one output. A hangup has to be accepted as well as data, because
  // a pipe whose writer has gone may report nothing else, and the read that returns 0 is what
  // marks the end.
  static void Drain(const pollfd& fd, int& descriptor, std::string& into) {
    if (descriptor < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) {
      return;
    }
    char buffer[65536];
    // One read for each report from poll. These descriptors do block, so a second read might wait
    // on one output while the child is stuck writing to the other.
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // Reached at the end of the stream or on a real error; an interrupted read leaves the
      // descriptor open for the next round. The parameter is a reference, so setting -1 here tells
      // Pump and the destructor that this output is finished.
      close(descriptor);
      descriptor = -1;
    }
  }

  pid_t Pid_ = -1;
  int In_ = -1, Out_ = -1, Err_ = -1;
  bool Reaped_ = false;
};

// Gives each test a temporary folder of its own, which is also the working folder of the runs
// started through Run. Names in arguments and expected messages can therefore be short and
// relative.
class Cli : public ::testing::Test {
protected:
  void SetUp() override {
    // A child may exit without reading its input. The write to its pipe would then kill the test
    // process by signal; with the signal ignored the write fails with an error instead, and Pump
    // treats the rest as delivered.
    std::signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the six X in place with characters that make the name unique, so the
    // pattern has to be a writable string. Only after the call does it hold the real name, which
    // Dir then takes over.
    std::string pattern = (fs::temp_directory_path() / "zentrova-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    // An immutable leftover of a failed test would survive remove_all.
    if (std::system(("chattr -R -i " + Dir.string() + " 2>/dev/null").c_str()) != 0) {
      // Nothing was immutable, or chattr is missing; remove_all says what is left.
    }
    fs::remove_all(Dir);
  }

  // Starts the tool, feeds it and collects everything in one step. With no input given, standard
  // input ends at once, so a run that reads it gets an empty text instead of waiting.
  TResult Run(const TArgs& args, const std::string& input = {}) {
    TChild child(args, Dir);
    return child.Finish(input);
  }

  // Tests that loop over a table often delete this folder and create it again under the same name,
  // so that files of one case cannot decide the next.
  fs::path Dir;
};

// Builds the message for a failed check. Both streams are cut to 400 bytes, since a translation on
// standard output can be 200 KB long. Many callers pass an empty argument list, and the text then
// shows only the result.
std::string Describe(const TArgs& args, const TResult& result) {
  std::string text = "zentrova-cli";
  for (const std::string& arg : args) {
    text += " " + arg;
  }
  return text + "\n  exit " + std::to_string(result.Status) +
         "\n  stdout: " + result.Out.substr(0, 400) + "\n  stderr: " + result.Err.substr(0, 400);
}

// Splits at LF alone, so a CR stays at the end of its line. A closing LF adds no empty line, and
// an empty text gives an empty list: "a\nb\n" and "a\nb" both give two lines. Tests that call
// at(1) rely on the first entry being the header.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The mode is used as an index, so the names have to stand in the order of the enumeration's
// values: PC, Mac, UNIX, odd-ball. A mode added to the enumeration needs its name here, or the
// lookup runs past the array.
const char* Report_Name(TLine_Break_Mode mode) {
  static const char* const names[] = {"PC (CR-LF)", "MAC (CR)", "UNIX (LF)", "ODD-BALL (LF-CR)"};
  return names[static_cast<int>(mode)];
}

// --- translations --------------------------------------------------------------------------

enum class TWhere { Beside, Output_File, Stdout, Filter, In_Place };

// Sends one mixed text through many spellings of the options and the ways out. The bytes and the
// number of breaks in the report must be those of the reference, so neither is written into the
// table.
TEST_F(Cli, TranslationsMatchTheReference) {
  using M = TLine_Break_Mode;
  struct TCase {
    const char* Name;
    TArgs Args; // before the source operand ("SRC" stands for it where it is not last)
    TTranslation_Options Expected;
    // Tells the loop where to look for the result, whether a report line can be expected, and
    // whether the source itself may have changed.
    TWhere Where;
  };
  // name | arguments | options the reference runs with | where the translation goes
  const TCase cases[] = {
      {"pc", {"-t", "pc"}, Options(M::Mode_PC), TWhere::Beside},
      {"crlf upper case", {"--to=CRLF"}, Options(M::Mode_PC), TWhere::Beside},
      {"mac", {"-t", "mac"}, Options(M::Mode_Mac), TWhere::Beside},
      {"cr", {"--to", "Cr"}, Options(M::Mode_Mac), TWhere::Beside},
      {"unix", {"-tunix"}, Options(M::Mode_UNIX), TWhere::Beside},
      {"lf", {"--to=lf"}, Options(M::Mode_UNIX), TWhere::Beside},
      {"oddball", {"-t", "oddball"}, Options(M::Mode_Odd_Ball), TWhere::Beside},
      {"lfcr", {"-t", "LFCR"}, Options(M::Mode_Odd_Ball), TWhere::Beside},
      {"dos", {"-t", "dos"}, Options(M::Mode_PC), TWhere::Beside},
      {"windows", {"--to=Windows"}, Options(M::Mode_PC), TWhere::Beside},
      {"strip nulls", {"-t", "unix", "--strip-nulls"}, Options(M::Mode_UNIX, true), TWhere::Beside},
      {"tabs", {"-t", "pc", "--tabs-to-blanks"}, Options(M::Mode_PC, false, true), TWhere::Beside},
      {"ctrl-z", {"-z", "-t", "mac"}, Options(M::Mode_Mac, false, false, true), TWhere::Beside},
      {"all three",
       {"--strip-nulls", "--tabs-to-blanks", "-z", "-t", "lfcr"},
       Options(M::Mode_Odd_Ball, true, true, true),
       TWhere::Beside},
      {"output file",
       {"-t", "unix", "--output", "out.txt"},
       Options(M::Mode_UNIX),
       TWhere::Output_File},
      {"output long",
       {"--output=out.txt", "-t", "pc", "--strip-nulls"},
       Options(M::Mode_PC, true),
       TWhere::Output_File},
      {"output stdout", {"-t", "mac", "--output", "-"}, Options(M::Mode_Mac), TWhere::Stdout},
      {"filter",
       {"-t", "pc", "--tabs-to-blanks"},
       Options(M::Mode_PC, false, true),
       TWhere::Filter},
      {"filter dash",
       {"-t", "unix", "-z", "-"},
       Options(M::Mode_UNIX, false, false, true),
       TWhere::Filter},
      {"filter to file",
       {"-t", "oddball", "--output", "out.txt"},
       Options(M::Mode_Odd_Ball),
       TWhere::Filter},
      {"in place",
       {"-i", "-t", "unix", "--strip-nulls"},
       Options(M::Mode_UNIX, true),
       TWhere::In_Place},
      {"pair", {"-t", "mac", "-n", "SRC", "out.txt"}, Options(M::Mode_Mac), TWhere::Output_File},
      {"in place long",
       {"--in-place", "--to=pc", "--strip-nulls", "--stop-at-ctrl-z"},
       Options(M::Mode_PC, true, false, true),
       TWhere::In_Place},
      {"options after operand",
       {"SRC", "-t", "mac", "-j", "1"},
       Options(M::Mode_Mac),
       TWhere::Beside},
  };
  const std::string source = Mixed_Text();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from an empty folder matters twice: a src.NEW of the case before would make the
    // tool refuse its target, and an old out.txt would be taken for the result of this run.
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Write_File(Dir / "src.txt", source);
    // The mix holds lone CR bytes among other breaks: the guard would skip it.
    TArgs args = c.Args;
    args.insert(args.begin(), "-f");
    const bool filter = c.Where == TWhere::Filter;
    // A case with operands in the middle marks the place with SRC. The others get the source
    // appended, except a filter, which gets no name and receives the text through standard input
    // further down.
    if (std::find(args.begin(), args.end(), "SRC") != args.end()) {
      std::replace(args.begin(), args.end(), std::string("SRC"), std::string("src.txt"));
    } else if (!filter) {
      args.push_back("src.txt");
    }
    const TResult result = Run(args, filter ? source : std::string());
    const TReference_Result expected = Reference(source, c.Expected);
    // Fatal, because after a failed run the file that is read next may not exist, and its absence
    // would only hide the message printed here.
    ASSERT_EQ(result.Status, 0) << Describe(args, result);
    std::string translated;
    switch (c.Where) {
    case TWhere::Beside:
      translated = Read_File(Dir / "src.NEW");
      break;
    case TWhere::Output_File:
      translated = Read_File(Dir / "out.txt");
      break;
    case TWhere::Stdout:
      translated = result.Out;
      break;
    case TWhere::Filter:
      // A filter case may name an output file or not. The folder was emptied before the run, so an
      // out.txt found here was written by it; otherwise the translation is on standard output.
      translated = fs::exists(Dir / "out.txt") ? Read_File(Dir / "out.txt") : result.Out;
      break;
    case TWhere::In_Place:
      translated = Read_File(Dir / "src.txt");
      break;
    }
    // The comparison is made outside the macro, so a mismatch prints two sizes and not two texts
    // of 200 KB.
    EXPECT_TRUE(translated == expected.Bytes)
        << c.Name << ": translation differs from the reference (" << translated.size()
        << " bytes, reference " << expected.Bytes.size() << ")";
    if (c.Where != TWhere::In_Place) {
      EXPECT_EQ(Read_File(Dir / "src.txt"), source) << c.Name << ": the source changed";
    }
    // Where the translation itself goes to standard output, that stream was compared byte for byte
    // above, and a report line in it would already have failed. The line is looked for in the
    // remaining cases.
    const bool data_on_stdout =
        c.Where == TWhere::Stdout || (filter && !fs::exists(Dir / "out.txt"));
    if (!data_on_stdout) {
      const std::string where = c.Where == TWhere::In_Place ? " in place"
                                : c.Where == TWhere::Beside ? " -> src.NEW"
                                                            : " -> out.txt";
      // A filter into a file names its source as "-". For the first case the line is "src.txt ->
      // src.NEW: N line breaks written as PC (CR-LF)", with N taken from the reference.
      EXPECT_EQ(result.Out, std::string(filter ? "-" : "src.txt") + where + ": " +
                                std::to_string(expected.Line_Breaks) + " line breaks written as " +
                                Report_Name(c.Expected.Mode) + "\n")
          << Describe(args, result);
    }
    EXPECT_EQ(result.Err, "") << Describe(args, result);
  }
}

TEST_F(Cli, NewSourceProposesTxtAndAnExistingTargetIsKeptUnlessOverwritten) {
  // A source that already ends in .NEW cannot take that ending for its target, so the proposal
  // changes to .TXT.
  Write_File(Dir / "notes.NEW", "a\r\n");
  TResult result = Run({"-t", "unix", "notes.NEW"});
  ASSERT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(Read_File(Dir / "notes.TXT"), "a\n");

  Write_File(Dir / "a.txt", "x\r\n");
  Write_File(Dir / "a.NEW", "keep me");
  Write_File(Dir / "b.txt", "y\r\n");
  // One target exists and the other does not. The status has to be 2 for the refused file although
  // the second one succeeds, and the report line is printed for the second alone.
  result = Run({"-t", "unix", "a.txt", "b.txt"});
  EXPECT_EQ(result.Status, 2) << Describe({}, result);
  EXPECT_EQ(Read_File(Dir / "a.NEW"), "keep me");
  EXPECT_EQ(Read_File(Dir / "b.NEW"), "y\n") << "the other file is still done";
  EXPECT_EQ(result.Err, "zentrova-cli: a.NEW: File exists; kept (--overwrite replaces it)\n");
  EXPECT_EQ(result.Out, "b.txt -> b.NEW: 1 line break written as UNIX (LF)\n");

  // -f only lets the guard's skips through; it replaces nothing.
  result = Run({"-f", "-t", "unix", "a.txt"});
  EXPECT_EQ(result.Status, 2) << Describe({}, result);
  EXPECT_EQ(Read_File(Dir / "a.NEW"), "keep me");
  result = Run({"--overwrite", "-t", "unix", "a.txt"});
  EXPECT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(Read_File(Dir / "a.NEW"), "x\n");
}

TEST_F(Cli, VerboseGivesTheReportBlock) {
  // The length of 9 is given because the text holds a NUL, and it cuts the final LF, so the file
  // ends in a lone CR. The literal is split after \x1a because the d behind it would be read as
  // another hex digit.
  Write_File(Dir / "v.txt", std::string("a\0b\r\nc\x1a"
                                        "d\r\n",
                                        9));
  // Nine bytes are read and five written: a, b, LF, c and the Control-Z itself. The NUL is
  // dropped, CR LF becomes one byte, and what follows the Control-Z goes, including the CR, which
  // is why one break is counted.
  const TResult result = Run({"-v", "--strip-nulls", "-z", "-t", "unix", "v.txt"});
  ASSERT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(result.Out, "READING --------- v.txt\n"
                        "WRITING --------- v.NEW\n"
                        "FORMAT ---------- UNIX (LF)\n"
                        "NULLS STRIPPED -- 1\n"
                        "FILE TRUNCATED -- Control-Z Found\n"
                        "LINE BREAKS ----- 1\n"
                        "BYTES READ ------ 9\n"
                        "BYTES WRITTEN --- 5\n"
                        "\n");
  // Without -n and -z their lines stay away, even with a NUL and a Control-Z in the file.
  Write_File(Dir / "w.txt", "a\tb\r\nc\x1a");
  const TResult plain = Run({"--verbose", "-t", "pc", "--output", "w.out", "w.txt"});
  EXPECT_EQ(plain.Out, "READING --------- w.txt\nWRITING --------- w.out\n"
                       "FORMAT ---------- PC (CR-LF)\nLINE BREAKS ----- 1\n"
                       "BYTES READ ------ 7\nBYTES WRITTEN --- 7\n\n");
  // -q silences the report of a successful translation. The file still has its target w.NEW to
  // itself, since the run before wrote to w.out.
  const TResult quiet = Run({"-q", "-t", "mac", "-f", "w.txt"});
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(quiet.Out, "");
}

// A truncated UTF-16LE file: translated in its code units, its odd last byte kept, and the
// report says both.
TEST_F(Cli, WideTextIsTranslatedInItsEncoding) {
  // The 13 bytes are the mark, then a, CR, LF, the bytes 0A 0D, a NUL unit and one byte left over.
  // 0A 0D read as UTF-16LE is the single character U+0D0A and no break, though a reader of bytes
  // would see LF CR there.
  Write_File(Dir / "u.txt", std::string("\xff\xfe"
                                        "a\0\r\0\n\0\n\r\0\0b",
                                        13));
  const TResult result = Run({"-v", "--strip-nulls", "-t", "unix", "u.txt"});
  ASSERT_EQ(result.Status, 0) << Describe({}, result);
  // Nine bytes remain: the mark, a, one LF unit in place of the pair, the untouched character 0A
  // 0D and the odd last byte. The stripped NUL accounts for two bytes and the shortened break for
  // another two.
  EXPECT_EQ(Read_File(Dir / "u.NEW"), std::string("\xff\xfe"
                                                  "a\0\n\0\n\rb",
                                                  9));
  EXPECT_EQ(result.Out, "READING --------- u.txt\n"
                        "WRITING --------- u.NEW\n"
                        "FORMAT ---------- UNIX (LF)\n"
                        "ENCODING -------- UTF-16LE\n"
                        "TRAILING BYTES -- 1\n"
                        "NULLS STRIPPED -- 1\n"
                        "LINE BREAKS ----- 1\n"
                        "BYTES READ ------ 13\n"
                        "BYTES WRITTEN --- 9\n"
                        "\n");
}

// --- --info and --check ----------------------------------------------------------------------

TEST_F(Cli, InfoCountsLikeTheTranslatorIncludingAPairSplitAtTheBlockEdge) {
  const std::string text = Mixed_Text();
  // Checks the premise of the test. If the text were built differently and the pair no longer
  // straddled the edge, the counts below would still agree and would prove less.
  ASSERT_EQ(text.substr(65535, 2), "\r\n");
  Write_File(Dir / "mixed.txt", text);
  // The reference is run for its counts and its translation is ignored. They describe the breaks
  // found in the input, so the choice of the UNIX mode has no influence on them.
  const TReference_Result breaks = Reference(text, Options(TLine_Break_Mode::Mode_UNIX));
  const auto count = [&](char c) { return std::count(text.begin(), text.end(), c); };
  // The order is that of the columns and of keys below, because the loop pairs numbers and names
  // by position. The breaks come from the reference, the other bytes from a plain count over the
  // text.
  const std::string numbers[] = {std::to_string(breaks.CR_LF), std::to_string(breaks.LF_CR),
                                 std::to_string(breaks.CR),    std::to_string(breaks.LF),
                                 std::to_string(count('\0')),  std::to_string(count('\x1a')),
                                 std::to_string(count('\t')),  std::to_string(text.size())};
  std::string row = "mixed.txt";
  std::string json = "{\"path\":\"mixed.txt\"";
  const char* const keys[] = {"crlf", "lfcr", "cr", "lf", "nul", "ctrl_z", "tab", "bytes"};
  // Builds the table row and the JSON object from the same numbers, so the two forms of the report
  // cannot drift apart without one of the comparisons failing.
  for (std::size_t i = 0; i < 8; ++i) {
    row += "\t" + numbers[i];
    json += std::string(",\"") + keys[i] + "\":" + numbers[i];
  }
  const TResult tsv = Run({"--info", "mixed.txt"});
  ASSERT_EQ(tsv.Status, 0) << Describe({}, tsv);
  // Lone CR bytes among the other breaks: the guard of a translation would skip it.
  EXPECT_EQ(
      tsv.Out,
      "path\tcrlf\tlfcr\tcr\tlf\tnul\tctrl_z\ttab\tbytes\tencoding\tverdict\twanted\trule\tbom\n" +
          row + "\tbytes\tstray-cr\tconsistent\t\tnone\n");
  const TResult as_json = Run({"--info", "--json", "mixed.txt"});
  EXPECT_EQ(as_json.Out, json + ",\"encoding\":\"bytes\",\"verdict\":\"stray-cr\",\"wanted\":"
                                "\"consistent\",\"rule\":\"\",\"bom\":\"\"}\n");
  // The same through standard input, and nothing is written anywhere.
  const TResult piped = Run({"--info", "-"}, text);
  // The first nine characters of row are the name mixed.txt. With them replaced by a dash, the
  // same line has to come out for standard input.
  EXPECT_EQ(Lines(piped.Out).at(1), "-" + row.substr(9) + "\tbytes\tstray-cr\tconsistent\t\tnone");
  // One entry in the folder is the input itself, so both --info runs have left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

// The row of look-alikes shows why wide text is read in units: the bytes 0A 0D, 0D 0A and 0A 0A
// after the mark are three characters, U+0D0A, U+0A0D and U+0A0A, and none of them is a break.
// Counted by bytes the same file would be full of breaks.
TEST_F(Cli, InfoVerdicts) {
  struct TCase {
    const char* Name;
    std::string Content;
    const char* Verdict;
    // The defaults describe a plain byte file without a mark, so a row has to spell out these two
    // fields only where it differs.
    const char* Encoding = "bytes";
    const char* Bom = "none";
  };
  // name | content | verdict | encoding | byte-order mark
  const TCase cases[] = {
      {"pc", "a\r\nb\r\n", "pc"},
      {"mac", "a\rb\r", "mac"},
      {"unix", "a\nb\n", "unix"},
      {"oddball", "a\n\rb\n\r", "oddball"},
      {"none", "no break", "none"},
      {"empty", "", "none"},
      {"mixed", "a\r\nb\n", "mixed"},
      {"nul", std::string("a\0b\n", 4), "binary"},
      // Wide text is counted in its code units: its verdict is that of its breaks.
      {"utf-16le bom",
       std::string("\xff\xfe"
                   "a\0\n\0",
                   6),
       "unix", "utf-16le", "utf-16le"},
      {"utf-16be bom", std::string("\xfe\xff\0a\0\n", 6), "unix", "utf-16be", "utf-16be"},
      {"utf-16 no bom", std::string("h\0e\0l\0l\0o\0\r\0\n\0w\0o\0r\0l\0d\0\r\0\n\0", 28), "pc",
       "utf-16le"},
      {"utf-32le bom", std::string("\xff\xfe\0\0a\0\0\0", 8), "none", "utf-32le", "utf-32le"},
      {"utf-16le look-alikes", std::string("\xff\xfe\n\r\r\n\n\n", 8), "none", "utf-16le",
       "utf-16le"},
      {"esc form feed ctrl-z", "\x1b[1m\f\x1a\r\n", "pc"},
      {"utf-8 bom", "\xef\xbb\xbf{}\n", "unix", "bytes", "utf-8"},
      {"utf-8 bom alone", "\xef\xbb\xbf", "none", "bytes", "utf-8"},
      {"a bom cut short", "\xef\xbb", "none"},
  };
  for (const TCase& c : cases) {
    Write_File(Dir / c.Name, c.Content);
  }
  // Several workers share the files, yet the report has to follow the order of the operands. The
  // loop below relies on that when it pairs line i + 1 with case i.
  TArgs args = {"--info", "-j", "3"};
  for (const TCase& c : cases) {
    args.push_back(c.Name);
  }
  const TResult result = Run(args);
  ASSERT_EQ(result.Status, 0) << Describe(args, result);
  const std::vector<std::string> lines = Lines(result.Out);
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << result.Out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_EQ(line.substr(0, line.find('\t')), cases[i].Name) << "order of the files";
    // The encoding and the verdict, then the wanted convention, the rule (none outside a
    // project) and the byte-order mark.
    const std::string tail = "\t" + std::string(cases[i].Encoding) + "\t" +
                             std::string(cases[i].Verdict) + "\tconsistent\t\t" + cases[i].Bom;
    // Only the end of the line is compared, as the counts in the middle have a test of their own.
    // Taking the smaller of the two lengths keeps the subtraction from wrapping when a line is
    // shorter than the expected end.
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << cases[i].Name;
  }
}

TEST_F(Cli, JsonEscapesNamesThatAreNotUtf8) {
  // One name with everything that needs care: a byte that is no UTF-8, a blank, quotes, a
  // backslash, a tab and a valid two-byte character.
  const std::string name = "bad\xff name \"q\"\\\t\xc3\xa9.txt";
  Write_File(Dir / name, "x\n");
  const TResult result = Run({"--info", "--json", name});
  ASSERT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(result.Out.substr(0, result.Out.find(",\"crlf\"")),
            "{\"path\":\"bad\\udcff name \\\"q\\\"\\\\\\t\xc3\xa9.txt\"");
  const TResult tsv = Run({"--info", name});
  // rfind at position 0 is used as a test for the beginning of the line. In the table the tab
  // inside the name has to be escaped, since a real one would shift all columns after it; the
  // backslash is doubled so that the escape stays unambiguous, and the quotes and the byte FF stay
  // as they are.
  EXPECT_EQ(Lines(tsv.Out).at(1).rfind("bad\xff name \"q\"\\\\\\t\xc3\xa9.txt\t0\t", 0), 0u)
      << tsv.Out;
}

// Status 0 means nothing to fix, 1 that something was found, 2 that a file could not be examined.
// A file without breaks passes for any convention, and a binary one is left out of the judgement.
TEST_F(Cli, CheckExitCodes) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files; // name, content
    const char* To;
    int Status;
    const char* Listed;
  };
  // name | files | --to | exit status | standard output
  const TCase cases[] = {
      {"all unix", {{"a", "x\n"}, {"b", "y\ny\n"}}, "unix", 0, ""},
      {"no breaks pass", {{"a", "x"}, {"b", ""}}, "pc", 0, ""},
      {"one crlf", {{"a", "x\n"}, {"b", "y\r\n"}}, "lf", 1, "b:1: CR LF, wanted LF\n"},
      {"mixed fails",
       {{"a", "x\r\ny\r\n"}, {"b", "y\r\nz\n"}},
       "crlf",
       1,
       "b:2: LF, wanted CR LF\n"},
      {"mac wanted", {{"a", "x\r"}, {"b", "y\n\r"}}, "mac", 1, "b:1: LF CR, wanted CR\n"},
      {"missing file", {{"a", "x\n"}}, "unix", 2, ""},
      {"binary is not judged",
       {{"a", "x\n"}, {"b", std::string("\x89PNG\r\n\x1a\n\0", 9)}},
       "unix",
       0,
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    TArgs args = {"--check", "-t", c.To};
    for (const auto& [name, content] : c.Files) {
      Write_File(Dir / name, content);
      args.push_back(name);
    }
    // The row with status 2 needs an operand that does not exist. Its file a is in order, so the 2
    // can only come from the missing one.
    if (c.Status == 2) {
      args.push_back("missing");
    }
    const TResult result = Run(args);
    EXPECT_EQ(result.Status, c.Status) << Describe(args, result);
    EXPECT_EQ(result.Out, c.Listed) << Describe(args, result);
    for (const auto& [name, content] : c.Files) {
      EXPECT_EQ(Read_File(Dir / name), content) << name << " changed";
    }
    // The same run under -q must give the same status with no output, so that a script can rely on
    // the status alone.
    args.insert(args.begin(), "-q");
    const TResult quiet = Run(args);
    EXPECT_EQ(quiet.Status, c.Status) << "-q changed the status";
    EXPECT_EQ(quiet.Out, "");
  }
  // With -f the binary file is judged by its bytes (its header holds a CR LF).
  Write_File(Dir / "png", std::string("\x89PNG\r\n\x1a\n\0", 9));
  const TResult forced = Run({"--check", "-f", "-t", "unix", "png"});
  EXPECT_EQ(forced.Status, 1);
  EXPECT_EQ(forced.Out, "png:1: CR LF, wanted LF\n");
}

// A folder operand that is, holds or lies in an earlier one is refused by runs that only
// read as by runs that write: no file is listed twice, and the refusal says why.
TEST_F(Cli, OverlappingFoldersAreListedOnceByRunsThatRead) {
  const std::string header = "path\tcrlf\tlfcr\tcr\tlf\tnul\tctrl_z\ttab\tbytes\tencoding\t"
                             "verdict\twanted\trule\tbom\n";
  // One row serves both files because each holds one letter and a CR LF: one break of the first
  // kind and 3 bytes. Only the name in front differs.
  const std::string row = "\t1\t0\t0\t0\t0\t0\t0\t3\tbytes\tpc\tconsistent\t\tnone\n";
  // The refused folder counts as one item that was not done. With two files found and one folder
  // refused, the summary speaks of 3 checked, 2 to fix and 1 not done.
  const std::string overlap = ": Overlaps a folder named before it; each file is worked on once\n";
  struct TCase {
    const char* Name;
    TArgs Args;
    std::string Out;
    std::string Err;
  };
  const TCase cases[] = {
      {"check, the inner folder second",
       {"--check", "-t", "lf", "-r", "d", "d/sub"},
       "d/a.txt:1: CR LF, wanted LF\nd/sub/b.txt:1: CR LF, wanted LF\n",
       "zentrova-cli: d/sub" + overlap + "zentrova-cli: 3 checked: 2 to fix, 1 not done\n"},
      {"check, one folder twice",
       {"--check", "-t", "lf", "-r", "d/sub", "./d/sub/"},
       "d/sub/b.txt:1: CR LF, wanted LF\n",
       "zentrova-cli: ./d/sub/" + overlap + "zentrova-cli: 2 checked: 1 to fix, 1 not done\n"},
      {"info, the inner folder second",
       {"--info", "-r", "d", "d/sub"},
       header + "d/a.txt" + row + "d/sub/b.txt" + row,
       "zentrova-cli: d/sub" + overlap + "zentrova-cli: 3 files counted\n"},
      // As a writing run: the later folder is refused whole, the files outside the inner one
      // with it.
      {"info, the outer folder second",
       {"--info", "-r", "d/sub", "d"},
       header + "d/sub/b.txt" + row,
       "zentrova-cli: d" + overlap + "zentrova-cli: 2 files counted\n"},
  };
  // The tree is built once, outside the loop, since the runs in this test only read. The last line
  // of the test looks at a.txt again to confirm it.
  fs::create_directories(Dir / "d" / "sub");
  Write_File(Dir / "d" / "a.txt", "a\r\n");
  Write_File(Dir / "d" / "sub" / "b.txt", "b\r\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult result = Run(c.Args);
    // The checks find something to fix as well, which alone would give 1. The refused operand
    // outranks that.
    EXPECT_EQ(result.Status, 2) << Describe(c.Args, result);
    EXPECT_EQ(result.Out, c.Out) << Describe(c.Args, result);
    EXPECT_EQ(result.Err, c.Err) << Describe(c.Args, result);
  }
  EXPECT_EQ(Read_File(Dir / "d" / "a.txt"), "a\r\n");
}

// --- the guard -----------------------------------------------------------------------------

TEST_F(Cli, GuardSkipsBinaryButNotWideTextOrControlBytes) {
  struct TCase {
    const char* Name;
    std::string Content;
    TArgs Extra;
    const char* Reason; // in the warning; nullptr: translated
  };
  // The NUL stands behind 70,002 other bytes, beyond the first 64 KiB. The guard judges by the
  // beginning of a file, so this one is translated although the same byte near the start would
  // stop it.
  std::string late_nul(70000, 'x');
  late_nul += std::string("\r\n\0", 3);
  // name | content | extra options | reason named in the warning, or translated
  const TCase cases[] = {
      {"utf-16le bom",
       std::string("\xff\xfe"
                   "a\0\r\0\n\0",
                   8),
       {},
       nullptr},
      {"utf-16be bom", std::string("\xfe\xff\0a\0\r\0\n", 8), {}, nullptr},
      {"utf-16 no bom", std::string("a\0b\0c\0d\0\r\0\n\0e\0f\0", 16), {}, nullptr},
      {"utf-32le bom", std::string("\xff\xfe\0\0a\0\0\0\r\0\0\0", 12), {}, nullptr},
      {"utf-16 with --strip-nulls",
       std::string("\xff\xfe"
                   "a\0\r\0\n\0",
                   8),
       {"--strip-nulls"},
       nullptr},
      {"nul", std::string("ab\0\r\n", 5), {}, "binary"},
      {"nul with --strip-nulls", std::string("ab\0\r\n", 5), {"--strip-nulls"}, nullptr},
      {"nul after 64 KiB", late_nul, {}, nullptr},
      {"forced utf-16",
       std::string("\xff\xfe"
                   "a\0\r\0\n\0",
                   8),
       {"-f"},
       nullptr},
      {"forced binary", std::string("ab\0\r\n", 5), {"--force"}, nullptr},
      {"escape", "\x1b[31mred\x1b[0m\r\n", {}, nullptr},
      {"form feed", "page\f\r\nnext\r\n", {}, nullptr},
      {"ctrl-z", "end\r\n\x1a", {}, nullptr},
      {"literal CR in LF lines", "map * 1G/INIT\x16\rj\nmap x y\n", {}, "CR bytes that are not"},
      {"literal CR in CR LF lines", "a\rb\r\nc\r\n", {}, "CR bytes that are not"},
      {"all lone CR is Mac text", "a\rb\rc\r", {}, nullptr},
      {"forced literal CR", "map * 1G/INIT\x16\rj\nmap x y\n", {"-f"}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Write_File(Dir / "g.txt", c.Content);
    // A second file that nothing can object to, placed after the guarded one: its translation
    // proves that a skip does not end the run.
    Write_File(Dir / "ok.txt", "fine\r\n");
    TArgs args = {"-t", "unix"};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back("g.txt");
    args.push_back("ok.txt");
    const TResult result = Run(args);
    EXPECT_EQ(Read_File(Dir / "ok.NEW"), "fine\n") << "the other file is still translated";
    // The reference has to be told what the command line asked for. --strip-nulls changes the
    // bytes and is carried over; -f only overrides the guard and so has no counterpart here.
    TTranslation_Options options = Options(TLine_Break_Mode::Mode_UNIX);
    options.Strip_Nulls =
        std::find(c.Extra.begin(), c.Extra.end(), "--strip-nulls") != c.Extra.end();
    if (c.Reason == nullptr) {
      EXPECT_EQ(result.Status, 0) << Describe(args, result);
      EXPECT_TRUE(Read_File(Dir / "g.NEW") == Reference(c.Content, options).Bytes);
    } else {
      EXPECT_EQ(result.Status, 0) << "skipping is not failing: " << Describe(args, result);
      EXPECT_FALSE(fs::exists(Dir / "g.NEW")) << "a skipped file got a target";
      // A skip is announced in one line, and the checks after it pin the beginning with the file's
      // name, the reason, and the hint that -f would translate it.
      EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
      EXPECT_EQ(result.Err.rfind("zentrova-cli: g.txt: ", 0), 0u) << result.Err;
      EXPECT_NE(result.Err.find(c.Reason), std::string::npos) << result.Err;
      EXPECT_NE(result.Err.find("(-f translates "), std::string::npos) << result.Err;
    }
    // Standard input is guarded the same way, and nothing reaches standard output then;
    // a pipeline left without its data has failed.
    TArgs filter = args;
    // Cuts off the two file names added above and keeps the options, which turns the same command
    // into a filter.
    filter.resize(filter.size() - 2);
    const TResult piped = Run(filter, c.Content);
    if (c.Reason == nullptr) {
      EXPECT_EQ(piped.Status, 0) << Describe(filter, piped);
      EXPECT_TRUE(piped.Out == Reference(c.Content, options).Bytes);
    } else {
      EXPECT_EQ(piped.Status, 2) << "a filter without output fails: " << Describe(filter, piped);
      EXPECT_EQ(piped.Out, "");
      EXPECT_NE(piped.Err.find(c.Reason), std::string::npos) << piped.Err;
    }
  }
}

// --- the run's own files ---------------------------------------------------------------------

using TFiles = std::vector<std::pair<std::string, std::string>>; // name, content

// Creates the folders a name needs and then the file. A name without a slash has the folder itself
// as its parent, which already exists, and creating an existing folder is no error.
void Make_Files(const fs::path& dir, const TFiles& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((dir / name).parent_path());
    Write_File(dir / name, content);
  }
}

// No run writes over a file it reads or writes elsewhere: the later of two translations
// onto one target, and a translation onto another source, are refused with the other file
// named; the rest goes on, and nothing is lost.
TEST_F(Cli, NoRunWritesOverItsOwnSourcesOrResults) {
  // The rows differ in who claims a target first. In the row about what is not translated, the
  // folder notes and the missing gone.txt would propose notes.NEW and gone.NEW; since neither
  // yields a translation, the names go to notes.txt and gone.md, which are then not refused.
  struct TCase {
    const char* Name;
    TFiles Before;
    TArgs Args;
    TFiles After;    // every file of the folder afterwards, and its content
    const char* Err; // the whole of standard error
  };
  const std::string crlf = "x\r\n";
  // name | files before | arguments | files after | standard error
  const TCase cases[] = {
      {"one stem",
       {{"notes.txt", "t\r\n"}, {"notes.md", "m\r\n"}},
       {"-t", "unix", "notes.txt", "notes.md"},
       {{"notes.txt", "t\r\n"}, {"notes.md", "m\r\n"}, {"notes.NEW", "t\n"}},
       "zentrova-cli: notes.md: Target notes.NEW is also the target of notes.txt\n"},
      {"one stem, --overwrite",
       {{"notes.txt", "t\r\n"}, {"notes.md", "m\r\n"}, {"notes.NEW", "old"}},
       {"--overwrite", "-t", "unix", "notes.txt", "notes.md"},
       {{"notes.txt", "t\r\n"}, {"notes.md", "m\r\n"}, {"notes.NEW", "t\n"}},
       "zentrova-cli: notes.md: Target notes.NEW is also the target of notes.txt\n"},
      {"target is another source",
       {{"p.txt", "p\r\n"}, {"p.NEW", "mine\r\n"}},
       {"-f", "-t", "unix", "p.txt", "p.NEW"},
       {{"p.txt", "p\r\n"}, {"p.NEW", "mine\r\n"}, {"p.TXT", "mine\n"}},
       "zentrova-cli: p.txt: Target p.NEW is also a source of this run\n"},
      {"target is another source, --overwrite",
       {{"p.txt", "p\r\n"}, {"p.NEW", "mine\r\n"}},
       {"--overwrite", "-t", "unix", "p.NEW", "p.txt"},
       {{"p.txt", "p\r\n"}, {"p.NEW", "mine\r\n"}, {"p.TXT", "mine\n"}},
       "zentrova-cli: p.txt: Target p.NEW is also a source of this run\n"},
      {"one file named twice",
       {{"a.txt", crlf}},
       {"-t", "unix", "a.txt", "./a.txt"},
       {{"a.txt", crlf}, {"a.NEW", "x\n"}},
       "zentrova-cli: ./a.txt: Target ./a.NEW is also the target of a.txt\n"},
      {"what is not translated takes no target",
       {{"notes/x", crlf}, {"notes.txt", crlf}, {"gone.md", crlf}},
       {"-t", "unix", "notes", "notes.txt", "gone.txt", "gone.md"},
       {{"notes/x", crlf},
        {"notes.txt", crlf},
        {"notes.NEW", "x\n"},
        {"gone.md", crlf},
        {"gone.NEW", "x\n"}},
       "zentrova-cli: notes: Is a folder (-r works on the files below it)\n"
       "zentrova-cli: gone.txt: File not found\n"},
      {"-r, one stem",
       {{"t/foo.c", "c\r\n"}, {"t/foo.d/x", crlf}, {"t/foo.h", "h\r\n"}},
       {"-r", "-t", "unix", "t"},
       {{"t/foo.c", "c\r\n"},
        {"t/foo.d/x", crlf},
        {"t/foo.d/x.NEW", "x\n"},
        {"t/foo.h", "h\r\n"},
        {"t/foo.NEW", "c\n"}},
       "zentrova-cli: t/foo.h: Target t/foo.NEW is also the target of t/foo.c\n"
       "zentrova-cli: 3 files: 2 converted, 1 not done\n"},
      {"-r, target is another source, --overwrite",
       {{"t/p.new", "mine\r\n"}, {"t/p.TXT", "p\r\n"}},
       {"-r", "--overwrite", "-t", "unix", "t"},
       {{"t/p.new", "mine\r\n"}, {"t/p.TXT", "p\r\n"}, {"t/p.NEW", "p\n"}},
       "zentrova-cli: t/p.new: Target t/p.TXT is also a source of this run\n"
       "zentrova-cli: 2 files: 1 converted, 1 not done\n"},
      {"-r, a .TXT made from an earlier result, --overwrite",
       {{"t/p.txt", "p\r\n"}, {"t/p.NEW", "p\n"}, {"t/p.TXT", "p\n"}},
       {"-r", "--overwrite", "-t", "pc", "t"},
       {{"t/p.txt", "p\r\n"}, {"t/p.NEW", "p\r\n"}, {"t/p.TXT", "p\n"}},
       "zentrova-cli: t/p.TXT: Target t/p.NEW is also the target of t/p.txt\n"
       "zentrova-cli: 2 files: 1 converted, 1 not done\n"},
      {"-r, target is a link out of the tree, --overwrite",
       {{"t/a", crlf}, {"outside", "mine"}},
       {"-r", "--overwrite", "-t", "unix", "t"},
       {{"t/a", crlf}, {"outside", "mine"}},
       "zentrova-cli: t/a: Target t/a.NEW is not a regular file; kept\n"
       "zentrova-cli: 1 file: 0 converted, 1 not done\n"},
      {"-r, a file named and walked",
       {{"t/a", crlf}, {"t/b.NEW", crlf}, {"b", crlf}},
       {"-r", "-t", "unix", "t/a", "t", "./t/../b"},
       {{"t/a", crlf},
        {"t/a.NEW", "x\n"},
        {"t/b.NEW", crlf},
        {"t/b.TXT", "x\n"},
        {"b", crlf},
        {"b.NEW", "x\n"}},
       "zentrova-cli: t/a: Target t/a.NEW is also the target of t/a\n"
       "zentrova-cli: 4 files: 3 converted, 1 not done\n"},
      {"-r, one tree twice",
       {{"t/a", crlf}},
       {"-r", "-t", "unix", "t", "./t/"},
       {{"t/a", crlf}, {"t/a.NEW", "x\n"}},
       "zentrova-cli: ./t/: Overlaps a folder named before it; each file is worked on once\n"
       "zentrova-cli: 2 files: 1 converted, 1 not done\n"},
      {"-n, two pairs with one output",
       {{"a", "a\r\n"}, {"b", "b\r\n"}},
       {"-t", "unix", "-n", "a", "o", "b", "o"},
       {{"a", "a\r\n"}, {"b", "b\r\n"}, {"o", "a\n"}},
       "zentrova-cli: b: Target o is also the target of a\n"},
      {"-n, output is another input",
       {{"a", "a\r\n"}, {"b", "b\r\n"}},
       {"-t", "unix", "-n", "a", "b", "b", "c"},
       {{"a", "a\r\n"}, {"b", "b\r\n"}, {"c", "b\n"}},
       "zentrova-cli: a: Target b is also a source of this run\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Make_Files(Dir, c.Before);
    // The file named outside exists in one case only and stands for the request to make a link.
    // The link is read relative to the folder t it lies in, so "../outside" leads to the file next
    // to t, and it can be made only after Make_Files has created t.
    if (fs::exists(Dir / "outside")) {
      fs::create_symlink("../outside", Dir / "t/a.NEW");
    }
    const TResult result = Run(c.Args);
    // Every row contains at least one operand that is refused or cannot be worked on, so the
    // status is 2 throughout, although other files of the same run succeed.
    EXPECT_EQ(result.Status, 2) << Describe(c.Args, result);
    EXPECT_EQ(result.Err, c.Err) << Describe(c.Args, result);
    TFiles after;
    for (const auto& entry : fs::recursive_directory_iterator(Dir)) {
      // is_regular_file follows a link, so the link t/a.NEW would count as a file with the bytes
      // of its target. The second condition leaves it out, and the file outside is still compared
      // under its own name.
      if (entry.is_regular_file() && !entry.is_symlink()) {
        after.emplace_back(entry.path().lexically_relative(Dir).string(), Read_File(entry.path()));
      }
    }
    TFiles expected = c.After;
    // A folder is listed in no particular order, so both sides are sorted before they are
    // compared. The whole content of the folder is compared, which catches a file too many as well
    // as a wrong one.
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << Describe(c.Args, result);
  }
}

// A folder translated beside its sources twice: the second run finds the first one's .NEW
// files beside their sources and takes them for those sources' results, not for sources of
// its own: it translates no .NEW into a .TXT, and replaces a .NEW only with --overwrite.
// A check still looks at every file.
TEST_F(Cli, ASecondRunBesideTheSourcesReplacesTheFirstOnesResultsOnlyWithOverwrite) {
  // Unlike the cases of the tables above, these steps build on one another: the folder is not
  // emptied in between, and each step starts with the files the one before has left. Their order
  // is therefore part of the test.
  struct TStep {
    TArgs Args;
    int Status;
    const char* Out;
    const char* Err;
    TFiles After; // every file of the folder afterwards
  };
  const TStep steps[] = {
      {{"-r", "-t", "pc", "."},
       0,
       "./a.txt -> ./a.NEW: 1 line break written as PC (CR-LF)\n"
       "./b.md -> ./b.NEW: 1 line break written as PC (CR-LF)\n",
       "zentrova-cli: 2 files: 2 converted\n",
       {{"a.txt", "a\n"}, {"b.md", "b\n"}, {"a.NEW", "a\r\n"}, {"b.NEW", "b\r\n"}}},
      {{"-r", "-t", "pc", "."},
       2,
       "",
       "zentrova-cli: ./a.NEW: File exists; kept (--overwrite replaces it)\n"
       "zentrova-cli: ./b.NEW: File exists; kept (--overwrite replaces it)\n"
       "zentrova-cli: 2 files: 0 converted, 2 not done\n",
       {{"a.txt", "a\n"}, {"b.md", "b\n"}, {"a.NEW", "a\r\n"}, {"b.NEW", "b\r\n"}}},
      {{"-r", "-t", "unix", "--overwrite", "."},
       0,
       "./a.txt -> ./a.NEW: 1 line break written as UNIX (LF)\n"
       "./b.md -> ./b.NEW: 1 line break written as UNIX (LF)\n",
       "zentrova-cli: 2 files: 2 converted\n",
       {{"a.txt", "a\n"}, {"b.md", "b\n"}, {"a.NEW", "a\n"}, {"b.NEW", "b\n"}}},
      {{"--check", "-r", "-t", "pc", "."},
       1,
       "./a.NEW:1: LF, wanted CR LF\n"
       "./a.txt:1: LF, wanted CR LF\n"
       "./b.NEW:1: LF, wanted CR LF\n"
       "./b.md:1: LF, wanted CR LF\n",
       "zentrova-cli: 4 checked: 4 to fix\n",
       {{"a.txt", "a\n"}, {"b.md", "b\n"}, {"a.NEW", "a\n"}, {"b.NEW", "b\n"}}},
  };
  // Just two files are written by the test. The two .NEW files in the expected lists come from the
  // first step.
  Write_File(Dir / "a.txt", "a\n");
  Write_File(Dir / "b.md", "b\n");
  for (const TStep& step : steps) {
    const TResult result = Run(step.Args);
    EXPECT_EQ(result.Status, step.Status) << Describe(step.Args, result);
    EXPECT_EQ(result.Out, step.Out) << Describe(step.Args, result);
    EXPECT_EQ(result.Err, step.Err) << Describe(step.Args, result);
    TFiles after;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      after.emplace_back(entry.path().filename().string(), Read_File(entry.path()));
    }
    TFiles expected = step.After;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << Describe(step.Args, result);
  }
}

// Results of earlier runs in a tree, each folder on its own: a .NEW that no source of its
// folder proposes is a source; of two sources with one stem the first keeps the result; a
// .TXT that a .NEW proposes gives the result up to the source it was made from; a .NEW that
// --exclude leaves out is not found, so it is no source either, but an existing target.
TEST_F(Cli, ResultsOfEarlierRunsInATree) {
  // Nine files give "6 files" in the summaries. a.NEW and r.NEW stand beside sources that propose
  // them and count as their results, and x.NEW is excluded; p.NEW, r.md, r.txt, a.txt, a.TXT and
  // x.txt remain. In t/r the walk meets r.md before r.txt, so r.md keeps the target although it is
  // listed later here.
  const TFiles tree = {{"t/p/p.NEW", "p\n"},   {"t/r/r.txt", "t\n"}, {"t/r/r.md", "m\n"},
                       {"t/r/r.NEW", "old\n"}, {"t/a/a.txt", "a\n"}, {"t/a/a.NEW", "old\n"},
                       {"t/a/a.TXT", "old\n"}, {"t/x/x.txt", "x\n"}, {"t/x/x.NEW", "old\n"}};
  struct TCase {
    const char* Name;
    TArgs Args;
    const char* Out;
    const char* Err;
    TFiles Changed; // the files written, with their bytes; the others stay as they were
  };
  const TCase cases[] = {
      {"without --overwrite",
       {"-r", "-t", "pc", "--exclude", "x/*.NEW", "t"},
       "t/p/p.NEW -> t/p/p.TXT: 1 line break written as PC (CR-LF)\n",
       "zentrova-cli: t/a/a.TXT: Target t/a/a.NEW is also the target of t/a/a.txt\n"
       "zentrova-cli: t/a/a.NEW: File exists; kept (--overwrite replaces it)\n"
       "zentrova-cli: t/r/r.NEW: File exists; kept (--overwrite replaces it)\n"
       "zentrova-cli: t/r/r.txt: Target t/r/r.NEW is also the target of t/r/r.md\n"
       "zentrova-cli: t/x/x.NEW: File exists; kept (--overwrite replaces it)\n"
       "zentrova-cli: 6 files: 1 converted, 5 not done\n",
       {{"t/p/p.TXT", "p\r\n"}}},
      {"with --overwrite",
       {"-r", "-t", "pc", "--overwrite", "--exclude", "x/*.NEW", "t"},
       "t/a/a.txt -> t/a/a.NEW: 1 line break written as PC (CR-LF)\n"
       "t/p/p.NEW -> t/p/p.TXT: 1 line break written as PC (CR-LF)\n"
       "t/r/r.md -> t/r/r.NEW: 1 line break written as PC (CR-LF)\n"
       "t/x/x.txt -> t/x/x.NEW: 1 line break written as PC (CR-LF)\n",
       "zentrova-cli: t/a/a.TXT: Target t/a/a.NEW is also the target of t/a/a.txt\n"
       "zentrova-cli: t/r/r.txt: Target t/r/r.NEW is also the target of t/r/r.md\n"
       "zentrova-cli: 6 files: 4 converted, 2 not done\n",
       {{"t/a/a.NEW", "a\r\n"},
        {"t/p/p.TXT", "p\r\n"},
        {"t/r/r.NEW", "m\r\n"},
        {"t/x/x.NEW", "x\r\n"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Make_Files(Dir, tree);
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Status, 2) << Describe(c.Args, result);
    EXPECT_EQ(result.Out, c.Out) << Describe(c.Args, result);
    EXPECT_EQ(result.Err, c.Err) << Describe(c.Args, result);
    // Starts from the untouched tree and lays the changed files over it, so a case lists only what
    // it writes. An entry can replace an old file, such as a.NEW, or add a new one, such as p.TXT.
    // The map also sorts by name, which spares the sorting done in other tests.
    std::map<std::string, std::string> expected(tree.begin(), tree.end());
    for (const auto& [name, bytes] : c.Changed) {
      expected[name] = bytes;
    }
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(Dir)) {
      if (entry.is_regular_file()) {
        after[entry.path().lexically_relative(Dir).string()] = Read_File(entry.path());
      }
    }
    EXPECT_EQ(after, expected) << Describe(c.Args, result);
  }
}

// Two hard links of one file in one in-place run: translated once, the second named as the
// same file, not failed; across workers, too, where two copies would race.
TEST_F(Cli, HardLinksAreTranslatedOnceInPlace) {
  Write_File(Dir / "a", "one\r\ntwo\r\n");
  // A hard link is a second name for the same data, so writing through one name changes what the
  // other shows.
  ASSERT_EQ(link((Dir / "a").c_str(), (Dir / "b").c_str()), 0);
  TResult result = Run({"-i", "-t", "unix", "a", "b"});
  EXPECT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(result.Out, "a in place: 2 line breaks written as UNIX (LF)\n"
                        "b: Same file as a, translated once\n");
  EXPECT_EQ(Read_File(Dir / "b"), "one\ntwo\n");

  // A large file, so that two workers would overlap; sizes so that each link lands in
  // another group of work.
  std::string big;
  // Stops at 20 MiB, that is 20,971,520 bytes.
  for (int line = 0; big.size() < (std::size_t{20} << 20); ++line) {
    big += "line " + std::to_string(line) + "\r\n";
  }
  const std::string expected = Reference(big, Options(TLine_Break_Mode::Mode_UNIX)).Bytes;
  fs::create_directories(Dir / "T/a");
  fs::create_directories(Dir / "T/b");
  // Several rounds, because two workers that get in each other's way may miss each other in a
  // single one.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Write_File(Dir / "T/a/f", big);
    // link refuses a name that exists, so the old one is removed first; in the first round there
    // is none, and removing nothing is no error.
    fs::remove(Dir / "T/b/g");
    ASSERT_EQ(link((Dir / "T/a/f").c_str(), (Dir / "T/b/g").c_str()), 0);
    Write_File(Dir / "T/a/small", "s\r\n");
    result = Run({"-r", "-i", "-j", "2", "-t", "unix", "T"});
    EXPECT_EQ(result.Status, 0) << Describe({}, result);
    EXPECT_NE(result.Out.find("T/b/g: Same file as T/a/f, translated once\n"), std::string::npos)
        << result.Out;
    EXPECT_TRUE(Read_File(Dir / "T/b/g") == expected) << "the linked file is damaged";
    struct stat info {};
    ASSERT_EQ(stat((Dir / "T/a/f").c_str(), &info), 0);
    // Two names must still share the file. A replacement moved over one of the names would leave
    // each with a count of 1, and the other name would keep the old text.
    EXPECT_EQ(info.st_nlink, 2u) << "the links were split";
  }
}

// A skipped file is no failure: one warning per named file, one summary for a tree, nothing
// with -q; an error still gives its line and status 2 under -q.
TEST_F(Cli, SkipsDoNotFailARunAndQuietSilencesThem) {
  const TFiles tree = {
      {"T/img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"T/text.txt", "one\r\ntwo\r\n"},
      {"T/urm.vim", "\" macros\nmap * 1G/INIT\x16\rj\nmap x y\n"},
      {"T/zap", std::string("\x7f"
                            "ELF\0\0\x01\x02\n",
                            9)},
  };
  // These are beginnings of lines and carry no line break at the end. The summaries below do end
  // in one and are therefore compared as whole lines.
  const std::string png = "zentrova-cli: T/img.png: skipped, looks like binary";
  const std::string vim = "zentrova-cli: T/urm.vim: skipped, holds CR bytes that are not line "
                          "breaks (-f translates them as breaks)";
  const std::string elf = "zentrova-cli: T/zap: skipped, looks like binary";
  // A tree run ends in one line that sums it up.
  const std::string summary =
      "zentrova-cli: 4 files: 1 converted, 3 skipped (2 binary, 1 with stray CR; -v lists them)\n";
  // Under -v the skipped files have already been named one by one, so the summary drops its hint
  // about -v.
  const std::string listed_summary =
      "zentrova-cli: 4 files: 1 converted, 3 skipped (2 binary, 1 with stray CR)\n";
  const std::string named[] = {"T/img.png", "T/text.txt", "T/urm.vim", "T/zap"};
  struct TCase {
    const char* Name;
    TArgs Args;
    int Status;
    std::vector<std::string> Err_Lines; // each the start of one line of standard error
    bool Report;                        // the line of text.txt on standard output
  };
  // name | arguments | exit status | lines of standard error | report
  const TCase cases[] = {
      {"tree", {"-r", "-i", "-t", "unix", "T"}, 0, {summary}, true},
      {"tree, quiet", {"-q", "-r", "-i", "-t", "unix", "T"}, 0, {}, false},
      {"tree, verbose",
       {"-v", "-r", "-i", "-t", "unix", "T"},
       0,
       {png, vim, elf, listed_summary},
       true},
      {"tree beside", {"-r", "-t", "unix", "T"}, 0, {summary}, true},
      {"named",
       {"-i", "-t", "unix", named[0], named[1], named[2], named[3]},
       0,
       {png, vim, elf},
       true},
      {"named, quiet",
       {"-q", "-i", "-t", "unix", named[0], named[1], named[2], named[3]},
       0,
       {},
       false},
      {"tree and an error, quiet",
       {"-q", "-r", "-i", "-t", "unix", "T", "missing"},
       2,
       {"zentrova-cli: missing: File not found\n"},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Make_Files(Dir, tree);
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Status, c.Status) << Describe(c.Args, result);
    const std::vector<std::string> lines = Lines(result.Err);
    // Fatal, since the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.Err_Lines.size()) << Describe(c.Args, result);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines has removed the line break, and it is put back here, so that an expected text ending
      // in one has to match up to the end of the line.
      EXPECT_EQ((lines[i] + "\n").rfind(c.Err_Lines[i], 0), 0u) << Describe(c.Args, result);
    }
    const bool beside = std::find(c.Args.begin(), c.Args.end(), "-i") == c.Args.end();
    const std::string report =
        beside ? "T/text.txt -> T/text.NEW: 2 line breaks written as UNIX (LF)\n"
               : "T/text.txt in place: 2 line breaks written as UNIX (LF)\n";
    // A verbose run prints a block for a file instead of the single line. Its first line is enough
    // here, as the block as a whole has its own test.
    if (std::find(c.Args.begin(), c.Args.end(), "-v") != c.Args.end()) {
      EXPECT_EQ(result.Out.rfind("READING --------- T/text.txt\n", 0), 0u) << result.Out;
    } else {
      EXPECT_EQ(result.Out, c.Report ? report : "") << Describe(c.Args, result);
    }
    EXPECT_EQ(Read_File(Dir / (beside ? "T/text.NEW" : "T/text.txt")), "one\ntwo\n");
    // The three skipped files must come out of every case with their bytes intact, whether the run
    // worked in place or beside the sources.
    for (const auto& [name, content] : tree) {
      if (name != "T/text.txt") {
        EXPECT_EQ(Read_File(Dir / name), content) << name << " was changed";
      }
    }
  }
  // --check and --info judge the tree as the translation does.
  fs::remove_all(Dir);
  fs::create_directory(Dir);
  Make_Files(Dir, tree);
  // Four files are looked at and one is judged. The status is 1 for its CR LF; the three that were
  // not judged add nothing to it.
  const TResult check = Run({"--check", "-r", "-t", "unix", "T"});
  EXPECT_EQ(check.Status, 1);
  EXPECT_EQ(check.Out, "T/text.txt:1: CR LF, wanted LF\n");
  EXPECT_EQ(check.Err, "zentrova-cli: 4 checked: 1 to fix, 3 not checked (2 binary, 1 with stray "
                       "CR; -v lists them)\n");
  const TResult info = Run({"--info", "-r", "T"});
  std::vector<std::string> verdicts;
  for (const std::string& line : Lines(info.Out)) {
    // The verdict is the eleventh column, after the encoding; wanted and rule follow it.
    std::size_t at = 0;
    // Passing ten tabs leaves the position at the start of the eleventh column, and the text up to
    // the next tab is the verdict. The header goes through the same steps, which is why the
    // expected list begins with the word verdict.
    for (int column = 0; column < 10; ++column) {
      at = line.find('\t', at) + 1;
    }
    verdicts.push_back(line.substr(at, line.find('\t', at) - at));
  }
  EXPECT_EQ(verdicts, (std::vector<std::string>{"verdict", "binary", "pc", "stray-cr", "binary"}));
}

// Letters that dos2unix has mean what they mean there, or nothing that changes content.
TEST_F(Cli, OptionLettersOfDos2unix) {
  const std::string bom = "\xef\xbb\xbf";
  struct TCase {
    const char* Name;
    TArgs Args;
    TFiles After; // besides in.txt, which is in place only where named here
    std::vector<std::string> Absent;
  };
  // in.txt holds bom + "a\tb\0c\n" | name | arguments | files afterwards | files that must not
  // exist
  const TCase cases[] = {
      {"-b keeps the BOM and the tabs",
       {"-b", "-i", "-t", "pc", "-f", "in.txt"},
       {{"in.txt", bom + std::string("a\tb\0c\r\n", 7)}},
       {}},
      {"--keep-bom",
       {"--keep-bom", "-f", "-t", "pc", "--output", "out", "in.txt"},
       {{"out", bom + std::string("a\tb\0c\r\n", 7)}},
       {}},
      {"--tabs-to-blanks",
       {"--tabs-to-blanks", "-f", "-t", "pc", "--output", "out", "in.txt"},
       {{"out", bom + std::string("a b\0c\r\n", 7)}},
       {}},
      {"--strip-nulls",
       {"--strip-nulls", "-t", "pc", "--output", "out", "in.txt"},
       {{"out", bom + "a\tbc\r\n"}},
       {}},
      {"-n IN OUT",
       {"-f", "-t", "pc", "-n", "in.txt", "out"},
       {{"out", bom + std::string("a\tb\0c\r\n", 7)}},
       {"in.NEW"}},
      {"--new-file, two pairs",
       {"-f", "--new-file", "-t", "mac", "in.txt", "o1", "in.txt", "o2"},
       {{"o1", bom + std::string("a\tb\0c\r", 6)}, {"o2", bom + std::string("a\tb\0c\r", 6)}},
       {"in.NEW"}},
      {"-t dos",
       {"-f", "-t", "dos", "--output", "out", "in.txt"},
       {{"out", bom + std::string("a\tb\0c\r\n", 7)}},
       {}},
      {"-t windows",
       {"-f", "-t", "WINDOWS", "--output", "out", "in.txt"},
       {{"out", bom + std::string("a\tb\0c\r\n", 7)}},
       {}},
      {"-o converts in place, as dos2unix's old-file mode",
       {"-f", "-t", "pc", "-o", "in.txt"},
       {{"in.txt", bom + std::string("a\tb\0c\r\n", 7)}},
       {"in.NEW"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    // The byte-order mark, the tab and the NUL are each the mark of one option. If a letter such
    // as -b or -n removed one of them, the bytes compared below would show which. The length is
    // given because of the NUL.
    Write_File(Dir / "in.txt", bom + std::string("a\tb\0c\n", 6));
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Status, 0) << Describe(c.Args, result);
    for (const auto& [name, content] : c.After) {
      EXPECT_EQ(Read_File(Dir / name), content) << name;
    }
    // An in.NEW would mean that the command was read as an ordinary translation beside the source
    // and not as a pair or an in-place run.
    for (const std::string& name : c.Absent) {
      EXPECT_FALSE(fs::exists(Dir / name)) << name;
    }
  }
  // dos2unix -o a.txt b.txt converts both; neither becomes the other's translation.
  fs::remove_all(Dir);
  fs::create_directory(Dir);
  Write_File(Dir / "a.txt", "a\r\n");
  Write_File(Dir / "b.txt", "b\r\nb\r\n");
  // If -o took a name, a.txt would be the target and b.txt the source. Two converted files and
  // exactly two entries in the folder rule that out.
  const TResult both = Run({"-t", "lf", "-o", "a.txt", "b.txt"});
  EXPECT_EQ(both.Status, 0) << Describe({}, both);
  EXPECT_EQ(Read_File(Dir / "a.txt"), "a\n");
  EXPECT_EQ(Read_File(Dir / "b.txt"), "b\nb\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

// A name holding a newline or other control bytes cannot break or forge an output line.
TEST_F(Cli, ControlBytesInNamesAreQuoted) {
  // Printed as it is, this name would put a line on the terminal that reads like a message of the
  // tool about a full disk, followed by an escape sequence.
  const std::string name = "a\nzentrova-cli: x: Disk full\x1b[0m.txt";
  // The quoted form is one a shell such as bash reads back as the same name: ordinary parts in
  // single quotes and control bytes in $'...' pieces. The whole name stays on one line.
  const std::string quoted = "'a'$'\\n''zentrova-cli: x: Disk full'$'\\033''[0m.txt'";
  const std::string quoted_target = "'a'$'\\n''zentrova-cli: x: Disk full'$'\\033''[0m.NEW'";
  Write_File(Dir / name, "x\r\n");
  // The second operand does not exist, so it tests the quoting in an error message, with a single
  // quote and a tab in the name. The apostrophe has to leave the quotes, which gives the sequence
  // '\''.
  TResult result = Run({"-t", "unix", name, "it's\tgone"});
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Out, quoted + " -> " + quoted_target + ": 1 line break written as UNIX (LF)\n");
  EXPECT_EQ(result.Err, "zentrova-cli: 'it'\\''s'$'\\t''gone': File not found\n");
  result = Run({"-t", "unix", name});
  EXPECT_EQ(result.Err,
            "zentrova-cli: " + quoted_target + ": File exists; kept (--overwrite replaces it)\n");
  result = Run({"--check", "-t", "unix", name});
  EXPECT_EQ(result.Out, quoted + ":1: CR LF, wanted LF\n");
  // A file already in the convention is left alone, so the block needs one that is not.
  result = Run({"-v", "-i", "-t", "unix", name});
  EXPECT_EQ(Lines(result.Out).at(0), "READING --------- " + quoted);
  result = Run({"--info", name});
  EXPECT_EQ(Lines(result.Out).at(1).substr(0, Lines(result.Out).at(1).find('\t')),
            "a\\nzentrova-cli: x: Disk full\\x1b[0m.txt");
  result = Run({"--info", "--json", name});
  EXPECT_EQ(result.Out.substr(0, result.Out.find(',')),
            "{\"path\":\"a\\nzentrova-cli: x: Disk full\\u001b[0m.txt\"");
}

// --info on a FIFO waits for its writer, as wc does, rather than counting nothing.
TEST_F(Cli, InfoWaitsForTheWriterOfAFifo) {
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  // TChild is used directly because the test has to act while the tool is running; Run would not
  // come back before the end.
  TChild child({"--info", "fifo"}, Dir);
  // Give the child time to open the FIFO before anyone writes to it.
  EXPECT_FALSE(child.Pump("", false, 70, std::chrono::milliseconds(300)));
  // Opening a FIFO for writing waits until someone has it open for reading, so this line returns
  // once the child is there.
  const int writer = open((Dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "a\r\nb\r\n", 6), 6);
  // Closing the last writer ends the FIFO for its reader. The child can finish its count only
  // then.
  close(writer);
  const TResult result = child.Finish();
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Lines(result.Out).at(1), "fifo\t2\t0\t0\t0\t0\t0\t0\t6\tbytes\tpc\tconsistent\t\tnone");
}

// --- in place ------------------------------------------------------------------------------

TEST_F(Cli, InPlaceKeepsPermissionsAndOwner) {
  struct TCase {
    const char* Name;
    mode_t Mode;
    uid_t Owner; // only changed when the test runs as root
  };
  // name | permission bits | owner
  const TCase cases[] = {
      {"private", 0600, 0},
      {"executable", 0754, 0},
      {"read-only", 0444, 0},
      {"someone else's", 0640, 4321},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Dir / c.Name;
    Write_File(file, "one\r\ntwo\r\n");
    ASSERT_EQ(chmod(file.c_str(), c.Mode), 0);
    // Changing the owner takes root. Without it the row about another owner still runs and checks
    // the permissions alone.
    const bool root = geteuid() == 0;
    if (root && c.Owner != 0) {
      ASSERT_EQ(chown(file.c_str(), c.Owner, c.Owner), 0);
    }
    const TResult result = Run({"-i", "-t", "unix", c.Name});
    ASSERT_EQ(result.Status, 0) << Describe({}, result);
    EXPECT_EQ(Read_File(file), "one\ntwo\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask removes the file type from the mode and keeps the permission bits with set-user,
    // set-group and sticky. The read-only row shows that a file without write permission is
    // translated and is read-only again afterwards.
    EXPECT_EQ(info.st_mode & 07777, c.Mode) << c.Name << ": permissions changed";
    if (root) {
      EXPECT_EQ(info.st_uid, c.Owner) << c.Name << ": owner changed";
    }
  }
  // Nothing is left beside the files.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(cases)));
}

TEST_F(Cli, InPlaceOnAnImmutableFileLeavesItWhole) {
  Write_File(Dir / "locked.txt", "one\r\n");
  Write_File(Dir / "free.txt", "two\r\n");
  // The flag needs privileges and a file system that knows it. Where it cannot be set there is
  // nothing to test, and the test is skipped instead of failing.
  if (std::system(("chattr +i " + (Dir / "locked.txt").string() + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i does not work on " << Dir;
  }
  const TResult result = Run({"-i", "-t", "unix", "locked.txt", "free.txt"});
  // The flag is taken off before any result is examined, because nothing could delete the file or
  // the folder around it while it is set.
  EXPECT_EQ(std::system(("chattr -i " + (Dir / "locked.txt").string()).c_str()), 0);
  EXPECT_EQ(result.Status, 2) << Describe({}, result);
  EXPECT_EQ(Read_File(Dir / "locked.txt"), "one\r\n");
  EXPECT_EQ(Read_File(Dir / "free.txt"), "two\n");
  EXPECT_EQ(result.Err, "zentrova-cli: locked.txt: File access denied\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2)
      << "a temporary was left behind";
}

// --- the filter ------------------------------------------------------------------------------

TEST_F(Cli, FilterWritesBeforeTheInputEnds) {
  TChild child({"-t", "unix"}, Dir);
  // The 12 bytes sent become 11. The pipe stays open, so a tool that waited for the end of its
  // input before writing would run into the time limit here.
  ASSERT_TRUE(child.Pump("first line\r\n", false, 11, std::chrono::seconds(20)))
      << "no output while standard input stays open; got '" << child.Result.Out << "'";
  EXPECT_EQ(child.Result.Out, "first line\n");
  // 18 is the 11 from before plus "second" and a break, so the break for the CR has to be written
  // although an LF may follow. When the next piece does begin with that LF, it must add nothing:
  // the result has one break after "second", not two.
  ASSERT_TRUE(child.Pump("second\r", false, 18, std::chrono::seconds(20)));
  // A CR that ends what has arrived may still pair with an LF to come.
  const TResult result = child.Finish("\nthird\r\n");
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out, "first line\nsecond\nthird\n");
  EXPECT_EQ(result.Err, "");
}

// Standard input into a named file goes through the safe replacement: until the input has
// ended, the existing file keeps its old bytes, so a pipe that fails leaves it whole.
TEST_F(Cli, StandardInputIntoAnExistingFileReplacesItOnlyWhenComplete) {
  Write_File(Dir / "out.txt", "old bytes\n");
  TChild child({"-t", "unix", "--output", "out.txt"}, Dir);
  // Waits half a second for output that must not come. That also gives the tool time to read the
  // first line, so the look at the file below happens in the middle of a run.
  ASSERT_FALSE(child.Pump("first line\r\n", false, 1, std::chrono::milliseconds(500)));
  EXPECT_EQ(Read_File(Dir / "out.txt"), "old bytes\n") << "replaced before the input ended";
  const TResult result = child.Finish("second\r\n");
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Read_File(Dir / "out.txt"), "first line\nsecond\n");
}

TEST_F(Cli, FilterReportsOnlyWhenVerboseAndThenOnStandardError) {
  // Standard output carries the translation, so the report has to go elsewhere or it would end up
  // in the data. Two breaks grow by one byte each, from 4 bytes to 6.
  const TResult result = Run({"-v", "-t", "pc"}, "a\nb\n");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "a\r\nb\r\n");
  EXPECT_EQ(result.Err, "READING --------- -\nWRITING --------- -\nFORMAT ---------- PC (CR-LF)\n"
                        "LINE BREAKS ----- 2\nBYTES READ ------ 4\nBYTES WRITTEN --- 6\n\n");
}

// --- -r --------------------------------------------------------------------------------------

TEST_F(Cli, RecursiveWalksSortedSkipsLinksAndVersionControlKeepsOrderAcrossJobs) {
  fs::create_directories(Dir / "t" / "b" / "deep");
  fs::create_directories(Dir / "t" / ".git");
  fs::create_directories(Dir / "t" / "a.d");
  fs::create_directories(Dir / "elsewhere");
  // Every file contains its own path, so a file whose bytes ended up under another name would be
  // noticed. The list is deliberately out of order.
  const char* const files[] = {"t/z.txt", "t/a.txt", "t/b/deep/x",    "t/b/y",
                               "t/a.d/m", "t/B",     "t/.git/config", "elsewhere/target"};
  for (const char* file : files) {
    Write_File(Dir / file, std::string(file) + "\r\n");
  }
  // Link targets are read from the folder of the link, so "../elsewhere" leads out of t. A walk
  // that followed either link would list, and later change, a file outside the tree it was given.
  fs::create_symlink("../elsewhere/target", Dir / "t" / "link-to-file");
  fs::create_symlink("../elsewhere", Dir / "t" / "link-to-folder");
  // The number of workers may change the speed but not the order of the lines.
  for (const char* jobs : {"1", "2", "5"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const TResult result = Run({"--info", "-r", "-j", jobs, "t"});
    ASSERT_EQ(result.Status, 0) << Describe({}, result);
    std::vector<std::string> paths;
    for (const std::string& line : Lines(result.Out)) {
      paths.push_back(line.substr(0, line.find('\t')));
    }
    // The first entry is the header. The order is that of the bytes, so the capital B comes before
    // the small letters, and a.d before a.txt. The two links and the file below .git are missing.
    const std::vector<std::string> expected = {"path",       "t/B",   "t/a.d/m", "t/a.txt",
                                               "t/b/deep/x", "t/b/y", "t/z.txt"};
    EXPECT_EQ(paths, expected);
  }
  const TResult converted = Run({"-r", "-i", "-j", "3", "-t", "unix", "t"});
  ASSERT_EQ(converted.Status, 0) << Describe({}, converted);
  EXPECT_EQ(Read_File(Dir / "t/b/deep/x"), "t/b/deep/x\n");
  EXPECT_EQ(Read_File(Dir / "t/.git/config"), "t/.git/config\r\n") << ".git was entered";
  EXPECT_EQ(Read_File(Dir / "elsewhere/target"), "elsewhere/target\r\n") << "a link was followed";
  EXPECT_EQ(Lines(converted.Out).front(), "t/B in place: 1 line break written as UNIX (LF)");
}

TEST_F(Cli, ManyFilesInParallelReportInOrder) {
  fs::create_directories(Dir / "many");
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    // The number is padded with zeros so that sorting by name gives the order of counting, which
    // is the order in which expected is built.
    std::snprintf(name, sizeof name, "f%03d", i);
    // File i holds i % 7 empty lines, so the numbers in the report vary from file to file and a
    // line printed in the wrong place is noticed. The multiples of 7 from 0 to 294 are empty, 43
    // files, which leaves 257 to convert.
    Write_File(Dir / "many" / name, std::string(static_cast<std::size_t>(i % 7), '\n'));
    // A file without breaks is already right: left alone and only counted at the end.
    if (i % 7 != 0) {
      expected += std::string("many/") + name + " in place: " + std::to_string(i % 7) +
                  (i % 7 == 1 ? " line break" : " line breaks") + " written as PC (CR-LF)\n";
    }
  }
  const TResult result = Run({"-r", "-i", "-j", "4", "-t", "pc", "many"});
  ASSERT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out, expected);
  EXPECT_EQ(result.Err, "zentrova-cli: 300 files: 257 converted, 43 already right\n");
  EXPECT_EQ(Read_File(Dir / "many" / "f006"), "\r\n\r\n\r\n\r\n\r\n\r\n");
}

// --- usage and failures ----------------------------------------------------------------------

TEST_F(Cli, UsageErrorsAndExitCodes) {
  Write_File(Dir / "a.txt", "a\r\n");
  Write_File(Dir / "b.txt", "b\r\n");
  struct TCase {
    TArgs Args;
    const char* Message; // part of the first line on standard error
  };
  // arguments | part of the message
  const TCase cases[] = {
      {{"--bogus", "a.txt"}, "unrecognized option"},
      {{"-x", "a.txt"}, "invalid option"},
      {{"-"}, "missing --to"},
      {{"--check"}, "missing --to"},
      {{"-t", "vms", "a.txt"}, "invalid line break convention"},
      {{"-t", "unix", "-n", "a.txt"}, "pairs"},
      {{"-t", "unix", "-n", "-i", "a.txt", "b.txt"}, "exclude"},
      {{"-t", "unix", "-r", "-n", "a.txt", "b.txt"}, "pairs"},
      {{"-t", "unix", "--output", "out", "a.txt", "b.txt"}, "single FILE"},
      {{"-t", "unix", "--output", "out", "-i", "a.txt"}, "exclude"},
      {{"-t", "unix", "--output"}, "requires an argument"},
      {{"--info", "--check", "-t", "unix", "a.txt"}, "exclude"},
      {{"--json", "-t", "unix", "a.txt"}, "--json"},
      {{"-t", "unix", "-j", "0", "a.txt"}, "jobs"},
      {{"-t", "unix", "--jobs=two", "a.txt"}, "jobs"},
      {{"-t", "unix", "-i"}, "standard input"},
      {{"-t", "unix", "a.txt", "-"}, "standard input"},
  };
  for (const TCase& c : cases) {
    // Input is supplied even for commands that name files. A refused command must not let any of
    // it through to standard output.
    const TResult result = Run(c.Args, "x\r\n");
    EXPECT_EQ(result.Status, 2) << Describe(c.Args, result);
    EXPECT_EQ(result.Out, "") << Describe(c.Args, result);
    EXPECT_EQ(result.Err.rfind("zentrova-cli: ", 0), 0u) << Describe(c.Args, result);
    EXPECT_NE(Lines(result.Err).at(0).find(c.Message), std::string::npos)
        << Describe(c.Args, result);
  }
  // Looked at once after all the refused commands: none of them may have touched a source or
  // created a target.
  EXPECT_EQ(Read_File(Dir / "a.txt"), "a\r\n");
  EXPECT_FALSE(fs::exists(Dir / "out"));
  EXPECT_FALSE(fs::exists(Dir / "a.NEW"));

  // The wrong option stands behind --help and is still reported, so the command line is read to
  // its end before the help is printed.
  const TResult help = Run({"--help", "--bogus-after-help-is-still-an-error"});
  EXPECT_EQ(help.Status, 2);
  // With a valid line --help wins over the translation that was also asked for; the missing a.NEW
  // is checked below.
  const TResult real_help = Run({"-t", "unix", "--help", "a.txt"});
  EXPECT_EQ(real_help.Status, 0);
  EXPECT_EQ(real_help.Out.rfind("Usage: zentrova-cli [OPTION]... [FILE]...\n", 0), 0u);
  for (const std::string& line : Lines(real_help.Out)) {
    EXPECT_LT(line.size(), 80u) << line;
  }
  EXPECT_FALSE(fs::exists(Dir / "a.NEW")) << "--help translated";
  const TResult version = Run({"-V"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(Lines(version.Out).at(0), "zentrova-cli 1.0.0");
  EXPECT_EQ(Run({"--version"}).Out, version.Out);
  // "--" ends the options: a file named like one.
  Write_File(Dir / "-v", "dash\r\n");
  const TResult dashes = Run({"-t", "unix", "--", "-v"});
  EXPECT_EQ(dashes.Status, 0) << Describe({}, dashes);
  EXPECT_EQ(Read_File(Dir / "-v.NEW"), "dash\n");
}

TEST_F(Cli, FailuresGiveOneLineAndTheOtherFilesGoOn) {
  Write_File(Dir / "in.txt", "in\r\n");
  Write_File(Dir / "good.txt", "good\r\n");
  fs::create_directory(Dir / "folder");
  fs::create_symlink("in.txt", Dir / "link.txt");
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  // The failures come from real devices where ordinary files cannot produce them: /dev/full
  // refuses each write for lack of space, and reading /proc/self/mem from its start is an input
  // error.
  struct TCase {
    const char* Name;
    TArgs Args; // good.txt is translated beside itself after these, where it may be
    const char* Error;
  };
  // name | arguments | the whole error line
  const TCase cases[] = {
      {"missing file",
       {"-t", "unix", "nope.txt", "good.txt"},
       "zentrova-cli: nope.txt: File not found\n"},
      {"folder without -r",
       {"-t", "unix", "folder", "good.txt"},
       "zentrova-cli: folder: Is a folder (-r works on the files below it)\n"},
      {"missing folder with -r",
       {"-r", "-t", "unix", "nope", "good.txt"},
       "zentrova-cli: nope: File not found\n"
       "zentrova-cli: 2 files: 1 converted, 1 not done\n"},
      {"unreadable",
       {"-t", "unix", "--output", "out", "/proc/self/mem"},
       "zentrova-cli: /proc/self/mem: I/O error 5: Input/output error\n"},
      {"target in a missing folder",
       {"-t", "unix", "--output", "no/such/out", "in.txt"},
       "zentrova-cli: no/such/out: Folder not found\n"},
      {"disk full",
       {"-t", "unix", "--output", "/dev/full", "in.txt"},
       "zentrova-cli: /dev/full: Disk full\n"},
      {"disk full on stdout", {"-t", "unix", "--output", "-", "in.txt"}, nullptr},
      {"same file",
       {"-t", "unix", "--output", "in.txt", "in.txt"},
       "zentrova-cli: in.txt: Source and target are the same file\n"},
      {"same file by a link",
       {"-t", "unix", "--output", "link.txt", "in.txt"},
       "zentrova-cli: in.txt: Source and target are the same file\n"},
      {"info on a missing file",
       {"--info", "nope.txt", "good.txt"},
       "zentrova-cli: nope.txt: File not found\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TResult result;
    // A null error marks the case that needs a redirected standard output. TChild connects that
    // stream to a pipe, so the command goes through a shell instead.
    if (c.Error == nullptr) {
      // Standard output on /dev/full, through a shell redirect.
      const std::string command = "cd '" + Dir.string() + "' && '" + ZENTROVA_CLI_PATH +
                                  "' -t unix --output=- in.txt > /dev/full 2>err";
      result.Status = WEXITSTATUS(std::system(command.c_str()));
      result.Err = Read_File(Dir / "err");
      fs::remove(Dir / "err");
      EXPECT_EQ(result.Status, 2);
      EXPECT_EQ(result.Err, "zentrova-cli: -: Disk full\n");
      // Appended to its own source, a translation would chase its own output forever.
      const std::string appended = "cd '" + Dir.string() + "' && '" + ZENTROVA_CLI_PATH +
                                   "' -t unix --output=- in.txt >> in.txt 2>err";
      EXPECT_EQ(WEXITSTATUS(std::system(appended.c_str())), 2);
      EXPECT_EQ(Read_File(Dir / "err"),
                "zentrova-cli: in.txt: Source and target are the same file\n");
      // Here no source is named at all: the shell opens the same file as standard input and
      // output. The tool has to find out from the open descriptors, and its message can only call
      // the source "-".
      const std::string filtered = "cd '" + Dir.string() + "' && '" + ZENTROVA_CLI_PATH +
                                   "' -t unix < in.txt >> in.txt 2>err";
      EXPECT_EQ(WEXITSTATUS(std::system(filtered.c_str())), 2);
      EXPECT_EQ(Read_File(Dir / "err"), "zentrova-cli: -: Source and target are the same file\n");
      fs::remove(Dir / "err");
      continue;
    }
    result = Run(c.Args);
    EXPECT_EQ(result.Status, 2) << Describe(c.Args, result);
    EXPECT_EQ(result.Err, c.Error) << Describe(c.Args, result);
    // good.txt is named in some rows only, and --info translates nothing. Where a translation is
    // expected it is removed after the check, because the next case would otherwise be refused for
    // the existing good.NEW.
    if (std::find(c.Args.begin(), c.Args.end(), "good.txt") != c.Args.end() &&
        c.Args.front() != "--info") {
      EXPECT_EQ(Read_File(Dir / "good.NEW"), "good\n") << "the other file was not done";
      fs::remove(Dir / "good.NEW");
    }
    EXPECT_EQ(Read_File(Dir / "in.txt"), "in\r\n") << "the source changed";
  }
}

// --- the project's rules -------------------------------------------------------------------

// Runs a shell command in folder; its exit status.
int Shell_In(const fs::path& folder, const std::string& command) {
  // The folder is put in single quotes, so it must not contain one itself. The command follows as
  // it is and may use redirects and variables.
  const std::string line = "cd '" + folder.string() + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Git and pre-commit see nothing of the user's or the system's settings, and stay offline.
void Private_Tool_Settings(const fs::path& home) {
  // These settings change the environment of the test process itself, so they reach all children
  // started later, by a shell or by TChild. They are not restored afterwards. The made-up author
  // and committer let git commit although no configuration of a user is visible.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("PRE_COMMIT_HOME", (home / ".cache-pre-commit").c_str(), 1);
  setenv("GIT_AUTHOR_NAME", "t", 1);
  setenv("GIT_AUTHOR_EMAIL", "t@example.org", 1);
  setenv("GIT_COMMITTER_NAME", "t", 1);
  setenv("GIT_COMMITTER_EMAIL", "t@example.org", 1);
}

struct stat Stat_Of(const fs::path& path) {
  // A function that returns a value cannot use the ASSERT macros, so a failure is only recorded
  // here. The structure starts out as zeros, and the caller gets those if the file is missing.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// The access time too: a file only looked at keeps it (where the file system keeps any).
bool Same_Times_And_Inode(const struct stat& a, const struct stat& b) {
  // The inode is compared because the times alone can be deceiving: a copy moved into place of the
  // file could have been given the old dates, but it would be another inode.
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_atim.tv_sec == b.st_atim.tv_sec &&
         a.st_atim.tv_nsec == b.st_atim.tv_nsec;
}

// A repository whose .gitattributes and .editorconfig decide every file, including one where
// they disagree, one they mark binary, one nothing covers and one git ignores.
void Make_Rule_Repository(const fs::path& repo) {
  fs::create_directories(repo / "sub");
  ASSERT_EQ(Shell_In(repo, "git init -q ."), 0);
  Write_File(repo / ".gitattributes", "*.bat eol=crlf\n*.png binary\n");
  Write_File(repo / ".editorconfig",
             "root = true\n[*]\nend_of_line = lf\ninsert_final_newline = true\n"
             "[*.md]\nend_of_line = unset\ninsert_final_newline = unset\n");
  Write_File(repo / ".gitignore", "*.log\n");
  // Breaks two rules at once, a CR LF where LF is wanted and no break at the end, so it must give
  // two findings and a report that mentions both repairs.
  Write_File(repo / "a.txt", "a\r\nb");
  Write_File(repo / "-dash.txt", "d\r\n");
  Write_File(repo / "ok.txt", "x\n");
  // The conflict: .gitattributes wants CR LF for this file, while the general section of
  // .editorconfig wants LF.
  Write_File(repo / "run.bat", "r\n");
  // The picture contains CR LF pairs, some of them in its signature, so translating it would
  // visibly damage it.
  Write_File(repo / "i.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n", 18));
  Write_File(repo / "ign.log", "ignored\r\n");
  // Both rules are unset for this ending, which leaves the file to its own majority: one CR LF
  // against two LF makes LF the target.
  Write_File(repo / "sub/mixed.md", "m\r\nn\nq\n");
}

TEST_F(Cli, RulesDecideEachFileAndOnlyWhatMustChangeIsWritten) {
  Private_Tool_Settings(Dir);
  const fs::path repo = Dir / "repo";
  Make_Rule_Repository(repo);
  // The first entry is the access time, the second the modification time, and its 500 nanoseconds
  // serve as a mark to recognise later. The access time is the older one, so even a file system
  // that updates it sparingly would do so on a read.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 500}};
  for (const char* name : {"a.txt", "ok.txt", "ign.log"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (repo / name).c_str(), old_times, 0), 0);
  }

  const TResult check = Run({"--check", "-r", "repo"});
  EXPECT_EQ(check.Status, 1) << Describe({}, check);
  EXPECT_EQ(check.Out, "repo/-dash.txt:1: CR LF, wanted LF (repo/.editorconfig:3)\n"
                       "repo/a.txt:1: CR LF, wanted LF (repo/.editorconfig:3)\n"
                       "repo/a.txt:2: no final line break (repo/.editorconfig:4)\n"
                       "repo/run.bat: rules disagree, left alone: repo/.gitattributes:1 and "
                       "repo/.editorconfig:3\n"
                       "repo/sub/mixed.md:1: mixed line breaks: CR LF, most are LF\n");
  EXPECT_NE(check.Err.find("repo/run.bat: rules disagree, left alone: repo/.gitattributes:1 and "
                           "repo/.editorconfig:3"),
            std::string::npos)
      << check.Err;

  // Each line is an object and there is no header in this form, so three files give three lines.
  // They show a rule that names a convention, a rule that excludes the file, and no rule at all.
  const TResult info = Run({"--info", "--json", "repo/a.txt", "repo/i.png", "repo/sub/mixed.md"});
  const std::vector<std::string> rows = Lines(info.Out);
  ASSERT_EQ(rows.size(), 3u) << info.Out;
  EXPECT_NE(rows[0].find("\"wanted\":\"unix\",\"rule\":\"repo/.editorconfig:3\""),
            std::string::npos)
      << rows[0];
  EXPECT_NE(rows[1].find("\"wanted\":\"skip\",\"rule\":\"repo/.gitattributes:2\""),
            std::string::npos)
      << rows[1];
  EXPECT_NE(rows[2].find("\"wanted\":\"consistent\",\"rule\":\"\""), std::string::npos) << rows[2];

  // These are taken right before the run, after the check and the count, so that what those two
  // did to the times cannot be blamed on the fix.
  const struct stat ok_before = Stat_Of(repo / "ok.txt");
  const struct stat png_before = Stat_Of(repo / "i.png");
  const struct stat log_before = Stat_Of(repo / "ign.log");
  const TResult fix = Run({"-i", "-k", "-r", "repo"});
  // Before the test reads any of them itself.
  EXPECT_TRUE(Same_Times_And_Inode(ok_before, Stat_Of(repo / "ok.txt")));
  EXPECT_TRUE(Same_Times_And_Inode(png_before, Stat_Of(repo / "i.png")));
  EXPECT_TRUE(Same_Times_And_Inode(log_before, Stat_Of(repo / "ign.log")));
  EXPECT_EQ(fix.Status, 1) << "the conflict is reported: " << Describe({}, fix);
  EXPECT_EQ(fix.Err.find("i.png"), std::string::npos) << "a file the rules skip is no warning";
  EXPECT_NE(fix.Out.find("repo/a.txt in place: 1 line break written as UNIX (LF), final line "
                         "break added\n"),
            std::string::npos)
      << fix.Out;
  EXPECT_NE(fix.Err.find("already right"), std::string::npos) << fix.Err;
  EXPECT_EQ(Read_File(repo / "a.txt"), "a\nb\n");
  EXPECT_EQ(Read_File(repo / "-dash.txt"), "d\n");
  EXPECT_EQ(Read_File(repo / "sub/mixed.md"), "m\nn\nq\n") << "the most frequent break wins";
  EXPECT_EQ(Read_File(repo / "run.bat"), "r\n") << "a conflict is never rewritten";
  EXPECT_EQ(Read_File(repo / "ign.log"), "ignored\r\n") << "ignored files are not walked";
  EXPECT_EQ(Stat_Of(repo / "a.txt").st_mtim.tv_nsec, 500) << "-k keeps the date";

  // The second check is the proof of the first fix: of the former findings only the conflict is
  // left, because the tool does not decide it.
  const TResult again = Run({"--check", "-r", "repo"});
  EXPECT_EQ(again.Out, "repo/run.bat: rules disagree, left alone: repo/.gitattributes:1 and "
                       "repo/.editorconfig:3\n");
  // --to overrides every rule, the conflict included.
  const TResult forced = Run({"--check", "-t", "pc", "repo/run.bat", "repo/ok.txt"});
  EXPECT_EQ(forced.Out, "repo/run.bat:1: LF, wanted CR LF\nrepo/ok.txt:1: LF, wanted CR LF\n");
  EXPECT_EQ(forced.Err, "");
}

// Files beyond the first block are read to their first difference before an in-place run:
// only those whose translation differs somewhere, however far in, are written.
TEST_F(Cli, LargeFilesAlreadyRightAreLeftAloneInPlace) {
  std::string lf_lines;
  std::string pc_lines = "bb"; // puts a CR last in the first 64 KiB block, its LF first in the next
  while (lf_lines.size() < 200000) {
    lf_lines += "line\n";
    pc_lines += "a\r\n";
  }
  // The two letters in front shift every pair by two, so CR number k, counted from 0, is byte 3 +
  // 3k. For k = 21,844 that is 65,535, the last byte of a 64 KiB block, and its LF opens the next
  // one.
  ASSERT_EQ(pc_lines.substr(65535, 2), "\r\n");
  // For ASCII text UTF-16LE is the same bytes with a zero after each. The mark is added in the
  // table.
  std::string utf16;
  for (const char c : lf_lines) {
    utf16 += c;
    utf16 += '\0';
  }
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    std::string Bytes;
    std::string Expected; // empty: left alone
  };
  // In the rows with changes, the difference lies about 200,000 bytes into the file, so judging by
  // the first block would miss it. The rows with -z show that the Control-Z itself is kept: when
  // it is the last byte nothing changes, and what follows it is dropped.
  const std::vector<TCase> cases = {
      {"lf_right", {"-t", "lf"}, lf_lines, ""},
      {"pc_pair_across_blocks", {"-t", "pc"}, pc_lines, ""},
      {"utf16_right", {"-t", "lf"}, "\xff\xfe" + utf16, ""},
      {"cr_lf_at_the_end", {"-t", "lf"}, lf_lines + "end\r\n", lf_lines + "end\n"},
      {"open_last_line_with_add_eol", {"-t", "lf", "-e"}, lf_lines + "end", lf_lines + "end\n"},
      {"open_last_line_without", {"-t", "lf"}, lf_lines + "end", ""},
      {"bytes_after_ctrl_z", {"-t", "lf", "-z"}, lf_lines + "\x1a" + lf_lines, lf_lines + "\x1a"},
      {"ctrl_z_last", {"-t", "lf", "-z"}, lf_lines + "\x1a", ""},
  };
  // The 700 nanoseconds are a mark: a file that was left alone still has them, and a written one
  // gets the time of the run.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 700}};
  for (const TCase& c : cases) {
    const fs::path file = Dir / (std::string(c.Name) + ".txt");
    Write_File(file, c.Bytes);
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0) << c.Name;
    const struct stat before = Stat_Of(file);
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"-f", "-i", file.string()});
    const TResult result = Run(args);
    EXPECT_EQ(result.Status, 0) << c.Name << ": " << Describe(args, result);
    if (c.Expected.empty()) {
      EXPECT_TRUE(Same_Times_And_Inode(before, Stat_Of(file)))
          << c.Name << " was written, or its times changed";
      EXPECT_EQ(Read_File(file), c.Bytes) << c.Name;
      EXPECT_NE(result.Out.find("1 file already right"), std::string::npos)
          << c.Name << ": " << result.Out;
    } else {
      EXPECT_EQ(Read_File(file), c.Expected) << c.Name;
      EXPECT_NE(Stat_Of(file).st_mtim.tv_nsec, 700) << c.Name << " kept its date without -k";
    }
  }
}

// A tree of many small folders under a small descriptor limit: files waiting in groups keep
// their folders open, and the walk must wait for older groups rather than run out.
TEST_F(Cli, ManyFoldersUnderASmallDescriptorLimit) {
  // Well above the limit of 128 descriptors set below, so the tool cannot keep all these folders
  // open at once.
  constexpr std::size_t Folders = 600;
  for (std::size_t i = 0; i < Folders; ++i) {
    const fs::path folder = Dir / "tree" / ("d" + std::to_string(i));
    fs::create_directories(folder);
    Write_File(folder / "f.txt", "a\r\nb\r\n");
  }
  struct TStep {
    const char* Action;
    int Status;
    std::size_t Lines;
    const char* Err; // no failure: only the summary
  };
  // The steps belong together: the first finds all files wrong, the second repairs them silently,
  // and the third finds nothing. Each file has two wrong breaks of one kind and still gives one
  // line of output, so 600 lines are expected.
  const TStep steps[] = {{"--check -t unix", 1, Folders, "zentrova-cli: 600 checked: 600 to fix\n"},
                         {"-q -i -t unix", 0, 0, ""},
                         {"--check -t unix", 0, 0, "zentrova-cli: 600 checked: 0 to fix\n"}};
  for (const TStep& step : steps) {
    // The limit is set in the shell that starts the tool and applies to that shell and its
    // children. The test process keeps its own limit and can still read all the files.
    const std::string command = "ulimit -n 128 && '" + std::string(ZENTROVA_CLI_PATH) + "' -j 2 " +
                                step.Action + " -r tree >out 2>err";
    EXPECT_EQ(Shell_In(Dir, command), step.Status) << step.Action;
    // If the tool ran out of descriptors there could be hundreds of error lines, so the comparison
    // is limited to the first 300 bytes.
    EXPECT_EQ(Read_File(Dir / "err").substr(0, 300), step.Err) << step.Action;
    EXPECT_EQ(Lines(Read_File(Dir / "out")).size(), step.Lines) << step.Action;
  }
}

// Files are looked at without touching their access time where the owner runs the tool;
// anyone else's files (which the kernel will not open that way for them) are still read.
TEST_F(Cli, FilesOfAnotherOwnerAreReadToo) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run as another user on root's files";
  }
  Write_File(Dir / "other.txt", "a\r\nb\r\n");
  Write_File(Dir / "right.txt", "a\nb\n");
  // mkdtemp creates the folder for its owner alone. The other user has to be able to enter it
  // before any file in it can be read.
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  // The user changes only for the tool. The files out and err are opened before that by the shell,
  // still as root, so the other user needs no right to write in the folder.
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                std::string(ZENTROVA_CLI_PATH) + "' ";
  EXPECT_EQ(Shell_In(Dir, as_nobody + "--check -t lf other.txt right.txt >out 2>err"), 1)
      << Read_File(Dir / "err");
  EXPECT_EQ(Read_File(Dir / "out"), "other.txt:1: CR LF, wanted LF\n");
  EXPECT_EQ(Read_File(Dir / "err"), "");
  // This user may not write the file. The run still succeeds, because a file that is already right
  // is read and not opened for writing.
  EXPECT_EQ(Shell_In(Dir, as_nobody + "-i -t lf right.txt >out 2>err"), 0)
      << Read_File(Dir / "err");
  EXPECT_EQ(Read_File(Dir / "out"), "1 file already right, left as it was\n");
}

// The project rules are a library the tool loads only when a run needs them: a copy of the
// tool without it still works wherever a convention is given outside a work tree, and says
// what is missing where rules are asked for.
TEST_F(Cli, RulesLibraryIsLoadedOnlyWhenNeeded) {
  const fs::path alone = Dir / "bin";
  fs::create_directories(alone);
  // The program is copied by itself into an empty folder, so the library is not beside it.
  fs::copy_file(ZENTROVA_CLI_PATH, alone / "zentrova-cli");
  fs::create_directories(Dir / "tree/sub");
  Write_File(Dir / "tree/sub/a.txt", "a\r\n");
  const std::string tool = "'" + (alone / "zentrova-cli").string() + "' ";
  // The convention is given and no work tree is around, so no rule is needed and the translation
  // goes through. The file changed here must be unchanged by the next command.
  EXPECT_EQ(Shell_In(Dir, tool + "-q -i -r -t unix tree >out 2>err"), 0) << Read_File(Dir / "err");
  EXPECT_EQ(Read_File(Dir / "tree/sub/a.txt"), "a\n");
  // Without --to the wanted convention has to come from the rules, so the library is needed now.
  // The run has to fail with an explanation and must not report the file as being in order.
  EXPECT_EQ(Shell_In(Dir, tool + "--check tree/sub/a.txt >out 2>err"), 2);
  EXPECT_NE(Read_File(Dir / "err").find("zentrova-cli: cannot load the project rules: "),
            std::string::npos)
      << Read_File(Dir / "err");
  EXPECT_EQ(Read_File(Dir / "tree/sub/a.txt"), "a\n");
}

TEST_F(Cli, BadRuleFileStopsOnlyTheFilesItCovers) {
  Private_Tool_Settings(Dir);
  fs::create_directories(Dir / "bad");
  fs::create_directories(Dir / "good");
  // The fourth line is neither a section nor a setting, and the error has to name it by that
  // number. root = true keeps the search for rules from going further up, so each folder depends
  // on its own file alone.
  Write_File(Dir / "bad/.editorconfig", "root = true\n[*]\nend_of_line = lf\nnot a rule\n");
  Write_File(Dir / "good/.editorconfig", "root = true\n[*]\nend_of_line = lf\n");
  Write_File(Dir / "bad/a.txt", "a\r\n");
  Write_File(Dir / "good/b.txt", "b\r\n");
  const TResult result = Run({"-i", "bad/a.txt", "good/b.txt"});
  EXPECT_EQ(result.Status, 2);
  // One faulty rule file gives one line. The file it covers stays as it was, since its convention
  // is not known for certain, and the other folder is translated.
  EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
  EXPECT_NE(result.Err.find("bad/.editorconfig:4"), std::string::npos) << result.Err;
  EXPECT_EQ(Read_File(Dir / "bad/a.txt"), "a\r\n");
  EXPECT_EQ(Read_File(Dir / "good/b.txt"), "b\n");
}

TEST_F(Cli, AddEolEndsAnOpenLastLineInTheTargetConvention) {
  struct TCase {
    const char* Name;
    std::string Content;
    TLine_Break_Mode Mode;
  };
  const TCase cases[] = {
      {"open", "a\nb", TLine_Break_Mode::Mode_PC},
      {"closed", "a\r\n", TLine_Break_Mode::Mode_PC},
      {"empty", "", TLine_Break_Mode::Mode_UNIX},
      {"one word", "w", TLine_Break_Mode::Mode_Mac},
      {"lone CR end", "a\r", TLine_Break_Mode::Mode_UNIX},
  };
  // Indexed by the mode, so the order must match the values of the enumeration, as in Report_Name.
  const char* const names[] = {"pc", "mac", "unix", "oddball"};
  for (const TCase& c : cases) {
    Write_File(Dir / c.Name, c.Content);
    const TResult result = Run({"-e", "-i", "-q", "-t", names[static_cast<int>(c.Mode)], c.Name});
    EXPECT_EQ(result.Status, 0) << c.Name << Describe({}, result);
    TTranslation_Options options = Options(c.Mode);
    // Options has no parameter for this field, so it is set by hand. The reference then decides
    // what each content becomes, including the cases where no break may be added because the text
    // is empty or already ends in one.
    options.Add_Final_Break = true;
    EXPECT_EQ(Read_File(Dir / c.Name), Reference(c.Content, options).Bytes) << c.Name;
  }
}

TEST_F(Cli, PreCommitHooksCheckAndFix) {
  // The test needs an outside program and is skipped where it is missing, before anything is set
  // up.
  if (Shell_In(Dir, "command -v pre-commit >/dev/null") != 0) {
    GTEST_SKIP() << "pre-commit is not installed (scripts/install-deps.sh installs it)";
  }
  Private_Tool_Settings(Dir);
  // The hooks as a repository of their own, and zentrova-cli where language: system looks.
  const fs::path hooks = Dir / "hooks";
  fs::create_directories(hooks);
  fs::copy_file(fs::path(ZENTROVA_SOURCE_DIR) / ".pre-commit-hooks.yaml",
                hooks / ".pre-commit-hooks.yaml");
  // The hooks are offered as a git repository, so the copied description has to be committed
  // before the other repository can try it.
  ASSERT_EQ(Shell_In(hooks, "git init -q . && git add -A && git commit -qm hooks"), 0);
  // The folder of the built tool goes in front of the old search path, so the hooks start this
  // build and not one that may be installed.
  const std::string path = fs::path(ZENTROVA_CLI_PATH).parent_path().string() + ":" +
                           (getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);

  const fs::path repo = Dir / "repo";
  Make_Rule_Repository(repo);
  fs::remove(repo / "run.bat"); // the conflict has its own test
  // With --all-files the hooks get the files git knows, so they have to be added first. The
  // ignored log file stays out by this route.
  ASSERT_EQ(Shell_In(repo, "git add -A"), 0);
  const std::string try_repo = "pre-commit try-repo '" + hooks.string() + "' ";
  const std::string quiet = " --all-files >'" + (Dir / "log").string() + "' 2>&1";
  EXPECT_EQ(Shell_In(repo, try_repo + "zentrova-check" + quiet), 1) << Read_File(Dir / "log");
  EXPECT_NE(Read_File(Dir / "log").find("a.txt"), std::string::npos) << Read_File(Dir / "log");
  // A hook that changes files counts as failed even if the tool itself was content, so 1 is the
  // right answer for a fix that did its work.
  EXPECT_EQ(Shell_In(repo, try_repo + "zentrova-fix" + quiet), 1) << Read_File(Dir / "log");
  EXPECT_EQ(Read_File(repo / "-dash.txt"), "d\n") << "a name starting with a dash is a file";
  EXPECT_EQ(Read_File(repo / "a.txt"), "a\nb\n");
  // The repaired files are added, and the same two hooks must now pass: the fix has nothing left
  // to change and the check nothing left to find.
  EXPECT_EQ(Shell_In(repo, "git add -A"), 0);
  EXPECT_EQ(Shell_In(repo, try_repo + "zentrova-fix" + quiet), 0) << Read_File(Dir / "log");
  EXPECT_EQ(Shell_In(repo, try_repo + "zentrova-check" + quiet), 0) << Read_File(Dir / "log");
}

// The byte-order mark, encoding and final-break options, end to end: what a fix writes, and
// whether --check lists the file beforehand (it must, exactly when the fix changes it).
TEST_F(Cli, MarkEncodingAndFinalBreakOptions) {
  const std::string bom = "\xef\xbb\xbf";
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1", 20);
  // UTF-16LE without a mark whose NULs the sniff takes for binary: --encoding says otherwise.
  const std::string wide("a\0\r\0\n\0\0\0b\0\r\0\n\0", 14);
  struct TCase {
    const char* Name;
    std::string Before;
    TArgs Args; // before the file's name
    std::string After;
    const char* Message = nullptr; // part of the fix's standard error, if any
  };
  // name | file | options | file after the fix | part of the fix's warning
  const TCase cases[] = {
      {"--remove-bom", bom + "{}\r\n", {"-t", "lf", "--remove-bom"}, "{}\n"},
      {"--remove-bom, nothing else to do", bom + "{}\n", {"-t", "lf", "--remove-bom"}, "{}\n"},
      {"--remove-bom without a mark", "{}\n", {"-t", "lf", "--remove-bom"}, "{}\n"},
      {"--add-bom", "a\r\n", {"-t", "lf", "--add-bom"}, bom + "a\n"},
      {"--add-bom, a mark already", bom + "a\n", {"-t", "lf", "--add-bom"}, bom + "a\n"},
      {"--add-bom leaves an empty file empty", "", {"-t", "lf", "--add-bom"}, ""},
      {"the mark is kept by default", bom + "a\r\n", {"-t", "lf"}, bom + "a\n"},
      {"--encoding=utf-16le where the sniff says binary",
       wide,
       {"-t", "lf", "--encoding=utf-16le"},
       std::string("a\0\n\0\0\0b\0\n\0", 10)},
      {"binary without --encoding", wide, {"-t", "lf"}, wide, "binary"},
      {"--encoding=bytes translates UTF-16 byte by byte",
       std::string("\xff\xfe\r\0\n\0", 6),
       {"-t", "lf", "--encoding=bytes", "-f"},
       std::string("\xff\xfe\n\0\n\0", 6)},
      {"--strip-nulls never gets past a PNG signature",
       png,
       {"-t", "lf", "--strip-nulls"},
       png,
       "begins as a PNG file does"},
      {"-e", "a", {"-t", "lf", "-e"}, "a\n"},
      {"an .editorconfig asks for a final break", "a\r\nb", {}, "a\r\nb\r\n"},
      {"--no-final-newline leaves it out", "a\r\nb", {"--no-final-newline"}, "a\r\nb"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    // The rule asks for a final break and says nothing about the convention. It applies to the
    // rows without --to, where \"a\\r\\nb\" gets a CR LF like the break it already has.
    Write_File(Dir / ".editorconfig", "root = true\n[*.txt]\ninsert_final_newline = true\n");
    Write_File(Dir / "f.txt", c.Before);
    TArgs check = {"--check"};
    TArgs fix = {"-i"};
    for (const std::string& arg : c.Args) {
      check.push_back(arg);
      fix.push_back(arg);
    }
    check.push_back("f.txt");
    fix.push_back("f.txt");
    // The check has to run first, because the fix changes the file it would look at. Both get the
    // same options.
    const TResult checked = Run(check);
    const TResult fixed = Run(fix);
    EXPECT_EQ(fixed.Status, 0) << Describe(fix, fixed);
    EXPECT_EQ(Read_File(Dir / "f.txt"), c.After) << Describe(fix, fixed);
    // The expected status is derived from the row itself: 1 if the fix changes the file and 0 if
    // not. A skipped file, such as the PNG, stays the same and therefore gives 0 as well.
    EXPECT_EQ(checked.Status, c.After == c.Before ? 0 : 1) << Describe(check, checked);
    EXPECT_EQ(checked.Out.empty(), c.After == c.Before) << Describe(check, checked);
    if (c.Message != nullptr) {
      EXPECT_NE(fixed.Err.find(c.Message), std::string::npos) << Describe(fix, fixed);
    }
  }
}

// Without --to a new file beside the source is only written when it differs: an identical
// copy is no result. Each file named hears why it got none.
TEST_F(Cli, NoIdenticalCopyBesideTheSource) {
  Write_File(Dir / "right.txt", "a\nb\n");
  // Two CR LF against one LF, so the file is brought to CR LF. Its report counts all three breaks,
  // including the two that were right before.
  Write_File(Dir / "mixed.txt", "a\r\nb\r\nc\n");
  const TResult result = Run({"right.txt", "mixed.txt"});
  EXPECT_EQ(result.Status, 0) << Describe({}, result);
  EXPECT_EQ(result.Out, "right.txt: already consistent, so no right.NEW is written\n"
                        "mixed.txt -> mixed.NEW: 3 line breaks written as PC (CR-LF)\n");
  EXPECT_FALSE(fs::exists(Dir / "right.NEW"));
  EXPECT_EQ(Read_File(Dir / "mixed.NEW"), "a\r\nb\r\nc\r\n");
  // A convention named on the command line is a request for the file, whatever it holds.
  // A rule that names the convention is named back.
  Write_File(Dir / ".editorconfig", "root = true\n[*.md]\nend_of_line = crlf\n");
  Write_File(Dir / "pc.md", "a\r\n");
  EXPECT_EQ(Run({"pc.md"}).Out, "pc.md: already CR LF, so no pc.NEW is written\n");
  EXPECT_FALSE(fs::exists(Dir / "pc.NEW"));
  // With --to the new file is written although its bytes equal those of the source. The run
  // without --to left no right.NEW behind, so there is no existing target in the way.
  const TResult named = Run({"-t", "lf", "right.txt"});
  EXPECT_EQ(named.Out, "right.txt -> right.NEW: 2 line breaks written as UNIX (LF)\n");
  EXPECT_EQ(Read_File(Dir / "right.NEW"), "a\nb\n");
}

} // namespace
} // namespace zentrova
