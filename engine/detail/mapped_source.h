// A regular source read through a memory mapping instead of copies into a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/stat.h>

namespace zentrova::detail {

// The first length bytes of a regular file, mapped one window at a time: each window is
// mapped read-only for sequential access and unmapped once passed, so resident memory
// stays at one window (Window_Size) whatever the file's size. Bytes are handed out in
// blocks; touching them is only safe inside Touch, which turns the SIGBUS of a file
// truncated under the mapping into a TIO_Failure.
class TMapped_Source {
public:
  // Bytes mapped at once: a multiple of every block size a run reads in.
  static constexpr std::size_t Window_Size = std::size_t{8} << 20;

  // A mapping of the file open as fd (info: its fstat) covering whole blocks of
  // block_size bytes from its start, the tail left to read(); or none where mapping
  // does not pay or is not safe: not a regular file, too small, on FUSE, or an address
  // space too small for a window. Never throws.
  static std::unique_ptr<TMapped_Source> Open(int fd, const struct stat& info,
                                              std::size_t block_size);
  ~TMapped_Source();
  TMapped_Source(const TMapped_Source&) = delete;
  TMapped_Source& operator=(const TMapped_Source&) = delete;

  // The next block_size bytes, or nullptr once the mapped part has been handed out or
  // a window cannot be mapped (read() takes over from Offset()). Throws TIO_Failure when
  // the file has become shorter than what was handed out.
  const std::uint8_t* Next_Block();
  // Where the next byte comes from: the end of the last block handed out.
  std::int64_t Offset() const noexcept { return Offset_; }

  // Calls body(context), which reads the block Next_Block last returned (and nothing
  // else of the mapping). Throws TIO_Failure when the file was truncated under it or its
  // storage failed; body's frames are then left without unwinding, so they must hold
  // nothing with a destructor. Whatever body throws passes through.
  void Touch(void (*body)(void*), void* context);

private:
  TMapped_Source(int fd, std::int64_t length, std::size_t block_size) noexcept
      : Fd_(fd), Length_(length), Block_Size_(block_size) {}
  bool Map_Window();
  void Unmap_Window() noexcept;
  [[noreturn]] void Throw_Read_Failure() const;

  int Fd_;
  std::int64_t Length_;
  std::size_t Block_Size_;
  std::int64_t Offset_ = 0;
  const std::uint8_t* Window_ = nullptr;
  std::int64_t Window_Start_ = 0;
  std::size_t Window_Length_ = 0;
  bool Failed_To_Map_ = false;
};

} // namespace zentrova::detail
