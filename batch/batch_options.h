// What a front end asks of one run of many files: the operands and how each is worked on.
#pragma once

#include "line_break_translator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::batch {

// What a run does with its files.
enum class TBatch_Action {
  Translate, // write translations (where: TBatch_Target)
  Check,     // say which files a translation in place would change; write nothing
  Info,      // count each file's breaks and bytes; write nothing
  Plan,      // walk and plan as Translate would, writing nothing and reading nothing but
             // with Look_First: what a Translate run with these options would be asked to
             // do (TBatch_Event::Target)
};

// Where each translation goes.
enum class TBatch_Target {
  Beside,   // a new file with the proposed name (Propose_Output_Name) beside the source
  Output,   // the one file Output_Path
  Stdout,   // standard output
  In_Place, // the source itself, replaced safely
  Pairs,    // the operands are pairs of a source and its own target
};

// Why a run refuses a file (TReason::Refused), for a front end that words refusals itself;
// where the refusal is about another file, TBatch_Event::Other or Failing_Path names it.
enum class TRefusal {
  None,
  Folder,             // a folder where a file was wanted (named without Recursive, or met so)
  Not_Regular,        // a FIFO, device or socket beside which nothing is written, or in place
  Folder_Overlap,     // a folder operand is, holds or lies in an earlier one
  Git_List,           // git could not list what it sees below a folder operand (Text)
  Walk_Entry,         // the walk could not read a folder below an operand (Text: errno's)
  Target_Exists,      // Beside without Overwrite: Target exists, kept (Failing_Path names it)
  Target_Is_Folder,   // a folder stands at Target's name
  Target_Not_Regular, // Target is a link, FIFO or device the walk found; kept
  Target_Is_Source,   // Target is also a source of this run: Other, as that source is named
  Target_Taken,       // Target is also the target of Other, planned before (or found by a
                      // walk as Other's earlier result)
  Target_Of_Other,    // the file is the target of Other, named in this run; not read
};

// How a run names a file in the texts it hands over (refusals, clashes): the CLI quotes names
// for a shell, a window shows them as they are.
using TName_Quote = std::function<std::string(std::string_view name)>;

// Everything a run needs to know before it starts; not changed during it.
struct TBatch_Options {
  TBatch_Action Action = TBatch_Action::Translate;
  TBatch_Target Target = TBatch_Target::Beside;
  // The translation; its Mode counts only with Has_Mode, else each file's project rules
  // (.gitattributes, .editorconfig) decide, and a file no rule covers keeps its own
  // most frequent break.
  TTranslation_Options Translation;
  bool Has_Mode = false;
  bool Recursive = false;  // folders are walked (else refused as folders)
  bool Force = false;      // translate what the guard would skip
  bool Overwrite = false;  // Beside: replace an existing target
  bool Keep_Date = false;  // a written regular file gets its source's times
  std::string Output_Path; // Target Output
  // Files worked on at once; 0: one per processor the process may run on (fewer under a
  // small limit of open descriptors).
  unsigned Jobs = 0;
  // Files at least this large report their progress (TBatch_Event::Progress); 0: every
  // file, whatever its size; -1: none, and no Started or Finished events either.
  std::int64_t Progress_From = -1;
  // Bytes a file run reads and writes at a time (TRun_Settings::Piece_Size): the window keeps
  // the translator's own block; a command-line run may take larger pieces, which cost fewer
  // system calls per byte.
  std::size_t Piece_Size = Block_Size;
  // Walks leave out what these gitignore-style patterns match (exclude_patterns.h), each
  // relative to the folder operand walked: such files are neither read nor counted, such
  // folders not entered.
  std::vector<std::string> Exclude;
  // Project rules: what `git add --renormalize` would store, not what a checkout writes.
  bool Renormalize = false;
  // A rule's insert_final_newline is not followed (Translation.Add_Final_Break still is).
  bool No_Final_Newline = false;
  // The files below the folder operands are counted before any is worked on (a walk more of
  // each folder), for a Total event.
  bool Count_First = false;
  // Plan: each file a Translate run would work on is also opened and its first block looked
  // at, as that run's first look does (the probe, the project rules, the guard), so that the
  // plan gives the outcome that run would give a file it leaves out (Guard_*, Rule_*, Failed,
  // Refused); otherwise a plan reads nothing. Standard input is never read by a plan.
  bool Look_First = false;
  // Only these files are worked on, as the run names them (TBatch_Event::Path: an operand as
  // given, or a file as a walk of one finds it); the rest of what the operands give is left
  // out, neither read nor counted. Empty: every file. For a front end that looked at a walk's
  // files first and now works on some of them: they are still found by the walk, never
  // opened by path, which a link swapped in meanwhile could lead elsewhere.
  std::vector<std::string> Only;
  // Names in texts; none: as they are.
  TName_Quote Quote;
  // The operands as given: files, folders, "-" for standard input (at most once). Pairs:
  // source, target, source, target...
  std::vector<std::string> Operands;
};

} // namespace zentrova::batch
