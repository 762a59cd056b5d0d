// Where a run writes and how the result takes the target's place, so that the target ends up
// holding either the complete translation or exactly what it held before. Every file is
// reached as a name in an open folder: nothing swapped for a link meanwhile redirects a write.
#pragma once

#include "byte_file.h"
#include "translation_run.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace zentrova::detail {

// An open folder, owned: closed with the object.
class TFolder {
public:
  TFolder() = default;
  explicit TFolder(int fd) noexcept : Fd_(fd) {}
  TFolder(TFolder&& other) noexcept;
  TFolder& operator=(TFolder&& other) noexcept;
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  ~TFolder();
  int Fd() const noexcept { return Fd_; }
  // A descriptor of its own for the folder open as fd. Throws TIO_Failure.
  static TFolder Duplicate(int fd);

private:
  int Fd_ = -1;
};

// A file as a run addresses it: a name in an open folder.
struct TPlace {
  TFolder Folder;
  std::string Name;
};

// The folder and name of the file at path, the folder opened through any links on the way,
// as the user named it. follow_link: a symbolic link at path leads to the file it names (a
// link to a missing file is refused with Code_Dangling_Link). call says how a missing file
// or folder is reported (Open_Source: "File not found"; else Code_Folder_Not_Found).
TPlace Place_Of_Path(const std::string& path, TFile_Call call);

// How the translation reaches the target.
enum class TTarget_Way {
  // A temporary beside the target, linked under the target's name only if that name is
  // still free when the run ends.
  Publish_New,
  // A temporary beside the old file, renamed over it.
  Replace,
  // A temporary copied into the old file once complete, after reserving the space: a file
  // with other hard links (a rename would split it from them), or a folder with no room for
  // a temporary (which then lives in $TMPDIR).
  Copy_Back,
  // The target itself: devices, FIFOs, sockets.
  Direct,
};

// The output of one run, from its opening to its publication. Destroying it before Publish
// (or after a failed one) removes the temporary and leaves the target as it was.
class TTarget {
public:
  TTarget() = default;
  TTarget(TTarget&& other) noexcept;
  TTarget& operator=(TTarget&& other) noexcept;
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;
  ~TTarget();

  // For a run from source (open, source_info its fstat) into place. Refuses a target that
  // is the source (Code_Same_File), a link at the name (Code_Link_Not_Followed), a folder
  // (Code_Is_Folder), a FIFO without a reader (Code_Pipe_Without_Reader), an existing
  // target the process may not write (5), all before anything is created or opened for
  // writing. Throws TIO_Failure.
  static TTarget Open_For_Run(TPlace place, const TByte_File& source,
                              const struct stat& source_info, const TRun_Settings& settings);
  // For replacing the regular file open as source, found at place. locked: the caller holds
  // the file's exclusive lock (else a copy back takes it). Throws TIO_Failure.
  static TTarget Open_In_Place(TPlace place, const struct stat& source_info,
                               const TRun_Settings& settings, bool locked);

  TTarget_Way Way() const noexcept { return Way_; }
  // Where the translation is written.
  TByte_File& File() noexcept { return File_; }
  // Sets the old file's owner and group, permission bits, extended attributes and exactly
  // its ACLs on the temporary of a replacement; old is the old file open for reading when
  // the caller has it (else it is opened here). Call after the last write.
  void Take_Metadata(const TByte_File* old);
  // True when the temporary must be made durable before it takes an old file's place.
  bool Needs_Sync() const noexcept;
  // Makes the temporary durable (fsync). A failure is final.
  void Sync();
  // Puts the translation in the target's place; the folder is not yet made durable.
  void Put_In_Place();
  // True when the folder must be made durable after Put_In_Place.
  bool Needs_Folder_Sync() const noexcept { return Needs_Folder_Sync_; }
  // The folder where the target's name lives.
  int Folder_Fd() const noexcept { return Folder_.Fd(); }
  // The whole publication of a single run: metadata, sync, placing, folder sync.
  void Publish(const TByte_File* old);
  // Removes the temporary, if any, and closes everything. Never throws.
  void Discard() noexcept;

private:
  TTarget_Way Way_ = TTarget_Way::Direct;
  TByte_File File_;
  TFolder Folder_;
  // The target's name in Folder_ (links already followed for a replacement).
  std::string Name_;
  // The folder of a temporary that could not live beside the target; closed otherwise.
  TFolder Elsewhere_;
  std::string Elsewhere_Path_;
  // The hidden name of a temporary that has one (a file system without anonymous files, or
  // an anonymous one just linked for its rename); empty otherwise.
  std::string Named_;
  void* Name_Slot_ = nullptr;
  struct stat Old_ {};
  bool Durable_ = true;
  bool Locked_ = false;
  bool Needs_Folder_Sync_ = false;

  int Temporary_Folder() const noexcept {
    return Elsewhere_.Fd() >= 0 ? Elsewhere_.Fd() : Folder_.Fd();
  }
  // Returns 0 or the error number.
  int Create_Temporary(int folder_fd, mode_t mode);
  int Create_Beside_Or_Elsewhere(mode_t mode);
  void Name_Temporary();
  void Forget_Name() noexcept;
  void Copy_Back();
};

// Makes the open folder durable (fsync). Throws TIO_Failure.
void Sync_Folder(int folder_fd);

// The failure of a replacement that happened, whose folder could not then be made durable.
TIO_Failure Not_Durable(const TIO_Failure& failure);

// Test seam: true makes temporaries named files even where anonymous ones are possible, so
// that the named fallback and its clean-up on signals can be exercised on any file system.
void Force_Named_Temporaries(bool force) noexcept;

} // namespace zentrova::detail
