// The byte-file layer: the only place where the engine calls the operating system's file
// functions. One implementation per platform sits beside this header (byte_file_posix.cpp).
#pragma once

#include "translation_run.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrova {

// Which call an error number came from: the same number can mean a bad path when a file
// is opened and something else once it is open.
// Open_Source and Read_Source make failures that name the source (TIO_Failure::About_Source).
enum class TFile_Call { Open_Source, Create_Target, Use_Open_File, Read_Source };

// The failure for the system error error_number raised by call: codes 2, 3, 4, 5 and 101
// with the texts of Text_For_IO_Code, or the error number itself with a text that adds the
// system's description ("I/O error 27: File too large"). Never throws.
TIO_Failure IO_Failure_From_Errno(int error_number, TFile_Call call);

// One open file, or none. Every failing operation throws TIO_Failure. Move-only; the
// destructor closes a file still open without reporting anything, so an explicit Close is
// the only way to learn whether closing worked.
class TByte_File {
public:
  TByte_File() = default;
  TByte_File(TByte_File&& other) noexcept;
  TByte_File& operator=(TByte_File&& other) noexcept;
  TByte_File(const TByte_File&) = delete;
  TByte_File& operator=(const TByte_File&) = delete;
  ~TByte_File();

  // Opens an existing file for reading only; never creates one.
  static TByte_File Open_Source(const std::string& path);
  // Opens an existing regular file for reading only, without ever blocking on a FIFO or
  // device first; anything else is refused with Code_Not_Regular_File.
  static TByte_File Open_Regular_Source(const std::string& path);
  // Opens the regular file name in the open folder folder_fd for reading only, as
  // Open_Regular_Source, never following a symbolic link there (Code_File_Changed when
  // expect_unchanged, else Code_Link_Not_Followed).
  static TByte_File Open_Regular_Source_At(int folder_fd, const std::string& name,
                                           bool expect_unchanged);
  // Opens a file for writing, creating it when missing. Its content is kept until
  // Truncate_If_Regular, so that it can first be compared with the source.
  static TByte_File Open_Target(const std::string& path);

  bool Is_Open() const noexcept { return Handle_ != Closed; }
  // The descriptor, or -1 when closed.
  int Descriptor() const noexcept { return static_cast<int>(Handle_); }
  // Empties a regular file; a device (for instance /dev/null) is left as it is.
  void Truncate_If_Regular();
  // Length in bytes; 0 for files that have no length, such as devices.
  std::int64_t Size() const;
  // Tells the system the file will be read once from start to end. Only a hint: never fails.
  void Advise_Sequential() noexcept;
  // Reads until count bytes have arrived or the end is reached; returns how many arrived,
  // so fewer than count means the end was met, and 0 means nothing was left.
  std::size_t Read(std::uint8_t* bytes, std::size_t count);
  // One read: returns what the file has ready, up to count bytes, at least one unless the
  // end was met (0).
  std::size_t Read_Some(std::uint8_t* bytes, std::size_t count);
  // Takes the advisory lock of the open file (shared or exclusive); with wait false returns
  // Lock_Busy at once where another open file holds a conflicting one. Lock_Unavailable
  // where the file system has no such locks (the run then goes on unlocked). Released when
  // the file is closed.
  enum TLock_Result { Lock_Held, Lock_Busy, Lock_Unavailable };
  TLock_Result Lock(bool exclusive, bool wait);
  // True for a regular file (not a device, FIFO, socket or folder).
  bool Is_Regular() const;
  // Writes all count bytes, continuing after partial writes; a write that stores nothing
  // fails with 101.
  void Write_All(const std::uint8_t* bytes, std::size_t count);
  // Closes the file. The file counts as closed afterwards even when this throws.
  void Close();
  // Closes the file if it is open and ignores any failure: for clean-up after a failure
  // that is already on its way to the caller.
  void Close_Quietly() noexcept;

  // Takes a descriptor opened elsewhere (standard input or output); see TBorrowed_File.
  static TByte_File Adopt(int descriptor) noexcept { return TByte_File(descriptor); }
  // Gives the descriptor up without closing it; the object is closed afterwards.
  void Release() noexcept { Handle_ = Closed; }

private:
  static constexpr std::intptr_t Closed = -1;
  explicit TByte_File(std::intptr_t handle) noexcept : Handle_(handle) {}

  // A descriptor on POSIX; room for a HANDLE elsewhere.
  std::intptr_t Handle_ = Closed;
};

// A descriptor the caller owns, used as a TByte_File and never closed here, whichever
// way the scope ends.
class TBorrowed_File {
public:
  explicit TBorrowed_File(int descriptor) noexcept : File_(TByte_File::Adopt(descriptor)) {}
  ~TBorrowed_File() { File_.Release(); }
  TBorrowed_File(const TBorrowed_File&) = delete;
  TBorrowed_File& operator=(const TBorrowed_File&) = delete;
  TByte_File& File() noexcept { return File_; }

private:
  TByte_File File_;
};

} // namespace zentrova
