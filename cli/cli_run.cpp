// zentrova-cli's run: the options handed to the run layer, its events written as the
// reports, warnings and errors of the command line, in the order of the files.
#include "cli_run.h"

#include "batch_run.h"
#include "cli_text.h"
#include "finding_format.h"
#include "output_name.h"
#include "progress_bar.h"
#include "text_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>

namespace zentrova::cli {

namespace {

using batch::TBatch_Event;
using batch::TReason;

// Files larger than this get a progress bar by default (when standard error is a terminal).
constexpr std::int64_t Progress_Threshold = std::int64_t{64} << 20;

// A tree run counts its files on a terminal; a log gets only the summary line at the end.
bool Draws_Count(const TCli_Options& options) {
  return options.Recursive && options.Report != TReport_Level::Quiet &&
         options.Progress != TProgress_Choice::Off &&
         (options.Progress == TProgress_Choice::On || isatty(STDERR_FILENO) == 1);
}

// What one outcome prints and counts.
struct TRendered {
  std::string Out; // for standard output
  std::string Err; // for standard error
  bool Trouble = false;
  bool Found = false;     // --check: not in the convention yet; or rules in conflict
  bool Unchanged = false; // --in-place: already right, left as it was
  bool Changed = false;   // --in-place: replaced by its translation
  // A file the guard skipped: not trouble. Its warning is printed for a named file (or
  // with -v); files found by -r are counted under the label for one summary line.
  std::string Skip_Label;
  std::string Skip_Warning;
};

batch::TBatch_Options Batch_Options(const TCli_Options& options) {
  batch::TBatch_Options batch;
  batch.Action = options.Action == TCli_Action::Check  ? batch::TBatch_Action::Check
                 : options.Action == TCli_Action::Info ? batch::TBatch_Action::Info
                                                       : batch::TBatch_Action::Translate;
  switch (options.Target) {
  case TTarget_Kind::Beside:
    batch.Target = batch::TBatch_Target::Beside;
    break;
  case TTarget_Kind::Output:
    batch.Target = batch::TBatch_Target::Output;
    break;
  case TTarget_Kind::Stdout:
    batch.Target = batch::TBatch_Target::Stdout;
    break;
  case TTarget_Kind::In_Place:
    batch.Target = batch::TBatch_Target::In_Place;
    break;
  case TTarget_Kind::Pairs:
    batch.Target = batch::TBatch_Target::Pairs;
    break;
  }
  batch.Translation = options.Translation;
  batch.Has_Mode = options.Has_Mode;
  batch.Recursive = options.Recursive;
  batch.Force = options.Force;
  batch.Overwrite = options.Overwrite;
  batch.Keep_Date = options.Keep_Date;
  batch.Output_Path = options.Output_Path;
  batch.Jobs = options.Jobs;
  // 256 KiB pieces measured cheapest for whole files here (about 8% less CPU than 64 KiB on
  // tmpfs, level on ext4; larger pieces cost more into a fresh file).
  batch.Piece_Size = 4 * Block_Size;
  switch (options.Progress) {
  case TProgress_Choice::On:
    batch.Progress_From = 0;
    break;
  case TProgress_Choice::Off:
    batch.Progress_From = -1;
    break;
  case TProgress_Choice::Automatic:
    batch.Progress_From = isatty(STDERR_FILENO) == 1 ? Progress_Threshold + 1 : -1;
    break;
  }
  batch.Exclude = options.Exclude;
  batch.Renormalize = options.Renormalize;
  batch.No_Final_Newline = options.No_Final_Newline;
  batch.Count_First = Draws_Count(options);
  batch.Quote = [](std::string_view name) { return Quote_Name(name); };
  batch.Operands = options.Files;
  return batch;
}

// The tree summary's name for files a rule leaves alone, by why.
const char* Rule_Skip_Label(rules::TSkip skip) {
  switch (skip) {
  case rules::TSkip::Text_Unset:
    return "-text";
  case rules::TSkip::Skip_Worktree:
    return "skip-worktree";
  case rules::TSkip::Assume_Unchanged:
    return "assume-unchanged";
  default:
    return "binary to git";
  }
}

// What a file already is, as the line about the copy it does not need says it: "LF",
// "CR LF", "CR", "LF CR", or "consistent" where no rule names a convention.
std::string Wanted_Label(const std::string& wanted) {
  static const std::pair<const char*, const char*> labels[] = {
      {"unix", "LF"}, {"pc", "CR LF"}, {"mac", "CR"}, {"oddball", "LF CR"}};
  for (const auto& [name, label] : labels) {
    if (wanted == name) {
      return label;
    }
  }
  return wanted;
}

// SARIF's artifact URIs are relative to one folder: the folder operand when there is only
// one, else the working folder. The path of a finding relative to it, and its file URI.
struct TSarif_Root {
  std::string Lead;     // what every path found below the folder begins with ("" or "src/")
  std::string Base_Uri; // file:///.../
};

TSarif_Root Sarif_Root(const TCli_Options& options) {
  TSarif_Root root;
  std::string folder = ".";
  if (options.Recursive && options.Files.size() == 1) {
    folder = options.Files.front();
    root.Lead = folder;
    if (!root.Lead.empty() && root.Lead.back() != '/') {
      root.Lead += '/';
    }
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr),
                                                             &std::free);
  if (resolved) {
    root.Base_Uri = Folder_File_Uri(resolved.get());
  }
  return root;
}

// A path as SARIF's artifact URI takes it: relative to the root, without "./".
std::string Relative_To(const std::string& path, const TSarif_Root& root) {
  std::string relative = path;
  if (!root.Lead.empty() && relative.compare(0, root.Lead.size(), root.Lead) == 0) {
    relative.erase(0, root.Lead.size());
  }
  while (relative.compare(0, 2, "./") == 0) {
    relative.erase(0, 2);
  }
  return relative;
}

// What an outcome of --check finds wrong, each finding with its line. The breaks and the
// final break come from the places the check found; what else makes a translation differ
// (a byte-order mark, tabs, NULs, a Control-Z) is named as the option that asks for it.
std::vector<TFinding> Check_Findings(const TBatch_Event& outcome, const TCli_Options& options) {
  const TTranslation_Options& asked = outcome.Translation;
  TWanted_Breaks wanted;
  if (outcome.Wanted != "consistent") {
    wanted.Kind = Break_Kind_Of(asked.Mode);
  }
  wanted.Rule = outcome.Rule.Rule;
  wanted.Final_Break = asked.Add_Final_Break;
  wanted.Final_Rule = options.Translation.Add_Final_Break ? "--add-eol" : outcome.Rule.Final_Rule;
  std::vector<TFinding> findings;
  const auto add = [&](TFinding_Kind kind, std::int64_t line, const std::string& message) {
    TFinding finding;
    finding.Path = outcome.Path;
    finding.Line = line;
    finding.Column = line > 0 ? 1 : 0;
    finding.Kind = kind;
    finding.Message = message;
    findings.push_back(std::move(finding));
  };
  const bool utf8_mark = outcome.Byte_Order_Mark == "utf-8";
  if (asked.Byte_Order_Mark == TBOM_Action::Remove && utf8_mark) {
    add(TFinding_Kind::Byte_Order_Mark, 1, "UTF-8 byte-order mark, wanted none (--remove-bom)");
  } else if (asked.Byte_Order_Mark == TBOM_Action::Add && !utf8_mark &&
             outcome.Counts.Encoding == TText_Encoding::Bytes && outcome.Counts.Bytes > 0) {
    add(TFinding_Kind::Byte_Order_Mark, 1, "no byte-order mark, wanted UTF-8 (--add-bom)");
  }
  for (TFinding& finding : Line_Break_Findings(outcome.Path, outcome.Lines, wanted)) {
    findings.push_back(std::move(finding));
  }
  if (findings.empty()) {
    const TContent_Counts& counts = outcome.Counts;
    if (asked.Replace_Tabs_by_Blanks && counts.Tabs > 0) {
      add(TFinding_Kind::Wrong_Break, 0, "tabs, wanted blanks (--tabs-to-blanks)");
    } else if (asked.Strip_Nulls && counts.Nuls > 0) {
      add(TFinding_Kind::Wrong_Break, 0, "NUL bytes, wanted none (--strip-nulls)");
    } else if (asked.Stop_At_Ctrl_Z && counts.Ctrl_Zs > 0) {
      add(TFinding_Kind::Wrong_Break, 0, "bytes after a Control-Z, wanted none (-z)");
    } else {
      add(TFinding_Kind::Wrong_Break, 0, "a translation would change it");
    }
  }
  return findings;
}

class TRenderer {
public:
  explicit TRenderer(const TCli_Options& options)
      : Options_(options),
        Root_(Options_.Format == TFinding_Format::Sarif ? Sarif_Root(options) : TSarif_Root{}),
        Writer_(Options_.Format, ZENTROVA_VERSION, Root_.Base_Uri) {}

