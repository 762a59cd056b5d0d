// Whole file runs, each in a fresh temporary folder.
#include "test_files.h"
#include "translation_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/fs.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

using testing::Open_Descriptors;
using testing::Read_File;
using testing::Set_Immutable;
using testing::Unix_Text;
using testing::Write_File;

namespace fs = std::filesystem;

// Sources are sized in blocks because progress is reported once per block, so the expected number
// of calls stays right if Block_Size changes.
constexpr std::size_t Block = Block_Size;

TTranslation_Options Options(TLine_Break_Mode mode, bool stop_at_ctrl_z = false) {
  TTranslation_Options options;
  options.Mode = mode;
  options.Stop_At_Ctrl_Z = stop_at_ctrl_z;
  return options;
}

// Gives each test a fresh folder with a source path and a target path in it, neither file created
// yet. Run records the progress calls, Run_Failing turns the expected exception into a value to
// check, and TearDown compares the open descriptors with the count SetUp took.
class Run_Translation_Test : public ::testing::Test {
protected:
  void SetUp() override {
    Old_Cwd_ = fs::current_path();
    // mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable
    // string, and it holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zentrova-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    Folder_ = pattern;
    Source_ = Folder_ / "source.txt";
    Target_ = Folder_ / "target.new";
    Descriptors_ = Open_Descriptors();
  }

  void TearDown() override {
    EXPECT_EQ(Open_Descriptors(), Descriptors_) << "a run left a file open";
    // One test makes the temporary folder its working folder. Were that folder removed while still
    // current, the next SetUp could not ask for its current path.
    fs::current_path(Old_Cwd_);
    // An immutable file cannot be deleted even by root, so the attribute has to go before
    // remove_all, whose error is ignored and would leave the folder behind unnoticed.
    for (const fs::path& path : Immutable_) {
      Set_Immutable(path, false);
    }
    std::error_code ignored;
    fs::remove_all(Folder_, ignored);
  }

  // Makes path immutable, or skips the test with the reason.
  void Make_Immutable(const fs::path& path) {
    const std::string why = Set_Immutable(path, true);
    if (!why.empty()) {
      // GTEST_SKIP returns from this helper only, not from the test that called it. Callers must
      // therefore check IsSkipped() and return, or they would go on with a file that is not
      // immutable.
      GTEST_SKIP() << "cannot make " << path << " immutable (" << why
                   << "): that needs root (CAP_LINUX_IMMUTABLE) and a file system that has the "
                      "attribute";
    }
    // Recorded only once the attribute is set, so TearDown clears just what was changed.
    Immutable_.push_back(path);
  }

  // Progress_ grows with each call and is not cleared here, so a test that checks it after several
  // runs has to clear it between them.
  TTranslation_Statistics Run(const fs::path& source, const fs::path& target,
                              const TTranslation_Options& options) {
    return Run_Translation(source.string(), target.string(), options,
                           [this](std::int32_t percent) { Progress_.push_back(percent); });
  }

