// What a run leaves at the target path whatever happens: the complete translation or exactly
// the old bytes, nothing beside them, the source unchanged on every mount.
#include "detail/target_replacement.h"
#include "run/run_test_helpers.h"
#include "test_files.h"
#include "translation_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/fs.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

using testing::As_Pc;
using testing::In_Child;
using testing::Listing;
using testing::Names_In;
using testing::Open_Descriptors;
using testing::Pc;
using testing::Read_File;
using testing::Set_Immutable;
using testing::Unix_Text;
using testing::Write_File;

namespace fs = std::filesystem;

// Text sizes and write limits below are multiples of this, which puts a limit at a chosen point
// inside a run's output.
constexpr std::size_t Block = Block_Size;

// Permission bits with setuid, setgid and sticky, without the file type. stat follows links, so a
// link gives the mode of the file it leads to. If stat fails, the zeroed info yields 0 beside the
// recorded failure.
mode_t Mode_Of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Caps the size of files the process may write, so that the write reaching offset limit
// fails with EFBIG: a real failure of a real write, wherever the test wants it.
class TFile_Size_Limit {
public:
  // No value leaves the process untouched, which is not the same as 0: a limit of 0 makes the very
  // first byte fail.
  explicit TFile_Size_Limit(std::optional<rlim_t> limit) {
    if (!limit) {
      return;
    }
    Active_ = true;
    ::getrlimit(RLIMIT_FSIZE, &Old_);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    rlimit capped = Old_;
    capped.rlim_cur = *limit;
    // Without this the process would be killed by SIGXFSZ instead of the write failing.
    Old_Handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~TFile_Size_Limit() {
    if (Active_) {
      ::setrlimit(RLIMIT_FSIZE, &Old_);
      // The handler comes back after the limit. In the other order a write past the cap could kill
      // the process in between.
      std::signal(SIGXFSZ, Old_Handler_);
    }
  }
  // A copy would put the old limit back when it dies, while the first object still wants its cap.
  TFile_Size_Limit(const TFile_Size_Limit&) = delete;
  TFile_Size_Limit& operator=(const TFile_Size_Limit&) = delete;

private:
  bool Active_ = false;
  rlimit Old_{};
  void (*Old_Handler_)(int) = SIG_DFL;
};

// Every kind of target, every outcome: afterwards the path holds the whole translation or
// its old bytes, links are still links and nothing else is left in the folder.
TEST_F(Safe_Replacement_Test, TargetKindsTimesOutcomesLeaveTranslationOrOldBytes) {
  // The kinds differ in how the new bytes can get there: a plain file can be swapped by a rename,
  // whereas links, hard links and devices must stay what they are.
  enum class TKind { New_File, Existing_File, Link_To_File, Dangling_Link, Hard_Linked, Device };
  struct TKind_Case {
    const char* name;
    TKind kind;
  };
  // name, kind
  const TKind_Case kinds[] = {
      {"new file", TKind::New_File},
      {"existing file", TKind::Existing_File},
      {"link to a file", TKind::Link_To_File},
      {"dangling link", TKind::Dangling_Link},
      {"hard-linked file", TKind::Hard_Linked},
      {"/dev/null", TKind::Device},
  };
  const std::string text = Unix_Text(5 * Block);
  const std::string translation = As_Pc(text);
  const std::string old_bytes = "the old target\r\n";
  // The limit is an offset in the file being written. 0 stops the first byte, 2 * Block falls
  // inside an output of more than five blocks, and translation.size() - 1 leaves room for all but
  // the last byte, so the failure comes at the very end.
  struct TOutcome_Case {
    const char* name;
    // Size from which writes fail; none for a run that succeeds.
    std::optional<rlim_t> limit;
  };
  // name, where writing fails
  const TOutcome_Case outcomes[] = {
      {"success", std::nullopt},
      {"first write fails", 0},
      {"middle write fails", 2 * Block},
      {"last write fails", translation.size() - 1},
  };
  // Written before any cap is in force and outside the case folder, so the listings below hold
  // only what a case and its run put there.
  Write_File(Source_, text);
  for (const TKind_Case& k : kinds) {
    for (const TOutcome_Case& o : outcomes) {
      const std::string name = std::string(k.name) + ", " + o.name;
      const fs::path folder = Folder_ / "case";
      fs::remove_all(folder);
      fs::create_directory(folder);
      fs::path target = folder / "target.txt";
      fs::path holder = target; // the file whose bytes the target path shows
      // The names the folder must hold after the run, whether it failed or not; a leftover
      // temporary shows up as an extra name.
      std::set<std::string> names{"target.txt"};
      switch (k.kind) {
      case TKind::New_File:
        // Nothing exists yet, and after a failed run nothing may. The name is added below once a
        // run has succeeded.
        names.clear();
        break;
      case TKind::Existing_File:
        Write_File(target, old_bytes);
        fs::permissions(target, fs::perms(0640));
        break;
      case TKind::Link_To_File:
        Write_File(folder / "real.txt", old_bytes);
        fs::create_symlink("real.txt", folder / "link.txt");
        target = folder / "link.txt";
        // The run is given link.txt, but the bytes have to arrive in real.txt.
        holder = folder / "real.txt";
        names = {"real.txt", "link.txt"};
        break;
      case TKind::Dangling_Link:
        fs::create_symlink("elsewhere.txt", folder / "link.txt");
        target = folder / "link.txt";
        // holder still names target.txt, which this case does not create, so it must be absent
        // afterwards as well. The single name also shows that elsewhere.txt was not made through
        // the link.
        names = {"link.txt"};
        break;
      case TKind::Hard_Linked:
        Write_File(target, old_bytes);
        fs::create_hard_link(target, folder / "other-name.txt");
        names.insert("other-name.txt");
        break;
      case TKind::Device:
        target = "/dev/null";
        names.clear();
        break;
      }
      // Empty when there are no old bytes to keep: for a new file, a dangling link and the device.
      const std::optional<std::string> before = fs::exists(holder) && k.kind != TKind::Device
                                                    ? std::optional(Read_File(holder))
                                                    : std::nullopt;
      std::optional<TIO_Failure> failure;
      {
        // The inner scope lifts the cap before the checks, and before the next case writes its own
        // files.
        const TFile_Size_Limit limit(o.limit);
        try {
          Run_Translation(Source_.string(), target.string(), Pc(), nullptr);
        } catch (const TIO_Failure& caught) {
          failure = caught;
        }
      }
      // A device is not limited by the file size; a dangling link is always refused.
      const bool must_fail = k.kind == TKind::Dangling_Link || (o.limit && k.kind != TKind::Device);
      // This has to be an ASSERT, because the checks below dereference failure whenever must_fail
      // holds.
      ASSERT_EQ(failure.has_value(), must_fail)
          << name << ": " << (failure ? failure->what() : "no failure");
      if (k.kind == TKind::Dangling_Link) {
        EXPECT_EQ(failure->Code(), Code_Dangling_Link) << name;
        EXPECT_STREQ(failure->what(), "Target is a link to a missing file") << name;
      } else if (failure) {
        // The errno of the capped write comes through unchanged as the failure's code.
        EXPECT_EQ(failure->Code(), EFBIG) << name;
      }
      if (k.kind != TKind::Device) {
        if (failure) {
          // A failed run must neither remove an old target nor leave a partial new one.
          EXPECT_EQ(fs::exists(holder), before.has_value()) << name;
          if (before) {
            EXPECT_TRUE(Read_File(holder) == *before) << name << ": old bytes changed";
          }
        } else {
          EXPECT_TRUE(Read_File(holder) == translation) << name << ": not the translation";
        }
        if (!failure && k.kind == TKind::New_File) {
          names.insert("target.txt");
        }
        EXPECT_EQ(Names_In(folder), names)
            << name << ": the folder holds" << Listing(Names_In(folder));
      }
      if (k.kind == TKind::Link_To_File || k.kind == TKind::Dangling_Link) {
        EXPECT_TRUE(fs::is_symlink(target)) << name << ": the link is no longer a link";
      }
      if (k.kind == TKind::Hard_Linked) {
        // A rename over one of the two names would split them into files with a link count of 1
        // each. A count of 2 and the same inode show that the bytes went into the shared file, so
        // the other name sees them too.
        EXPECT_EQ(fs::hard_link_count(target), 2u) << name;
        EXPECT_TRUE(fs::equivalent(target, folder / "other-name.txt")) << name;
      }
      if (k.kind == TKind::Existing_File) {
        // Checked after failures as well as after success: 0640 must survive both.
        EXPECT_EQ(Mode_Of(target), 0640u) << name;
      }
      EXPECT_EQ(Read_File(Source_), text) << name << ": the source changed";
    }
  }
}

TEST_F(Safe_Replacement_Test, NewTargetTakesSourceBitsReplacedTargetKeepsItsOwn) {
  // Without an old target the expected mode is the source's rwx bits less the umask: 04755 under
  // 022 gives 0755, and 0666 under 077 gives 0600. With an old target, source mode and umask do
  // not count: 0604 stays 0604 under 077, and 04755 keeps even its setuid bit.
  struct TCase {
    mode_t source_mode;
    mode_t umask;
    std::optional<mode_t> old_target_mode;
    mode_t expected;
  };
  // source mode, umask, mode of an existing target (none: a new one), mode afterwards
  const TCase cases[] = {
      {0600, 022, std::nullopt, 0600},  {0640, 022, std::nullopt, 0640},
      {0755, 022, std::nullopt, 0755},  {04755, 022, std::nullopt, 0755},
      {02775, 002, std::nullopt, 0775}, {0666, 077, std::nullopt, 0600},
      {0644, 022, 0600, 0600},          {0600, 022, 0664, 0664},
      {0644, 077, 0604, 0604},          {0644, 022, 04755, 04755},
  };
  for (const TCase& c : cases) {
    // to_string prints the modes in decimal, so 0640 shows up as 416. An old mode of 0 means that
    // there was no target.
    const std::string name = "source " + std::to_string(c.source_mode) + " umask " +
                             std::to_string(c.umask) + " old " +
                             std::to_string(c.old_target_mode.value_or(0));
    const fs::path target = Folder_ / "target.txt";
    std::error_code ignored;
    // The previous case left its target here, and a case for a new target must not find one.
    fs::remove(target, ignored);
    Write_File(Source_, "a\nb\n");
    // chmod sets the bits exactly, where creating the file would apply the umask. It follows the
    // write because writing to a file can clear its setuid and setgid bits.
    ASSERT_EQ(::chmod(Source_.c_str(), c.source_mode), 0);
    if (c.old_target_mode) {
      Write_File(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.old_target_mode), 0);
    }
    // The umask belongs to the whole process. The failure is caught right around the run so that
    // the old value is back before the checks and the next case.
    const mode_t old_umask = ::umask(c.umask);
    try {
      Run_Translation(Source_.string(), target.string(), Pc(), nullptr);
    } catch (const TIO_Failure& failure) {
      ADD_FAILURE() << name << ": " << failure.what();
    }
    ::umask(old_umask);
    EXPECT_EQ(Mode_Of(target), c.expected) << name;
    EXPECT_EQ(Read_File(target), "a\r\nb\r\n") << name;
  }
}

