// The project rules on Windows against an index written there: libgit2 built for Windows
// records an entry's stat data as git on Windows does (creation time as ctime, no inode,
// owner or group), and a file as it was added must be known as unchanged from it.
#include "windows_files.h"

#include <fcntl.h>
#include <git2.h>
#include <gtest/gtest.h>
#include <project_rules.h>
#include <string>
#include <sys/stat.h>

namespace zentrova {
namespace {

using rules::TFile_Rule;
using rules::TProject_Rules;
using testing::Utf8;
using testing::Write_File;

class Windows_Rules : public testing::Windows_Folder_Test {
protected:
  void SetUp() override {
    Windows_Folder_Test::SetUp();
    git_libgit2_init();
  }
  void TearDown() override {
    git_libgit2_shutdown();
    Windows_Folder_Test::TearDown();
  }

  // Adds the files to a new repository in Folder and writes its index, as `git add` would.
  void Add(std::initializer_list<const char*> names) {
    git_repository* repository = nullptr;
    ASSERT_EQ(git_repository_init(&repository, Utf8(Folder).c_str(), 0), 0);
    git_index* index = nullptr;
    ASSERT_EQ(git_repository_index(&index, repository), 0);
    for (const char* name : names) {
      ASSERT_EQ(git_index_add_bypath(index, name), 0) << name;
    }
    ASSERT_EQ(git_index_write(index), 0);
    git_index_free(index);
    git_repository_free(repository);
  }

  // Sets the file's times 10 s back, so that an index written after is not racy for it.
  void Age(const char* name) {
    struct stat info {};
    const std::string path = Utf8(Folder / name);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[0].tv_sec -= 10;
    times[1].tv_sec -= 10;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(Windows_Rules, AFileAsAddedIsUnchangedByTheStatDataGitOnWindowsRecords) {
  Write_File(Folder / L".gitattributes", "* text=auto\n");
  Write_File(Folder / L"a.txt", "a\nb\n");
  Write_File(Folder / L"b.txt", "a\nb\n");
  Age("a.txt");
  Age("b.txt");
  Add({".gitattributes", "a.txt", "b.txt"});
  // Written again after the index: its stat data is no longer the entry's.
  Write_File(Folder / L"b.txt", "a\nb\n");

  TProject_Rules rules;
  const TFile_Rule as_added = rules.Rule_For(Utf8(Folder / L"a.txt"));
  ASSERT_EQ(as_added.Error, "");
  EXPECT_TRUE(as_added.Tracked);
  EXPECT_TRUE(as_added.Unchanged) << as_added.Rule;
  EXPECT_TRUE(as_added.Keep_Breaks);
  EXPECT_NE(as_added.Rule.find("index: unchanged"), std::string::npos) << as_added.Rule;
  // The caller's own stat data gives the same answer.
  struct stat info {};
  ASSERT_EQ(stat(Utf8(Folder / L"a.txt").c_str(), &info), 0);
  TProject_Rules told_rules;
  EXPECT_TRUE(told_rules.Rule_For(Utf8(Folder / L"a.txt"), &info).Unchanged);

  const TFile_Rule rewritten = rules.Rule_For(Utf8(Folder / L"b.txt"));
  EXPECT_TRUE(rewritten.Tracked);
  EXPECT_FALSE(rewritten.Unchanged) << rewritten.Rule;
  EXPECT_FALSE(rewritten.Keep_Breaks) << rewritten.Rule;
  EXPECT_NE(rewritten.Rule.find("index: LF"), std::string::npos) << rewritten.Rule;
}

} // namespace
} // namespace zentrova
