// Runs against a hostile world: faults and signals at chosen system calls, files and folders
// swapped for links after they were listed, one file reached under two names at once, FUSE
// caches, and the metadata a replacement must keep exactly.
#include "run/run_test_helpers.h"
#include "test_files.h"
#include "translation_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

using testing::As_Pc;
using testing::In_Child;
using testing::Listing;
using testing::Names_In;
using testing::Pc;
using testing::Read_File;
using testing::Set_Immutable;
using testing::Unix_Text;
using testing::Write_File;

namespace fs = std::filesystem;

constexpr std::size_t Block = Block_Size;

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Runs command with sh; its exit code, or 128 + the signal that ended it.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) {
    return -1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 128 + WTERMSIG(status);
}

bool Have(const char* tool) {
  return Shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

// What a command prints on standard output.
std::string Output_Of(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char bytes[4096];
  std::size_t got = 0;
  while ((got = std::fread(bytes, 1, sizeof bytes, pipe)) > 0) {
    output.append(bytes, got);
  }
  ::pclose(pipe);
  return output;
}

using Hostile_Run_Test = Safe_Replacement_Test;

// Faults are placed by counting the run's system calls (the n-th write), and a sanitizer
// build makes them in another number and order: these tests mean something only in an
// ordinary build, which make test runs.
constexpr const char* Sanitized_Why =
    "faults are placed by counting system calls, which a sanitizer build makes differently";
constexpr bool Sanitized() {
#if defined(ZENTROVA_SANITIZED)
  return true;
#else
  return false;
#endif
}

// LeakSanitizer cannot run under ptrace: a sanitizer build's run under strace would end in
// its fatal error instead of the outcome under test.
const std::string No_Leak_Check = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

// Each way a translation reaches a file, stopped at the worst moments by strace's fault
// injection: the file holds its old bytes or the whole translation, and the next run
// leaves nothing beside it (a temporary that SIGKILL left is removed then).
TEST_F(Hostile_Run_Test, EveryWayHitAtTheWorstMomentsLeavesOldOrNewAndNoStaleSibling) {
  if (Sanitized()) {
    GTEST_SKIP() << Sanitized_Why;
  }
  if (!Have("strace")) {
    GTEST_SKIP() << "strace is missing (apt-get install strace)";
  }
  const std::string driver = ZENTROVA_RUN_DRIVER;
  enum class TWay { Rename, Hard_Link, Locked_Folder, Append_Only_Folder, Stdin, Stdin_Read_Part };
  struct TWay_Case {
    const char* name;
    TWay way;
  };
  // name, way
  const TWay_Case ways[] = {
      {"rename", TWay::Rename},
      {"hard-link copy-back", TWay::Hard_Link},
      {"copy-back from a folder that takes no temporary", TWay::Locked_Folder},
      {"copy-back from an append-only folder", TWay::Append_Only_Folder},
      {"standard input at offset 0", TWay::Stdin},
      {"standard input at offset 1000", TWay::Stdin_Read_Part},
  };
  struct TFault_Case {
    const char* name;
    const char* inject;
    int signal; // 0: the run fails
    bool in_copy;
  };
  // name, strace's injection (a run of 4 blocks writes 5 to its temporary, then copies),
  // the signal it sends, whether it falls in a copy back (where there is one)
  const TFault_Case faults[] = {
      {"INT at the 2nd write", "write:signal=INT:when=2", SIGINT, false},
      {"INT at the 7th write (a copy-back's)", "write:signal=INT:when=7", SIGINT, true},
      {"ENOSPC at the 2nd write", "write:error=ENOSPC:when=2", 0, false},
      {"KILL before the rename or the copy", "renameat,renameat2,fallocate:signal=KILL", SIGKILL,
       false},
  };
  const std::string text = Unix_Text(4 * Block);
  const std::string old_target = "the old target\n";
  const fs::path source = Folder_ / "source.txt";
  const fs::path elsewhere = Folder_ / "tmpdir";
  fs::create_directory(elsewhere);
  Write_File(source, text);
  int skipped_cases = 0;
  for (const TWay_Case& w : ways) {
    for (const TFault_Case& f : faults) {
      const std::string name = std::string(w.name) + ", " + f.name;
      const fs::path folder = Folder_ / "case";
      Make_Mutable(folder);
      Shell("chattr -a " + Quoted(folder) + " 2>/dev/null");
      fs::remove_all(folder);
      fs::create_directory(folder);
      const fs::path file = folder / "file.txt";
      std::set<std::string> names{"file.txt"};
      const bool from_stdin = w.way == TWay::Stdin || w.way == TWay::Stdin_Read_Part;
      Write_File(file, from_stdin ? old_target : text);
      if (w.way == TWay::Hard_Link) {
        fs::create_hard_link(file, folder / "twin.txt");
        names.insert("twin.txt");
      }
      if ((w.way == TWay::Locked_Folder && !Try_Immutable(folder).empty()) ||
          (w.way == TWay::Append_Only_Folder &&
           Shell("chattr +a " + Quoted(folder) + " 2>/dev/null") != 0)) {
        ++skipped_cases;
        continue;
      }
      const std::string old_bytes = Read_File(file);
      const std::string translation =
          As_Pc(w.way == TWay::Stdin_Read_Part ? text.substr(1000) : text);
      const std::string environment = "TMPDIR=" + Quoted(elsewhere) + " " + No_Leak_Check;
      std::string run = driver;
      if (from_stdin) {
        run += " stdin " + Quoted(file) + (w.way == TWay::Stdin_Read_Part ? " 1000" : "") + " < " +
               Quoted(source);
      } else {
        run += " in-place " + Quoted(file);
      }
      const int faulted =
          Shell(environment + "strace -qq -o /dev/null -e inject=" + std::string(f.inject) + " " +
                run + " 2>/dev/null");
      const std::string after = Read_File(file);
      EXPECT_TRUE(after == old_bytes || after == translation)
          << name << ": neither old nor new (" << after.size() << " bytes, exit " << faulted << ")";
      // Each fault hits where it is meant to: an interrupted copy back is completed first.
      const bool copies_back = w.way == TWay::Hard_Link || w.way == TWay::Locked_Folder ||
                               w.way == TWay::Append_Only_Folder;
      const bool in_copy = f.signal == SIGINT && f.in_copy;
      const int expected_exit =
          f.signal == 0 ? 2 : (f.in_copy && !copies_back ? 0 : 128 + f.signal);
      EXPECT_EQ(faulted, expected_exit) << name;
      EXPECT_TRUE(after == (in_copy || (f.in_copy && !copies_back) ? translation : old_bytes))
          << name << ": " << (after == old_bytes ? "old bytes" : "the translation");
      EXPECT_EQ(Shell(environment + run + " 2>/dev/null"), 0) << name << ": the next run failed";
      EXPECT_TRUE(Read_File(file) == translation) << name << ": the next run's result";
      EXPECT_EQ(Names_In(folder), names)
          << name << ": the folder holds" << Listing(Names_In(folder));
      EXPECT_TRUE(Names_In(elsewhere).empty())
          << name << ": $TMPDIR holds" << Listing(Names_In(elsewhere));
      if (w.way == TWay::Hard_Link) {
        EXPECT_TRUE(fs::equivalent(file, folder / "twin.txt")) << name;
      }
    }
  }
  Make_Mutable(Folder_ / "case");
  Shell("chattr -a " + Quoted(Folder_ / "case") + " 2>/dev/null");
  if (skipped_cases > 0) {
    GTEST_SKIP() << skipped_cases << " cases need an immutable or append-only folder (root, and "
                 << "a file system with the attributes)";
  }
}

// A copy into a hard-linked file that fails half-way says so, and where the translation is.
TEST_F(Hostile_Run_Test, CopyBackFailingHalfWaySaysTheFileIsDamagedAndKeepsTheTranslation) {
  if (Sanitized()) {
    GTEST_SKIP() << Sanitized_Why;
  }
  if (!Have("strace")) {
    GTEST_SKIP() << "strace is missing (apt-get install strace)";
  }
  const fs::path file = Folder_ / "file.txt";
  const std::string text = Unix_Text(4 * Block);
  Write_File(file, text);
  fs::create_hard_link(file, Folder_ / "twin.txt");
  const fs::path message = Folder_.parent_path() / (Folder_.filename().string() + ".err");
  // Writes 1 to 5 fill the temporary; the 7th is the copy's second.
  const int result = Shell(
      No_Leak_Check + "strace -qq -o /dev/null -e inject=write:error=EIO:when=7 " +
      std::string(ZENTROVA_RUN_DRIVER) + " in-place " + Quoted(file) + " 2>" + Quoted(message));
  const std::string said = Read_File(message);
  fs::remove(message);
  EXPECT_EQ(result, 2);
  ASSERT_EQ(said.rfind(std::to_string(Code_Damaged) + " File damaged", 0), 0u) << said;
  const std::string marker = "kept in ";
  const std::size_t at = said.find(marker);
  ASSERT_NE(at, std::string::npos) << said;
  const fs::path kept = said.substr(at + marker.size(), said.size() - at - marker.size() - 1);
  EXPECT_EQ(kept.parent_path(), Folder_) << said;
  EXPECT_TRUE(Read_File(kept) == As_Pc(text)) << "the translation kept is not whole";
}

// After a walk listed a file, its owner swaps the file, or a folder on its path, for a
// link to a file outside the tree: nothing outside is ever written, the swapped file fails.
TEST_F(Hostile_Run_Test, FileOrFolderSwappedForALinkAfterListingNeverLeadsOutside) {
  struct TCase {
    const char* name;
    bool swap_folder;
    // 0: in place, 1: in-place batch, 2: a run beside it, 3: a run onto a link beside it
    int run;
  };
  // name, swap the folder (else the file), which run
  const TCase cases[] = {
      {"file swapped, in place", false, 0},       {"file swapped, batch", false, 1},
      {"file swapped, run beside it", false, 2},  {"target beside it is a link", false, 3},
      {"folder swapped, in place", true, 0},      {"folder swapped, batch", true, 1},
      {"folder swapped, run beside it", true, 2},
  };
  const std::string outside_bytes = "root:x:0:0:outside\n";
  for (const TCase& c : cases) {
    const fs::path tree = Folder_ / "tree";
    const fs::path outside = Folder_ / "outside";
    fs::remove_all(tree);
    fs::remove_all(outside);
    fs::create_directories(tree / "sub");
    fs::create_directory(outside);
    Write_File(outside / "passwd", outside_bytes);
    Write_File(outside / "passwd.NEW", outside_bytes);
    Write_File(tree / "sub" / "passwd", "inside\n");
    ::chmod((outside / "passwd").c_str(), 0600);
    // The walk: the folder open, the file listed with its identity.
    const int sub_fd = ::open((tree / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub_fd, 0);
    struct stat listed {};
    ASSERT_EQ(::fstatat(sub_fd, "passwd", &listed, AT_SYMLINK_NOFOLLOW), 0);
    if (c.swap_folder) {
      fs::rename(tree / "sub", tree / "sub.old");
      fs::create_directory_symlink("../outside", tree / "sub");
    } else if (c.run == 3) {
      fs::create_symlink("../../outside/passwd.NEW", tree / "sub" / "passwd.NEW");
    } else {
      fs::remove(tree / "sub" / "passwd");
      fs::create_symlink("../../outside/passwd", tree / "sub" / "passwd");
    }
    const TFile_At file{sub_fd, "passwd", static_cast<std::uint64_t>(listed.st_dev),
                        static_cast<std::uint64_t>(listed.st_ino)};
    std::optional<int> failure;
    try {
      if (c.run == 0) {
        Translate_In_Place(file, Pc(), nullptr);
      } else if (c.run == 1) {
        TIn_Place_Batch batch;
        batch.Add(file, Pc(), nullptr);
        const std::vector<std::exception_ptr> outcome = batch.Commit();
        if (outcome.at(0)) {
          std::rethrow_exception(outcome[0]);
        }
      } else {
        Run_Translation(file, TFile_At{sub_fd, "passwd.NEW", 0, 0}, Pc(), nullptr, TRun_Settings{});
      }
    } catch (const TIO_Failure& caught) {
      failure = caught.Code();
    }
    ::close(sub_fd);
    EXPECT_EQ(Read_File(outside / "passwd"), outside_bytes) << c.name << ": outside written";
    EXPECT_EQ(Read_File(outside / "passwd.NEW"), outside_bytes) << c.name << ": outside written";
    EXPECT_EQ(Names_In(outside), (std::set<std::string>{"passwd", "passwd.NEW"})) << c.name;
    if (c.swap_folder) {
      // The folder open is the one listed, wherever it went: the file is worked on there.
      EXPECT_FALSE(failure) << c.name << ": failed with " << failure.value_or(0);
      const fs::path result = tree / "sub.old" / (c.run == 2 ? "passwd.NEW" : "passwd");
      EXPECT_EQ(Read_File(result), "inside\r\n") << c.name;
    } else {
      EXPECT_EQ(failure, c.run == 3 ? Code_Link_Not_Followed : Code_File_Changed) << c.name;
    }
  }
}

// One file under two names (hard links in two folders), translated by two batches in two
// threads and by two processes at once, again and again: every time exactly the
// translation, never a half-copied file read by the other run.
TEST_F(Hostile_Run_Test, OneFileUnderTwoNamesAtOnceIsTranslatedWhole) {
  const std::string text = Unix_Text(96 * Block);
  const std::string translation = As_Pc(text);
  fs::create_directories(Folder_ / "a");
  fs::create_directories(Folder_ / "b");
  const fs::path first = Folder_ / "a" / "f";
  const fs::path second = Folder_ / "b" / "g";
  Write_File(first, text);
  fs::create_hard_link(first, second);
  for (int round = 0; round < 8; ++round) {
    const bool processes = round % 2 == 1;
    // Overwritten in place: the links stay.
    Write_File(first, text);
    auto translate = [&](const fs::path& path) {
      TIn_Place_Batch batch;
      batch.Add(path.string(), Pc(), nullptr);
      for (const std::exception_ptr& failure : batch.Commit()) {
        if (failure) {
          std::rethrow_exception(failure);
        }
      }
      return 0;
    };
    if (processes) {
      const pid_t other = ::fork();
      if (other == 0) {
        ::_exit(In_Child([&] { return translate(second); }, 60));
      }
      EXPECT_EQ(In_Child([&] { return translate(first); }, 60), 0) << round;
      int status = 0;
      ::waitpid(other, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    } else {
      std::thread other([&] { translate(second); });
      translate(first);
      other.join();
    }
    ASSERT_TRUE(Read_File(first) == translation)
        << "round " << round << (processes ? " (processes)" : " (threads)") << ": "
        << Read_File(first).size() << " bytes instead of " << translation.size();
    ASSERT_TRUE(fs::equivalent(first, second)) << round;
    ASSERT_EQ(Names_In(Folder_ / "a"), std::set<std::string>{"f"}) << round;
  }
}

// A FUSE mirror whose attributes the kernel caches: right after a stat through the mirror
// and an append through the real folder, the mirror reports the old size, yet the two names
// are one file and the run is refused; the source keeps its tail.
TEST_F(Hostile_Run_Test, FuseAliasWithStaleCachedAttributesIsStillRefused) {
  if (::geteuid() != 0 || !Have("bindfs")) {
    GTEST_SKIP() << "needs root and bindfs for a FUSE mount";
  }
  if (const std::string why = Private_Mounts(); !why.empty()) {
    GTEST_SKIP() << "no private mount namespace (" << why << ")";
  }
  fs::create_directory(Folder_ / "src");
  fs::create_directory(Folder_ / "view");
  if (Shell("bindfs --no-allow-other " + Quoted(Folder_ / "src") + " " + Quoted(Folder_ / "view") +
            " 2>/dev/null") != 0) {
    GTEST_SKIP() << "bindfs could not mount (no /dev/fuse?)";
  }
  Mounts_.push_back(Folder_ / "view");
  const std::string text = Unix_Text(3 * Block);
  const std::string tail = Unix_Text(5000);
  int stale_seen = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const bool view_is_target = attempt % 2 == 0;
    Write_File(Folder_ / "src" / "cz", text);
    struct stat cached {};
    ASSERT_EQ(::stat((Folder_ / "view" / "cz").c_str(), &cached), 0);
    {
      const int fd = ::open((Folder_ / "src" / "cz").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
      ::close(fd);
    }
    struct stat again {};
    ::stat((Folder_ / "view" / "cz").c_str(), &again);
    stale_seen += again.st_size != static_cast<off_t>(text.size() + tail.size()) ? 1 : 0;
    const fs::path source = Folder_ / (view_is_target ? "src" : "view") / "cz";
    const fs::path target = Folder_ / (view_is_target ? "view" : "src") / "cz";
    try {
      Run_Translation(source.string(), target.string(), Pc(), nullptr);
      ADD_FAILURE() << attempt << ": not refused";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), Code_Same_File) << attempt << ": " << failure.what();
    }
    EXPECT_TRUE(Read_File(Folder_ / "src" / "cz") == text + tail)
        << attempt << ": the source lost bytes";
  }
  RecordProperty("stale_sizes_seen", stale_seen);
}

// What a replacement keeps, compared as getfacl, getfattr and stat show it before and after.
TEST_F(Hostile_Run_Test, ReplacementKeepsExactlyTheFilesOwnMetadata) {
  if (::geteuid() != 0 || !Have("getfacl") || !Have("setfacl") || !Have("getfattr")) {
    GTEST_SKIP() << "needs root, and acl and attr (apt-get install acl attr)";
  }
  struct TCase {
    const char* name;
    const char* setup; // shell commands on $F (the file) and $D (its folder)
    bool as_group_member;
  };
  // name, how the file and folder are prepared, run by a user who is only in the file's group
  const TCase cases[] = {
      {"default ACL on the folder, none on the file",
       "setfacl -d -m u:nobody:rw \"$D\" && chmod 0640 \"$F\"", false},
      {"ACL on the file", "setfacl -m u:nobody:r \"$F\"", false},
      {"extended attributes", "setfattr -n user.origin -v camera \"$F\"", false},
      {"set-group-ID file", "chmod 2755 \"$F\"", false},
      {"group keepable, owner not",
       "chown 1234:5678 \"$F\" && chmod 0664 \"$F\" && chmod 0777 \"$D\"", true},
  };
  ::chmod(Folder_.c_str(), 0755);
  for (const TCase& c : cases) {
    const fs::path folder = Folder_ / "case";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path file = folder / "file.txt";
    Write_File(file, "one\ntwo\n");
    ::chmod(file.c_str(), 0644);
    const std::string env = "F=" + Quoted(file) + " D=" + Quoted(folder) + " ";
    if (Shell(env + "sh -c '" + std::string(c.setup) + "' 2>/dev/null") != 0) {
      ADD_FAILURE() << c.name << ": could not be set up (ACLs or user attributes unsupported?)";
      continue;
    }
    const std::string look = "cd " + Quoted(folder) +
                             " && getfacl -n file.txt 2>&1; getfattr -d -m - file.txt 2>&1; "
                             "stat -c '%a %u %g' file.txt";
    const std::string before = Output_Of(look);
    int result = 0;
    if (c.as_group_member) {
      result = In_Child([&] {
        const gid_t group = 5678;
        if (::setgroups(1, &group) != 0 || ::setgid(4321) != 0 || ::setuid(4321) != 0) {
          return 3;
        }
        Translate_In_Place(file.string(), Pc(), nullptr);
        return 0;
      });
    } else {
      try {
        Translate_In_Place(file.string(), Pc(), nullptr);
      } catch (const TIO_Failure& failure) {
        result = 98;
        ADD_FAILURE() << c.name << ": " << failure.what();
      }
    }
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(Read_File(file), "one\r\ntwo\r\n") << c.name;
    std::string expected = before;
    if (c.as_group_member) {
      // The owner goes to the user who wrote it; the group, the user's own, stays.
      const std::size_t at = expected.rfind("664 1234 5678");
      ASSERT_NE(at, std::string::npos) << before;
      expected.replace(at, 13, "664 4321 5678");
      const std::size_t owner = expected.find("# owner: 1234");
      if (owner != std::string::npos) {
        expected.replace(owner, 13, "# owner: 4321");
      }
    }
    EXPECT_EQ(Output_Of(look), expected) << c.name;
  }
}

} // namespace
} // namespace zentrova

