// The regular files below a folder, in sorted order, found as they are needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::cli {

// One thing the walk found: a regular file, or a folder it could not read.
struct TWalk_Entry {
  std::string Path;
  std::int64_t Size = -1; // -1 when the file vanished between listing and looking at it
  int Error = 0;          // errno of a folder that could not be read; 0 for a file
};

// Depth-first over a tree, each folder's names in byte order, a subfolder entered where its
// name falls. Symbolic links (to files or folders) and anything that is not a regular file
// are left out, and so are folders named .git, .hg and .svn. Only the folders on the way
// down are held in memory, never the whole tree.
class TFile_Walk {
public:
  // want_sizes: look up each file's size (one more system call per file).
  TFile_Walk(const std::string& root, bool want_sizes);
  // Fills entry with the next find; false when the walk is over.
  bool Next(TWalk_Entry& entry);

private:
  struct TName {
    std::string Name;
    bool Folder = false;
    std::int64_t Size = -1;
  };
  struct TFolder {
    std::string Path;
    std::vector<TName> Names;
    std::size_t Index = 0;
  };
  // Lists a folder onto the stack; the errno when it cannot be read. Only the root named by
  // the user may be a link to a folder.
  int Enter(const std::string& path, bool follow_link);

  std::vector<TFolder> Stack_;
  std::string Pending_Root_;
  bool Want_Sizes_ = true;
  bool Started_ = false;
};

} // namespace zentrova::cli
