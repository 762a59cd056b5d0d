// Works out, before anything is written, where each file of a run goes, so that no
// translation writes over a source or a result of the same run: the one planner of every
// front end.
#pragma once

#include "batch_options.h"
#include "batch_path.h"
#include "file_walk.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zentrova::batch {

// The name a translation of source gets beside it: its last name as Propose_Output_Name
// proposes one ("a.NEW", ".profile.NEW", "README.NEW"), in its folder as the path type
// splits it ("my.dir\README" -> "my.dir\README.NEW" on Windows).
std::string Proposed_Target(const std::string& source);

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

// One verdict per translation of run, in its order. Files are told apart by identity where
// they exist (any path, symbolic or hard link), and by their folder's resolved path and
// their name where they do not exist yet. Whichever of two clashing translations comes
// first keeps its target, except that a target which another translation reads is always
// refused, since the source would be changed before or after it is read. A target that is
// its own translation's source is left to the run, which refuses it. Looks at the file
// system without changing it; never fails: a path that cannot be looked at counts by name.
std::vector<TPlan_Verdict> Plan_Run(const std::vector<TPlanned_Translation>& run);

// What a front end says of a clash, naming the other file where there is one: "Target is
// a folder", "Target <t> is also a source of this run", "Target <t> is also the target of
// <s>", "Same file as <s>, translated once". Empty for TPlan_Clash::None.
std::string Plan_Clash_Text(const std::vector<TPlanned_Translation>& run, std::size_t index,
                            const TPlan_Verdict& verdict);

// What the run does with one source.
struct TPlanned_File {
  std::string Target;                // beside the source, or the pair's target; empty otherwise
  std::string Refusal;               // a clash that keeps the file from being translated (an error)
  TRefusal Refused = TRefusal::None; // the clash's code, with Refusal
  // The file is another name of one already done: the text of its report line ("Same file
  // as <other>, translated once"), and the name it is done under. With a refusal about
  // another source (TBatch_Event::Other), Other names that one.
  std::string Done_Already;
  std::string Other;
};

// Plans one run. Named files are planned all at once (Plan_Named), files found by a walk
// one by one in walk order. For those, looking at their own folder is enough: a target
// beside its source lies in the folder of the source; if it exists there as a regular file,
// the walk lists it as a source too, and if it does not exist, only another source of the
// same folder can propose it. A folder's targets are forgotten once the walk has left it,
// so memory follows the depth of the tree, not its size. In place, a file with several hard
// links is remembered by identity for the whole run. Texts name files through quote.
class TBatch_Planner {
public:
  TBatch_Planner(TBatch_Action action, TBatch_Target target, TName_Quote quote = {});

  // One entry per source of sources (Pairs: one per pair, target its own).
  std::vector<TPlanned_File> Plan_Named(const std::vector<std::string>& sources,
                                        const std::vector<std::string>& targets);
  // A folder operand: a refusal when it is, holds or lies in an earlier one (its files
  // would be worked on twice, the second time over the first one's results).
  std::string Plan_Folder(const std::string& path);
  // A file found by a walk, in the walk's order, with what the walk saw of it (Links 0:
  // not looked at) and, where it leaves out earlier results, at its proposed target. A
  // target left out as the file's own earlier result is planned as an existing target of a
  // named file is (the run replaces it only with Overwrite); one left out as another file's
  // is refused as that file's target (Target_Taken), whether that file comes before or after
  // it; an existing file the walk does not keep is no source of the run. Without listed, an
  // existing regular target counts as a source of the walk.
  TPlanned_File Plan_Found(const std::string& path, const TFile_Look& known = {},
                           const TListed_Target& listed = {});

private:
  std::string Quoted(std::string_view name) const;
  struct TFolder_Targets {
    std::string Folder;
    std::map<std::string, std::string> Sources; // target's Key() -> source path
  };
  TBatch_Action Action_;
  TBatch_Target Target_;
  TName_Quote Quote_;
  std::map<TFile_Identity, std::string> Replaced_; // in place: identity -> first path
  bool Named_In_Place_ = false; // Replaced_ holds named files: every file found is looked up
  std::vector<TFolder_Targets> Folders_; // the walk's folders on the way down
  std::vector<TPath> Walked_;            // resolved folder operands
  // Targets of named files by resolved key, with their sources: a walk that reaches one
  // must neither write it nor read it.
  std::map<std::string, std::string> Named_Targets_;
  std::map<std::string, std::string> Resolved_Folders_; // folder as walked -> resolved key
};

} // namespace zentrova::batch
