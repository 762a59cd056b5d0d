// Whole-file runs on Windows: paths beyond ASCII and past MAX_PATH, the refusal of a
// target that is the source, attributes and hard links kept, and the codes and texts of
// the system's errors.
#include "byte_file.h"
#include "run_plan.h"
#include "translation_run.h"
#include "windows_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace zentrova {
namespace {

using testing::Long_Form;
using testing::Names_In;
using testing::Read_File;
using testing::Utf8;
using testing::Write_File;

// Only the mode is set; the other options keep their defaults, so a difference between two runs in
// these tests comes from the mode alone.
TTranslation_Options To(TLine_Break_Mode mode) {
  TTranslation_Options options;
  options.Mode = mode;
  return options;
}

// The call matters as much as the error: ERROR_FILE_NOT_FOUND is code 2 when it comes from opening
// the source, but code 3 when it comes from creating the target. Each row therefore pairs an error
// with a call, and both the code and the exact text are compared.
TEST(IO_Failure_From_Errno, MapsWindowsErrorsOntoTheUsersCodesAndTexts) {
  struct TCase {
    int error;
    TFile_Call call;
    int code;
    const char* text;
  };
  // system error code, call it came from, code, text
  const TCase cases[] = {
      {ERROR_FILE_NOT_FOUND, TFile_Call::Open_Source, 2, "File not found"},
      {ERROR_FILE_NOT_FOUND, TFile_Call::Create_Target, 3, "Invalid filename"},
      {ERROR_PATH_NOT_FOUND, TFile_Call::Open_Source, 3, "Invalid filename"},
      {ERROR_INVALID_NAME, TFile_Call::Create_Target, 3, "Invalid filename"},
      {ERROR_FILENAME_EXCED_RANGE, TFile_Call::Create_Target, 3, "Invalid filename"},
      {ERROR_TOO_MANY_OPEN_FILES, TFile_Call::Open_Source, 4, "Too many open files"},
      {ERROR_ACCESS_DENIED, TFile_Call::Open_Source, 5, "File access denied"},
      {ERROR_SHARING_VIOLATION, TFile_Call::Create_Target, 5, "File in use by another program"},
      {ERROR_LOCK_VIOLATION, TFile_Call::Use_Open_File, 5, "File in use by another program"},
      {ERROR_WRITE_PROTECT, TFile_Call::Use_Open_File, 5, "File access denied"},
      {ERROR_DISK_FULL, TFile_Call::Use_Open_File, 101, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, TFile_Call::Use_Open_File, 101, "Disk full"},
  };
  for (const TCase& c : cases) {
    const TIO_Failure failure = IO_Failure_From_Errno(c.error, c.call);
    EXPECT_EQ(failure.Code(), c.code) << "error " << c.error;
    EXPECT_STREQ(failure.what(), c.text) << "error " << c.error;
  }
  // Any other code keeps its number, with the system's words after it.
  const std::string crc = IO_Failure_From_Errno(ERROR_CRC, TFile_Call::Use_Open_File).what();
  // A search with rfind from position 0 can match only at the start, so this is a prefix test. The
  // words after the number come from the system and may differ with its language, so they are not
  // compared.
  EXPECT_EQ(crc.rfind("I/O error 23", 0), 0u) << crc;
}

// Adds nothing to its base; it gives these tests a suite name of their own, each with a fresh
// Folder that is removed afterwards.
class Windows_Run : public testing::Windows_Folder_Test {};

TEST_F(Windows_Run, TranslatesInPlaceUnderNamesBeyondAsciiAndPastMaxPath) {
  struct TCase {
    const char* what;
    std::filesystem::path relative;
  };
  // Six nested names of 50 letters, "aaa..." to "fff...", make 6 * 50 + 5 separators = 305
  // characters even before Folder and the file name. Each single name stays well below the file
  // system's limit, so only the whole path is too long.
  std::filesystem::path deep;
  for (int i = 0; i < 6; ++i) {
    deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  }
  const TCase cases[] = {
      {"letters beyond ASCII", std::filesystem::path(L"\u00fcber \u65e5\u672c \u0436.txt")},
      {"a path past MAX_PATH", deep / L"long \u00e9.txt"},
  };
  // Guards the test itself: with a path of 260 characters or fewer, the second case would pass
  // without trying what it is named for.
  ASSERT_GT(std::filesystem::absolute(Folder / cases[1].relative).wstring().size(), 260u);
  for (const TCase& c : cases) {
    const std::filesystem::path file = Folder / c.relative;
    // The long form is needed for the deep case, whose folders could not be made through an
    // ordinary path. In the first case the parent is Folder, which SetUp has already made.
    std::filesystem::create_directories(Long_Form(file.parent_path()));
    Write_File(file, "one\r\ntwo\r\n");
    const TTranslation_Statistics statistics =
        Translate_In_Place(Utf8(file), To(TLine_Break_Mode::Mode_UNIX), nullptr, TRun_Settings{});
    EXPECT_EQ(statistics.Line_Breaks, 2) << c.what;
    EXPECT_EQ(Read_File(file), "one\ntwo\n") << c.what;
    // The file must be the only name beside itself. The order of the cases counts here: the first
    // lists Folder, which must not yet hold the deep folders that the second case creates in it.
    EXPECT_EQ(Names_In(file.parent_path()), std::vector<std::wstring>{file.filename().wstring()})
        << c.what << ": a temporary was left";
  }
}

TEST_F(Windows_Run, PublishesANewTargetPastMaxPath) {
  std::filesystem::path deep = Folder;
  for (int i = 0; i < 6; ++i) {
    deep /= std::wstring(50, static_cast<wchar_t>(L'k' + i));
  }
  std::filesystem::create_directories(Long_Form(deep));
  const std::filesystem::path source = deep / L"source";
  const std::filesystem::path target = deep / L"\u00e7ible.txt";
  Write_File(source, "a\nb\n");
  Run_Translation(Utf8(source), Utf8(target), To(TLine_Break_Mode::Mode_PC), nullptr);
  EXPECT_EQ(Read_File(target), "a\r\nb\r\n");
  // Names_In sorts by character value, so "source" comes before the name that starts with U+00E7.
  EXPECT_EQ(Names_In(deep), (std::vector<std::wstring>{L"source", L"\u00e7ible.txt"}));
}

TEST_F(Windows_Run, RefusesATargetThatIsTheSourceUnderAnotherName) {
  const std::filesystem::path source = Folder / L"source.txt";
  Write_File(source, "a\r\n");
  const std::filesystem::path link = Folder / L"link.txt";
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), source.c_str(), nullptr));
  struct TCase {
    const char* what;
    std::string target;
  };
  const TCase cases[] = {
      {"a hard link", Utf8(link)},
      {"another spelling", Utf8(Folder / L"." / L"SOURCE.TXT")},
      {"the long form", Utf8(Long_Form(source))},
  };
  for (const TCase& c : cases) {
    try {
      Run_Translation(Utf8(source), c.target, To(TLine_Break_Mode::Mode_UNIX), nullptr);
      // Reached only when the run returns without throwing, so a missing refusal fails the test
      // rather than passing silently.
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), Code_Same_File) << c.what << ": " << failure.what();
    }
    // Read after every case, since a run that went ahead would have left "a\n", and the next case
    // would then start from a changed source.
    EXPECT_EQ(Read_File(source), "a\r\n") << c.what;
  }
}

