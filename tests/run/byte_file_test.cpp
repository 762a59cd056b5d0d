// The codes and texts of failures that no test can provoke on a healthy machine: no more
// descriptors, a full quota, a disk error.
#include "byte_file.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace zentrova {
namespace {

TEST(IO_Failure_From_Errno, MapsSystemErrorsOntoTheUsersCodesAndTexts) {
  struct TCase {
    int error_number;
    TFile_Call call;
    int code;
    const char* text;
  };
  // error number, call it came from, code, text
  const TCase cases[] = {
      {ENOENT, TFile_Call::Open_Source, 2, "File not found"},
      {ENOENT, TFile_Call::Create_Target, 3, "Invalid filename"},
      {ENOTDIR, TFile_Call::Open_Source, 3, "Invalid filename"},
      {ENAMETOOLONG, TFile_Call::Create_Target, 3, "Invalid filename"},
      {ELOOP, TFile_Call::Open_Source, 3, "Invalid filename"},
      {EINVAL, TFile_Call::Create_Target, 3, "Invalid filename"},
      {EINVAL, TFile_Call::Use_Open_File, EINVAL, "I/O error 22: Invalid argument"},
      {EMFILE, TFile_Call::Open_Source, 4, "Too many open files"},
      {ENFILE, TFile_Call::Create_Target, 4, "Too many open files"},
      {EACCES, TFile_Call::Open_Source, 5, "File access denied"},
      {EPERM, TFile_Call::Create_Target, 5, "File access denied"},
      {EROFS, TFile_Call::Create_Target, 5, "File access denied"},
      {EISDIR, TFile_Call::Create_Target, 5, "File access denied"},
      {ETXTBSY, TFile_Call::Create_Target, 5, "File access denied"},
      {ENOSPC, TFile_Call::Use_Open_File, 101, "Disk full"},
      {EDQUOT, TFile_Call::Use_Open_File, 101, "Disk full"},
      // EIO is 5 like "File access denied": the text must still say what happened.
      {EIO, TFile_Call::Use_Open_File, EIO, "I/O error 5: Input/output error"},
      {EFBIG, TFile_Call::Use_Open_File, EFBIG, "File too large"},
  };
  for (const TCase& c : cases) {
    const TIO_Failure failure = IO_Failure_From_Errno(c.error_number, c.call);
    EXPECT_EQ(failure.Code(), c.code)
        << "errno " << c.error_number << " from call " << static_cast<int>(c.call);
    EXPECT_STREQ(failure.what(), c.text)
        << "errno " << c.error_number << " from call " << static_cast<int>(c.call);
  }
}

TEST(Text_For_IO_Code, GivesTheTableTextOrTheCode) {
  // code, text
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {1, "I/O error 1"},
      {103, "I/O error 103"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(Text_For_IO_Code(code), text) << "code " << code;
  }
}

} // namespace
} // namespace zentrova