  // Runs and returns the failure; a run that succeeds fails the test.
  TIO_Failure Run_Failing(const fs::path& source, const fs::path& target,
                          const TTranslation_Options& options) {
    // Only TIO_Failure is caught. An exception of another type goes on to the test framework,
    // which reports it as a failure of the test.
    try {
      Run(source, target, options);
    } catch (const TIO_Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "the run from " << source << " to " << target << " succeeded";
    // Reached only when the run succeeded. Code 0 and an empty text let the caller's checks
    // continue, and they match none of the expected failures.
    return TIO_Failure(0, "");
  }

  fs::path Old_Cwd_;
  fs::path Folder_;
  fs::path Source_;
  fs::path Target_;
  std::size_t Descriptors_ = 0;
  std::vector<fs::path> Immutable_;
  // Percentages in the order the run reported them, gathered by the callback in Run.
  std::vector<std::int32_t> Progress_;
};

TEST_F(Run_Translation_Test, EmptySourceGivesEmptyTargetAndNoProgress) {
  Write_File(Source_, "");
  const TTranslation_Statistics statistics =
      Run(Source_, Target_, Options(TLine_Break_Mode::Mode_PC));
  // A fatal check, because file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(Target_));
  EXPECT_EQ(fs::file_size(Target_), 0u);
  EXPECT_TRUE(Progress_.empty());
  EXPECT_EQ(statistics.Line_Breaks, 0);
  EXPECT_EQ(statistics.Bytes_Read, 0);
  EXPECT_EQ(statistics.Bytes_Written, 0);
  EXPECT_EQ(statistics.Nulls_Stripped, 0);
  EXPECT_FALSE(statistics.Stopped_At_Ctrl_Z);
}

TEST_F(Run_Translation_Test, ReportsProgressOncePerBlockRoundingHalvesToEven) {
  struct TCase {
    std::size_t size;
    std::vector<std::int32_t> progress;
  };
  // source size, progress calls
  const TCase cases[] = {
      {Block, {100}},
      {8 * Block, {12, 25, 38, 50, 62, 75, 88, 100}},
      {Block + 1, {100, 100}},
  };
  for (const TCase& c : cases) {
    Progress_.clear();
    const std::string text = Unix_Text(c.size);
    Write_File(Source_, text);
    const TTranslation_Statistics statistics =
        Run(Source_, Target_, Options(TLine_Break_Mode::Mode_UNIX));
    EXPECT_EQ(Progress_, c.progress) << "size " << c.size;
    EXPECT_EQ(statistics.Bytes_Read, static_cast<std::int64_t>(c.size)) << "size " << c.size;
    EXPECT_EQ(statistics.Bytes_Written, static_cast<std::int64_t>(c.size)) << "size " << c.size;
    // The expected count takes one line feed per 64 bytes of Unix_Text; the integer division drops
    // an unfinished last line.
    EXPECT_EQ(statistics.Line_Breaks, static_cast<std::int64_t>(c.size / 64)) << "size " << c.size;
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two texts of several
    // blocks.
    EXPECT_TRUE(Read_File(Target_) == text) << "target differs from the source, size " << c.size;
  }
}

TEST_F(Run_Translation_Test, UnixFileIntoPcGetsOneCrPerLineFeedAndReplacesTheTarget) {
  std::string text;
  // Each line is 39 letters and a line feed, 40 bytes, so 12 lines make 480 bytes. One CR more per
  // line gives the 492 bytes expected below.
  for (int line = 0; line < 12; ++line) {
    text += std::string(39, static_cast<char>('a' + line)) + "\n";
  }
  ASSERT_EQ(text.size(), 480u);
  Write_File(Source_, text);
  // An older, longer target is replaced, not overwritten in part.
  Write_File(Target_, std::string(1000, '#'));
  const TTranslation_Statistics statistics =
      Run(Source_, Target_, Options(TLine_Break_Mode::Mode_PC));
  EXPECT_EQ(statistics.Line_Breaks, 12);
  EXPECT_EQ(statistics.Bytes_Read, 480);
  EXPECT_EQ(statistics.Bytes_Written, 492);
  std::string expected = text;
  // After the insertion the CR stands at the found position and the line feed one further, so the
  // search resumes two further. Resuming at the next byte would find the same line feed again
  // without end.
  for (std::size_t at = expected.find('\n'); at != std::string::npos;
       at = expected.find('\n', at + 2)) {
    expected.insert(at, 1, '\r');
  }
  EXPECT_EQ(Read_File(Target_), expected);
}

TEST_F(Run_Translation_Test, ControlZInFirstBlockEndsReadingAfterIt) {
  std::string text = Unix_Text(3 * Block);
  text[100] = '\x1a';
  Write_File(Source_, text);
  const TTranslation_Statistics statistics =
      Run(Source_, Target_, Options(TLine_Break_Mode::Mode_UNIX, /*stop_at_ctrl_z=*/true));
  EXPECT_TRUE(statistics.Stopped_At_Ctrl_Z);
  // The whole first block counts as read although the mark is at offset 100: reading goes by
  // blocks, and the two after it are not fetched. One block of three is the 33 percent checked
  // next.
  EXPECT_EQ(statistics.Bytes_Read, static_cast<std::int64_t>(Block));
  EXPECT_EQ(Progress_, std::vector<std::int32_t>{33});
  // 101 bytes: the 100 before the mark and the mark itself, which is kept.
  EXPECT_EQ(Read_File(Target_), text.substr(0, 101));
}

// The size of the one file the run has open for writing in folder (its temporary, named or
// anonymous), or -1 when there is none.
std::int64_t Size_Of_Open_Output(const fs::path& folder) {
  // Each entry here is a link from one open descriptor to its file, which also shows a temporary
  // that has no name in the folder.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string link = fs::read_symlink(entry.path(), error).string();
    // The slash keeps out the folder itself and other folders whose names merely begin the same
    // way. The source lies in the same folder, so it is left out by name.
    if (!error && link.starts_with(folder.string() + "/") &&
        link.find("source.txt") == std::string::npos) {
      struct stat info {};
      // Goes through the descriptor's entry and not the path it shows, since an anonymous file
      // cannot be reached by a path of its own.
      if (::stat(entry.path().c_str(), &info) == 0) {
        return info.st_size;
      }
    }
  }
  return -1;
}