// A POSIX ACL in the kernel's xattr form: version 2, then (tag, permissions, id) entries.
std::string Access_Acl(unsigned named_user, unsigned permissions) {
  // Eight bytes without padding, so the entries can be appended as they lie in memory.
  struct TEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  // The id of entries that name nobody; only the named user's entry carries a real one.
  constexpr std::uint32_t Undefined = 0xFFFFFFFF;
  // Owner, named user, owning group, mask and others, in the ascending order of tags the kernel
  // asks for. An entry for a named user also requires the mask. With 4 for the named user the list
  // agrees with mode 0640: owner 6, mask 4 in the place of the group bits, others 0.
  const TEntry entries[] = {{0x01, 6, Undefined},
                            {0x02, static_cast<std::uint16_t>(permissions), named_user},
                            {0x04, 4, Undefined},
                            {0x10, 4, Undefined},
                            {0x20, 0, Undefined}};
  std::string bytes(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const TEntry& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  // Four bytes of version and five entries of eight make 44 bytes.
  return bytes;
}

std::string Xattr_Of(const fs::path& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
  return size < 0 ? std::string("<none>") : value.substr(0, static_cast<std::size_t>(size));
}

TEST_F(Safe_Replacement_Test, ReplacedTargetKeepsOwnerAttributesAndAcl) {
  const fs::path target = Folder_ / "target.txt";
  Write_File(Source_, "a\nb\n");
  Write_File(target, "old");
  // The mode is set before the ACL, because a chmod afterwards would rewrite the ACL's mask.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string acl = Access_Acl(4321, 4);
  // The length 4 leaves out the terminating zero, so that the value read back compares equal to
  // "kept". A file system that refuses either attribute skips the test, since there would be
  // nothing to preserve.
  if (::setxattr(target.c_str(), "user.zentrova", "kept", 4, 0) != 0 ||
      ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no user attributes or ACLs: "
                 << std::strerror(errno);
  }
  // Giving a file to another owner takes root. Without it the attributes, the ACL and the mode are
  // still checked.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  }
  // Read back from the file instead of taken from acl, so that the comparison is with what the
  // file system really stored.
  const std::string acl_before = Xattr_Of(target, "system.posix_acl_access");
  const mode_t mode_before = Mode_Of(target);
  struct TCase {
    const char* name;
    std::function<void()> run;
  };
  // name, the run that replaces the target
  const TCase cases[] = {
      {"run onto it", [&] { Run_Translation(Source_.string(), target.string(), Pc(), nullptr); }},
      {"in place", [&] { Translate_In_Place(target.string(), Pc(), nullptr); }},
  };
  // The cases run one after the other on the same file. The second finds the CR LF text the first
  // one wrote, and the final check expects PC mode to leave those line breaks as they are.
  for (const TCase& c : cases) {
    c.run();
    EXPECT_EQ(Xattr_Of(target, "user.zentrova"), "kept") << c.name;
    EXPECT_EQ(Xattr_Of(target, "system.posix_acl_access"), acl_before) << c.name;
    EXPECT_EQ(Mode_Of(target), mode_before) << c.name;
    if (root) {
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, 1234u) << c.name;
      EXPECT_EQ(info.st_gid, 5678u) << c.name;
    }
  }
  EXPECT_EQ(Read_File(target), "a\r\nb\r\n");
}

