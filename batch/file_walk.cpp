#include "file_walk.h"

#include "batch_path.h"
#include "output_name.h"
#include "translation_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zentrova::batch {

namespace {

#ifndef _WIN32
bool Is_Skipped_Folder(const char* name) {
  return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".hg") == 0 ||
         std::strcmp(name, ".svn") == 0;
}
#endif

// name in folder by the path type: the separator the root was typed with, none after a bare
// drive ("C:" holds "C:x").
std::string Join(const std::string& folder, const std::string& name) {
  return TPath(folder).Join(name).Text();
}

// A path below the root as TKeep takes it: '/' between names, whatever the platform's.
std::string_view Slashed(std::string_view relative, std::string& buffer) {
  if (std::none_of(relative.begin(), relative.end(),
                   [](char c) { return c != '/' && TPath::Is_Separator(c); })) {
    return relative;
  }
  buffer.assign(relative);
  std::replace_if(buffer.begin(), buffer.end(), TPath::Is_Separator, '/');
  return buffer;
}

// Propose_Output_Name gives ".TXT" to a .NEW file (its extension in any case) and to no other.
bool Is_New_File(const std::string& proposed) {
  return proposed.size() >= 4 && proposed.compare(proposed.size() - 4, 4, ".TXT") == 0;
}

// The platform's key of a name in one folder: "a.NEW" and "A.new" are one file on Windows.
std::string Name_Key(const std::string& name) {
  return TPath(name).Key();
}

} // namespace

TWalk_Folder::TWalk_Folder(int fd, std::shared_ptr<std::atomic<std::size_t>> open_count) noexcept
    : Fd_(fd), Open_Count_(std::move(open_count)) {
  if (Open_Count_) {
    ++*Open_Count_;
  }
}

TWalk_Folder::~TWalk_Folder() {
  if (Open_Count_) {
    --*Open_Count_;
  }
  if (Fd_ >= 0) {
#ifdef _WIN32
    _close(Fd_);
#else
    close(Fd_);
#endif
  }
}

TFile_Walk::TFile_Walk(const std::string& root, bool want_sizes, TKeep keep, bool leave_out_results)
    : Pending_Root_(root), Root_Length_(Join(root, "").size()), Want_Sizes_(want_sizes),
      Keep_(std::move(keep)), Leave_Out_Results_(leave_out_results) {}

