/*
 * Draws a single bar over itself on one stderr line and wipes it when its owner ends or other text
 * must be printed. The public calls hold the mutex for the whole of their work, drawing included,
 * so two threads never draw at once.
 */
#include "progress_bar.h"

#include "cli_text.h"
#include "text_output.h"

#include <algorithm>
#include <cstdio>

namespace zentrova::cli {

void TProgress_Bar::Update(std::size_t owner, const std::string& path, std::int32_t percent) {
  std::lock_guard lock(Mutex_);
  if (Owned_ && Owner_ != owner) {
    return;
  }
  Owned_ = true;
  Owner_ = owner;
  const int shown = std::clamp(percent, 0, 100);
  // An unchanged percentage writes nothing; a wipe sets the last one to -1, which lets the owner's
  // next call redraw at the same value.
  if (shown == Last_Percent_) {
    return;
  }
  Last_Percent_ = shown;
  constexpr int Width = 30;
  // At 50 percent, 50 * 30 / 100 gives 15 marks and 15 dots.
  const int filled = shown * Width / 100;
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(Width - filled), '.') + "] ";
  const std::string number = std::to_string(shown);
  line += std::string(3 - number.size(), ' ') + number + "% ";
  // The bar stays on one 80-column line: a long path keeps its end.
  constexpr std::size_t Room = 79 - (Width + 8);
  const std::string shown_path = Quote_Name(path);
  line += shown_path.size() <= Room ? shown_path
                                    : "..." + shown_path.substr(shown_path.size() - (Room - 3));
  const std::size_t length = line.size();
  // A shorter line is padded so that the tail of the longer one before it disappears.
  if (length < Drawn_Length_) {
    line += std::string(Drawn_Length_ - length, ' ');
  }
  Drawn_Length_ = length;
  (void)Write_Text(stderr, line);
}

void TProgress_Bar::Finish(std::size_t owner) {
  std::lock_guard lock(Mutex_);
  if (Owned_ && Owner_ == owner) {
    Clear_Locked();
    Owned_ = false;
  }
}

void TProgress_Bar::Clear() {
  std::lock_guard lock(Mutex_);
  Clear_Locked();
}

void TProgress_Bar::Clear_Locked() {
  if (Drawn_Length_ > 0) {
    // Built by appends: GCC 12 at -O3 takes "literal" + temporary for an overlapping copy.
    std::string blank(1, '\r');
    blank.append(Drawn_Length_, ' ');
    blank += '\r';
    (void)Write_Text(stderr, blank);
    Drawn_Length_ = 0;
    Last_Percent_ = -1;
  }
}

} // namespace zentrova::cli