// A real full disk: a small tmpfs in a private mount namespace.
TEST_F(Safe_Replacement_Test, FullDiskKeepsTheOldTargetWholeAndLeavesNothingElse) {
  const std::string why = Private_Mounts();
  if (!why.empty()) {
    GTEST_SKIP() << "no private mount namespace (" << why << ")";
  }
  const fs::path disk = Folder_ / "disk";
  fs::create_directory(disk);
  // Mount records the folder, so TearDown takes the tmpfs away before it deletes the test's
  // folder.
  const std::string mount_failure = Mount("tmpfs", disk, "size=2m");
  if (!mount_failure.empty()) {
    GTEST_SKIP() << mount_failure;
  }
  const std::string old_bytes = Unix_Text(1 << 20);
  // About 3 MiB of source cannot fit into 2 MiB even when the disk is empty, so the case without
  // an old target fails too. The source itself lies outside the small disk.
  Write_File(Source_, Unix_Text(3 << 20));
  struct TCase {
    const char* name;
    bool existing;
  };
  // name, whether the target exists
  for (const TCase& c : {TCase{"existing 1 MiB target", true}, TCase{"new target", false}}) {
    const fs::path target = disk / "target.txt";
    std::error_code ignored;
    // Frees the old target's space and makes the second case start without one.
    fs::remove(target, ignored);
    if (c.existing) {
      Write_File(target, old_bytes);
    }
    try {
      Run_Translation(Source_.string(), target.string(), Pc(), nullptr);
      ADD_FAILURE() << c.name << ": the run fitted on the small disk";
    } catch (const TIO_Failure& failure) {
      // The run reports a full disk with a code and text of its own, not with the errno value
      // ENOSPC.
      EXPECT_EQ(failure.Code(), 101) << c.name;
      EXPECT_STREQ(failure.what(), "Disk full") << c.name;
    }
    // A temporary left behind would show here, and it would also go on filling the disk.
    EXPECT_EQ(Names_In(disk),
              c.existing ? std::set<std::string>{"target.txt"} : std::set<std::string>{})
        << c.name << ": the disk holds" << Listing(Names_In(disk));
    if (c.existing) {
      EXPECT_TRUE(Read_File(target) == old_bytes) << c.name << ": the old target changed";
    }
  }
}

// Reading /proc/self/mem at offset 0 fails: the old target must survive a source that breaks.
TEST_F(Safe_Replacement_Test, SourceThatFailsToReadLeavesTheOldTargetWhole) {
  const fs::path target = Folder_ / "target.txt";
  Write_File(target, "old bytes\n");
  try {
    // The path opens without trouble and the first read fails, so the failure comes once the run
    // is under way and not while it looks for its source.
    Run_Translation("/proc/self/mem", target.string(), Pc(), nullptr);
    ADD_FAILURE() << "reading /proc/self/mem worked";
  } catch (const TIO_Failure& failure) {
    EXPECT_EQ(failure.Code(), EIO);
    EXPECT_STREQ(failure.what(), "I/O error 5: Input/output error");
  }
  EXPECT_EQ(Read_File(target), "old bytes\n");
  // Source_ is not written in this test, so the target is the only name to expect.
  EXPECT_EQ(Names_In(Folder_), std::set<std::string>{"target.txt"});
}

// Neither end of a run may block on a FIFO nobody holds open: each case runs in a child that
// an alarm ends after ten seconds.
TEST_F(Safe_Replacement_Test, FifoWithoutPartnerIsRefusedAtOnce) {
  const fs::path fifo = Folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  Write_File(Source_, "a\nb\n");
  const fs::path target = Folder_ / "target.txt";
  struct TCase {
    const char* name;
    std::function<void()> run;
    int code;
    const char* text;
  };
  // name, run, code, text
  const TCase cases[] = {
      {"FIFO target without a reader",
       [&] { Run_Translation(Source_.string(), fifo.string(), Pc(), nullptr); },
       Code_Pipe_Without_Reader, "Nothing reads from the target pipe"},
      {"FIFO source without a writer, regular sources only",
       [&] {
         // The target is an ordinary path that does not exist yet; the check after each case makes
         // sure the refusal came before anything was created there.
         Run_Translation(fifo.string(), target.string(), Pc(), nullptr,
                         TRun_Settings{.Regular_Source_Only = true});
       },
       Code_Not_Regular_File, "Not a regular file"},
      {"device source, regular sources only",
       [&] {
         Run_Translation("/dev/zero", target.string(), Pc(), nullptr,
                         TRun_Settings{.Regular_Source_Only = true});
       },
       Code_Not_Regular_File, "Not a regular file"},
      {"FIFO in place", [&] { Translate_In_Place(fifo.string(), Pc(), nullptr); },
       Code_Not_Regular_File, "Not a regular file"},
  };
  for (const TCase& c : cases) {
    // The child turns its result into an exit code: 0 for the expected code and text, 1 for
    // another failure, 2 for a run that went through. A hang ends in SIGALRM, which In_Child
    // reports as 128 + 14 = 142.
    const int result = In_Child([&] {
      try {
        c.run();
      } catch (const TIO_Failure& failure) {
        return failure.Code() == c.code && std::string(failure.what()) == c.text ? 0 : 1;
      }
      return 2;
    });
    EXPECT_EQ(result, 0) << c.name << " (1: another failure, 2: no failure, " << 128 + SIGALRM
                         << ": hung)";
    EXPECT_FALSE(fs::exists(target)) << c.name;
  }
}

