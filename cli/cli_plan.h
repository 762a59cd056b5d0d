// Works out, before anything is written, where each file of a zentrova-cli run goes, so
// that no translation writes over a source or a result of the same run.
#pragma once

#include "cli_options.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zentrova::cli {

// What a walk already knows of a file it found; Links 0 when it did not look.
struct TFound_Identity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Links = 0;
};

// What the run does with one source.
struct TPlanned_File {
  std::string Target;       // beside the source, or the OUTFILE of -n; empty otherwise
  std::string Refusal;      // a clash that keeps the file from being translated (an error)
  std::string Done_Already; // a report line: the file is another name of one already done
};

// Plans one run of translations. Named files are planned all at once (Plan_Run), files
// found by -r one by one in walk order. For those, looking at their own folder is enough:
// a target beside its source lies in the folder of the source; if it exists there as a
// regular file, the walk lists it as a source too, and if it does not exist, only another
// source of the same folder can propose it. A folder's targets are forgotten once the walk
// has left it, so memory follows the depth of the tree, not its size. In place, a file
// with several hard links is remembered by device and inode for the whole run.
class TCli_Planner {
public:
  explicit TCli_Planner(const TCli_Options& options);

  // One entry per source of sources (for -n: one per pair, target its OUTFILE).
  std::vector<TPlanned_File> Plan_Named(const std::vector<std::string>& sources,
                                        const std::vector<std::string>& targets);
  // A folder operand of -r: a refusal when it is, holds or lies in an earlier one (its
  // files would be translated twice, the second time over the first one's results).
  std::string Plan_Folder(const std::string& path);
  // A file found by -r, in the walk's order.
  TPlanned_File Plan_Found(const std::string& path, const TFound_Identity& known = {});

private:
  struct TFolder_Targets {
    std::string Folder;
    std::map<std::string, std::string> Sources; // target name -> source path
  };
  const TCli_Options& Options_;
  std::map<std::pair<dev_t, ino_t>, std::string> Replaced_; // in place: inode -> first path
  bool Named_In_Place_ = false; // Replaced_ holds named files: every file found is looked up
  std::vector<TFolder_Targets> Folders_; // the walk's folders on the way down
  std::vector<std::string> Walked_;      // resolved folder operands
  // Targets of named files by resolved path, with their sources: a walk that reaches one
  // must neither write it nor read it.
  std::map<std::string, std::string> Named_Targets_;
  std::map<std::string, std::string> Resolved_Folders_; // folder as walked -> resolved
};

} // namespace zentrova::cli
