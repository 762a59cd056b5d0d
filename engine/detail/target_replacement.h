// Where a run writes and how the result takes the target's place, so that the target path
// ends up holding either the complete translation or exactly what it held before.
#pragma once

#include "byte_file.h"
#include "translation_run.h"

#include <string>
#include <sys/stat.h>

namespace zentrova::detail {

// How the translation reaches the target path.
enum class TTarget_Way {
  // A temporary beside the target, linked under the target's name only if that name is
  // still free when the run ends.
  Publish_New,
  // A temporary beside the old file, renamed over it.
  Replace,
  // A temporary copied into the old file once complete: a file with other hard links (a
  // rename would split it from them), or an in-place run with no room beside the file.
  Copy_Back,
  // The target itself: devices, FIFOs, sockets, and a regular target in a folder where no
  // temporary can be made (then a failed run leaves a partial file).
  Direct,
};

// The output of one run, from its opening to its publication. Destroying it before Publish
// (or after a failed one) removes the temporary and leaves the target path as it was.
class TTarget {
public:
  TTarget() = default;
  TTarget(TTarget&& other) noexcept;
  TTarget& operator=(TTarget&& other) noexcept;
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;
  ~TTarget();

  // For a run from source (open, source_info its fstat) into path. Refuses a target that
  // is the source (Code_Same_File) or a link to a missing file (Code_Dangling_Link), a FIFO
  // without a reader (Code_Pipe_Without_Reader), an existing target the process may not
  // write (5), all before anything is created or opened for writing. Throws TIO_Failure.
  static TTarget Open_For_Run(const std::string& path, const TByte_File& source,
                              const struct stat& source_info, const TRun_Settings& settings);
  // For replacing the regular file open as source, found at path. Throws TIO_Failure.
  static TTarget Open_In_Place(const std::string& path, const TByte_File& source,
                               const struct stat& source_info, const TRun_Settings& settings);

  TTarget_Way Way() const noexcept { return Way_; }
  // Where the translation is written.
  TByte_File& File() noexcept { return File_; }
  // Sets the old file's owner, permission bits, extended attributes and ACLs on the
  // temporary of a replacement; old is the old file open for reading when the caller has
  // it (else it is opened here). Call after the last write.
  void Take_Metadata(const TByte_File* old);
  // True when the temporary must be made durable before it takes an old file's place.
  bool Needs_Sync() const noexcept;
  // Makes the temporary durable (fsync). A failure is final.
  void Sync();
  // Puts the translation at the target path; the folder is not yet made durable.
  void Put_In_Place();
  // True when the folder must be made durable after Put_In_Place.
  bool Needs_Folder_Sync() const noexcept { return Needs_Folder_Sync_; }
  // The folder where the target's name lives.
  const std::string& Folder() const noexcept { return Folder_; }
  // The whole publication of a single run: metadata, sync, placing, folder sync.
  void Publish(const TByte_File* old);
  // Removes the temporary, if any, and closes everything. Never throws.
  void Discard() noexcept;

private:
  TTarget_Way Way_ = TTarget_Way::Direct;
  TByte_File File_;
  // The path whose name is published or replaced (links already followed for replacement).
  std::string Path_;
  std::string Folder_;
  // The hidden name of a temporary that has one (a file system without anonymous files, or
  // an anonymous one just linked for its rename); empty otherwise.
  std::string Named_;
  void* Name_Slot_ = nullptr;
  struct stat Old_ {};
  bool Durable_ = true;
  bool Needs_Folder_Sync_ = false;

  // Returns 0 or the error number.
  int Create_Temporary(const std::string& folder, const std::string& base, mode_t mode);
  void Name_Temporary();
  void Forget_Name() noexcept;
};

// Makes the folder at path durable (fsync of the folder). Throws TIO_Failure.
void Sync_Folder(const std::string& path);

// Test seam: true makes temporaries named files even where anonymous ones are possible, so
// that the named fallback and its clean-up on signals can be exercised on any file system.
void Force_Named_Temporaries(bool force) noexcept;

} // namespace zentrova::detail