// File watchers and sync tools see a file opened for writing as changed, even when nothing
// was written: a refused run must not even open its source so.
TEST_F(Safe_Replacement_Test, RefusedSameFileRunNeverOpensTheSourceForWriting) {
  Write_File(Source_, "a\r\nb\r\n");
  // Both links are made before the watch is set, because a new hard link changes the inode's link
  // count and would itself raise IN_ATTRIB.
  fs::create_symlink(Source_, Folder_ / "link.txt");
  fs::create_hard_link(Source_, Folder_ / "hard.txt");
  for (const char* target : {"source.txt", "link.txt", "hard.txt"}) {
    // Non-blocking, so that reading an empty queue fails at once instead of waiting for an event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch sits on the inode, so it also notices access through link.txt and hard.txt.
    // IN_CLOSE_WRITE reports a descriptor that was open for writing even if nothing was written
    // through it.
    ASSERT_GE(::inotify_add_watch(watch, Source_.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
              0);
    try {
      Run_Translation(Source_.string(), (Folder_ / target).string(), Pc(), nullptr);
      ADD_FAILURE() << target << ": not refused";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), Code_Same_File) << target;
    }
    char events[4096];
    // A negative result means that the queue is empty; a single event would give a positive byte
    // count.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << target << ": the source was touched";
    ::close(watch);
  }
}

// One file seen through two mounts under two device numbers must still be refused.
TEST_F(Safe_Replacement_Test, SameFileThroughOverlayAndFuseMountsIsRefused) {
  const std::string why = Private_Mounts();
  if (!why.empty()) {
    GTEST_SKIP() << "no private mount namespace (" << why << ")";
  }
  std::string text;
  // Each line has 16 bytes with its CR LF, so the text is a whole number of lines. The size checks
  // below rely on that: in UNIX mode a line shrinks to 15 bytes.
  while (text.size() < 2 * Block + 100) {
    text += "A line of text\r\n";
  }
  for (const char* folder : {"lower", "upper", "work", "merged", "real", "mirror"}) {
    fs::create_directory(Folder_ / folder);
  }
  // The file goes into lower before the overlay is mounted, since changing a layer underneath a
  // mounted overlay has undefined results.
  Write_File(Folder_ / "lower" / "f.txt", text);
  Write_File(Folder_ / "real" / "doc.txt", text);
  fs::create_hard_link(Folder_ / "real" / "doc.txt", Folder_ / "real" / "doc-link.txt");
  std::string different = text;
  // Replaces the last letter before the final CR LF. Size and beginning stay equal, so only a
  // comparison that reaches the last line can tell other.txt from doc.txt.
  different[different.size() - 3] = '!';
  Write_File(Folder_ / "real" / "other.txt", different);
  const std::string overlay = Mount("overlay", Folder_ / "merged",
                                    "lowerdir=" + (Folder_ / "lower").string() +
                                        ",upperdir=" + (Folder_ / "upper").string() +
                                        ",workdir=" + (Folder_ / "work").string());
  // Any exit code but 0, be it a missing command or a mount that failed, turns the bindfs cases
  // off without failing the test.
  const bool have_bindfs = std::system(("bindfs --no-allow-other '" + (Folder_ / "real").string() +
                                        "' '" + (Folder_ / "mirror").string() + "' 2>/dev/null")
                                           .c_str()) == 0;
  if (have_bindfs) {
    // bindfs mounted this itself, so it is recorded by hand. TearDown has to unmount it before
    // deleting, or the deletion would go through the mirror into real.
    Mounts_.push_back(Folder_ / "mirror");
  }
  // The order of the rows matters. The two cases before copy-up need upper to be empty still, and
  // the last overlay case uses the upper/f.txt that the row before it brought about.
  struct TCase {
    const char* name;
    bool overlay;
    const char* source;
    const char* target;
    // Done before the run: opening for writing through the overlay copies the file up.
    bool copy_up;
  };
  // name, needs the overlay (else bindfs), source, target, copy up first
  const TCase cases[] = {
      {"overlay before copy-up, merged onto lower", true, "merged/f.txt", "lower/f.txt", false},
      {"overlay before copy-up, lower onto merged", true, "lower/f.txt", "merged/f.txt", false},
      {"overlay after copy-up, merged onto upper", true, "merged/f.txt", "upper/f.txt", true},
      {"overlay after copy-up, upper onto merged", true, "upper/f.txt", "merged/f.txt", false},
      {"bindfs, mirror onto real", false, "mirror/doc.txt", "real/doc.txt", false},
      {"bindfs, real onto mirror", false, "real/doc.txt", "mirror/doc.txt", false},
  };
  int ran = 0;
  for (const TCase& c : cases) {
    // overlay holds the reason a mount failed, so an empty string means that it is there.
    if (c.overlay ? !overlay.empty() : !have_bindfs) {
      continue;
    }
    ++ran;
    if (c.copy_up) {
      // Opening for writing is enough to make the overlay copy the file into upper; no byte is
      // changed, so all copies still equal text.
      const int fd = ::open((Folder_ / "merged" / "f.txt").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      ::close(fd);
      ASSERT_TRUE(fs::exists(Folder_ / "upper" / "f.txt")) << "no copy-up";
    }
    const fs::path source = Folder_ / c.source;
    const fs::path target = Folder_ / c.target;
    struct stat source_info {};
    struct stat target_info {};
    ASSERT_EQ(::stat(source.c_str(), &source_info), 0);
    ASSERT_EQ(::stat(target.c_str(), &target_info), 0);
    // Checks that the case is worth running: with one device number on both sides, comparing
    // device and inode would already find the same file.
    EXPECT_NE(source_info.st_dev, target_info.st_dev) << c.name << ": not two devices";
    // UNIX mode would shorten each line, so a run that wrongly went ahead would show in the bytes.
    // PC mode would leave the CR LF text as it is and hide it.
    TTranslation_Options unix_mode;
    unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
    try {
      Run_Translation(source.string(), target.string(), unix_mode, nullptr);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), Code_Same_File) << c.name << ": " << failure.what();
    }
    EXPECT_TRUE(Read_File(source) == text) << c.name << ": the source changed";
    EXPECT_TRUE(Read_File(target) == text) << c.name << ": the target changed";
  }
  // Two files of equal bytes within one overlay mount (a container's root) are two files.
  if (overlay.empty()) {
    Write_File(Folder_ / "merged" / "twin.txt", text);
    const fs::path target = Folder_ / "merged" / "twin.txt";
    TTranslation_Options unix_mode;
    unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
    EXPECT_NO_THROW(Run_Translation((Folder_ / "merged" / "f.txt").string(), target.string(),
                                    unix_mode, nullptr));
    // The CR of each 16-byte line is gone: 160 bytes would become 150. The run went ahead although
    // the source and the old target had equal bytes.
    EXPECT_EQ(Read_File(target).size(), text.size() / 16 * 15);
  }
  // FUSE may number one file differently under each name, even within one mount.
  if (have_bindfs) {
    TTranslation_Options unix_mode;
    unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
    try {
      // The two names are hard links of one file in real, seen through the same mirror.
      Run_Translation((Folder_ / "mirror" / "doc.txt").string(),
                      (Folder_ / "mirror" / "doc-link.txt").string(), unix_mode, nullptr);
      ADD_FAILURE() << "bindfs, two hard links in the mirror: not refused";
    } catch (const TIO_Failure& failure) {
      EXPECT_EQ(failure.Code(), Code_Same_File) << failure.what();
    }
    EXPECT_TRUE(Read_File(Folder_ / "real" / "doc.txt") == text) << "the source changed";
  }
  // Look-alikes with different bytes are two files and translate.
  if (have_bindfs) {
    TTranslation_Options unix_mode;
    unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
    EXPECT_NO_THROW(Run_Translation((Folder_ / "real" / "doc.txt").string(),
                                    (Folder_ / "mirror" / "other.txt").string(), unix_mode,
                                    nullptr));
    // Read through real although the run wrote through mirror, which shows that the translation
    // reached the file beneath.
    EXPECT_EQ(Read_File(Folder_ / "real" / "other.txt").size(), text.size() / 16 * 15);
    EXPECT_EQ(Names_In(Folder_ / "real"),
              (std::set<std::string>{"doc.txt", "doc-link.txt", "other.txt"}));
  }
  // The skip stands at the end so that whatever could run has run, while an incomplete round does
  // not pass for a full one. The 6 has to follow the number of rows in the table.
  if (ran < 6) {
    GTEST_SKIP() << "ran " << ran << " of 6 cases: overlay " << (overlay.empty() ? "ok" : overlay)
                 << ", bindfs " << (have_bindfs ? "ok" : "missing (apt-get install bindfs)");
  }
}

