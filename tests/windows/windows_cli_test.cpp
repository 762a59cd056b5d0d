// zentrova-cli.exe end to end on Windows: arguments beyond ASCII and past MAX_PATH reach
// the files they name, exit statuses and messages are those of the other systems, -r
// leaves version-control folders and links alone, a filter passes bytes exactly.
#include "windows_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace zentrova {
namespace {

using testing::Long_Form;
using testing::Read_File;
using testing::Utf8;
using testing::Write_File;

// What one run of the program left behind. Run fills Out and Err from the files the child wrote
// to, after the child has exited. If the child could not be started, Status stays 0 and both texts
// stay empty, so that failure shows through the expectation in Run and not through Status.
struct TResult {
  DWORD Status = 0;
  std::string Out;
  std::string Err;
};

// A handle to a new file for a child's standard stream, inherited by it.
HANDLE Inherited_File(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // The TRUE makes the handle inheritable. Without it the child would not receive the handle, even
  // though Run asks CreateProcessW to pass handles on.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Quotes one argument for the command line the C runtime splits again.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  // Backslashes are counted and held back, because how many must be written depends on the
  // character that follows them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the run is doubled and one more backslash escapes the quote itself: one
    // backslash and a quote come out as 2 * 1 + 1 = 3 backslashes and the quote. Before any other
    // character backslashes are literal and keep their number.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

class Windows_Cli : public testing::Windows_Folder_Test {
protected:
  // Runs the program in Folder with standard input from input (a file, or NUL when empty).
  TResult Run(const std::vector<std::wstring>& arguments, const std::string& input = {}) {
    const std::filesystem::path in = Folder / L".stdin";
    const std::filesystem::path out = Folder / L".stdout";
    const std::filesystem::path err = Folder / L".stderr";
    // The file must exist before it is opened with OPEN_EXISTING below. With no input it is empty,
    // so a child that reads standard input meets its end at once.
    Write_File(in, input);
    TResult result;
    {
      const HANDLE in_handle = Inherited_File(in, GENERIC_READ, OPEN_EXISTING);
      const HANDLE out_handle = Inherited_File(out, GENERIC_WRITE, CREATE_ALWAYS);
      const HANDLE err_handle = Inherited_File(err, GENERIC_WRITE, CREATE_ALWAYS);
      // No application name is given to CreateProcessW, so the program is taken from the first
      // word of the command line. Quoting keeps a path with spaces in one piece.
      std::wstring command = Quoted(std::filesystem::path(ZENTROVA_CLI_PATH).wstring());
      for (const std::wstring& argument : arguments) {
        command += L" " + Quoted(argument);
      }
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      // Without this flag the three handles set below are ignored.
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = in_handle;
      startup.hStdOutput = out_handle;
      startup.hStdError = err_handle;
      PROCESS_INFORMATION process{};
      const std::wstring folder = Folder.wstring();
      // CreateProcessW may write into the command line, hence the mutable buffer. Folder becomes
      // the child's current directory, which is why the tests can pass names relative to it.
      const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, folder.c_str(), &startup, &process);
      ::CloseHandle(in_handle);
      ::CloseHandle(out_handle);
      ::CloseHandle(err_handle);
      EXPECT_TRUE(started) << "CreateProcessW failed: " << ::GetLastError();
      if (!started) {
        return result;
      }
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ::GetExitCodeProcess(process.hProcess, &result.Status);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    // The child has exited and both sides' handles are closed by now, so the files are complete
    // and can be removed.
    result.Out = Read_File(out);
    result.Err = Read_File(err);
    for (const auto& file : {in, out, err}) {
      std::filesystem::remove(file);
    }
    return result;
  }
};

TEST_F(Windows_Cli, TranslatesInPlaceUnderNamesBeyondAsciiAndPastMaxPath) {
  std::filesystem::path deep;
  for (int i = 0; i < 6; ++i) {
    // Each level stays well below the limit for a single name, while six of them with their
    // separators already make 6 * 50 + 5 = 305 characters, more than MAX_PATH before Folder is
    // added.
    deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  }
  const std::filesystem::path names[] = {
      std::filesystem::path(L"\u00fcber \u65e5\u672c \u0436.txt"),
      deep / L"long \u00e9.txt",
  };
  // Guards the test itself: with a shorter path the second name would prove nothing about long
  // paths.
  ASSERT_GT(std::filesystem::absolute(Folder / names[1]).wstring().size(), 260u);
  for (const auto& name : names) {
    std::filesystem::create_directories(Long_Form(Folder / name).parent_path());
    Write_File(Folder / name, "one\r\ntwo\r\n");
    // The name goes in relative and without the long-path prefix, so reaching past MAX_PATH is
    // left to the program.
    const TResult result = Run({L"-i", L"-t", L"unix", name.wstring()});
    EXPECT_EQ(result.Status, 0u) << result.Err;
    EXPECT_EQ(Read_File(Folder / name), "one\ntwo\n") << Utf8(name);
    // The report names the file in UTF-8, whatever the console's code page.
    EXPECT_EQ(result.Out, Utf8(name) + " in place: 2 line breaks written as UNIX (LF)\n")
        << Utf8(name);
  }
}

TEST_F(Windows_Cli, ExitStatusesAndMessagesAreThoseOfTheOtherSystems) {
  Write_File(Folder / "unix.txt", "a\n");
  Write_File(Folder / "pc.txt", "a\r\n");
  // A null err means that the exact text is not compared; only the hint to try --help has to
  // appear in it.
  struct TCase {
    const char* what;
    std::vector<std::wstring> arguments;
    DWORD status;
    const char* out;
    const char* err;
  };
  // what | arguments | exit status | standard output | standard error
  const TCase cases[] = {
      {"all in the convention", {L"--check", L"-t", L"unix", L"unix.txt"}, 0, "", ""},
      {"one to change", {L"--check", L"-t", L"unix", L"unix.txt", L"pc.txt"}, 1, "pc.txt\n", ""},
      {"a missing file",
       {L"-t", L"unix", L"-i", L"none.txt"},
       2,
       "",
       "zentrova-cli: none.txt: File not found\n"},
      {"a file onto itself",
       {L"-t", L"unix", L"pc.txt", L"-o", L"PC.TXT"},
       2,
       "",
       "zentrova-cli: pc.txt: Source and target are the same file\n"},
      {"a usage error", {L"--no-such-option"}, 2, "", nullptr},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.arguments);
    EXPECT_EQ(result.Status, c.status) << c.what << ": " << result.Err;
    EXPECT_EQ(result.Out, c.out) << c.what;
    if (c.err != nullptr) {
      EXPECT_EQ(result.Err, c.err) << c.what;
    } else {
      EXPECT_NE(result.Err.find("Try 'zentrova-cli --help'"), std::string::npos) << c.what;
    }
  }
  // Neither the check that listed pc.txt nor the refused run onto PC.TXT, the same file in another
  // case, may have changed it.
  EXPECT_EQ(Read_File(Folder / "pc.txt"), "a\r\n");
}

TEST_F(Windows_Cli, RecursiveLeavesVersionControlAndLinksAlone) {
  for (const char* folder : {"t/b/deep", "t/.git", "elsewhere"}) {
    std::filesystem::create_directories(Folder / folder);
  }
  for (const char* file :
       {"t/z.txt", "t/a.txt", "t/b/deep/x", "t/.git/config", "elsewhere/target"}) {
    // Each file holds its own path and a CR LF, so its content tells both which file it is and
    // whether it was translated.
    Write_File(Folder / file, std::string(file) + "\r\n");
  }
  // Creating a symbolic link can need a privilege the user lacks. The test then goes on and leaves
  // out only the check on the link's target.
  const bool linked =
      ::CreateSymbolicLinkW((Folder / L"t" / L"link").c_str(), (Folder / L"elsewhere").c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
  const TResult result = Run({L"-r", L"-i", L"-j", L"2", L"-t", L"unix", L"t"});
  EXPECT_EQ(result.Status, 0u) << result.Err;
  // The reports are expected in path order, although z.txt was created before a.txt and the run is
  // given -j 2.
  EXPECT_EQ(result.Out, "t/a.txt in place: 1 line break written as UNIX (LF)\n"
                        "t/b/deep/x in place: 1 line break written as UNIX (LF)\n"
                        "t/z.txt in place: 1 line break written as UNIX (LF)\n");
  EXPECT_EQ(Read_File(Folder / "t/b/deep/x"), "t/b/deep/x\n");
  EXPECT_EQ(Read_File(Folder / "t/.git/config"), "t/.git/config\r\n") << ".git was entered";
  if (linked) {
    EXPECT_EQ(Read_File(Folder / "elsewhere/target"), "elsewhere/target\r\n")
        << "a link was followed";
  }
}

TEST_F(Windows_Cli, AFilterPassesBytesExactly) {
  // The zero byte is added as a character, because a literal converted to a string would end
  // there. Byte 0x1A is Ctrl-Z, which a text-mode stream of the C runtime takes as the end of the
  // input, so a stream left in text mode would lose the rest.
  const std::string input = std::string("a\nb\r\n\x1a") + '\0' + "c\n";
  const TResult result = Run({L"-f", L"-t", L"mac"}, input);
  EXPECT_EQ(result.Status, 0u) << result.Err;
  // The lone LF and the CR LF pair each become a single CR; the bytes 0x1A and 0 pass unchanged.
  EXPECT_EQ(result.Out, std::string("a\rb\r\x1a") + '\0' + "c\r");
  // Into a named file, standard input goes through the safe replacement.
  Write_File(Folder / L"\u00f6ut.txt", "old\n");
  const TResult named = Run({L"-f", L"-t", L"pc", L"-o", L"\u00f6ut.txt"}, input);
  EXPECT_EQ(named.Status, 0u) << named.Err;
  EXPECT_EQ(Read_File(Folder / L"\u00f6ut.txt"), std::string("a\r\nb\r\n\x1a") + '\0' + "c\r\n");
}

} // namespace
} // namespace zentrova
