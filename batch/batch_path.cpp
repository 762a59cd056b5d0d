#include "batch_path.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace zentrova::batch {

namespace {

#ifdef _WIN32
constexpr bool Folded_Case = true;
#else
constexpr bool Folded_Case = false;
#endif

// Where the root of text ends: 0 for a relative path, 1 for "/", 3 for "C:\", the whole
// "\\?\C:\" or "\\server\share\" prefix on Windows.
std::size_t Root_Length(const std::string& text) {
#ifdef _WIN32
  const auto separator = [&](std::size_t i) {
    return i < text.size() && TPath::Is_Separator(text[i]);
  };
  std::size_t at = 0;
  if (text.rfind("\\\\?\\", 0) == 0 || text.rfind("\\\\.\\", 0) == 0) {
    at = 4;
    if (text.compare(at, 4, "UNC\\") == 0) {
      at += 4;
      // server\share\ as for a UNC path
      for (int part = 0; part < 2 && at < text.size(); ++part) {
        while (at < text.size() && !separator(at)) {
          ++at;
        }
        at += separator(at) ? 1u : 0u;
      }
      return at;
    }
  } else if (separator(0) && separator(1)) {
    at = 2;
    for (int part = 0; part < 2 && at < text.size(); ++part) {
      while (at < text.size() && !separator(at)) {
        ++at;
      }
      at += separator(at) ? 1u : 0u;
    }
    return at;
  }
  if (text.size() >= at + 2 && std::isalpha(static_cast<unsigned char>(text[at])) != 0 &&
      text[at + 1] == ':') {
    at += 2;
  }
  return at + (separator(at) ? 1u : 0u);
#else
  return !text.empty() && text[0] == '/' ? 1 : 0;
#endif
}

// Where the last name begins.
std::size_t Name_Start(const std::string& text) {
  const std::size_t root = Root_Length(text);
  std::size_t at = text.size();
  while (at > root && !TPath::Is_Separator(text[at - 1])) {
    --at;
  }
  return at;
}

} // namespace

bool TPath::Is_Separator(char c) noexcept {
  return c == '/' || (Folded_Case && c == '\\');
}

std::string TPath::Name() const {
  return Text_.substr(Name_Start(Text_));
}

TPath TPath::Folder() const {
  const std::size_t start = Name_Start(Text_);
  const std::size_t root = Root_Length(Text_);
  if (start == 0) {
    return TPath(".");
  }
  std::size_t end = start;
  // "a//b" has the folder "a"; a root keeps its separator.
  while (end > root && Is_Separator(Text_[end - 1])) {
    --end;
  }
  return TPath(Text_.substr(0, end == 0 ? start : std::max(end, root)));
}

TPath TPath::Join(std::string_view name) const {
  if (Text_.empty()) {
    return TPath(std::string(name));
  }
  std::string joined = Text_;
  if (!Is_Separator(joined.back()) &&
      !(Folded_Case && joined.back() == ':' && Root_Length(joined) == joined.size())) {
    // The separator the path was typed with, so that a report shows one kind.
    const auto last = std::find_if(joined.rbegin(), joined.rend(), Is_Separator);
    joined += last == joined.rend() ? '/' : *last;
  }
  joined += name;
  return TPath(std::move(joined));
}

TPath TPath::With_Name(std::string_view name) const {
  return TPath(Text_.substr(0, Name_Start(Text_)) + std::string(name));
}

bool TPath::Absolute() const {
  const std::size_t root = Root_Length(Text_);
  return root > 0 && (Is_Separator(Text_[0]) || Is_Separator(Text_[root - 1]));
}

bool TPath::Ends_In_Separator() const {
  return !Text_.empty() && Is_Separator(Text_.back());
}

TPath TPath::Resolved() const {
  // Unbounded: PATH_MAX is 260 on Windows, whose long path form goes far past it.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(Text_.c_str(), nullptr),
                                                             &std::free);
  if (resolved) {
    return TPath(resolved.get());
  }
  return *this;
}

std::string TPath::Key() const {
  std::string key = Text_;
  if (Folded_Case) {
    for (char& c : key) {
      c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

bool TPath::Lies_In(const TPath& outer) const {
  const std::string inner_key = Key();
  const std::string outer_key = outer.Key();
  if (inner_key == outer_key) {
    return true;
  }
  if (inner_key.size() <= outer_key.size() ||
      inner_key.compare(0, outer_key.size(), outer_key) != 0) {
    return false;
  }
  return outer_key.back() == '/' || inner_key[outer_key.size()] == '/';
}

// stat gives the platform's identity: device and inode, or on Windows (compat's stat) the
// volume serial number and file ID; Windows links are reparse points, followed there and
// left out by the walk itself.
TFile_Look Look_At(const TPath& path, bool follow_links) {
  TFile_Look look;
  struct stat info {};
  if ((follow_links ? stat(path.Text().c_str(), &info) : lstat(path.Text().c_str(), &info)) != 0) {
    return look;
  }
  look.Exists = true;
  look.Regular = S_ISREG(info.st_mode);
  look.Folder = S_ISDIR(info.st_mode);
  look.Link = S_ISLNK(info.st_mode);
  look.Size = look.Regular ? static_cast<std::int64_t>(info.st_size) : -1;
  look.Links = static_cast<std::uint64_t>(info.st_nlink);
  look.Identity = {static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino)};
  return look;
}

TFile_Identity Identity_Of_Open(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return {};
  }
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace zentrova::batch