// The first block's LFs become CR LF, so translating it writes a full piece: an empty
// temporary at the first call shows that progress came first. What progress throws passes
// through, and the run it ended leaves no target behind.
TEST_F(Run_Translation_Test, ProgressComesBeforeTheBlockIsTranslatedAndMayEndTheRun) {
  Write_File(Source_, Unix_Text(3 * Block));
  // Neither a size nor the -1 for no open output, so a callback that was not called can be told
  // from both.
  std::int64_t output_size_at_first_call = -2;
  try {
    Run_Translation(Source_.string(), Target_.string(), Options(TLine_Break_Mode::Mode_PC),
                    [&](std::int32_t) {
                      output_size_at_first_call = Size_Of_Open_Output(Folder_);
                      throw std::logic_error("stopped by the caller");
                    });
    ADD_FAILURE() << "the run ignored its callback's exception";
  } catch (const std::logic_error& stop) {
    EXPECT_STREQ(stop.what(), "stopped by the caller");
  }
  EXPECT_EQ(output_size_at_first_call, 0);
  EXPECT_FALSE(fs::exists(Target_));
  // The one entry left must be the source.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder_), fs::directory_iterator()), 1)
      << "a temporary was left beside the source";
}

// A source without a size (devices, /proc) is read to its end all the same.
TEST_F(Run_Translation_Test, SourceReportingNoSizeIsReadToItsEnd) {
  const fs::path source = "/proc/version";
  const std::string text = Read_File(source);
  ASSERT_FALSE(text.empty());
  // Checks the premise: the file has text, yet its size is given as 0.
  ASSERT_EQ(fs::file_size(source), 0u);
  const TTranslation_Statistics statistics =
      Run(source, Target_, Options(TLine_Break_Mode::Mode_UNIX));
  EXPECT_EQ(statistics.Bytes_Read, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(Read_File(Target_), text);
  // One call although the reported size is 0, unlike a truly empty source, which gets none.
  EXPECT_EQ(Progress_.size(), 1u);
}

TEST_F(Run_Translation_Test, FailedFileOperationsEndTheRunWithTheirCodeAndText) {
  struct TCase {
    const char* name;
    // Takes source and target by reference, so that a case can point either one elsewhere or
    // create something at its path.
    std::function<void(const fs::path& folder, fs::path& source, fs::path& target)> prepare;
    int code;
    const char* text;
    // True for the two targets that exist before the run, the folder made by prepare and
    // /dev/full, which the failed run must leave in place.
    bool target_exists_after;
  };
  const std::string text = Unix_Text(3 * Block + 7);
  // name, how source and target are set up, code, text, whether the target exists afterwards
  const TCase cases[] = {
      {"missing source",
       [](const fs::path& folder, fs::path& source, fs::path&) { source = folder / "absent.txt"; },
       2, "File not found", false},
      {"source is a folder",
       [](const fs::path& folder, fs::path& source, fs::path&) { source = folder; }, 5,
       "File access denied", false},
      {"target in a missing folder",
       [](const fs::path& folder, fs::path&, fs::path& target) {
         target = folder / "absent" / "target.new";
       },
       Code_Folder_Not_Found, "Folder not found", false},
      {"target is a folder",
       [](const fs::path& folder, fs::path&, fs::path& target) {
         target = folder / "folder";
         fs::create_directory(target);
       },
       Code_Is_Folder, "Is a folder", true},
      {"full device", [](const fs::path&, fs::path&, fs::path& target) { target = "/dev/full"; },
       101, "Disk full", true},
  };
  for (const TCase& c : cases) {
    fs::path source = Source_;
    fs::path target = Target_;
    // Source and target are reset for each case, so that nothing one case did carries over to the
    // next.
    Write_File(Source_, text);
    std::error_code ignored;
    fs::remove(Target_, ignored);
    c.prepare(Folder_, source, target);
    const TIO_Failure failure = Run_Failing(source, target, Options(TLine_Break_Mode::Mode_PC));
    EXPECT_EQ(failure.Code(), c.code) << c.name;
    EXPECT_STREQ(failure.what(), c.text) << c.name;
    EXPECT_EQ(fs::exists(target), c.target_exists_after) << c.name;
    EXPECT_TRUE(Read_File(Source_) == text) << c.name << ": the source changed";
    // Checked per case to name the one that leaked; TearDown would only show that some run did.
    EXPECT_EQ(Open_Descriptors(), Descriptors_) << c.name << ": a file was left open";
  }
}

TEST_F(Run_Translation_Test, TargetThatIsTheSourceIsRefusedAndTheSourceKept) {
  struct TCase {
    const char* name;
    // Gives the name under which the target reaches the source.
    std::function<fs::path(const fs::path& folder, const fs::path& source)> target;
  };
  // name, target path
  const TCase cases[] = {
      {"same path", [](const fs::path&, const fs::path& source) { return source; }},
      {"relative to the working folder",
       [](const fs::path& folder, const fs::path& source) {
         fs::current_path(folder);
         // A bare file name, which reaches the source only because the working folder was just
         // changed. The loop goes back to the old one before each case.
         return source.filename();
       }},
      {"through dir/..",
       [](const fs::path& folder, const fs::path& source) {
         fs::create_directory(folder / "dir");
         return folder / "dir" / ".." / source.filename();
       }},
      {"symbolic link",
       [](const fs::path& folder, const fs::path& source) {
         fs::create_symlink(source, folder / "link.txt");
         return folder / "link.txt";
       }},
      {"hard link",
       [](const fs::path& folder, const fs::path& source) {
         // A hard link is a second name for the same file, with nothing in its path that leads to
         // the first. Comparing resolved paths would miss it; comparing the identity of the files
         // does not.
         fs::create_hard_link(source, folder / "hard.txt");
         return folder / "hard.txt";
       }},
  };
  // CR LF lines over more than one block: any translation into UNIX would change them.
  std::string text;
  while (text.size() < 2 * Block) {
    text += "A line of text\r\n";
  }
  Write_File(Source_, text);
  for (const TCase& c : cases) {
    fs::current_path(Old_Cwd_);
    const fs::path target = c.target(Folder_, Source_);
    const TIO_Failure failure = Run_Failing(Source_, target, Options(TLine_Break_Mode::Mode_UNIX));
    EXPECT_EQ(failure.Code(), Code_Same_File) << c.name;
    EXPECT_STREQ(failure.what(), "Source and target are the same file") << c.name;
    EXPECT_TRUE(Read_File(Source_) == text) << c.name << ": the source changed";
    // The refusal has to come before the first block, as each block brings a progress call.
    EXPECT_TRUE(Progress_.empty()) << c.name;
    EXPECT_EQ(Open_Descriptors(), Descriptors_) << c.name << ": a file was left open";
  }
}

// Immutable refuses an open for writing even to root, so a source opened for writing as
// well as reading would fail here.
TEST_F(Run_Translation_Test, SourceThatMayNotBeWrittenTranslates) {
  const std::string text = "one\r\ntwo\r\n";
  Write_File(Source_, text);
  Make_Immutable(Source_);
  if (IsSkipped()) {
    return;
  }
  const TTranslation_Statistics statistics =
      Run(Source_, Target_, Options(TLine_Break_Mode::Mode_UNIX));
  EXPECT_EQ(statistics.Line_Breaks, 2);
  EXPECT_EQ(Read_File(Target_), "one\ntwo\n");
}

TEST_F(Run_Translation_Test, TargetThatMayNotBeWrittenIsDeniedAndKept) {
  Write_File(Source_, "one\r\ntwo\r\n");
  Write_File(Target_, "older content");
  // Only the file is immutable. Its folder still takes new files, so the denial must come from the
  // target itself.
  Make_Immutable(Target_);
  if (IsSkipped()) {
    return;
  }
  const TIO_Failure failure = Run_Failing(Source_, Target_, Options(TLine_Break_Mode::Mode_UNIX));
  EXPECT_EQ(failure.Code(), 5);
  EXPECT_STREQ(failure.what(), "File access denied");
  EXPECT_EQ(Read_File(Target_), "older content");
}

// A write refused in the middle of the run: no target and no temporary are left, and an
// error without a text of its own still says what happened.
TEST_F(Run_Translation_Test, FailedWriteLeavesNoTargetBehind) {
  const std::string text = Unix_Text(5 * Block);
  Write_File(Source_, text);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard limit stays, which lets the process raise the soft
  // one again without privileges.
  limit.rlim_cur = 2 * Block;
  // Without this the process would be killed by SIGXFSZ instead of the write failing.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Set after the source is written, whose five blocks would not fit under a limit of two. It
  // holds for the whole process, so it is lifted again before the checks.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const TIO_Failure failure = Run_Failing(Source_, Target_, Options(TLine_Break_Mode::Mode_UNIX));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(failure.Code(), EFBIG);
  EXPECT_STREQ(failure.what(), "File too large");
  EXPECT_FALSE(fs::exists(Target_));
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder_), fs::directory_iterator()), 1)
      << "a temporary was left beside the source";
}

