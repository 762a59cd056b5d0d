// The regular files below a folder, in sorted order, found as they are needed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::batch {

// A folder of the walk, open: the files found in it are worked on through it, so that a
// folder on their path swapped for a link meanwhile leads nowhere else. Closed once the walk
// and the last file found in it are done with it.
class TWalk_Folder {
public:
  // open_count, when given, counts the folder while it is open.
  explicit TWalk_Folder(int fd, std::shared_ptr<std::atomic<std::size_t>> open_count = {}) noexcept;
  ~TWalk_Folder();
  TWalk_Folder(const TWalk_Folder&) = delete;
  TWalk_Folder& operator=(const TWalk_Folder&) = delete;
  int Fd() const noexcept { return Fd_; }

private:
  int Fd_;
  std::shared_ptr<std::atomic<std::size_t>> Open_Count_;
};

// What a walk that leaves out earlier results (TFile_Walk) found in a file's folder at the
// file's proposed target.
struct TListed_Target {
  enum class TKind {
    Unknown, // the walk does not leave out results
    None,    // no file the walk keeps: nothing, a file keep leaves out, a link or a folder
    Source,  // a file the walk finds there as a source of its own
    Result,  // a file left out as the earlier result of Result_Of
  };
  TKind Kind = TKind::Unknown;
  std::string Result_Of; // Result: the name, in the same folder, of the file it belongs to
};

// One thing the walk found: a regular file, or a folder it could not read.
struct TWalk_Entry {
  std::string Path;
  std::int64_t Size = -1; // -1 when the file vanished between listing and looking at it
  int Error = 0;          // errno of a folder that could not be read; 0 for a file
  // A file's folder, its name there and its identity when listed (0 when sizes were not
  // wanted); no folder for an error.
  std::shared_ptr<const TWalk_Folder> Folder;
  std::string Name;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Links = 0; // hard links when listed; 0 when not looked at
  TListed_Target Target{}; // a file's, when the walk leaves out results
};

// Depth-first over a tree, each folder's names in byte order, a subfolder entered where its
// name falls. Symbolic links (to files or folders) and anything that is not a regular file
// are left out, and so are folders named .git, .hg and .svn, the hidden temporaries of runs
// and, where asked, the results of earlier runs beside their sources. Each folder is opened
// relative to its parent's descriptor, never through a link. Only the folders on the way
// down are held in memory (and open), never the whole tree.
class TFile_Walk {
public:
  // What a walk keeps: called with a path below the root as the walk names it (relative to
  // the root, '/' between names) and whether it is a folder; a folder left out is not entered.
  using TKeep = std::function<bool(std::string_view relative, bool folder)>;

  // want_sizes: look up each file's size (one more system call per file). keep, when set,
  // narrows the walk (to what git sees, for one); it never widens it. leave_out_results, for
  // runs that write beside each source: a file whose name is the proposed target
  // (Propose_Output_Name) of another file the walk keeps in the same folder, one that is no
  // .NEW file itself, is that file's earlier result and is left out too; keep then decides
  // for the whole folder as it is listed, and each file found says what stands at its own
  // proposed target (TWalk_Entry::Target).
  TFile_Walk(const std::string& root, bool want_sizes, TKeep keep = {},
             bool leave_out_results = false);
  // Fills entry with the next find; false when the walk is over.
  bool Next(TWalk_Entry& entry);
  // How many folders of this walk are open: those on its way down, and those that files
  // found and still held (TWalk_Entry::Folder) keep open. Each holds a descriptor.
  std::size_t Open_Folders() const noexcept { return Open_Count_->load(); }

private:
  struct TName {
    std::string Name;
    bool Folder = false;
    std::int64_t Size = -1;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Links = 0;
    TListed_Target Target{};
  };
  struct TFolder {
    std::string Path;
    std::shared_ptr<const TWalk_Folder> Open;
    std::vector<TName> Names;
    std::size_t Index = 0;
    bool Files_Kept = false; // keep has been asked about every file already
  };
  // Lists a folder onto the stack; the errno when it cannot be read. Only the root named by
  // the user (parent_fd -1) may be a link to a folder; the others are folder_name in parent_fd.
  int Enter(const std::string& path, int parent_fd, const std::string& folder_name);
  // With Leave_Out_Results_, drops from a folder just listed the files keep leaves out and the
  // earlier results, and tells each file left what stands at its proposed target.
  void Leave_Out_Results(TFolder& listed) const;

  std::vector<TFolder> Stack_;
  std::string Pending_Root_;
  std::size_t Root_Length_ = 0; // of the root and the separator after it, in every path found
  bool Want_Sizes_ = true;
  TKeep Keep_;
  bool Leave_Out_Results_ = false;
  bool Started_ = false;
  std::shared_ptr<std::atomic<std::size_t>> Open_Count_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

} // namespace zentrova::batch