TEST_F(Safe_Replacement_Test, InPlaceKeepsOldBytesAndModeOnFailureAndLinksAlways) {
  const std::string text = Unix_Text(4 * Block);
  // The limits fall at the first byte, after one block and after two of a text of about four
  // blocks, so a failure can leave nothing, little or half of the output written.
  struct TCase {
    const char* name;
    std::optional<rlim_t> limit;
    bool hard_link;
    bool via_symlink;
  };
  // name, where writing fails, with a second hard link, reached through a symbolic link
  const TCase cases[] = {
      {"success", std::nullopt, false, false},
      {"write fails half-way", 2 * Block, false, false},
      {"hard-linked, success", std::nullopt, true, false},
      {"hard-linked, write fails", Block, true, false},
      {"through a link, success", std::nullopt, false, true},
      {"through a link, write fails", 0, false, true},
  };
  for (const TCase& c : cases) {
    const fs::path folder = Folder_ / "case";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path file = folder / "file.txt";
    Write_File(file, text);
    // An uncommon mode, so that a replacement created with ordinary default bits would be noticed.
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    std::set<std::string> names{"file.txt"};
    if (c.hard_link) {
      fs::create_hard_link(file, folder / "twin.txt");
      names.insert("twin.txt");
    }
    // The run gets the link's path, while bytes and mode are checked on the file itself.
    fs::path path = file;
    if (c.via_symlink) {
      fs::create_symlink("file.txt", folder / "link.txt");
      path = folder / "link.txt";
      names.insert("link.txt");
    }
    std::optional<TIO_Failure> failure;
    {
      const TFile_Size_Limit limit(c.limit);
      try {
        Translate_In_Place(path.string(), Pc(), nullptr);
      } catch (const TIO_Failure& caught) {
        failure = caught;
      }
    }
    EXPECT_EQ(failure.has_value(), c.limit.has_value()) << c.name;
    // The old text must be whole after a failure even for the hard-linked file. That one has to
    // keep its inode, as the check below demands, so the old bytes cannot be kept simply by
    // leaving out a rename.
    EXPECT_TRUE(Read_File(file) == (failure ? text : As_Pc(text))) << c.name;
    EXPECT_EQ(Mode_Of(file), 0604u) << c.name;
    EXPECT_EQ(Names_In(folder), names)
        << c.name << ": the folder holds" << Listing(Names_In(folder));
    if (c.hard_link) {
      EXPECT_TRUE(fs::equivalent(file, folder / "twin.txt")) << c.name;
    }
    if (c.via_symlink) {
      // is_symlink looks at the path itself, so it fails if the run put a regular file in the
      // link's place.
      EXPECT_TRUE(fs::is_symlink(path)) << c.name;
    }
  }
}

