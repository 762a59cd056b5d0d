// Reports reach a Windows console as the characters they hold, whatever its code page: read
// back from the console's own screen buffer.
#include "text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace zentrova {
namespace {

// The characters of the console's row at the cursor, up to the cursor.
std::wstring Row_Before_Cursor(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(console, &info) == 0) {
    return L"(no screen buffer)";
  }
  std::wstring row(static_cast<std::size_t>(info.dwCursorPosition.X), L' ');
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                {0, info.dwCursorPosition.Y}, &read);
  row.resize(read);
  return row;
}

TEST(Windows_Console, ReportsShowAsCharactersInAnyCodePage) {
  (void)::AllocConsole();
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE) << ::GetLastError();
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_BINARY);
  std::FILE* stream = ::_fdopen(descriptor, "wb");
  ASSERT_NE(stream, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(console, &info) == 0) {
    GTEST_SKIP() << "no working console here: run on a terminal (CTest runs it under script)";
  }
  const UINT old_code_page = ::GetConsoleOutputCP();
  ASSERT_NE(::SetConsoleOutputCP(437), 0) << ::GetLastError();
  // UTF-8 of "u-umlaut-ber, two CJK ideographs, Cyrillic zhe", cut by a flush half-way
  // through the second ideograph as a full stream buffer would cut it.
  const std::string name = "\xc3\xbc"
                           "ber \xe6\x97\xa5\xe6\x9c\xac \xd0\xb6.txt";
  EXPECT_TRUE(cli::Write_Text(stream, "\n" + name.substr(0, 9)));
  EXPECT_TRUE(cli::Write_Text(stream, name.substr(9)));
  EXPECT_EQ(Row_Before_Cursor(console), L"\u00fcber \u65e5\u672c \u0436.txt");
  // What the bytes themselves would have shown in this code page, for contrast.
  std::fputs(("\n" + name).c_str(), stream);
  std::fflush(stream);
  EXPECT_NE(Row_Before_Cursor(console), L"\u00fcber \u65e5\u672c \u0436.txt")
      << "the console decodes bytes in its code page, so the check above means something";
  std::fputs("\n", stream);
  std::fclose(stream);
  (void)::SetConsoleOutputCP(old_code_page);
}

} // namespace
} // namespace zentrova
