// Paths as the platform spells them, and files told apart as the platform tells them: the one
// place of the run layer (and of the front ends above it) that knows separators, roots and
// case rules. Nothing above it splits a path by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::batch {

// A path as the user or a walk named it, in UTF-8. On Windows '\' and '/' both separate,
// "C:\", "\\server\share\" and the "\\?\" forms are roots, and names compare without case;
// elsewhere only '/' separates and names compare byte for byte. Never touches the disk except
// in Resolved.
class TPath {
public:
  TPath() = default;
  // The text as given (not normalised: reports show it as typed).
  explicit TPath(std::string text) : Text_(std::move(text)) {}

  // The text as given.
  const std::string& Text() const noexcept { return Text_; }
  // True for the empty path.
  bool Empty() const noexcept { return Text_.empty(); }
  // The last name ("" when the path ends in a separator or is a root).
  std::string Name() const;
  // The folder part: "." when the path has none, the root itself for a name right below one.
  TPath Folder() const;
  // The path of name inside this folder, with exactly one separator between them: the last
  // one the path has ("dir\sub" joins with '\'), '/' where it has none.
  TPath Join(std::string_view name) const;
  // The same path with Name() replaced by name.
  TPath With_Name(std::string_view name) const;
  // True where the path ends in a separator.
  bool Ends_In_Separator() const;
  // True where the path starts at a root with its separator ("/"; "C:\", "\\server\share\",
  // "\\?\C:\" on Windows), not for "C:x", which is relative to the drive's own folder.
  bool Absolute() const;
  // Absolute, with every link and "." or ".." resolved; the path itself when that fails (it
  // does not exist, or a folder on its way cannot be read).
  TPath Resolved() const;
  // True when this path is outer or lies below it, name by name, by the platform's case
  // rule (both should be Resolved for an answer about files rather than spellings).
  bool Lies_In(const TPath& outer) const;
  // The text by which two paths compare equal where the platform takes them as one
  // (folded case on Windows).
  std::string Key() const;
  // True for a separator of the platform.
  static bool Is_Separator(char c) noexcept;

private:
  std::string Text_;
};

// What tells one file from another on the platform: device and inode on POSIX, volume serial
// and file ID on Windows. Two names with equal identities are one file (hard links, links,
// mounts); an identity of zeros is unknown and equals nothing.
struct TFile_Identity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  // True for a known identity.
  bool Known() const noexcept { return Device != 0 || Inode != 0; }
  // Known and equal.
  bool Same_As(const TFile_Identity& other) const noexcept {
    return Known() && Device == other.Device && Inode == other.Inode;
  }
  friend bool operator<(const TFile_Identity& a, const TFile_Identity& b) noexcept {
    return a.Device != b.Device ? a.Device < b.Device : a.Inode < b.Inode;
  }
};

// What a look at a name finds.
struct TFile_Look {
  bool Exists = false;
  bool Regular = false;
  bool Folder = false;
  bool Link = false;       // only when links are not followed
  std::int64_t Size = -1;  // regular files only
  std::uint64_t Links = 0; // hard links
  TFile_Identity Identity;
};

// Looks at path; follow_links false looks at a link itself. Never fails: a name that cannot
// be looked at does not exist.
TFile_Look Look_At(const TPath& path, bool follow_links = true);

// The identity of the open descriptor fd; unknown when it cannot be told.
TFile_Identity Identity_Of_Open(int fd);

} // namespace zentrova::batch