// A folder where nothing may be created, holding a writable file: in place, the temporary
// goes elsewhere and is copied back; a run onto the file writes it directly, as before.
TEST_F(Safe_Replacement_Test, FolderWithoutRoomForATemporaryStillWorks) {
  const fs::path folder = Folder_ / "locked";
  fs::create_directory(folder);
  const fs::path file = folder / "file.txt";
  const std::string text = Unix_Text(3 * Block);
  Write_File(file, text);
  Write_File(Source_, text);
  // An immutable folder takes no new, renamed or removed names, not even from root, but the files
  // in it can still be written. Both files must therefore exist before this call.
  Make_Immutable(folder);
  // GTEST_SKIP inside Make_Immutable returns from that helper only, so the test has to ask and
  // stop by itself.
  if (IsSkipped()) {
    return;
  }
  Translate_In_Place(file.string(), Pc(), nullptr);
  EXPECT_TRUE(Read_File(file) == As_Pc(text)) << "in place";
  TTranslation_Options unix_mode;
  // The first run left CR LF in the file. Asking for UNIX line breaks now makes the second result
  // different, so an untouched file cannot pass.
  unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
  Run_Translation(Source_.string(), file.string(), unix_mode, nullptr);
  EXPECT_TRUE(Read_File(file) == text) << "run onto it";
  EXPECT_EQ(Names_In(folder), std::set<std::string>{"file.txt"});
}

TEST_F(Safe_Replacement_Test, BatchReplacesManyFilesAndDiscardsWhatItDidNotCommit) {
  const fs::path folder = Folder_ / "many";
  fs::create_directory(folder);
  // Well above the 64 descriptors the batch gets, so it cannot hold all files open until Commit.
  constexpr int Files = 300;
  std::set<std::string> names;
  for (int i = 0; i < Files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    Write_File(folder / name, "line " + std::to_string(i) + "\nend\n");
    names.insert(name);
  }
  {
    // Fewer descriptors than files: Add commits on its own and Commit still reports all.
    TIn_Place_Batch batch(TRun_Settings{}, 64);
    for (int i = 0; i < Files; ++i) {
      batch.Add((folder / ("f" + std::to_string(i) + ".txt")).string(), Pc(), nullptr);
      // Pending has to stay below the limit after each Add, which means that earlier files were
      // already replaced by then.
      EXPECT_LT(batch.Pending(), 64u);
    }
    // A source that cannot be opened fails in Add itself and takes no place in the outcome, which
    // still has exactly Files entries below.
    EXPECT_THROW(batch.Add((folder / "absent.txt").string(), Pc(), nullptr), TIO_Failure);
    // Measured against the count taken in SetUp, so descriptors the test program held before do
    // not matter.
    EXPECT_LE(Open_Descriptors(), Descriptors_ + 64);
    const std::vector<std::exception_ptr> outcome = batch.Commit();
    ASSERT_EQ(outcome.size(), static_cast<std::size_t>(Files));
    // A null pointer stands for a file that was replaced. The count includes the files that Add
    // committed on its own.
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), nullptr), Files);
    EXPECT_EQ(batch.Pending(), 0u);
  }
  for (int i = 0; i < Files; ++i) {
    EXPECT_EQ(Read_File(folder / ("f" + std::to_string(i) + ".txt")),
              "line " + std::to_string(i) + "\r\nend\r\n")
        << i;
  }
  EXPECT_EQ(Names_In(folder), names);
  {
    TTranslation_Options unix_mode;
    unix_mode.Mode = TLine_Break_Mode::Mode_UNIX;
    // This batch goes out of scope without Commit. Its five translations are finished and pending,
    // and its destructor must drop them together with their temporaries.
    TIn_Place_Batch batch;
    for (int i = 0; i < 5; ++i) {
      batch.Add((folder / ("f" + std::to_string(i) + ".txt")).string(), unix_mode, nullptr);
    }
    EXPECT_EQ(batch.Pending(), 5u);
  }
  // Still CR LF, although the batch had been asked for UNIX line breaks.
  EXPECT_EQ(Read_File(folder / "f0.txt"), "line 0\r\nend\r\n") << "an uncommitted file changed";
  EXPECT_EQ(Names_In(folder), names);
}

