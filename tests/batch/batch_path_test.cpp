// The path type of the run layer: names, folders, joins and containment as the platform
// spells them.
#include "batch_path.h"
#include "batch_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova::batch {
namespace {

// A path and the two parts it must split into. Name is empty when the path ends in a separator,
// and Folder is "." when the path holds a name alone.
struct TSplit_Case {
  const char* Path;
  const char* Name;
  const char* Folder;
};

// A run of separators counts as one, so "dir//a.txt" lies in "dir", but a root keeps its own:
// "/a.txt" lies in "/". The backslash separates only on Windows; elsewhere it is part of the name.
TEST(Batch_Path, NameAndFolderOfEachSpelling) {
  const TSplit_Case cases[] = {
      {"a.txt", "a.txt", "."},
      {"dir/a.txt", "a.txt", "dir"},
      {"dir//a.txt", "a.txt", "dir"},
      {"/a.txt", "a.txt", "/"},
      {"/", "", "/"},
      {"dir/", "", "dir"},
      {"./a", "a", "."},
#ifdef _WIN32
      {"C:\\a.txt", "a.txt", "C:\\"},
      {"C:a.txt", "a.txt", "C:"},
      {"dir\\sub.d\\a", "a", "dir\\sub.d"},
      {"\\\\?\\C:\\x\\y.txt", "y.txt", "\\\\?\\C:\\x"},
      {"\\\\server\\share\\f", "f", "\\\\server\\share\\"},
#else
      {"dir\\a.txt", "dir\\a.txt", "."},
#endif
  };
  // A failed row does not stop the loop, and the streamed path tells which row it was.
  for (const TSplit_Case& c : cases) {
    EXPECT_EQ(TPath(c.Path).Name(), c.Name) << c.Path;
    EXPECT_EQ(TPath(c.Path).Folder().Text(), c.Folder) << c.Path;
  }
}

TEST(Batch_Path, JoinPutsOneSeparatorBetween) {
  EXPECT_EQ(TPath("dir").Join("a").Text(), "dir/a");
  EXPECT_EQ(TPath("dir/").Join("a").Text(), "dir/a");
  EXPECT_EQ(TPath("/").Join("a").Text(), "/a");
  // A separator after an empty folder would turn the relative "a" into "/a", a file in the root.
  EXPECT_EQ(TPath("").Join("a").Text(), "a");
  EXPECT_EQ(TPath("dir/a.txt").With_Name("a.NEW").Text(), "dir/a.NEW");
#ifdef _WIN32
  EXPECT_EQ(TPath("C:\\dir\\").Join("a").Text(), "C:\\dir\\a");
  // "C:a" is relative to the drive's current folder, so a separator added here would name another
  // file.
  EXPECT_EQ(TPath("C:").Join("a").Text(), "C:a");
#endif
}

// The target beside a source: the name's own extension replaced, the folder as typed.
TEST(Batch_Path, ProposedTargetReplacesTheNamesExtensionOnly) {
  // A dot in a folder or at the start of a name begins no extension, so ".NEW" is appended there.
  // "x.new" gets ".TXT", as "x.NEW" would be the same file where case is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "a.NEW"},
      {"dir/a.txt", "dir/a.NEW"},
      {"my.dir/README", "my.dir/README.NEW"},
      {"sub/.profile", "sub/.profile.NEW"},
      {"x.new", "x.TXT"},
#ifdef _WIN32
      {"my.dir\\README", "my.dir\\README.NEW"},
      {"sub\\.profile", "sub\\.profile.NEW"},
      {"C:README", "C:README.NEW"},
      {"C:\\a.b\\c.txt", "C:\\a.b\\c.NEW"},
      {"\\\\server\\share.d\\f", "\\\\server\\share.d\\f.NEW"},
#else
      {"my.dir\\README", "my.NEW"}, // one name there
#endif
  };
  for (const auto& [source, target] : cases) {
    EXPECT_EQ(Proposed_Target(source), target) << source;
  }
}

struct TLies_Case {
  const char* Inner;
  const char* Outer;
  bool Lies;
};

// A shared prefix is not enough: "/ab" is not in "/a". A path lies in itself.
TEST(Batch_Path, LiesInComparesWholeNames) {
  const TLies_Case cases[] = {
      {"/a/b", "/a", true},
      {"/a", "/a", true},
      {"/ab", "/a", false},
      {"/a", "/a/b", false},
      {"/a/b", "/", true},
      {"a/b/c", "a/b", true},
#ifdef _WIN32
      {"C:\\Dir\\x", "c:\\dir", true},
      {"C:/dir/x", "C:\\DIR", true},
#else
      {"/A/b", "/a", false},
#endif
  };
  for (const TLies_Case& c : cases) {
    EXPECT_EQ(TPath(c.Inner).Lies_In(TPath(c.Outer)), c.Lies) << c.Inner << " in " << c.Outer;
  }
}

TEST(Batch_Path, IdentityTellsFilesApart) {
  const TFile_Identity unknown;
  EXPECT_FALSE(unknown.Same_As(unknown)) << "an unknown identity equals nothing";
  const TFile_Identity one{1, 2};
  // Both numbers must match; one differing is enough to tell files apart.
  EXPECT_TRUE(one.Same_As(TFile_Identity{1, 2}));
  EXPECT_FALSE(one.Same_As(TFile_Identity{1, 3}));
  // A missing file is an ordinary answer, given through Exists.
  EXPECT_FALSE(Look_At(TPath("no such file here")).Exists);
}

} // namespace
} // namespace zentrova::batch
