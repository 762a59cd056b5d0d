// The progress bar of zentrova-cli on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zentrova::cli {

// One bar at a time on standard error: the first file to report progress owns it until it
// ends, the others wait their turn silently. Thread-safe.
class TProgress_Bar {
public:
  // Draws percent for the file of the run numbered owner, named path.
  void Update(std::size_t owner, const std::string& path, std::int32_t percent);
  // The file numbered owner has ended: its bar goes.
  void Finish(std::size_t owner);
  // Wipes the bar before other text goes to standard error; the owner redraws it later.
  void Clear();

private:
  void Clear_Locked();

  std::mutex Mutex_;
  bool Owned_ = false;
  std::size_t Owner_ = 0;
  std::size_t Drawn_Length_ = 0;
  int Last_Percent_ = -1;
};

} // namespace zentrova::cli
