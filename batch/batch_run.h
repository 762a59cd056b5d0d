// One run of many files beneath every front end: operands and options in, a stream of events
// out. The run walks folders (never through a link, within a budget of descriptors), plans
// every target before it is written (batch_plan.h), guards against binary files, stray CR
// bytes and wide text, asks the project rules, leaves files already right alone, and writes
// through the engine's safe replacement on a pool of workers. A front end only renders the
// events.
#pragma once

#include "batch_options.h"
#include "content_census.h"
#include "content_sniff.h"
#include "line_findings.h"
#include "project_rules.h"
#include "translation_run.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::batch {

// Why a file ended as it did: the outcome's reason code, for texts and for counts.
enum class TReason {
  Translated,     // written to Target (in place: replaced); Statistics say what was done
  Unchanged,      // in place, or beside itself without a named convention: its translation
                  // is itself (or git keeps its breaks); left as it was, nothing written
  Done_Already,   // another name of a file already done in this run (Other names it)
  Checked_Right,  // Check: in its convention, nothing to change
  Checked_Wrong,  // Check: a translation in place would change it
  Inspected,      // Info: Counts and the guard's findings are filled
  Guard_Binary,   // skipped: binary (a NUL no UTF-16/32 reading explains); Guard_Kind says so
  Guard_Stray_CR, // skipped: CR bytes among other breaks, content rather than breaks
  Rule_Skip,      // left alone as a rule says (-text, binary, an index bit); Rule names it
  Rule_Conflict,  // left alone: two rules ask for different breaks (Rule, Other_Rule)
  Rule_Error,     // a rule file cannot be read or is malformed: Text says which
  Refused,        // the planner or the kind of file forbids it; Refusal says why, Text in
                  // words (Failing_Path or Other names the other file it is about)
  Failed,         // a file operation failed; Code and Text, Failing_Path names the file
};

// What a run hands its front end.
struct TBatch_Event {
  enum class TKind {
    Note,     // a remark on an operand (Path, Text): e.g. a folder outside its work tree
    Total,    // with Count_First, before the first file: Files is how many the run has
    Started,  // a file's work begins (on a worker thread; not with Progress_From -1)
    Progress, // Percent of the file read so far (on a worker thread)
    Finished, // a file's work ended, its progress with it (as Started)
    Outcome,  // a file ended (on the thread that called Run, in the order of the files)
    Summary,  // the run ended (last event, on the thread that called Run)
  };
  TKind Kind = TKind::Outcome;
  std::size_t Index = 0;    // the file's place in the run, from 0, in operand and walk order
  std::string Path;         // as named or as the walk found it ("-": standard input)
  bool From_Walk = false;   // found by walking a folder operand
  std::int32_t Percent = 0; // Progress

  // Outcome:
  // Plan: Translated for a file a Translate run would work on (nothing read yet), or the
  // planner's Refused and Done_Already; with Look_First also the outcome of that run's first
  // look (Guard_*, Rule_*, Failed, Refused). A file stopped by Cancel: Failed, Cancelled set.
  TReason Reason = TReason::Translated;
  TRefusal Refusal = TRefusal::None; // Refused: why (never None then)
  // Translated: where it went ("-": standard output). Refused with a Target_* refusal: the
  // target refused.
  std::string Target;
  bool Target_Exists = false;      // Plan, Beside: Target exists already
  bool To_Standard_Output = false; // Translated: the translation went to standard output
  // Refused, Failed, Rule_Error: the text, without the path. On a Translated outcome: written,
  // but a step after it failed (the times of Keep_Date); that counts as trouble.
  std::string Text;
  std::string Failing_Path; // Failed (or Text set): the file the failure is about
  int Code = 0;             // Failed: the TIO_Failure code
  // Done_Already: the name it was done under. Refused with Target_Is_Source, Target_Taken or
  // Target_Of_Other: the other source, as named.
  std::string Other;
  std::int64_t First_Line = 0;        // the first line the reason is about; 0 when unknown
  rules::TFile_Rule Rule;             // the rule that decided (empty Rule when none did)
  std::string Wanted;                 // the convention asked for: "pc", "unix", "consistent", ...
  TTranslation_Options Translation;   // as applied (mode chosen by rules or by the file)
  TTranslation_Statistics Statistics; // Translated
  TContent_Counts Counts;             // Info, Check
  // Check (of a file read whole): the first break of each kind and the last line.
  TLine_Findings Lines;
  // Info, Check: the byte-order mark the file begins with ("utf-8", "utf-16le", "utf-16be",
  // "utf-32le", "utf-32be"), or empty.
  std::string Byte_Order_Mark;
  std::optional<TContent_Kind> Guard_Kind; // Info, Guard_*: what the guard found
  std::string Guard_Format; // Guard_Binary: the format whose signature decided ("PNG"), if one
  bool Stray_CR = false;    // Info, Guard_Stray_CR

  // Summary: counts over the run.
  std::size_t Files = 0;
  std::size_t Translated = 0;
  std::size_t Unchanged = 0;
  std::size_t Checked_Wrong = 0;
  std::size_t Skipped = 0;   // guard skips
  std::size_t Troubles = 0;  // Refused, Failed, Rule_Error
  std::size_t Conflicts = 0; // Rule_Conflict
  // Summary: the run was cancelled. Outcome: the file was under way when the run was
  // cancelled and stopped at its next block, left as it was (a target not written, a file in
  // place not replaced); Reason Failed, Text "Cancelled", not counted as a trouble.
  bool Cancelled = false;
};

// Receives every event. Outcome, Note and Summary come on the thread that called Run, one
// at a time, in order; what the sink throws there leaves Run once the files already handed
// to workers are done. Started, Progress and Finished come from the workers (from the
// calling thread with one job), possibly at once: quick, thread-safe, and never throwing.
using TBatch_Sink = std::function<void(const TBatch_Event& event)>;

// One run. Not reusable: construct, Run once, read nothing afterwards but the events.
class TBatch_Run {
public:
  TBatch_Run(TBatch_Options options, TBatch_Sink sink);
  ~TBatch_Run();
  TBatch_Run(const TBatch_Run&) = delete;
  TBatch_Run& operator=(const TBatch_Run&) = delete;

  // Works on every operand and returns when all are done or the run was cancelled; the
  // last event is the Summary. Throws nothing of its own (failures are outcomes).
  void Run();
  // Asks the run to stop: no file is added to the run after it; a file under way stops at
  // its next block (an Outcome with Cancelled set), the engine leaving its target as it
  // was; files handed to the workers but not begun are not reported, as files never added.
  // A replacement already made stays whole. Thread-safe; may be called from the sink.
  void Cancel() noexcept;

private:
  struct TState;
  std::unique_ptr<TState> State_;
};

} // namespace zentrova::batch
