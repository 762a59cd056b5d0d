#include "run_plan.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace zentrova {

namespace {

// What tells one file from another: device and inode where it exists, otherwise its
// folder's resolved path and its name. Folders are known from the stat of the file.
struct TFile_Key {
  bool Exists = false;
  // Wide enough for a Windows volume serial number and file index.
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  std::string Path;
  bool Folder = false;

  bool operator<(const TFile_Key& other) const {
    if (Exists != other.Exists) {
      return Exists < other.Exists;
    }
    if (Exists) {
      return std::pair(Device, Inode) < std::pair(other.Device, other.Inode);
    }
    return Path < other.Path;
  }
};

std::string Resolved_Folder_Path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) {
    return path;
  }
  const std::string base(resolved);
  return (base == "/" ? base : base + "/") + name;
}

TFile_Key Key_Of(const std::string& path) {
  TFile_Key key;
#ifdef _WIN32
  // The C runtime's st_ino is always 0 there.
  if (compat::File_Key_Utf8(path.c_str(), key.Device, key.Inode, key.Folder)) {
    key.Exists = true;
    return key;
  }
  key.Path = Resolved_Folder_Path(path);
  return key;
#endif
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    key.Exists = true;
    key.Device = info.st_dev;
    key.Inode = info.st_ino;
    key.Folder = S_ISDIR(info.st_mode);
  } else {
    key.Path = Resolved_Folder_Path(path);
  }
  return key;
}

} // namespace

std::vector<TPlan_Verdict> Plan_Run(const std::vector<TPlanned_Translation>& run) {
  std::vector<TPlan_Verdict> verdicts(run.size());
  std::vector<TFile_Key> sources;
  sources.reserve(run.size());
  // Each file read by the run, with the translations that read it, in order.
  std::map<TFile_Key, std::vector<std::size_t>> readers;
  for (std::size_t i = 0; i < run.size(); ++i) {
    sources.push_back(Key_Of(run[i].Source));
    readers[sources.back()].push_back(i);
  }
  std::map<TFile_Key, std::size_t> first_writer;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const bool in_place = run[i].Target.empty();
    const TFile_Key target = in_place ? sources[i] : Key_Of(run[i].Target);
    TPlan_Verdict& verdict = verdicts[i];
    if (target.Folder) {
      verdict.Clash = TPlan_Clash::Target_Is_Folder;
      continue;
    }
    // Readers after this translation would read its result, readers before it would have
    // their source changed behind them: either way a file of the user's is lost.
    if (const auto found = readers.find(target); !in_place && found != readers.end()) {
      for (const std::size_t reader : found->second) {
        if (reader != i) {
          verdict.Clash = TPlan_Clash::Target_Is_Source;
          verdict.Other = reader;
          break;
        }
      }
      if (verdict.Clash != TPlan_Clash::None) {
        continue;
      }
    }
    const auto [writer, first] = first_writer.emplace(target, i);
    if (!first) {
      verdict.Clash = in_place && run[writer->second].Target.empty() ? TPlan_Clash::Source_Twice
                                                                     : TPlan_Clash::Target_Taken;
      verdict.Other = writer->second;
    }
  }
  return verdicts;
}

std::string Plan_Clash_Text(const std::vector<TPlanned_Translation>& run, std::size_t index,
                            const TPlan_Verdict& verdict) {
  const std::string& target = run[index].Target.empty() ? run[index].Source : run[index].Target;
  switch (verdict.Clash) {
  case TPlan_Clash::None:
    return {};
  case TPlan_Clash::Target_Is_Folder:
    return "Target is a folder";
  case TPlan_Clash::Target_Is_Source:
    return "Target " + target + " is also a source of this run";
  case TPlan_Clash::Target_Taken:
    return "Target " + target + " is also the target of " + run[verdict.Other].Source;
  case TPlan_Clash::Source_Twice:
    return "Same file as " + run[verdict.Other].Source + ", translated once";
  }
  return {};
}

} // namespace zentrova