void TFile_Walk::Leave_Out_Results(TFolder& listed) const {
  if (!Leave_Out_Results_) {
    return;
  }
  // What keep leaves out is not found: it is neither a source nor anyone's result.
  if (Keep_) {
    std::string path;
    std::string slashed;
    std::erase_if(listed.Names, [&](const TName& name) {
      if (name.Folder) {
        return false;
      }
      path = Join(listed.Path, name.Name);
      return !Keep_(Slashed(std::string_view(path).substr(Root_Length_), slashed), false);
    });
  }
  listed.Files_Kept = true;
  // Each proposed target of a file that is no .NEW file, with the file whose result it would
  // be: the first in walk order, as the planner gives a target two files propose to the
  // first, except that a file named as a .NEW file's own translation ("a.TXT", which "a.NEW"
  // proposes) gives way to any other, since it may be that .NEW file's result rather than
  // its source. With "a.txt", "a.TXT" and "a.NEW" in one folder, "a.NEW" is a.txt's.
  struct TOwner {
    std::size_t Index = 0;
    bool Of_Result = false;
  };
  std::map<std::string, TOwner> owners;
  std::map<std::string, std::size_t> files;              // every file's key -> its index
  std::vector<std::string> targets(listed.Names.size()); // each file's proposed target's key
  for (std::size_t i = 0; i < listed.Names.size(); ++i) {
    const TName& name = listed.Names[i];
    if (name.Folder) {
      continue;
    }
    const std::string key = Name_Key(name.Name);
    files.emplace(key, i);
    const std::string target = Propose_Output_Name(name.Name);
    targets[i] = Name_Key(target);
    if (Is_New_File(target)) {
      continue;
    }
    const bool of_result = Name_Key(Propose_Output_Name(target)) == key;
    const auto [owner, added] = owners.emplace(targets[i], TOwner{i, of_result});
    if (!added && owner->second.Of_Result && !of_result) {
      owner->second = {i, false};
    }
  }
  std::vector<bool> result(listed.Names.size(), false);
  for (std::size_t i = 0; i < listed.Names.size(); ++i) {
    TName& name = listed.Names[i];
    if (name.Folder) {
      continue;
    }
    const std::string& target = targets[i];
    const auto at_target = files.find(target);
    if (at_target == files.end()) {
      name.Target.Kind = TListed_Target::TKind::None;
    } else if (const auto owner = owners.find(target); owner != owners.end()) {
      // Results are .NEW files, which are never owners: no file is both.
      name.Target = {TListed_Target::TKind::Result, listed.Names[owner->second.Index].Name};
      result[at_target->second] = true;
    } else {
      name.Target.Kind = TListed_Target::TKind::Source;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listed.Names.size(); ++i) {
    if (!result[i]) {
      if (kept != i) {
        listed.Names[kept] = std::move(listed.Names[i]);
      }
      ++kept;
    }
  }
  listed.Names.resize(kept);
}

// Windows lists folders in file_walk_win32.cpp.
#ifndef _WIN32
int TFile_Walk::Enter(const std::string& path, int parent_fd, const std::string& folder_name) {
  const int opened = parent_fd < 0 ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : openat(parent_fd, folder_name.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (opened < 0) {
    return errno;
  }
  auto open_folder = std::make_shared<const TWalk_Folder>(opened, Open_Count_);
  // The listing reads through a descriptor of its own; the folder's stays for the files.
  const int folder_fd = fcntl(opened, F_DUPFD_CLOEXEC, 0);
  if (folder_fd < 0) {
    return errno;
  }
  DIR* folder = fdopendir(folder_fd);
  if (folder == nullptr) {
    const int error = errno;
    close(folder_fd);
    return error;
  }
  TFolder listed;
  listed.Path = path;
  listed.Open = std::move(open_folder);
  errno = 0;
  while (const dirent* item = readdir(folder)) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        (name[0] == '.' && Is_Temporary_Name(name))) {
      continue;
    }
    unsigned char type = item->d_type;
    struct stat info {};
    bool have_info = false;
    if (type == DT_UNKNOWN || (type == DT_REG && Want_Sizes_)) {
      // The size decides how files are grouped for the workers; the type may be unknown
      // on some file systems.
      have_info = fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
      if (have_info) {
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
    }
    if (type == DT_DIR) {
      if (!Is_Skipped_Folder(name)) {
        listed.Names.push_back({name, true, -1, 0, 0});
      }
    } else if (type == DT_REG) {
      listed.Names.push_back({name, false, have_info ? info.st_size : -1,
                              have_info ? static_cast<std::uint64_t>(info.st_dev) : 0,
                              have_info ? static_cast<std::uint64_t>(info.st_ino) : 0,
                              have_info ? static_cast<std::uint64_t>(info.st_nlink) : 0});
    }
    errno = 0;
  }
  const int read_error = errno;
  closedir(folder);
  if (read_error != 0) {
    return read_error;
  }
  std::sort(listed.Names.begin(), listed.Names.end(),
            [](const TName& a, const TName& b) { return a.Name < b.Name; });
  Leave_Out_Results(listed);
  Stack_.push_back(std::move(listed));
  return 0;
}

#endif

bool TFile_Walk::Next(TWalk_Entry& entry) {
  if (!Started_) {
    Started_ = true;
    if (const int error = Enter(Pending_Root_, -1, ""); error != 0) {
      entry = {Pending_Root_, -1, error, nullptr, "", 0, 0};
      return true;
    }
  }
  while (!Stack_.empty()) {
    TFolder& top = Stack_.back();
    if (top.Index == top.Names.size()) {
      Stack_.pop_back();
      continue;
    }
    const TName& name = top.Names[top.Index++];
    std::string path = Join(top.Path, name.Name);
    std::string slashed;
    if (Keep_ && (name.Folder || !top.Files_Kept) &&
        !Keep_(Slashed(std::string_view(path).substr(Root_Length_), slashed), name.Folder)) {
      continue;
    }
    if (name.Folder) {
      // top is not used past this point: Enter may move the stack.
      const std::shared_ptr<const TWalk_Folder> parent = top.Open;
      if (const int error = Enter(path, parent->Fd(), name.Name); error != 0) {
        entry = {std::move(path), -1, error, nullptr, "", 0, 0};
        return true;
      }
      continue;
    }
    entry = {std::move(path), name.Size,  0,          top.Open,   name.Name,
             name.Device,     name.Inode, name.Links, name.Target};
    return true;
  }
  return false;
}

} // namespace zentrova::batch