// Counts and progress past 2 GiB and 4 GiB, without filling a disk: a sparse source whose
// last bytes hold CR LF lines, written to /dev/null.
TEST_F(Run_Translation_Test, SourceOverFourGibibytesCountsEveryByte) {
  // 4294968296 bytes, 1000 past what 32 bits can count.
  constexpr std::int64_t Size = (std::int64_t{1} << 32) + 1000;
  constexpr std::int64_t Lines = 100;
  {
    const int fd = ::open(Source_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::string tail;
    for (int line = 0; line < Lines; ++line) {
      tail += "ab\r\n";
    }
    // The 100 lines of 4 bytes take the last 400 bytes, so they start at 4294967896, itself beyond
    // 4 GiB. Everything before them is a hole that reads as zero bytes.
    const off_t tail_at = static_cast<off_t>(Size - static_cast<std::int64_t>(tail.size()));
    const bool written =
        ::ftruncate(fd, static_cast<off_t>(Size)) == 0 &&
        ::pwrite(fd, tail.data(), tail.size(), tail_at) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    ASSERT_TRUE(written) << std::strerror(errno);
  }
  const TTranslation_Statistics statistics =
      Run(Source_, "/dev/null", Options(TLine_Break_Mode::Mode_UNIX));
  EXPECT_EQ(statistics.Bytes_Read, Size);
  // Each CR LF loses one byte, and the zero bytes of the hole are all written.
  EXPECT_EQ(statistics.Bytes_Written, Size - Lines);
  EXPECT_EQ(statistics.Line_Breaks, Lines);
  // Division rounded up: a last, partly filled block gets its call too.
  EXPECT_EQ(Progress_.size(), static_cast<std::size_t>((Size + Block - 1) / Block));
  // A percentage computed in too few bits would wrap and show here as a step down.
  EXPECT_TRUE(std::is_sorted(Progress_.begin(), Progress_.end())) << "progress went down";
  ASSERT_FALSE(Progress_.empty());
  EXPECT_EQ(Progress_.front(), 0);
  EXPECT_EQ(Progress_.back(), 100);
}

TTranslation_Options Bom_Options(TBOM_Action action) {
  TTranslation_Options options;
  options.Mode = TLine_Break_Mode::Mode_UNIX;
  options.Byte_Order_Mark = action;
  return options;
}

// Whole runs with the byte-order mark options: in place, into a new file, and through a pipe
// whose reads split the mark.
TEST_F(Run_Translation_Test, ByteOrderMarkOptionsInWholeRuns) {
  // 13 bytes: a mark of 3 and two lines of 5. Removing the mark and two CRs leaves 8.
  Write_File(Source_.string(), "\xEF\xBB\xBFone\r\ntwo\r\n");
  const TTranslation_Statistics removed =
      Translate_In_Place(Source_.string(), Bom_Options(TBOM_Action::Remove), nullptr);
  EXPECT_EQ(Read_File(Source_.string()), "one\ntwo\n");
  EXPECT_TRUE(removed.BOM_Removed);
  EXPECT_EQ(removed.Bytes_Read, 13);
  EXPECT_EQ(removed.Bytes_Written, 8);

  // Relies on the step before, which left the source with 8 bytes and no mark; adding the 3 bytes
  // gives 11.
  const TTranslation_Statistics added = Run(Source_, Target_, Bom_Options(TBOM_Action::Add));
  EXPECT_EQ(Read_File(Target_.string()), "\xEF\xBB\xBFone\ntwo\n");
  EXPECT_TRUE(added.BOM_Added);
  EXPECT_EQ(added.Bytes_Written, 11);

  // A file that is only the start of a mark is left as it is by Remove.
  Write_File(Source_.string(), "\xEF\xBB");
  Run(Source_, Target_, Bom_Options(TBOM_Action::Remove));
  EXPECT_EQ(Read_File(Target_.string()), "\xEF\xBB");

  int input[2];
  int output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  // The writer needs a thread of its own because the run reads until the pipe ends. Closing the
  // write end is what gives it that end; without it the run would wait forever.
  std::thread writer([&] {
    // The mark is spread over three writes and the CR LF over two, with a pause so that each piece
    // tends to arrive in a read of its own. BF and the letter a are separate literals because a
    // hex escape would take the a as another digit.
    for (const char* piece : {"\xEF", "\xBB",
                              "\xBF"
                              "a\r",
                              "\nb"}) {
      EXPECT_EQ(::write(input[1], piece, std::strlen(piece)),
                static_cast<ssize_t>(std::strlen(piece)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(input[1]);
  });
  // The output is read only after the run, which works because its 3 bytes fit in the pipe's
  // buffer.
  const TTranslation_Statistics streamed =
      Run_Translation_Streams(input[0], output[1], Bom_Options(TBOM_Action::Remove));
  writer.join();
  ::close(input[0]);
  ::close(output[1]);
  char bytes[64];
  const ssize_t got = ::read(output[0], bytes, sizeof bytes);
  ::close(output[0]);
  // A failed read returns -1, which as an unsigned length would be enormous; taken as 0 it gives
  // an empty string and a plain mismatch.
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "a\nb");
  EXPECT_TRUE(streamed.BOM_Removed);
}

} // namespace
} // namespace zentrova