TEST_F(Windows_Run, RefusesAReadOnlyTargetAndLeavesItAlone) {
  const std::filesystem::path source = Folder / L"source.txt";
  const std::filesystem::path target = Folder / L"target.txt";
  Write_File(source, "new\n");
  Write_File(target, "old\r\n");
  // Set only after the old content is written, because a read-only file could not be opened for
  // writing by Write_File.
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    Run_Translation(Utf8(source), Utf8(target), To(TLine_Break_Mode::Mode_PC), nullptr);
    ADD_FAILURE() << "not refused";
  } catch (const TIO_Failure& failure) {
    EXPECT_EQ(failure.Code(), 5) << failure.what();
  }
  EXPECT_EQ(Read_File(target), "old\r\n");
  // Exactly the two files may remain: a refused run must leave no temporary next to its target.
  EXPECT_EQ(Names_In(Folder), (std::vector<std::wstring>{L"source.txt", L"target.txt"}));
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Windows_Run, KeepsTheHiddenAttributeOfAReplacedFile) {
  const std::filesystem::path file = Folder / L"hidden.txt";
  Write_File(file, "a\r\n");
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  if ((::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "this file system does not keep the hidden attribute";
  }
  Translate_In_Place(Utf8(file), To(TLine_Break_Mode::Mode_UNIX), nullptr, TRun_Settings{});
  EXPECT_EQ(Read_File(file), "a\n");
  EXPECT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Windows_Run, KeepsTheHardLinksOfAFileTranslatedInPlace) {
  const std::filesystem::path file = Folder / L"file.txt";
  const std::filesystem::path link = Folder / L"link.txt";
  Write_File(file, "a\r\nb\r\n");
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), file.c_str(), nullptr));
  Translate_In_Place(Utf8(file), To(TLine_Break_Mode::Mode_Mac), nullptr, TRun_Settings{});
  EXPECT_EQ(Read_File(file), "a\rb\r");
  // Swapping in a new file under the first name would leave this link on the old data, still
  // "a\r\nb\r\n". Reading the new breaks through both names shows that they still share one file.
  EXPECT_EQ(Read_File(link), "a\rb\r") << "the link was split from the file";
  EXPECT_EQ(Names_In(Folder), (std::vector<std::wstring>{L"file.txt", L"link.txt"}));
}

