// zentrova-cli.exe end to end on Windows: arguments beyond ASCII and past MAX_PATH reach
// the files they name, exit statuses and messages are those of the other systems, -r
// leaves version-control folders and links alone, a filter passes bytes exactly.
#include "windows_files.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Drives the command-line program as a child process and checks what it leaves behind: the exit
// status, the text on both output streams and the bytes of the files. The tests put files into
// Folder, call Run, which redirects the three standard streams to files there and hands back a
// TResult, and then read the files again. Tests of interrupted runs also use Start_Blocked, which
// leaves a child waiting on a pipe until End releases or kills it; between the two, Appearing
// polls the folder for the child's temporary. Quoted prepares the program's path, and in Run each
// argument, for the command line.
struct TResult {
  // Keeps 0 when no process could be started, so 0 means success only together with Run's own
  // check that CreateProcessW worked.
  DWORD Status = 0;
  std::string Out;
  std::string Err;
};

// A handle to a new file for a child's standard stream, inherited by it.
HANDLE Inherited_File(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable. The child is given the bare handle value in STARTUPINFOW,
  // and that value means nothing in the child unless the handle itself was inherited.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Deleting is not shared, so the file cannot be removed while a handle from here is open; Run
  // closes its own and waits for the child before it removes the stream files.
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Quotes one argument for the command line the C runtime splits again.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, because the C runtime takes them
  // literally unless a quote follows the run of them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: n literal ones, and one to escape the quote.
    // With one backslash and a quote between a and b, three backslashes and the quote come out.
    // Before any other character the run is written as it was, so w\*.txt keeps its single
    // backslash.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// Adds to the folder fixture a way to run the program to its end and collect what it wrote. A test
// may call Run as often as it likes, since the three stream files are made anew and removed each
// time.
class Windows_Cli : public testing::Windows_Folder_Test {
protected:
  // Runs the program in Folder with standard input from input (a file, or NUL when empty).
  // The standard streams in closed (0 input, 1 output, 2 error) get closed_as instead: no
  // handle (nullptr) or INVALID_HANDLE_VALUE, as a caller that closed them passes.
  TResult Run(const std::vector<std::wstring>& arguments, const std::string& input = {},
              const std::vector<int>& closed = {}, HANDLE closed_as = nullptr) {
    const auto Is_Closed = [&](int stream) {
      return std::find(closed.begin(), closed.end(), stream) != closed.end();
    };
    // The stream files lie in the same folder as the test's own files and exist only while Run is
    // at work, so an operand may name them, but no test may use these three names for itself.
    const std::filesystem::path in = Folder / L".stdin";
    const std::filesystem::path out = Folder / L".stdout";
    const std::filesystem::path err = Folder / L".stderr";
    // Empty input still makes a file, of zero bytes: OPEN_EXISTING below needs it, and the child
    // then reads end of input at once.
    Write_File(in, input);
    TResult result;
    {
      const HANDLE in_handle = Inherited_File(in, GENERIC_READ, OPEN_EXISTING);
      const HANDLE out_handle = Inherited_File(out, GENERIC_WRITE, CREATE_ALWAYS);
      const HANDLE err_handle = Inherited_File(err, GENERIC_WRITE, CREATE_ALWAYS);
      // CreateProcessW gets no application name below, so it takes the program from the first
      // token of the command line; the quotes keep a path with spaces in one piece.
      std::wstring command = Quoted(std::filesystem::path(ZENTROVA_CLI_PATH).wstring());
      for (const std::wstring& argument : arguments) {
        command += L" " + Quoted(argument);
      }
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      // Without this flag the three handles set below are ignored.
      startup.dwFlags = STARTF_USESTDHANDLES;
      // For a closed stream the file is still created, and only its handle is withheld from the
      // startup information. Reading Out and Err back therefore works in every case.
      startup.hStdInput = Is_Closed(0) ? closed_as : in_handle;
      startup.hStdOutput = Is_Closed(1) ? closed_as : out_handle;
      startup.hStdError = Is_Closed(2) ? closed_as : err_handle;
      PROCESS_INFORMATION process{};
      const std::wstring folder = Folder.wstring();
      // CreateProcessW may write into the command line, hence data() of a string that is not
      // const. TRUE lets the stream handles be inherited, and the folder becomes the working
      // directory, against which the tests' relative operands are resolved.
      const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, folder.c_str(), &startup, &process);
      ::CloseHandle(in_handle);
      ::CloseHandle(out_handle);
      ::CloseHandle(err_handle);
      EXPECT_TRUE(started) << "CreateProcessW failed: " << ::GetLastError();
      // There is no process to wait for; the caller gets the default result, and the check above
      // has already failed the test.
      if (!started) {
        return result;
      }
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ::GetExitCodeProcess(process.hProcess, &result.Status);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    // Read only after the wait for the child, so that everything it wrote is there.
    result.Out = Read_File(out);
    result.Err = Read_File(err);
    // Removed so that a test that counts the names in Folder finds none of Run's own.
    for (const auto& file : {in, out, err}) {
      std::filesystem::remove(file);
    }
    return result;
  }
};

TEST_F(Windows_Cli, TranslatesInPlaceUnderNamesBeyondAsciiAndPastMaxPath) {
  // Six nested folders of 50 letters each make 6 * 50 + 5 separators = 305 characters, and the
  // file name with its separator brings that to 316. The relative operand is thus beyond MAX_PATH
  // by itself, while each single name stays short enough for the file system.
  std::filesystem::path deep;
  for (int i = 0; i < 6; ++i) {
    deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  }
  const std::filesystem::path names[] = {
      std::filesystem::path(L"\u00fcber \u65e5\u672c \u0436.txt"),
      deep / L"long \u00e9.txt",
  };
  // Guards the test's own premise: with a shorter path the second name would pass without trying
  // anything new.
  ASSERT_GT(std::filesystem::absolute(Folder / names[1]).wstring().size(), 260u);
  for (const auto& name : names) {
    std::filesystem::create_directories(Long_Form(Folder / name).parent_path());
    Write_File(Folder / name, "one\r\ntwo\r\n");
    // The name is passed relative to the child's working directory, just as the report is expected
    // to repeat it.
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
  struct TCase {
    const char* what;
    std::vector<std::wstring> arguments;
    DWORD status;
    const char* out;
    // With nullptr only the hint to --help is looked for, so the exact wording of a usage error is
    // left open.
    const char* err;
  };
  // what | arguments | exit status | standard output | standard error
  const TCase cases[] = {
      {"all in the convention", {L"--check", L"-t", L"unix", L"unix.txt"}, 0, "", ""},
      {"one to change",
       {L"--check", L"-t", L"unix", L"unix.txt", L"pc.txt"},
       1,
       "pc.txt:1: CR LF, wanted LF\n",
       ""},
      {"a missing file",
       {L"-t", L"unix", L"-i", L"none.txt"},
       2,
       "",
       "zentrova-cli: none.txt: File not found\n"},
      {"a file onto itself",
       {L"-t", L"unix", L"pc.txt", L"--output", L"PC.TXT"},
       2,
       "",
       "zentrova-cli: pc.txt: Source and target are the same file\n"},
      {"a usage error", {L"--no-such-option"}, 2, "", nullptr},
  };
  // The cases share the two files and run one after the other, which works only because none of
  // them is meant to change a file.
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
  // PC.TXT is pc.txt in another letter case, so the refused run onto itself must have left the CR
  // LF in place.
  EXPECT_EQ(Read_File(Folder / "pc.txt"), "a\r\n");
}

TEST_F(Windows_Cli, RecursiveLeavesVersionControlAndLinksAlone) {
  // The folder elsewhere lies outside t, so a run over t can reach it only through the link made
  // below.
  for (const char* folder : {"t/b/deep", "t/.git", "elsewhere"}) {
    std::filesystem::create_directories(Folder / folder);
  }
  // Each file holds its own name, so bytes that end up in the wrong file show in the comparison.
  for (const char* file :
       {"t/z.txt", "t/a.txt", "t/b/deep/x", "t/.git/config", "elsewhere/target"}) {
    Write_File(Folder / file, std::string(file) + "\r\n");
  }
  // Making a symbolic link needs a right that not every Windows account has. When it fails, only
  // the check on the link's target is left out and the rest of the test still counts.
  const bool linked =
      ::CreateSymbolicLinkW((Folder / L"t" / L"link").c_str(), (Folder / L"elsewhere").c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
  const TResult result = Run({L"-r", L"-i", L"-j", L"2", L"-t", L"unix", L"t"});
  EXPECT_EQ(result.Status, 0u) << result.Err;
  // The lines are expected in path order although the run has -j 2, and neither .git nor the link
  // may add one.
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
  // Control-Z and NUL stand before the last line break, so a stream in text mode, which ends at
  // Control-Z, or a string cut at NUL would lose the end. The NUL is added as a character because
  // a plain literal converted to a string stops there, and the split also keeps the c from being
  // read as another hex digit of \x1a.
  const std::string input = std::string("a\nb\r\n\x1a") + '\0' + "c\n";
  const TResult result = Run({L"-f", L"-t", L"mac"}, input);
  EXPECT_EQ(result.Status, 0u) << result.Err;
  // The LF and the CR LF each become a single CR; a CR LF taken as two breaks would give two.
  EXPECT_EQ(result.Out, std::string("a\rb\r\x1a") + '\0' + "c\r");
  // Into a named file, standard input goes through the safe replacement.
  Write_File(Folder / L"\u00f6ut.txt", "old\n");
  const TResult named = Run({L"-f", L"-t", L"pc", L"--output", L"\u00f6ut.txt"}, input);
  EXPECT_EQ(named.Status, 0u) << named.Err;
  // Nothing of the old content may remain, and the CR LF that was already right must not gain a
  // second CR.
  EXPECT_EQ(Read_File(Folder / L"\u00f6ut.txt"), std::string("a\r\nb\r\n\x1a") + '\0' + "c\r\n");
}

// A name with a lone surrogate (NTFS allows one; Wine cannot make such a file) names that file
// and no other: never the file whose name holds U+FFFD in its place.
TEST_F(Windows_Cli, ANameWithALoneSurrogateIsNeverTakenForAnother) {
  // This is the decoy: a conversion that replaces invalid units turns D800 into U+FFFD, and the
  // run would then find and translate this file.
  Write_File(Folder / L"s\uFFFD.txt", "a\r\n");
  const TResult result = Run({L"-i", L"-t", L"unix", L"s\xD800.txt"});
  EXPECT_EQ(result.Status, 2u) << result.Err;
  // The bytes ED A0 80 are D800 put into the three-byte UTF-8 pattern, so the message too keeps
  // the surrogate instead of a replacement character.
  EXPECT_EQ(result.Err, "zentrova-cli: s\xed\xa0\x80.txt: File not found\n");
  EXPECT_EQ(Read_File(Folder / L"s\uFFFD.txt"), "a\r\n") << "another file was translated";
}

// A caller that starts the program without its standard streams (no handle, or an invalid
// one): the files a run opens meanwhile hold exactly their translations and no file is made,
// while a translation, a report or a read meant for a closed stream fails (said on standard
// error where that is open) instead of going anywhere else.
TEST_F(Windows_Cli, ClosedStandardStreamsGetNothingAndSendNothingElsewhere) {
  struct TCase {
    const char* what;
    std::vector<int> closed;
    HANDLE as;
  };
  const TCase cases[] = {
      {"all three without a handle", {0, 1, 2}, nullptr},
      {"all three invalid", {0, 1, 2}, INVALID_HANDLE_VALUE},
      {"output and error without a handle", {1, 2}, nullptr},
      {"output alone invalid", {1}, INVALID_HANDLE_VALUE},
      {"input alone without a handle", {0}, nullptr},
  };
  const auto Is_Closed = [](const TCase& c, int stream) {
    return std::find(c.closed.begin(), c.closed.end(), stream) != c.closed.end();
  };
  for (const TCase& c : cases) {
    std::vector<std::wstring> files;
    // A file opened during the run could be given the place of a missing standard stream, and a
    // report would then land among its bytes. Forty files give that many chances, and Translated
    // compares each of them whole.
    for (int i = 0; i < 40; ++i) {
      files.push_back(L"f" + std::to_wstring(i) + L".txt");
    }
    // Both runs over these files translate them in place, so the CR LF breaks must be put back
    // before each. The number in the first line tells the files apart.
    const auto Fill = [&] {
      for (std::size_t i = 0; i < files.size(); ++i) {
        Write_File(Folder / files[i], "file " + std::to_string(i) + "\r\nline\r\n");
      }
    };
    const auto Translated = [&] {
      for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(Read_File(Folder / files[i]), "file " + std::to_string(i) + "\nline\n")
            << c.what << ": " << Utf8(files[i]);
      }
    };
    Write_File(Folder / "other.txt", "other\r\n");
    // The files are their own targets here, as Translated checks; -v makes the run report on
    // standard output, which is what fails where that stream is closed.
    std::vector<std::wstring> verbose = {L"-v", L"-o", L"-t", L"unix", L"-j", L"2"};
    verbose.insert(verbose.end(), files.begin(), files.end());
    Fill();
    const TResult reported = Run(verbose, {}, c.closed, c.as);
    Translated();
    // The translations themselves must have succeeded, as checked just before; the status of 2
    // stands for the lost reports alone.
    if (Is_Closed(c, 1)) {
      EXPECT_EQ(reported.Status, 2u) << c.what << ": the reports were lost unsaid";
      // Only the case with output alone closed gets past this, since the other cases that close
      // output close standard error with it.
      if (!Is_Closed(c, 2)) {
        // The code the system gives, not the C runtime's EBADF read as a system code.
        EXPECT_EQ(reported.Err.rfind("zentrova-cli: standard output: I/O error 6", 0), 0u)
            << c.what << ": " << reported.Err;
      }
    } else {
      EXPECT_EQ(reported.Status, 0u) << c.what << ": " << reported.Err;
      // The last file is looked for, so reports that break off early are noticed.
      EXPECT_NE(reported.Out.find("f39.txt"), std::string::npos) << c.what;
    }
    std::vector<std::wstring> quiet = {L"-q", L"-o", L"-t", L"unix"};
    quiet.insert(quiet.end(), files.begin(), files.end());
    Fill();
    const TResult silent = Run(quiet, {}, c.closed, c.as);
    // With -q there is nothing to write, so a closed stream is no error in any of the cases.
    EXPECT_EQ(silent.Status, 0u) << c.what << ": nothing was meant for a closed stream";
    Translated();

    const TResult to_output =
        Run({L"-t", L"pc", L"--output", L"-", L"other.txt"}, {}, c.closed, c.as);
    if (Is_Closed(c, 1)) {
      EXPECT_EQ(to_output.Status, 2u) << c.what << ": a translation for standard output";
      if (!Is_Closed(c, 2)) {
        // A translation meant for the closed stream is refused under the operand's name, unlike a
        // lost report, which is said of standard output.
        EXPECT_EQ(to_output.Err, "zentrova-cli: -: File access denied\n") << c.what;
      }
    } else {
      // The source already has CR LF, so it must come through unchanged.
      EXPECT_EQ(to_output.Out, "other\r\n") << c.what;
    }
    const TResult from_input =
        Run({L"-t", L"pc", L"--output", L"from-input.txt", L"-"}, "in\n", c.closed, c.as);
    if (Is_Closed(c, 0)) {
      EXPECT_EQ(from_input.Status, 2u) << c.what << ": standard input read";
      // The failed read must not leave an empty or partial target behind.
      EXPECT_FALSE(std::filesystem::exists(Folder / "from-input.txt")) << c.what;
    } else {
      EXPECT_EQ(Read_File(Folder / "from-input.txt"), "in\r\n") << c.what;
      // Removed so that the count of names below holds and the next case starts without this
      // target.
      std::filesystem::remove(Folder / "from-input.txt");
    }
    EXPECT_EQ(Read_File(Folder / "other.txt"), "other\r\n") << c.what;
    // Nothing more than the run's own files: no report or translation landed in a new one.
    EXPECT_EQ(testing::Names_In(Folder).size(), files.size() + 1) << c.what;
  }
}

// The modification time of a file, in the file system's 100 ns units.
unsigned long long Written_At(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Long_Form(path).c_str(), GetFileExInfoStandard, &data)) {
    // A failure shows as a wrong time in the comparison, since the tests expect a time other than
    // 0.
    return 0;
  }
  // The high half is widened before the shift, because a DWORD has 32 bits and cannot be shifted
  // by 32.
  return (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

void Set_Written_At(const std::filesystem::path& path, unsigned long long time) {
  // The right to write attributes is enough to set times and asks for no access to the data. The
  // backup flag would allow a folder to be opened as well.
  const HANDLE handle =
      ::CreateFileW(Long_Form(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed ASSERT leaves this helper only; the calling test goes on and fails again when it
  // compares the time.
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << Utf8(path);
  FILETIME written{static_cast<DWORD>(time & 0xFFFFFFFFu), static_cast<DWORD>(time >> 32)};
  // The null pointer leaves the creation time as it is; last access and last write both get the
  // new time.
  EXPECT_TRUE(::SetFileTime(handle, nullptr, &written, &written));
  ::CloseHandle(handle);
}

TEST_F(Windows_Cli, OperandsAsWindowsUsersSpellThem) {
  struct TFile {
    std::wstring name;
    std::string bytes;
  };
  for (const wchar_t* folder :
       {L"\u041f\u0430\u043f\u043a\u0430", L"d\u00e9", L"\u65e5\u672c", L"w", L"my.dir", L"sub"}) {
    std::filesystem::create_directories(Folder / folder);
  }
  // In w only a.txt already has CR LF. Checks for pc over that folder must therefore pass over it
  // in silence, even where w\*.txt or w\?.txt matches it.
  const TFile files[] = {
      {L"\u041f.txt", "a\r\n"},
      {L"\u041f.NEW", "keep\n"},
      {L"\u0424.txt", "x\n"},
      {L"\u0424.md", "y\n"},
      {L"\u041f\u0430\u043f\u043a\u0430\\f.txt", "a\r\n"},
      {L"d\u00e9\\g.txt", "a\n"},
      {L"x.txt", "a\nb\n"},
      {L"w\\two.txt", "a\n"},
      {L"w\\a.txt", "a\r\n"},
      {L"w\\noext", "a\n"},
      {L"w\\B.md", "a\n"},
      {L"my.dir\\README", "r\n"},
      {L"sub\\.profile", "p\n"},
  };
  // The files are written once for the whole table, so each case sees what earlier ones left, such
  // as the .NEW file of the second case. A new case must not rely on a file that one before it
  // changes.
  for (const TFile& file : files) {
    Write_File(Folder / file.name, file.bytes);
  }
  struct TCase {
    const char* what;
    std::vector<std::wstring> arguments;
    DWORD status;
    const char* out;     // nullptr: not looked at
    const char* err;     // nullptr: must be empty; else a part of it
    const wchar_t* file; // nullptr: none; a file whose bytes are then...
    const char* bytes;   // ...these
  };
  // what | arguments | exit status | standard output | part of standard error | file | bytes
  const TCase cases[] = {
      {"a target that is also a source, beyond ASCII",
       {L"--overwrite", L"-t", L"unix", L"\u041f.txt", L"\u041f.NEW"},
       2,
       "",
       "is also a source of this run",
       L"\u041f.NEW",
       "keep\n"},
      {"two sources with one target, beyond ASCII",
       {L"-t", L"pc", L"\u0424.txt", L"\u0424.md"},
       2,
       nullptr,
       "is also the target of",
       L"\u0424.NEW",
       "x\r\n"},
      {"-r in folders named beyond ASCII",
       {L"-r", L"--check", L"-t", L"unix", L"\u041f\u0430\u043f\u043a\u0430", L"d\u00e9",
        L"\u65e5\u672c"},
       1,
       "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/f.txt:1: CR LF, wanted LF\n",
       "zentrova-cli: 2 checked: 1 to fix\n",
       nullptr,
       nullptr},
      {"--exclude's pattern is matched by the walk, never expanded as a file operand",
       {L"-r", L"--check", L"-t", L"pc", L"--exclude", L"*.txt", L"--exclude", L"B.*", L"w"},
       1,
       "w/noext:1: LF, wanted CR LF\n",
       "zentrova-cli: 1 checked: 1 to fix\n",
       nullptr,
       nullptr},
      {"NUL as the output",
       {L"-t", L"pc", L"x.txt", L"--output", L"NUL"},
       0,
       "x.txt -> NUL: 2 line breaks written as PC (CR-LF)\n",
       nullptr,
       L"x.txt",
       "a\nb\n"},
      {"nul as the output of a pair",
       {L"-t", L"pc", L"-n", L"x.txt", L"nul"},
       0,
       "x.txt -> nul: 2 line breaks written as PC (CR-LF)\n",
       nullptr,
       nullptr,
       nullptr},
      {"NUL in place",
       {L"-t", L"pc", L"-i", L"NUL"},
       2,
       "",
       "NUL: Not a regular file",
       nullptr,
       nullptr},
      {"*.txt, sorted, the folder as typed",
       {L"--check", L"-t", L"pc", L"w\\*.txt"},
       1,
       "w\\two.txt:1: LF, wanted CR LF\n",
       nullptr,
       nullptr,
       nullptr},
      {"*.* takes names without a dot too",
       {L"--check", L"-t", L"pc", L"w/*.*"},
       1,
       "w/B.md:1: LF, wanted CR LF\nw/noext:1: LF, wanted CR LF\nw/two.txt:1: LF, wanted CR LF\n",
       nullptr,
       nullptr,
       nullptr},
      {"? for one character",
       {L"--check", L"-t", L"pc", L"w\\t?o.txt", L"w\\?.txt"},
       1,
       "w\\two.txt:1: LF, wanted CR LF\n",
       nullptr,
       nullptr,
       nullptr},
      {"a pattern that matches nothing",
       {L"-i", L"-t", L"pc", L"w\\*.txt", L"*.xyz"},
       2,
       "",
       "zentrova-cli: *.xyz: No file matches\n",
       L"w\\two.txt",
       "a\n"},
      {"a wildcard as an option's value is no pattern",
       {L"-t", L"*", L"x.txt"},
       2,
       "",
       "invalid line break convention '*'",
       nullptr,
       nullptr},
      {"/? asks for the help", {L"/?"}, 0, nullptr, nullptr, nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.arguments);
    EXPECT_EQ(result.Status, c.status) << c.what << ": " << result.Err;
    if (c.out != nullptr) {
      EXPECT_EQ(result.Out, c.out) << c.what;
    }
    // A nullptr is a strict demand here, not a case left out: nothing at all may be said on
    // standard error.
    if (c.err == nullptr) {
      EXPECT_EQ(result.Err, "") << c.what;
    } else {
      EXPECT_NE(result.Err.find(c.err), std::string::npos) << c.what << ": " << result.Err;
    }
    if (c.file != nullptr) {
      EXPECT_EQ(Read_File(Folder / c.file), c.bytes) << c.what;
    }
  }
  // The table looks only at the status of /?, so the text itself is checked here, by its
  // beginning.
  EXPECT_EQ(Run({L"/?"}).Out.rfind("Usage: zentrova-cli", 0), 0u);
  // The space in the searched text keeps a word such as command from matching.
  EXPECT_EQ(Run({L"--help"}).Out.find("man "), std::string::npos) << "no man pages on Windows";
}

TEST_F(Windows_Cli, KeepDateKeepsTheTimeUnderNamesBeyondAscii) {
  const std::filesystem::path name = L"\u041f\u0440\u0438\u0432\u0435\u0442.txt";
  Write_File(Folder / name, "a\r\n");
  // 2020-01-02 03:04:05 and 1234567 hundreds of nanoseconds.
  const unsigned long long written = 132224870450000000ull + 1234567;
  Set_Written_At(Folder / name, written);
  // Translating writes the file anew, which would give it the present time if -k did not carry the
  // old one over.
  const TResult result = Run({L"-i", L"-k", L"-t", L"unix", name.wstring()});
  EXPECT_EQ(result.Status, 0u) << result.Err;
  EXPECT_EQ(Read_File(Folder / name), "a\n");
  // To the 100 ns the file system keeps, as the source had it.
  EXPECT_EQ(Written_At(Folder / name), written);
}

// The one planner of a run compares paths as Windows does: either separator, any letter
// case, and files by their volume and file ID, so that no translation writes over a source
// or a result of the same run, and a file is never taken for another.
TEST_F(Windows_Cli, ThePlannerTellsPathsAndFilesApartAsWindowsDoes) {
  struct TCase {
    const char* what;
    std::vector<std::wstring> arguments;
    DWORD status;
    const char* out;     // standard output
    const char* err;     // nullptr: must be empty; else a part of it
    // Unlike in the operands test, each case must name a file here, as it is read without a check
    // for null.
    const wchar_t* file; // a file whose bytes are then...
    const char* bytes;   // ...these
  };
  // what | arguments | exit status | standard output | part of standard error | file | bytes
  const TCase cases[] = {
      {"a target that is also a source, beyond ASCII",
       {L"--overwrite", L"-t", L"unix", L"\u041f.txt", L"\u041f.NEW"},
       2,
       "",
       "Target \xd0\x9f.NEW is also a source of this run",
       L"\u041f.NEW",
       "keep\n"},
      {"two sources with one target, beyond ASCII",
       {L"-t", L"pc", L"\u0424.txt", L"\u0424.md"},
       2,
       "\xd0\xa4.txt -> \xd0\xa4.NEW: 1 line break written as PC (CR-LF)\n",
       "Target \xd0\xa4.NEW is also the target of \xd0\xa4.txt",
       L"\u0424.NEW",
       "x\r\n"},
      {"one file by either separator",
       {L"-t", L"pc", L"out\\x.txt", L"out/x.txt"},
       2,
       "out\\x.txt -> out\\x.NEW: 1 line break written as PC (CR-LF)\n",
       "out/x.txt: Target out/x.NEW is also the target of out\\x.txt",
       L"out\\x.NEW",
       "o\r\n"},
      {"names that differ in case only",
       {L"-t", L"pc", L"a.txt", L"A.md"},
       2,
       "a.txt -> a.NEW: 1 line break written as PC (CR-LF)\n",
       "A.md: Target A.NEW is also the target of a.txt",
       L"a.NEW",
       "a\r\n"},
      {"-r, names in one folder that differ in case only",
       {L"-r", L"-t", L"pc", L"cased"},
       2,
       "cased/A.md -> cased/A.NEW: 1 line break written as PC (CR-LF)\n",
       "cased/a.txt: Target cased/a.NEW is also the target of cased/A.md",
       L"cased\\a.NEW",
       "b\r\n"},
      {"a named file whose target a -r folder's file has too",
       {L"-t", L"pc", L"dir\\x.txt", L"-r", L"dir"},
       2,
       "dir\\x.txt -> dir\\x.NEW: 1 line break written as PC (CR-LF)\n"
       "dir/y.txt -> dir/y.NEW: 1 line break written as PC (CR-LF)\n",
       "dir/x.txt: Target dir/x.NEW is also the target of dir\\x.txt",
       L"dir\\x.NEW",
       "x\r\n"},
      {"a folder inside one named before it, by the other separator and case",
       {L"-i", L"-t", L"pc", L"-r", L"d", L"D\\sub"},
       2,
       "d/q.txt in place: 1 line break written as PC (CR-LF)\n"
       "d/sub/q.txt in place: 1 line break written as PC (CR-LF)\n",
       "D\\sub: Overlaps a folder named before it",
       L"d\\sub\\q.txt",
       "q\r\n"},
      {"in place, a named file and its hard link in a -r folder",
       {L"-i", L"-t", L"pc", L"top.txt", L"-r", L"linked"},
       0,
       "top.txt in place: 1 line break written as PC (CR-LF)\n"
       "linked/other.txt in place: 1 line break written as PC (CR-LF)\n"
       "linked/top link.txt: Same file as top.txt, translated once\n",
       "zentrova-cli: 3 files: 2 converted, 1 already right\n",
       L"linked\\top link.txt",
       "t\r\n"},
      {"in place, files of a -r folder are not the named file",
       {L"-i", L"-t", L"pc", L"top.txt", L"-r", L"dir"},
       0,
       "top.txt in place: 1 line break written as PC (CR-LF)\n"
       "dir/x.txt in place: 1 line break written as PC (CR-LF)\n",
       "zentrova-cli: 3 files: 2 converted, 1 already right\n",
       L"dir\\x.txt",
       "x\r\n"},
      {"-r, earlier results named in another case are left out",
       {L"-r", L"-t", L"pc", L"earlier"},
       2,
       "",
       "zentrova-cli: 2 files: 0 converted, 2 not done\n",
       L"earlier\\A.new",
       "old\n"},
      {"-r --overwrite, earlier results named in another case are replaced",
       {L"-r", L"--overwrite", L"-t", L"pc", L"earlier"},
       0,
       "earlier/N.TXT -> earlier/N.NEW: 1 line break written as PC (CR-LF)\n"
       "earlier/a.txt -> earlier/a.NEW: 1 line break written as PC (CR-LF)\n",
       "zentrova-cli: 2 files: 2 converted\n",
       L"earlier\\A.new",
       "a\r\n"},
  };
  // The cases change the files they share, so the whole set is rebuilt before each run: folders,
  // then removal of earlier results, then contents, then the hard link.
  for (const TCase& c : cases) {
    for (const wchar_t* folder : {L"out", L"dir", L"d\\sub", L"linked", L"cased", L"earlier"}) {
      std::filesystem::create_directories(Folder / folder);
    }
    // A target left from an earlier case would count as an existing file and change the outcome.
    // The hard link must go too, because CreateHardLinkW fails when the name is taken. Removing a
    // name that is not there is no error.
    for (const wchar_t* stale : {L"\u0424.NEW", L"out\\x.NEW", L"a.NEW", L"A.NEW", L"dir\\x.NEW",
                                 L"dir\\y.NEW", L"linked\\top link.txt", L"cased\\A.NEW"}) {
      std::filesystem::remove(Long_Form(Folder / stale));
    }
    // The file dir\y.txt starts with CR LF: a run in place counts it as already right, while a run
    // to .NEW files still writes its target. In earlier, A.new and n.new are the existing targets
    // of a.txt and N.TXT, in another letter case.
    const std::pair<const wchar_t*, const char*> files[] = {{L"\u041f.txt", "a\r\n"},
                                                            {L"\u041f.NEW", "keep\n"},
                                                            {L"\u0424.txt", "x\n"},
                                                            {L"\u0424.md", "y\n"},
                                                            {L"out\\x.txt", "o\n"},
                                                            {L"a.txt", "a\n"},
                                                            {L"A.md", "b\n"},
                                                            {L"dir\\x.txt", "x\n"},
                                                            {L"dir\\y.txt", "y\r\n"},
                                                            {L"d\\q.txt", "q\n"},
                                                            {L"d\\sub\\q.txt", "q\n"},
                                                            {L"top.txt", "t\n"},
                                                            {L"linked\\other.txt", "o\n"},
                                                            {L"cased\\a.txt", "a\n"},
                                                            {L"cased\\A.md", "b\n"},
                                                            {L"earlier\\a.txt", "a\n"},
                                                            {L"earlier\\A.new", "old\n"},
                                                            {L"earlier\\N.TXT", "n\n"},
                                                            {L"earlier\\n.new", "old\n"}};
    for (const auto& [name, bytes] : files) {
      Write_File(Folder / name, bytes);
    }
    // Made after top.txt is written, so both names stand for one file with the same bytes. Without
    // the link the hard-link case would have no second name to recognise, hence the ASSERT.
    ASSERT_TRUE(::CreateHardLinkW((Folder / L"linked\\top link.txt").c_str(),
                                  (Folder / L"top.txt").c_str(), nullptr));
    const TResult result = Run(c.arguments);
    EXPECT_EQ(result.Status, c.status) << c.what << ": " << result.Err;
    EXPECT_EQ(result.Out, c.out) << c.what;
    if (c.err == nullptr) {
      EXPECT_EQ(result.Err, "") << c.what;
    } else {
      EXPECT_NE(result.Err.find(c.err), std::string::npos) << c.what << ": " << result.Err;
    }
    EXPECT_EQ(Read_File(Folder / c.file), c.bytes) << c.what;
  }
}

TEST_F(Windows_Cli, AFileAnotherProgramHoldsIsSaidToBeInUse) {
  Write_File(Folder / L"held.txt", "a\n");
  // Share mode 0 refuses every other open of the file for as long as this handle lives, so the run
  // meets a sharing violation.
  const HANDLE held = ::CreateFileW((Folder / L"held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const TResult result = Run({L"-i", L"-t", L"pc", L"held.txt"});
  ::CloseHandle(held);
  EXPECT_EQ(result.Status, 2u);
  EXPECT_EQ(result.Err, "zentrova-cli: held.txt: File in use by another program\n");
  // Readable again only because the test's own handle was closed after the run; share mode 0 would
  // have refused this open as well.
  EXPECT_EQ(Read_File(Folder / L"held.txt"), "a\n");
}

// A run writing standard input into a named file, held open by the test.
struct TBlocked_Run {
  PROCESS_INFORMATION Process{};
  // The end of the pipe the test writes to. While it is open the child waits for more input, and
  // closing it is the child's end of input.
  HANDLE Input = nullptr;
};

TBlocked_Run Start_Blocked(const std::filesystem::path& folder, const std::wstring& output) {
  TBlocked_Run run;
  HANDLE read_end = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Both ends start out inheritable, and the next call takes that back for the writing end. A
  // child holding a copy of it, this one or one started later, would keep the pipe open after End
  // closes the test's handle, and the run would never see its input end.
  EXPECT_TRUE(::CreatePipe(&read_end, &run.Input, &inherit, 0));
  ::SetHandleInformation(run.Input, HANDLE_FLAG_INHERIT, 0);
  // The output name goes in unquoted, so callers must pass one without spaces or quotes.
  std::wstring command =
      Quoted(std::filesystem::path(ZENTROVA_CLI_PATH).wstring()) + L" -f -t pc --output " + output;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  // The child shares the test's own output streams, so whatever it says appears in the test's
  // output and is not compared.
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring in = folder.wstring();
  EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               in.c_str(), &startup, &run.Process));
  ::CloseHandle(read_end);
  DWORD wrote = 0;
  // Four bytes give the child something to work on, while the pipe left open keeps it from
  // finishing and putting the target in place.
  EXPECT_TRUE(::WriteFile(run.Input, "a\nb\n", 4, &wrote, nullptr));
  return run;
}

// Returns only once the process is gone, so the caller can look at the folder straight away.
void End(TBlocked_Run& run, bool kill) {
  // The kill must come before the input is closed. The other way round, the child could see the
  // end of its input and finish in the ordinary way, leaving no temporary to test with.
  if (kill) {
    ::TerminateProcess(run.Process.hProcess, 9);
  }
  ::CloseHandle(run.Input);
  ::WaitForSingleObject(run.Process.hProcess, INFINITE);
  ::CloseHandle(run.Process.hThread);
  ::CloseHandle(run.Process.hProcess);
}

// The name in folder that begins with start, once it is there; empty after 5 s without.
std::wstring Appearing(const std::filesystem::path& folder, const std::wstring& start) {
  // Makes 500 attempts with a pause of 10 ms after each, which gives the 5 s. A child needs a
  // moment to start, so a single look would often come too early.
  for (int i = 0; i < 500; ++i) {
    for (const std::wstring& name : testing::Names_In(folder)) {
      // Only the beginning is compared, as the test does not know how the rest of a temporary's
      // name will turn out.
      if (name.rfind(start, 0) == 0) {
        return name;
      }
    }
    ::Sleep(10);
  }
  return {};
}

// A run killed while it writes leaves its temporary behind, hidden; the next run into the
// same folder removes it, and leaves the temporary of a run still going alone.
TEST_F(Windows_Cli, TemporariesAreHiddenAndALaterRunRemovesTheKilledOnes) {
  // Both runs are held at the same point, with their temporaries in one folder, so that the later
  // run has a dead one and a live one to tell apart.
  TBlocked_Run killed = Start_Blocked(Folder, L"killed.txt");
  TBlocked_Run going = Start_Blocked(Folder, L"going.txt");
  const std::wstring killed_name = Appearing(Folder, L".killed.txt.");
  const std::wstring going_name = Appearing(Folder, L".going.txt.");
  // An empty name would make the checks below meaningless, as Has would then look for a file
  // without a name.
  ASSERT_FALSE(killed_name.empty() || going_name.empty()) << "no temporaries seen";
  const DWORD attributes = ::GetFileAttributesW(Long_Form(Folder / killed_name).c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "a temporary is a hidden file";
  End(killed, true);
  const auto Has = [this](const std::wstring& name) {
    const std::vector<std::wstring> names = testing::Names_In(Folder);
    return std::count(names.begin(), names.end(), name) == 1;
  };
  // A terminated process gets no chance to clean up, so the file must still be there; otherwise
  // its absence further down would prove nothing about the later run.
  EXPECT_TRUE(Has(killed_name)) << "killed, the run removed nothing";
  // The source is the empty file that Run itself puts in the folder for standard input, so the
  // test needs no other file here.
  const TResult result = Run({L"-t", L"unix", L"-n", L".stdin", L"new.txt"});
  EXPECT_EQ(result.Status, 0u) << result.Err;
  EXPECT_FALSE(Has(killed_name)) << "the killed run's temporary stayed";
  EXPECT_TRUE(Has(going_name)) << "the temporary of a run still going was removed";
  EXPECT_TRUE(Has(L"new.txt"));
  // The temporary's hidden attribute must not pass to the finished file.
  const DWORD shown = ::GetFileAttributesW(Long_Form(Folder / L"new.txt").c_str());
  EXPECT_EQ(shown & FILE_ATTRIBUTE_HIDDEN, 0u) << "a new file is not hidden";
  // Closing the pipe lets this run finish normally, which shows that the run in between did it no
  // harm: the target below is complete and the temporary is gone.
  End(going, false);
  EXPECT_EQ(Read_File(Folder / L"going.txt"), "a\r\nb\r\n");
  EXPECT_FALSE(Has(going_name));
}

// A later run of another kind, in place over the folder with -r, removes a killed run's
// temporary too, and neither lists nor reports it.
TEST_F(Windows_Cli, ALaterRunInPlaceRemovesAKilledRunsTemporary) {
  const std::filesystem::path folder = Folder / L"\u0434\u0435\u043b\u043e";
  std::filesystem::create_directories(folder);
  Write_File(folder / L"x.txt", "x\n");
  TBlocked_Run killed = Start_Blocked(folder, L"killed.txt");
  const std::wstring killed_name = Appearing(folder, L".killed.txt.");
  ASSERT_FALSE(killed_name.empty()) << "no temporary seen";
  End(killed, true);
  // The folder is typed with a backslash at its end, which Quoted has to double. The report is
  // expected to keep that separator, where a folder typed without one is joined to its files with
  // a slash.
  const TResult result = Run({L"-r", L"-i", L"-t", L"pc", folder.filename().wstring() + L"\\"});
  EXPECT_EQ(result.Status, 0u) << result.Err;
  // One line is the whole output: the killed run's temporary lies in the same folder but must not
  // be taken for a file to translate.
  EXPECT_EQ(result.Out, "\xd0\xb4\xd0\xb5\xd0\xbb\xd0\xbe\\x.txt in place: 1 line break written as "
                        "PC (CR-LF)\n");
  const std::vector<std::wstring> names = testing::Names_In(folder);
  EXPECT_EQ(std::count(names.begin(), names.end(), killed_name), 0) << "the temporary stayed";
  EXPECT_EQ(Read_File(folder / L"x.txt"), "x\r\n");
}

} // namespace
} // namespace zentrova