  // What --check writes before its first finding (SARIF's log begins).
  void Begin();

  // Receives every event of the run.
  void On_Event(const TBatch_Event& event, batch::TBatch_Run& run);
  // The exit status, once the run is over.
  int Exit_Status() const;

private:
  TRendered Render(const TBatch_Event& outcome);
  std::string Findings_Text(const std::vector<TFinding>& findings);
  void Count(const TBatch_Event& outcome, const TRendered& rendered);
  void Count_Tree_Skip(const std::string& label, const TBatch_Event& outcome);
  void Add_Report(TRendered& rendered, const TBatch_Event& outcome, const std::string& target,
                  bool report_to_stderr) const;
  void Print(const TBatch_Event& outcome);
  void Finish();
  void Count_Skip(const std::string& label);

  const TCli_Options& Options_;
  TSarif_Root Root_;
  TFinding_Writer Writer_;
  bool Writes_Findings_ = false;
  TTree_Counts Tree_;
  std::int64_t Total_ = -1; // the files of the run, when counted first
  TProgress_Bar Bar_;
  // Files found by -r that the guard skipped, per label in the order first met.
  std::vector<std::pair<std::string, std::int64_t>> Skips_;
  bool Trouble_ = false;
  bool Found_ = false;
  std::size_t Unchanged_ = 0;
  std::size_t Changed_ = 0;
  bool Output_Broken_ = false;
  int Output_Errno_ = 0;
};

void TRenderer::Add_Report(TRendered& rendered, const TBatch_Event& outcome,
                           const std::string& target, bool report_to_stderr) const {
  std::string text;
  if (Options_.Report == TReport_Level::Verbose) {
    text = Report_Block(outcome.Path, target, outcome.Statistics, outcome.Translation);
  } else if (Options_.Report == TReport_Level::Normal && !report_to_stderr) {
    text = Report_Line(outcome.Path, target, outcome.Statistics, outcome.Translation);
  }
  (report_to_stderr ? rendered.Err : rendered.Out) += text;
}

void TRenderer::Begin() {
  Writes_Findings_ =
      Options_.Action == TCli_Action::Check && Options_.Report != TReport_Level::Quiet;
  if (Writes_Findings_) {
    const std::string begin = Writer_.Begin();
    if (!begin.empty() && !Write_Text(stdout, begin)) {
      Output_Broken_ = true;
      Output_Errno_ = errno;
    }
  }
}

std::string TRenderer::Findings_Text(const std::vector<TFinding>& findings) {
  std::string text;
  for (TFinding finding : findings) {
    finding.Relative_Path = Relative_To(finding.Path, Root_);
    // GitHub matches a file to the diff by its path from the workspace, "./" unexpected.
    while (Options_.Format == TFinding_Format::Github && finding.Path.compare(0, 2, "./") == 0) {
      finding.Path.erase(0, 2);
    }
    text += Writer_.Finding(finding);
  }
  return text;
}

TRendered TRenderer::Render(const TBatch_Event& outcome) {
  TRendered rendered;
  const std::string& path = outcome.Path;
  const bool quiet = Options_.Report == TReport_Level::Quiet;
  const bool checking = Options_.Action == TCli_Action::Check;
  switch (outcome.Reason) {
  case TReason::Refused:
  case TReason::Failed:
    rendered.Err =
        Error_Line(outcome.Failing_Path.empty() ? path : outcome.Failing_Path, outcome.Text);
    rendered.Trouble = true;
    break;
  case TReason::Done_Already:
    if (!quiet) {
      rendered.Out = Quote_Name(path) + ": " + outcome.Text + "\n";
    }
    break;
  case TReason::Rule_Error:
    rendered.Err = "zentrova-cli: " + outcome.Text + "\n";
    rendered.Trouble = true;
    break;
  case TReason::Rule_Skip:
    if (Options_.Report == TReport_Level::Verbose) {
      rendered.Err = Error_Line(path, "left alone, as " + outcome.Rule.Rule + " says");
    }
    break;
  case TReason::Rule_Conflict: {
    rendered.Found = true;
    const std::string text =
        "rules disagree, left alone: " + outcome.Rule.Rule + " and " + outcome.Rule.Other_Rule;
    rendered.Err = Error_Line(path, text);
    if (checking && !quiet) {
      TFinding finding;
      finding.Path = path;
      finding.Kind = TFinding_Kind::Rules_Conflict;
      finding.Message = text;
      rendered.Out = Findings_Text({finding});
    }
    break;
  }
  case TReason::Guard_Binary:
  case TReason::Guard_Stray_CR: {
    rendered.Skip_Label = Skip_Label(outcome.Guard_Kind);
    const std::string reason = outcome.Guard_Kind
                                   ? Guard_Reason(*outcome.Guard_Kind, outcome.Guard_Format)
                                   : Stray_CR_Reason();
    // "skipped, ..." becomes "not checked, ..." for --check.
    rendered.Skip_Warning =
        Error_Line(path, checking ? "not checked, " + reason.substr(9) : reason);
    if (path == "-" && !checking) {
      // A filter that skips leaves the pipeline without its data: that fails, as it does
      // for dos2unix.
      rendered.Err = rendered.Skip_Warning;
      rendered.Skip_Label.clear();
      rendered.Trouble = true;
    }
    break;
  }
  case TReason::Checked_Right:
    break;
  case TReason::Checked_Wrong:
    rendered.Found = true;
    if (!quiet) {
      rendered.Out = Findings_Text(Check_Findings(outcome, Options_));
    }
    break;
  case TReason::Inspected:
    // Only a rule file that cannot be read is said here; the row shows the rest.
    if (!outcome.Rule.Error.empty()) {
      rendered.Err = "zentrova-cli: " + outcome.Rule.Error + "\n";
      rendered.Trouble = true;
    }
    if (!quiet) {
      std::string rule = outcome.Rule.Rule;
      if (!outcome.Rule.Other_Rule.empty()) {
        rule += " vs " + outcome.Rule.Other_Rule;
      }
      rendered.Out = Info_Row(path, outcome.Counts,
                              Verdict_Name(outcome.Counts, outcome.Guard_Kind, outcome.Stray_CR),
                              outcome.Wanted, rule, Options_.Json, outcome.Byte_Order_Mark);
    }
    break;
  case TReason::Unchanged:
    if (Options_.Target == TTarget_Kind::Beside && !outcome.From_Walk) {
      // Said for each file named: a user who asked for FILE.NEW learns why there is none.
      if (!quiet) {
        rendered.Out = Quote_Name(path) + ": already " + Wanted_Label(outcome.Wanted) + ", so no " +
                       Quote_Name(Propose_Output_Name(path)) + " is written\n";
      }
      break;
    }
    rendered.Unchanged = true;
    if (Options_.Report == TReport_Level::Verbose) {
      rendered.Out = Quote_Name(path) + ": already right, left as it was\n";
    }
    break;
  case TReason::Translated:
    if (!outcome.Text.empty()) {
      rendered.Err = Error_Line(outcome.Failing_Path, outcome.Text);
      rendered.Trouble = true;
    }
    if (Options_.Target == TTarget_Kind::In_Place) {
      rendered.Changed = true;
      Add_Report(rendered, outcome, path, false);
    } else {
      Add_Report(rendered, outcome, outcome.Target, outcome.To_Standard_Output);
    }
    break;
  }
  return rendered;
}

void TRenderer::Print(const TBatch_Event& outcome) {
  const TRendered rendered = Render(outcome);
  Trouble_ = Trouble_ || rendered.Trouble;
  Found_ = Found_ || rendered.Found;
  Unchanged_ += rendered.Unchanged ? 1 : 0;
  Changed_ += rendered.Changed ? 1 : 0;
  Count(outcome, rendered);
  std::string err = rendered.Err;
  std::string out = rendered.Out;
  if (!rendered.Skip_Label.empty() && Options_.Report != TReport_Level::Quiet) {
    if (outcome.From_Walk && Options_.Report != TReport_Level::Verbose) {
      Count_Skip(rendered.Skip_Label);
    } else if (Writes_Findings_ && Options_.Format != TFinding_Format::Text) {
      // A CI reader sees the file left unchecked where it sees the findings: a warning.
      out += Findings_Text({Skip_Finding(outcome.Path, outcome.Guard_Kind)});
    } else {
      err += rendered.Skip_Warning;
    }
  }
  if (!err.empty()) {
    Bar_.Clear();
    std::fflush(stdout); // keeps a terminal's view of both streams in order
    (void)Write_Text(stderr, err);
  }
  if (!out.empty() && !Output_Broken_) {
    // Standard output may be the terminal the count is drawn on.
    if (Total_ >= 0) {
      Bar_.Clear();
    }
    if (!Write_Text(stdout, out)) {
      Output_Broken_ = true;
      Output_Errno_ = errno;
    }
  }
}

void TRenderer::Count(const TBatch_Event& outcome, const TRendered& rendered) {
  ++Tree_.Files;
  switch (outcome.Reason) {
  case TReason::Checked_Wrong:
    ++Tree_.To_Fix;
    break;
  case TReason::Translated:
    ++Tree_.Converted;
    break;
  case TReason::Unchanged:
  case TReason::Checked_Right:
  case TReason::Done_Already:
    ++Tree_.Already_Right;
    break;
  case TReason::Rule_Skip:
    Count_Tree_Skip(Rule_Skip_Label(outcome.Rule.Skip), outcome);
    break;
  case TReason::Rule_Conflict:
    ++Tree_.Conflicts;
    break;
  case TReason::Refused:
  case TReason::Failed:
  case TReason::Rule_Error:
    ++Tree_.Troubles;
    break;
  default:
    break;
  }
  if (!rendered.Skip_Label.empty()) {
    Count_Tree_Skip(rendered.Skip_Label, outcome);
  }
}

void TRenderer::Count_Tree_Skip(const std::string& label, const TBatch_Event& outcome) {
  const auto found = std::find_if(Tree_.Skips.begin(), Tree_.Skips.end(),
                                  [&label](const auto& skip) { return skip.first == label; });
  if (found == Tree_.Skips.end()) {
    Tree_.Skips.emplace_back(label, 1);
  } else {
    ++found->second;
  }
  Tree_.Listed = Tree_.Listed || !outcome.From_Walk || Options_.Report == TReport_Level::Verbose;
}

void TRenderer::Count_Skip(const std::string& label) {
  const auto found = std::find_if(Skips_.begin(), Skips_.end(),
                                  [&label](const auto& skip) { return skip.first == label; });
  if (found == Skips_.end()) {
    Skips_.emplace_back(label, 1);
  } else {
    ++found->second;
  }
}

void TRenderer::On_Event(const TBatch_Event& event, batch::TBatch_Run& run) {
  switch (event.Kind) {
  case TBatch_Event::TKind::Note:
    if (Options_.Report != TReport_Level::Quiet) {
      Bar_.Clear();
      (void)Write_Text(stderr, Error_Line(event.Path, event.Text));
    }
    break;
  case TBatch_Event::TKind::Total:
    Total_ = static_cast<std::int64_t>(event.Files);
    break;
  case TBatch_Event::TKind::Started:
    break;
  case TBatch_Event::TKind::Progress:
    Bar_.Update(event.Index, event.Path, event.Percent);
    break;
  case TBatch_Event::TKind::Finished:
    Bar_.Finish(event.Index);
    break;
  case TBatch_Event::TKind::Outcome:
    Print(event);
    if (Total_ >= 0) {
      Bar_.Count(Tree_.Files, std::max(Total_, Tree_.Files));
    }
    if (Output_Broken_ && Options_.Action != TCli_Action::Translate) {
      run.Cancel(); // nobody reads the answers any more
    }
    break;
  case TBatch_Event::TKind::Summary:
    Finish();
    break;
  }
}

void TRenderer::Finish() {
  Bar_.Clear();
  if (Writes_Findings_ && !Output_Broken_) {
    const std::string end = Writer_.End();
    if (!end.empty() && !Write_Text(stdout, end)) {
      Output_Broken_ = true;
      Output_Errno_ = errno;
    }
  }
  if (!Output_Broken_ && !Flush_Text(stdout)) {
    Output_Broken_ = true;
    Output_Errno_ = errno;
  }
  // A tree run ends in one line on standard error that sums it all up (so that what --check
  // writes stays only its findings); other runs keep their own two.
  const bool tree = Options_.Recursive;
  if (tree && Options_.Report != TReport_Level::Quiet) {
    (void)Write_Text(stderr,
                     "zentrova-cli: " + Tree_Summary(Options_.Action == TCli_Action::Check,
                                                     Options_.Action == TCli_Action::Info, Tree_));
  }
  if (!tree && Unchanged_ > 0 && Options_.Report != TReport_Level::Quiet && !Output_Broken_) {
    const bool one = Unchanged_ == 1;
    if (!Write_Text(stdout, std::to_string(Unchanged_) + (one ? " file" : " files") +
                                " already right, left as " + (one ? "it was\n" : "they were\n")) ||
        !Flush_Text(stdout)) {
      Output_Broken_ = true;
      Output_Errno_ = errno;
    }
  }
  if (Output_Broken_) {
    (void)Write_Text(
        stderr, Error_Line("standard output", Source_Failure_From_Errno(Output_Errno_).what()));
    Trouble_ = true;
  }
  if (!tree && !Skips_.empty()) {
    const std::string summary =
        Skip_Summary(Skips_, Options_.Action == TCli_Action::Check ? "not checked" : "skipped");
    (void)Write_Text(stderr, "zentrova-cli: " + summary);
  }
}

int TRenderer::Exit_Status() const {
  const bool changed_counts = Options_.Exit_If_Changed && Changed_ > 0;
  return Trouble_ ? Exit_Trouble : Found_ || changed_counts ? Exit_Found : Exit_Done;
}

} // namespace