// A file that can no longer be replaced at Commit keeps its old bytes; the others go ahead.
TEST_F(Safe_Replacement_Test, BatchReportsEachFilesOwnFailure) {
  const fs::path folder = Folder_ / "three";
  fs::create_directory(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    Write_File(folder / name, "one\ntwo\n");
  }
  TIn_Place_Batch batch;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    batch.Add((folder / name).string(), Pc(), nullptr);
  }
  // Made immutable only after all three translations were added, so Add succeeds and the failure
  // can come from nothing but the replacement. An immutable file cannot be renamed over, even by
  // root.
  Make_Immutable(folder / "b.txt");
  if (IsSkipped()) {
    return;
  }
  const std::vector<std::exception_ptr> outcome = batch.Commit();
  ASSERT_EQ(outcome.size(), 3u);
  // The outcomes stand in the order of the Add calls, so index 1 is b.txt.
  EXPECT_FALSE(outcome[0]);
  EXPECT_FALSE(outcome[2]);
  ASSERT_TRUE(outcome[1]);
  try {
    std::rethrow_exception(outcome[1]);
  } catch (const TIO_Failure& failure) {
    EXPECT_EQ(failure.Code(), 5);
    // The text matters here, since 5 is also the value of EIO on Linux, which a run reports with
    // other words.
    EXPECT_STREQ(failure.what(), "File access denied");
  }
  EXPECT_EQ(Read_File(folder / "a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(Read_File(folder / "b.txt"), "one\ntwo\n");
  EXPECT_EQ(Read_File(folder / "c.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(Names_In(folder), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// A process ended half-way through a large in-place run leaves the old file and nothing
// beside it: anonymous temporaries vanish by themselves, named ones are removed on SIGINT
// and SIGTERM.
TEST_F(Safe_Replacement_Test, SignalHalfWayLeavesTheOldFileAndNoTemporary) {
  // Long enough for progress to be reported well before the translation is complete.
  const std::string text = Unix_Text(64 * Block);
  struct TCase {
    const char* name;
    int signal_number;
    bool named;
  };
  // name, signal, named temporaries forced
  const TCase cases[] = {
      {"SIGTERM, anonymous temporary", SIGTERM, false},
      {"SIGKILL, anonymous temporary", SIGKILL, false},
      {"SIGTERM, named temporary", SIGTERM, true},
      {"SIGINT, named temporary", SIGINT, true},
      {"SIGHUP, named temporary", SIGHUP, true},
  };
  const fs::path file = Folder_ / "large.txt";
  for (const TCase& c : cases) {
    Write_File(file, text);
    // Handler and forced temporaries are set inside the child, so they end with it and the test
    // process keeps its own settings.
    const int result = In_Child([&] {
      Clean_Up_Temporaries_On_Signals();
      detail::Force_Named_Temporaries(c.named);
      Translate_In_Place(file.string(), Pc(), [&](std::int32_t percent) {
        // The signal is sent from the progress callback, so it arrives while the run is between
        // two pieces of work with its temporary in use.
        if (percent >= 50) {
          // The named temporary must be there, or the case would prove nothing.
          if (c.named && Names_In(Folder_).size() != 2) {
            ::_exit(3);
          }
          ::kill(::getpid(), c.signal_number);
        }
      });
      // Reached only if the process outlives the signal and the run completes.
      return 4;
    });
    EXPECT_EQ(result, 128 + c.signal_number) << c.name << " (3: no named temporary seen)";
    EXPECT_TRUE(Read_File(file) == text) << c.name << ": the file changed";
    EXPECT_EQ(Names_In(Folder_), std::set<std::string>{"large.txt"})
        << c.name << ": the folder holds" << Listing(Names_In(Folder_));
  }
}

// Several threads, each half-way through its own run with a named temporary, when SIGTERM
// comes: every temporary is removed, whichever thread the signal lands on.
TEST_F(Safe_Replacement_Test, SignalRemovesTheTemporariesOfEveryThread) {
  constexpr int Threads = 4;
  const std::string text = Unix_Text(64 * Block);
  std::set<std::string> names;
  for (int i = 0; i < Threads; ++i) {
    Write_File(Folder_ / ("large" + std::to_string(i) + ".txt"), text);
    names.insert("large" + std::to_string(i) + ".txt");
  }
  const int result = In_Child([&] {
    Clean_Up_Temporaries_On_Signals();
    detail::Force_Named_Temporaries(true);
    // Two barriers: every thread is half-way before any looks, and every thread has looked
    // before the signal comes. Without the second, a thread still looking while the handler
    // removes the temporaries would see them going and take the removal for a missing one.
    std::atomic<int> half_way{0};
    std::atomic<int> looked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
      // i is captured by value, since the loop goes on changing it while the threads start.
      threads.emplace_back([&, i] {
        // Progress goes on being reported beyond 50 percent, and each thread must count once, or
        // the barrier would open too early.
        bool counted = false;
        Translate_In_Place((Folder_ / ("large" + std::to_string(i) + ".txt")).string(), Pc(),
                           [&](std::int32_t percent) {
                             if (percent < 50 || counted) {
                               return;
                             }
                             counted = true;
                             ++half_way;
                             while (half_way < Threads) {
                               ::usleep(1000);
                             }
                             // The files and, for each, one hidden temporary of its own.
                             const std::set<std::string> seen = Names_In(Folder_);
                             // Four files and four temporaries make eight names. The loop below
                             // then checks that each file has a temporary of its own, so two for
                             // one file and none for another would not pass.
                             bool every_one = seen.size() == 2 * Threads;
                             for (int k = 0; k < Threads; ++k) {
                               // A named temporary starts with a dot, the file's name and another
                               // dot, as in .large0.txt. for large0.txt; what follows is left
                               // open.
                               const std::string hidden = ".large" + std::to_string(k) + ".txt.";
                               every_one =
                                   every_one && std::any_of(seen.begin(), seen.end(),
                                                            [&](const std::string& name) {
                                                              // rfind with position 0 can match only at the start,
                                                              // so this is a test for the prefix.
                                                              return name.rfind(hidden, 0) == 0;
                                                            });
                             }
                             if (!every_one) {
                               const std::string report =
                                   "thread " + std::to_string(i) + " saw" + Listing(seen) + "\n";
                               (void)!::write(STDERR_FILENO, report.data(), report.size());
                               ::_exit(3);
                             }
                             ++looked;
                             // One thread sends the signal for all. The others go straight to
                             // pause, which keeps their runs half-way and their temporaries in
                             // place until the process ends.
                             if (i == Threads - 1) {
                               while (looked < Threads) {
                                 ::usleep(1000);
                               }
                               ::kill(::getpid(), SIGTERM);
                             }
                             ::pause();
                           });
      });
    }
    for (std::thread& thread : threads) {
      // The threads do not come back in a good run; the signal ends the process while this waits.
      thread.join();
    }
    return 4;
  });
  EXPECT_EQ(result, 128 + SIGTERM) << "(3: not every named temporary was there)";
  EXPECT_EQ(Names_In(Folder_), names) << "the folder holds" << Listing(Names_In(Folder_));
  for (int i = 0; i < Threads; ++i) {
    EXPECT_TRUE(Read_File(Folder_ / ("large" + std::to_string(i) + ".txt")) == text) << i;
  }
}

// SIGTERM while threads keep making and replacing named temporaries: none outlives the
// process, however the signal falls between a temporary's creation and its rename.
TEST_F(Safe_Replacement_Test, SignalAmidCreationsLeavesNoTemporary) {
  constexpr int Threads = 3;
  // The delay before the signal grows by half a millisecond a round, from 2 ms to 21.5 ms, so that
  // it falls at different points of the runs.
  for (int round = 0; round < 40; ++round) {
    std::set<std::string> names;
    for (int i = 0; i < Threads; ++i) {
      // Written anew each round, because the last one may have left CR LF in it.
      Write_File(Folder_ / ("small" + std::to_string(i) + ".txt"), "a\n");
      names.insert("small" + std::to_string(i) + ".txt");
    }
    const int result = In_Child([&] {
      Clean_Up_Temporaries_On_Signals();
      detail::Force_Named_Temporaries(true);
      std::vector<std::thread> threads;
      for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
          const std::string path = (Folder_ / ("small" + std::to_string(i) + ".txt")).string();
          // The loop has no end of its own. After the first pass the file already has CR LF, but
          // each further run still makes a temporary and replaces the file.
          for (;;) {
            // The try stands inside the loop, so a failed run is followed by the next one. An
            // exception leaving the thread would call std::terminate, and the child would end by
            // SIGABRT instead of SIGTERM.
            try {
              Translate_In_Place(path, Pc(), nullptr);
            } catch (const TIO_Failure&) {
              // The handler may remove a temporary before its rename: that run fails.
            }
          }
        });
      }
      ::usleep(static_cast<useconds_t>(2000 + 500 * round));
      ::kill(::getpid(), SIGTERM);
      for (std::thread& thread : threads) {
        thread.join();
      }
      return 4;
    });
    // ASSERT stops at the first bad round, before the next one writes over what was found.
    ASSERT_EQ(result, 128 + SIGTERM) << "round " << round;
    ASSERT_EQ(Names_In(Folder_), names)
        << "round " << round << ": the folder holds" << Listing(Names_In(Folder_));
    for (const std::string& name : names) {
      const std::string bytes = Read_File(Folder_ / name);
      // Either state is right, depending on whether a replacement was finished before the signal;
      // an empty or partial file is not.
      ASSERT_TRUE(bytes == "a\n" || bytes == "a\r\n") << "round " << round << ": " << name;
    }
  }
}