TEST_F(Windows_Run, FailuresNameTheCauseAndCreateNothing) {
  const std::filesystem::path source = Folder / L"source.txt";
  Write_File(source, "a\n");
  struct TCase {
    const char* what;
    std::string source;
    std::string target;
    int code;
  };
  // The target names differ from case to case, so a file created wrongly can be traced to its
  // case.
  const TCase cases[] = {
      {"missing source", Utf8(Folder / L"none.txt"), Utf8(Folder / L"t1.txt"), 2},
      {"missing folder of the target", Utf8(source), Utf8(Folder / L"none" / L"t2.txt"),
       Code_Folder_Not_Found},
      {"a folder as source", Utf8(Folder), Utf8(Folder / L"t3.txt"), 5},
      {"a folder as target", Utf8(source), Utf8(Folder), Code_Is_Folder},
  };
  for (const TCase& c : cases) {
    try {
      Run_Translation(c.source, c.target, To(TLine_Break_Mode::Mode_PC), nullptr);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), c.code) << c.what << ": " << failure.what();
    }
    // Checked after each failure: neither a target, a temporary nor the missing folder "none" may
    // have appeared.
    EXPECT_EQ(Names_In(Folder), std::vector<std::wstring>{L"source.txt"}) << c.what;
  }
}

TEST_F(Windows_Run, ABatchReplacesEveryFileOfIt) {
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(Folder / (L"f" + std::to_wstring(i) + L".txt"));
    // File i holds i letters before its break, from an empty line in f0 to 39 letters in f39, so a
    // result written to the wrong file would show.
    Write_File(files.back(), std::string(static_cast<std::size_t>(i), 'x') + "\r\n");
  }
  TIn_Place_Batch batch(TRun_Settings{}, 16);
  for (const auto& file : files) {
    batch.Add(Utf8(file), To(TLine_Break_Mode::Mode_UNIX), nullptr);
  }
  const std::vector<std::exception_ptr> outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), files.size());
  // Outcomes are matched to files by position, in the order they were added; an empty exception
  // pointer means that the file succeeded.
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_FALSE(outcomes[i]) << Utf8(files[i]);
    EXPECT_EQ(Read_File(files[i]), std::string(i, 'x') + "\n") << Utf8(files[i]);
  }
  // Only the count is compared, which is enough to reveal a leftover temporary; the sorted names
  // would not follow the order of files, as "f10" comes before "f2".
  EXPECT_EQ(Names_In(Folder).size(), files.size());
}

TEST_F(Windows_Run, APlanTellsFilesApartByIdentityNotByName) {
  const std::filesystem::path a = Folder / L"a.txt";
  const std::filesystem::path b = Folder / L"b.txt";
  Write_File(a, "a\r\n");
  Write_File(b, "b\r\n");
  ASSERT_TRUE(::CreateHardLinkW((Folder / L"link.txt").c_str(), a.c_str(), nullptr));
  struct TCase {
    const char* what;
    std::vector<TPlanned_Translation> run;
    TPlan_Clash second;
  };
  // what | run | verdict on its second translation
  const TCase cases[] = {
      {"two files", {{Utf8(a), ""}, {Utf8(b), ""}}, TPlan_Clash::None},
      {"a file and its hard link",
       {{Utf8(a), ""}, {Utf8(Folder / L"link.txt"), ""}},
       TPlan_Clash::Source_Twice},
      {"a target that another reads",
       {{Utf8(a), ""}, {Utf8(b), Utf8(Folder / L"A.TXT")}},
       TPlan_Clash::Target_Is_Source},
  };
  for (const TCase& c : cases) {
    const std::vector<TPlan_Verdict> verdicts = Plan_Run(c.run);
    ASSERT_EQ(verdicts.size(), 2u) << c.what;
    // The clash is reported on the later of the two translations, even where it is the first one's
    // source that the second would write over; the first keeps a verdict of None.
    EXPECT_EQ(verdicts[0].Clash, TPlan_Clash::None) << c.what;
    EXPECT_EQ(verdicts[1].Clash, c.second) << c.what;
  }
}

} // namespace
} // namespace zentrova