namespace zentrova {
namespace {

// A hard-linked file on a disk with room for the translation's temporary but not for the
// file to grow by as much: the copy back is refused before it begins, the file untouched.
TEST_F(Hostile_Run_Test, CopyBackWithoutRoomToGrowIsRefusedBeforeItBegins) {
  if (const std::string why = Private_Mounts(); !why.empty()) {
    GTEST_SKIP() << "no private mount namespace (" << why << ")";
  }
  const fs::path disk = Folder_ / "disk";
  fs::create_directory(disk);
  if (const std::string why = Mount("tmpfs", disk, "size=4m"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Short lines: the translation is a quarter larger than the file.
  std::string text;
  while (text.size() < (1u << 20)) {
    text += "abc\n";
  }
  const std::size_t translation = text.size() / 4 * 5;
  Write_File(disk / "file.txt", text);
  fs::create_hard_link(disk / "file.txt", disk / "twin.txt");
  // What is left: the temporary and half of what the file grows by.
  const std::size_t left = translation + (translation - text.size()) / 2;
  const std::size_t filler = (4u << 20) - text.size() - left;
  Write_File(disk / "filler", std::string(filler / 4096 * 4096, 'x'));
  try {
    Translate_In_Place((disk / "file.txt").string(), Pc(), nullptr);
    ADD_FAILURE() << "the run fitted";
  } catch (const TIO_Failure& failure) {
    EXPECT_EQ(failure.Code(), 101) << failure.what();
  }
  EXPECT_TRUE(Read_File(disk / "file.txt") == text) << "the file changed";
  EXPECT_EQ(Names_In(disk), (std::set<std::string>{"file.txt", "twin.txt", "filler"}));
}

} // namespace
} // namespace zentrova