int Run_Command(const TCli_Options& options) {
  // Every temporary of a replacement under way goes when the user interrupts. A reader of
  // the report that goes away must not end the program half-way through writing files
  // either: the failed write is reported instead. Looking and filtering keep the quiet end
  // that a closed pipe gives them.
  Clean_Up_Temporaries_On_Signals();
  const bool writes_files = options.Action == TCli_Action::Translate &&
                            options.Target != TTarget_Kind::Stdout &&
                            !(options.Target == TTarget_Kind::Beside &&
                              (options.Files.empty() || options.Files.front() == "-"));
#ifdef SIGPIPE // Windows reports a closed pipe as a failed write, never as a signal.
  if (writes_files) {
    std::signal(SIGPIPE, SIG_IGN);
  }
#else
  (void)writes_files;
#endif
  if (options.Action == TCli_Action::Info && !options.Json &&
      options.Report != TReport_Level::Quiet) {
    (void)Write_Text(stdout, Info_Header());
  }
  TRenderer renderer(options);
  renderer.Begin();
  batch::TBatch_Run* running = nullptr;
  batch::TBatch_Run run(Batch_Options(options), [&renderer, &running](const TBatch_Event& event) {
    renderer.On_Event(event, *running);
  });
  running = &run;
  run.Run();
  return renderer.Exit_Status();
}

} // namespace zentrova::cli
