// The POSIX calls that compat/ answers on Windows, against the files they look at: UTF-8
// names, identity by volume and file index, link counts, 100 ns times past MAX_PATH,
// devices; the path pieces, fnmatch, poll, and the calls that must say they are not there.
#include "windows_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <io.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <utf16.h>
#include <vector>
#include <win32_paths.h>
#include <windows.h>

namespace zentrova {
namespace {

using testing::Long_Form;
using testing::Utf8;
using testing::Write_File;

// The fixture adds nothing of its own. It names the suite and brings in Folder, the directory
// under which the tests below make their files.
class Windows_Compat : public testing::Windows_Folder_Test {};

// Identity is the pair st_dev and st_ino. Two names of one file must agree on both, whether the
// file is reached by name or by descriptor, and separate files must differ in st_ino.
TEST_F(Windows_Compat, StatTellsFilesApartByVolumeAndIndexUnderAnyName) {
  std::filesystem::path deep = Folder;
  // Five parts of 60 letters, one letter each from a to e, add 305 characters with their
  // separators. That alone passes MAX_PATH (260), while each part stays within the limit for a
  // single name.
  for (int i = 0; i < 5; ++i) {
    deep /= std::wstring(60, static_cast<wchar_t>(L'a' + i));
  }
  // The folders are made through Long_Form, but the calls under test get the plain path in UTF-8,
  // so they have to cope with its length themselves.
  std::filesystem::create_directories(Long_Form(deep));
  const std::filesystem::path names[] = {Folder / L"\u041f\u0440\u0438\u0432\u0435\u0442.txt",
                                         Folder / L"\u65e5\u672c.txt", deep / L"d\u00e9.txt"};
  for (const auto& name : names) {
    Write_File(name, "12345");
  }
  // The hard link gives names[0] a second name, so its link count must be 2, while names[1] stays
  // at 1 and shows that the count is read per file.
  const std::filesystem::path link = Folder / L"\u0436 link.txt";
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), names[0].c_str(), nullptr));
  struct stat first {};
  struct stat second {};
  struct stat linked {};
  struct stat deep_info {};
  ASSERT_EQ(stat(Utf8(names[0]).c_str(), &first), 0) << errno;
  ASSERT_EQ(lstat(Utf8(names[1]).c_str(), &second), 0) << errno;
  ASSERT_EQ(stat(Utf8(link).c_str(), &linked), 0) << errno;
  ASSERT_EQ(stat(Utf8(names[2]).c_str(), &deep_info), 0) << "past MAX_PATH: " << errno;
  EXPECT_TRUE(S_ISREG(first.st_mode));
  EXPECT_EQ(first.st_size, 5);
  EXPECT_EQ(deep_info.st_size, 5);
  EXPECT_EQ(first.st_nlink, 2u);
  EXPECT_EQ(second.st_nlink, 1u);
  // An index left at its initial zero would satisfy the equality of first and linked below, so
  // zero is ruled out first.
  EXPECT_NE(first.st_ino, 0u);
  EXPECT_EQ(first.st_dev, linked.st_dev);
  EXPECT_EQ(first.st_ino, linked.st_ino) << "two names of one file";
  EXPECT_NE(first.st_ino, second.st_ino) << "two files";
  // Opening through the link and comparing with the stat of the original name ties fstat to the
  // same identity as stat.
  const int fd = open(Utf8(link).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat open_info {};
  ASSERT_EQ(fstat(fd, &open_info), 0);
  EXPECT_EQ(open_info.st_ino, first.st_ino);
  EXPECT_EQ(open_info.st_dev, first.st_dev);
  _close(fd);
  struct stat folder {};
  ASSERT_EQ(stat(Utf8(Folder).c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  struct stat missing {};
  // The missing name is not ASCII either, so a failure to convert it must not show up as some
  // other error than ENOENT.
  EXPECT_EQ(stat(Utf8(Folder / L"\u00fc none").c_str(), &missing), -1);
  EXPECT_EQ(errno, ENOENT);
  struct stat device {};
  // NUL is a device name that needs no file in Folder, and it must be reported as a character
  // device, not as a regular file.
  ASSERT_EQ(stat("NUL", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// O_PATH: a folder held open for fstatat, as the project rules hold the folder of a walk.
TEST_F(Windows_Compat, FolderOpenForLookingAnswersForItsNamesPastMaxPath) {
  // The Cyrillic name sits above the long parts, so the folder handle has to deal with both a name
  // beyond ASCII and a path past MAX_PATH.
  std::filesystem::path deep = Folder / L"\u041f\u0430\u043f\u043a\u0430";
  for (int i = 0; i < 5; ++i) {
    deep /= std::wstring(60, static_cast<wchar_t>(L'a' + i));
  }
  std::filesystem::create_directories(Long_Form(deep));
  Write_File(deep / L"\u00e9.txt", "1234567");
  // The same checks run on the short folder and then on the deep one, so a failure in the second
  // round alone points at the path length. SCOPED_TRACE adds the folder to the message.
  for (const std::filesystem::path& folder : {Folder, deep}) {
    SCOPED_TRACE(Utf8(folder));
    Write_File(folder / L"n.txt", "123");
    const int fd = open(Utf8(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << errno;
    struct stat by_folder {};
    struct stat by_path {};
    // The name is relative to fd. Matching the index from a stat of the full path proves that the
    // lookup started in that folder and not in the current directory.
    ASSERT_EQ(fstatat(fd, "n.txt", &by_folder, AT_SYMLINK_NOFOLLOW), 0) << errno;
    ASSERT_EQ(stat(Utf8(folder / L"n.txt").c_str(), &by_path), 0) << errno;
    EXPECT_EQ(by_folder.st_ino, by_path.st_ino);
    EXPECT_EQ(by_folder.st_size, 3);
    struct stat none {};
    EXPECT_EQ(fstatat(fd, "none.txt", &none, AT_SYMLINK_NOFOLLOW), -1);
    EXPECT_EQ(errno, ENOENT);
    _close(fd);
  }
  // The relative name is now beyond ASCII: the bytes c3 a9 are U+00E9 in UTF-8. Its size of 7 sets
  // it apart from n.txt, which has 3.
  struct stat deep_file {};
  const int fd = open(Utf8(deep).c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fstatat(fd, "\xc3\xa9.txt", &deep_file, 0), 0) << errno;
  EXPECT_EQ(deep_file.st_size, 7);
  _close(fd);
  // Opening a folder for looking must still check that it exists, and not put the error off until
  // the first fstatat.
  EXPECT_EQ(open(Utf8(Folder / L"none").c_str(), O_PATH | O_DIRECTORY), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Windows_Compat, TimesAreSetToTheHundredNanosecondPastMaxPath) {
  std::filesystem::path deep = Folder;
  for (int i = 0; i < 5; ++i) {
    deep /= std::wstring(60, static_cast<wchar_t>(L'k' + i));
  }
  std::filesystem::create_directories(Long_Form(deep));
  const std::string name = Utf8(deep / L"\u00e9t\u00e9.txt");
  // Guards the test itself: were the name shorter, the calls below would pass without touching the
  // long path case.
  ASSERT_GT(name.size(), 300u);
  Write_File(deep / L"\u00e9t\u00e9.txt", "x");
  // The modification time is what -k keeps; the access time is given too, but Wine keeps its
  // own, so it is not looked at here.
  const timespec times[2] = {{1577934245, 123456700}, {1577934246, 987654300}};
  // Element 0 is the access time and element 1 the modification time. Windows file times count 100
  // ns steps, so 987654300 ns is exactly 9876543 steps and must come back without rounding.
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << errno;
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1577934246);
  EXPECT_EQ(info.st_mtim.tv_nsec, 987654300);
  // With UTIME_NOW or UTIME_OMIT in tv_nsec, tv_sec is ignored. A zero there must not be written
  // as a time.
  const timespec keep_written[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), keep_written, 0), 0);
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_nsec, 987654300) << "UTIME_OMIT changed the time";
  // The two markers swap places, so each is tried on the modification time. The check relies on a
  // system clock later than the time set above.
  const timespec written_now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), written_now, 0), 0);
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_GT(info.st_mtim.tv_sec, 1577934246) << "UTIME_NOW did not set the time";
  // tv_nsec may go up to 999999999, so this is one too many. The bad access time has to fail the
  // call even though the modification time is valid.
  const timespec bad[2] = {{0, 1000000000}, {0, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, name.c_str(), bad, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Windows_Paths, PiecesAsTheSystemReadsThem) {
  struct TCase {
    const wchar_t* path;
    std::size_t root;
    const wchar_t* folder;
    const wchar_t* name;
  };
  // path | root length | folder | name
  const TCase cases[] = {
      {L"C:\\", 3, L"C:\\", L""},
      {L"C:\\a.txt", 3, L"C:\\", L"a.txt"},
      {L"C:a.txt", 2, L"C:", L"a.txt"},
      {L"T:", 2, L"T:", L""},
      {L"dir\\", 0, L"", L"dir"},
      {L"dir/", 0, L"", L"dir"},
      {L"my.dir\\README", 0, L"my.dir", L"README"},
      {L"sub\\.profile", 0, L"sub", L".profile"},
      {L"out/x.txt", 0, L"out", L"x.txt"},
      {L"a\\\\b.txt", 0, L"a", L"b.txt"},
      {L"\\a.txt", 1, L"\\", L"a.txt"},
      {L"\\\\server\\share\\x\\y.txt", 15, L"\\\\server\\share\\x", L"y.txt"},
      {L"\\\\server\\share\\y.txt", 15, L"\\\\server\\share\\", L"y.txt"},
      {L"\\\\?\\C:\\a\\b.txt", 7, L"\\\\?\\C:\\a", L"b.txt"},
      {L"\\\\?\\UNC\\srv\\sh\\b.txt", 15, L"\\\\?\\UNC\\srv\\sh\\", L"b.txt"},
      {L"\\\\.\\NUL", 7, L"\\\\.\\NUL", L""},
      {L"x.txt", 0, L"", L"x.txt"},
  };
  for (const TCase& c : cases) {
    const std::string what = Utf8(c.path);
    EXPECT_EQ(compat::Root_Length(c.path), c.root) << what;
    const auto [folder, name] = compat::Split_Path(c.path);
    EXPECT_EQ(folder, c.folder) << what;
    EXPECT_EQ(name, c.name) << what;
  }
  // A separator is added only where one is needed. C: must not get one, since C:\a would name a
  // file in the root instead of the drive's current folder, and an empty folder must not turn a
  // into \a.
  EXPECT_EQ(compat::Join_Path(L"C:\\", L"a"), L"C:\\a");
  EXPECT_EQ(compat::Join_Path(L"C:", L"a"), L"C:a");
  EXPECT_EQ(compat::Join_Path(L"d", L"a"), L"d\\a");
  EXPECT_EQ(compat::Join_Path(L"d/", L"a"), L"d/a");
  EXPECT_EQ(compat::Join_Path(L"", L"a"), L"a");
  struct TSame {
    const wchar_t* first;
    const wchar_t* second;
    bool same;
  };
  const TSame pairs[] = {
      {L"out\\x.txt", L"out/x.txt", true},
      {L"a.txt", L"A.TXT", true},
      {L"d\\", L"d", true},
      {L"d\\\\sub", L"d/sub", true},
      {L"\u00e9.txt", L"\u00c9.TXT", true},
      {L"\u041f.txt", L"\u043f.txt", true},
      {L"a.txt", L"a.md", false},
      {L"C:\\", L"C:", false},
      {L"d\\sub", L"d", false},
  };
  for (const TSame& p : pairs) {
    EXPECT_EQ(compat::Same_Path_Text(p.first, p.second), p.same)
        << Utf8(p.first) << " / " << Utf8(p.second);
  }
}

// Every Windows name survives the trip through UTF-8 and back, a lone surrogate included
// (NTFS allows one), and never turns into another name: U+FFFD stays a name of its own.
TEST(Windows_Text, NamesComeBackWholeThroughUtf8) {
  // A lone surrogate is encoded as an ordinary three-byte value, so D800 becomes ed a0 80. A
  // proper pair must be joined first, giving four bytes (f0 9f 98 80 for U+1F600) and not two
  // groups of three.
  struct TCase {
    const char* what;
    std::wstring wide;
    std::string narrow;
  };
  // what | UTF-16 | its UTF-8 (WTF-8 for a lone surrogate)
  const TCase cases[] = {
      {"ASCII", L"a.txt", "a.txt"},
      {"beyond ASCII and a pair", L"\u00fc\U0001F600", "\xc3\xbc\xf0\x9f\x98\x80"},
      {"U+FFFD itself", L"s\uFFFD.txt", "s\xef\xbf\xbd.txt"},
      {"a lone high surrogate", L"s\xD800.txt", "s\xed\xa0\x80.txt"},
      {"a lone low surrogate at the end", L"s\xDC00", "s\xed\xb0\x80"},
      {"a pair the wrong way round", L"\xDC00\xD800", "\xed\xb0\x80\xed\xa0\x80"},
      {"a high surrogate before a character", L"\xDBFF\u00e9x", "\xed\xaf\xbf\xc3\xa9x"},
      {"a lone one beside a pair", L"\xD800\U0001F600", "\xed\xa0\x80\xf0\x9f\x98\x80"},
  };
  // Both directions are checked against the written bytes, since a round trip alone would miss two
  // errors that cancel out.
  for (const TCase& c : cases) {
    EXPECT_EQ(compat::Utf8_Of(c.wide), c.narrow) << c.what;
    EXPECT_EQ(compat::Wide_Of(c.narrow), c.wide) << c.what;
  }
  // Bytes that are no text at all still read as U+FFFD, one for each.
  EXPECT_EQ(compat::Wide_Of("a\xff\xc3z\xe0\x80\x80"), L"a\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD");
}

TEST(Windows_Fnmatch, MatchesAsPosixDoes) {
  // Patterns and texts are bytes, so the Cyrillic rows match byte by byte. FNM_CASEFOLD leaves d0
  // 9f and d0 bf apart, though they are the two cases of one letter.
  struct TCase {
    const char* pattern;
    const char* text;
    int flags;
    bool match;
  };
  // pattern | text | flags | matches
  const TCase cases[] = {
      {"*.txt", "a.txt", 0, true},
      {"*.txt", "a.txt.bak", 0, false},
      {"*", ".hidden", FNM_PERIOD, false},
      {"*", ".hidden", 0, true},
      {".*", ".hidden", FNM_PERIOD, true},
      {"a/*", "a/.b", FNM_PATHNAME | FNM_PERIOD, false},
      {"*", "a/b", FNM_PATHNAME, false},
      {"*", "a/b", 0, true},
      {"a/*/c", "a/b/c", FNM_PATHNAME, true},
      {"?", "/", FNM_PATHNAME, false},
      {"t?o", "two", 0, true},
      {"[a-c]x", "bx", 0, true},
      {"[!a-c]x", "bx", 0, false},
      {"[^a-c]x", "dx", 0, true},
      {"[]]", "]", 0, true},
      {"[", "[", 0, true},
      {"\\*", "*", 0, true},
      {"\\*", "a", 0, false},
      {"\\*", "\\a", FNM_NOESCAPE, true},
      {"*.[ch]", "x.h", 0, true},
      {"**/x", "a/x", FNM_PATHNAME, true},
      {"\xd0\x9f*", "\xd0\x9f\xd1\x80.txt", 0, true},
      // FNM_CASEFOLD as glibc's in the C locale: ASCII letters only, ranges in either case.
      {"*.TXT", "a.txt", 0, false},
      {"*.TXT", "a.txt", FNM_CASEFOLD, true},
      {"README", "ReadMe", FNM_CASEFOLD, true},
      {"[A-C]x", "bX", FNM_CASEFOLD, true},
      {"[a-c]x", "Bx", FNM_CASEFOLD, true},
      {"[!a-c]x", "Bx", FNM_CASEFOLD, false},
      {"*.txt", ".A.TXT", FNM_CASEFOLD | FNM_PERIOD, false},
      {"a?c", "A/C", FNM_CASEFOLD | FNM_PATHNAME, false},
      {"ab", "a", FNM_CASEFOLD, false},
      {"\xd0\x9f*", "\xd0\xbf.txt", FNM_CASEFOLD, false},
  };
  // fnmatch returns 0 for a match, and any other result counts as no match here. Flags combine:
  // [!a-c] with FNM_CASEFOLD refuses B because folding comes before the negation, and a leading
  // period still needs a literal one under FNM_PERIOD.
  for (const TCase& c : cases) {
    EXPECT_EQ(fnmatch(c.pattern, c.text, c.flags) == 0, c.match)
        << c.pattern << " / " << c.text << " / " << c.flags;
  }
}

TEST(Windows_Calls, PollWaitsForAPipeAndTheRestSayTheyAreNotThere) {
  int ends[2];
  // ends[0] is the reading end and ends[1] the writing end. The steps below depend on order:
  // empty, one byte waiting, writer closed, drained.
  ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
  pollfd waiting{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 0), 0) << "an empty pipe is not ready";
  EXPECT_EQ(poll(&waiting, 1, 30), 0) << "nor after a wait";
  ASSERT_EQ(_write(ends[1], "x", 1), 1);
  // A timeout of -1 waits without limit, so this comes only after the byte is written. Were the
  // byte not noticed, the test would hang here.
  EXPECT_EQ(poll(&waiting, 1, -1), 1);
  EXPECT_EQ(waiting.revents, POLLIN);
  // An events value other than POLLIN must be refused with ENOSYS, even though the pipe has a byte
  // ready.
  pollfd other{ends[0], 4, 0};
  EXPECT_EQ(poll(&other, 1, 0), -1);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(fcntl(ends[0], F_GETFL), 0);
  EXPECT_EQ(fcntl(ends[0], F_SETPIPE_SZ, 1 << 20), -1);
  EXPECT_EQ(errno, ENOSYS);
  // A bad descriptor gives EBADF, which must stay distinct from the ENOSYS of a request that is
  // not supported.
  EXPECT_EQ(fcntl(-5, F_GETFL), -1);
  EXPECT_EQ(errno, EBADF);
  struct statfs info {};
  EXPECT_EQ(fstatfs(ends[0], &info), -1);
  EXPECT_EQ(errno, ENOSYS);
  // posix_fadvise returns its error number directly, unlike the calls above, which return -1 and
  // set errno.
  EXPECT_EQ(posix_fadvise(ends[0], 0, 0, POSIX_FADV_SEQUENTIAL), ENOSYS);
  _close(ends[1]);
  char byte = 0;
  // The byte outlives the closing of the writer and has to be read first. Only then is the pipe
  // both empty and without a writer.
  ASSERT_EQ(_read(ends[0], &byte, 1), 1);
  // A hang-up counts as ready though only POLLIN was asked for. The exact comparison of revents
  // also shows that the POLLIN from the earlier call was cleared.
  EXPECT_EQ(poll(&waiting, 1, -1), 1);
  EXPECT_EQ(waiting.revents, POLLHUP) << "a pipe whose writer has gone";
  _close(ends[0]);
}

} // namespace
} // namespace zentrova