// A file another program creates under the target's name while the run writes is theirs:
// the run ends with a failure instead of replacing it.
TEST_F(Safe_Replacement_Test, FileCreatedMeanwhileUnderTheNewTargetsNameIsNeverClobbered) {
  Write_File(Source_, Unix_Text(3 * Block));
  const fs::path target = Folder_ / "target.txt";
  for (const bool named : {false, true}) {
    std::error_code ignored;
    fs::remove(target, ignored);
    // The switch holds for the whole process, and this test runs without a child, so it is turned
    // off again after each run.
    detail::Force_Named_Temporaries(named);
    try {
      // The progress callback plays the other program. The run has checked its target by then and
      // found none, and the test for existence keeps later calls from writing the file again.
      Run_Translation(Source_.string(), target.string(), Pc(), [&](std::int32_t) {
        if (!fs::exists(target)) {
          Write_File(target, "theirs");
        }
      });
      ADD_FAILURE() << (named ? "named" : "anonymous") << ": the run replaced their file";
    } catch (const TIO_Failure& failure) {
      // EEXIST means that the final step refused to take a name that had come into use, whichever
      // kind of temporary held the result.
      EXPECT_EQ(failure.Code(), EEXIST) << failure.what();
    }
    detail::Force_Named_Temporaries(false);
    EXPECT_EQ(Read_File(target), "theirs");
    EXPECT_EQ(Names_In(Folder_), (std::set<std::string>{"source.txt", "target.txt"}));
  }
}

// The named fallback does everything the anonymous temporary does.
TEST_F(Safe_Replacement_Test, NamedTemporariesReplaceAndPublishAlike) {
  detail::Force_Named_Temporaries(true);
  const std::string text = Unix_Text(2 * Block);
  Write_File(Source_, text);
  const fs::path target = Folder_ / "target.txt";
  Run_Translation(Source_.string(), target.string(), Pc(), nullptr);
  EXPECT_TRUE(Read_File(target) == As_Pc(text)) << "new target";
  // Short old bytes and a mode of its own make the second run a replacement, where the first one
  // published a new name.
  Write_File(target, "old");
  ::chmod(target.c_str(), 0600);
  Run_Translation(Source_.string(), target.string(), Pc(), nullptr);
  EXPECT_TRUE(Read_File(target) == As_Pc(text)) << "replaced target";
  EXPECT_EQ(Mode_Of(target), 0600u);
  {
    // The file holds more than two blocks, so a cap of one block stops the run part-way with a
    // named temporary already made.
    const TFile_Size_Limit limit(Block);
    EXPECT_THROW(Translate_In_Place(target.string(), TTranslation_Options{}, nullptr), TIO_Failure);
  }
  detail::Force_Named_Temporaries(false);
  EXPECT_TRUE(Read_File(target) == As_Pc(text)) << "failed in-place run";
  // The failed run has to remove its named temporary by itself, as no signal handler is at work
  // here.
  EXPECT_EQ(Names_In(Folder_), (std::set<std::string>{"source.txt", "target.txt"}));
}

// A stream run passes each short read's output on at once, so a pipeline keeps pace: the
// answer to the first line must arrive while the writer still holds the pipe open.
TEST_F(Safe_Replacement_Test, StreamRunWritesAsSoonAsAReadComesBackShort) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  // In_Child would wait for the child to end, but here the parent has to talk to it while it runs,
  // so the test forks and sets the alarm itself.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    ::close(input[1]);
    ::close(output[0]);
    // Stays 2 if the run throws; 1 means that it returned with wrong counts or closed a
    // descriptor.
    int code = 2;
    try {
      // Returns once the input ends. The child closed its own copy of input[1] for that reason:
      // while any writer is open, a pipe does not report its end. The two lines sent below make 8
      // bytes and 2 line breaks.
      const TTranslation_Statistics statistics = Run_Translation_Streams(input[0], output[1], Pc());
      // The descriptors stay open: the caller owns them.
      code = ::fcntl(input[0], F_GETFD) >= 0 && ::fcntl(output[1], F_GETFD) >= 0 &&
                     statistics.Bytes_Read == 8 && statistics.Line_Breaks == 2
                 ? 0
                 : 1;
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(input[0]);
  ::close(output[1]);
  // Waits up to 5 seconds, less than the child's alarm of 10, and returns a text in place of the
  // bytes if nothing comes, so the failed comparison says what happened.
  auto answer = [&] {
    pollfd ready{output[0], POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) {
      return std::string("<nothing within 5 s>");
    }
    char bytes[64];
    const ssize_t got = ::read(output[0], bytes, sizeof bytes);
    return got < 0 ? std::string("<read failed>")
                   : std::string(bytes, static_cast<std::size_t>(got));
  };
  // input[1] stays open after this write, so the child cannot take the end of input as its cue to
  // write.
  ASSERT_EQ(::write(input[1], "one\n", 4), 4);
  EXPECT_EQ(answer(), "one\r\n") << "no output while the input stays open";
  ASSERT_EQ(::write(input[1], "two\n", 4), 4);
  ::close(input[1]);
  // The writer is closed by now, so the same run also has to end cleanly after its last line.
  EXPECT_EQ(answer(), "two\r\n");
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by its alarm has no exit code, so WIFEXITED is false and a hang counts as a
  // failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child's counts or descriptors were wrong, or it hung";
}

} // namespace
} // namespace zentrova
