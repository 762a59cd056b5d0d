// File helpers the engine, run and command-line tests share.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zentrova::testing {

// The whole file, or "" when it cannot be read.
inline std::string Read_File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or replaces the file with exactly bytes; a failure fails the test.
inline void Write_File(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Lines of 63 letters and an LF: unchanged by Mode_UNIX, so a UNIX target equals its source.
inline std::string Unix_Text(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 63; i < size; i += 64) {
    text[i] = '\n';
  }
  return text;
}

// Descriptors this process has open, to catch a run that leaves one behind.
inline std::size_t Open_Descriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Sets or clears the immutable attribute, which refuses writes even to root. Returns an
// empty string when done, otherwise why it could not be done.
inline std::string Set_Immutable(const std::filesystem::path& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::string("open: ") + std::strerror(errno);
  }
  std::string why;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
  } else {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      why = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
    }
  }
  ::close(fd);
  return why;
}

// What a shell command writes to its standard output; status gets its exit status (-1 when
// no shell could be started).
inline std::string Shell_Output(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  status = ::pclose(pipe);
  return out;
}

} // namespace zentrova::testing
