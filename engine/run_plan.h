// Works out, before anything is written, which translations of one run would write over a
// file that the run reads or writes elsewhere, so that no run ever loses its own results.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zentrova {

// One translation a run is about to make.
struct TPlanned_Translation {
  std::string Source;
  std::string Target; // empty: the source is replaced by its own translation (in place)
};

// Why a translation must not be made; Other in TPlan_Verdict names the translation it
// clashes with.
enum class TPlan_Clash {
  None,
  Target_Is_Folder, // a folder stands at the target's name
  Target_Is_Source, // the target is a file that another translation of the run reads
  Target_Taken,     // an earlier translation of the run writes the same target
  Source_Twice,     // in place: an earlier translation replaces the same file already
};

// The verdict on one translation.
struct TPlan_Verdict {
  TPlan_Clash Clash = TPlan_Clash::None;
  std::size_t Other = 0; // index of the translation it clashes with (not for Target_Is_Folder)
};

// One verdict per translation of run, in its order. Files are told apart by device and
// inode where they exist (any path, symbolic or hard link), and by their folder's resolved
// path and their name where they do not exist yet. Whichever of two clashing translations
// comes first keeps its target, except that a target which another translation reads is
// always refused, since the source would be changed before or after it is read. A target
// that is its own translation's source is left to the run, which refuses it. Looks at the
// file system (stat, realpath) without changing it; never fails: a path that cannot be
// looked at counts by its name.
std::vector<TPlan_Verdict> Plan_Run(const std::vector<TPlanned_Translation>& run);

// What a front end says of a clash, naming the other file where there is one: "Target is
// a folder", "Target <t> is also a source of this run", "Target <t> is also the target of
// <s>", "Same file as <s>, translated once". Empty for TPlan_Clash::None.
std::string Plan_Clash_Text(const std::vector<TPlanned_Translation>& run, std::size_t index,
                            const TPlan_Verdict& verdict);

} // namespace zentrova
