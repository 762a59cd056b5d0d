#include "batch_plan.h"

#include "output_name.h"

#include <map>
#include <utility>

namespace zentrova::batch {

namespace {

// What tells one file from another: its identity where it exists, otherwise its folder's
// resolved path and its name.
struct TFile_Key {
  bool Exists = false;
  TFile_Identity Identity;
  std::string Path;
  bool Folder = false;

  bool operator<(const TFile_Key& other) const {
    if (Exists != other.Exists) {
      return Exists < other.Exists;
    }
    if (Exists) {
      return Identity < other.Identity;
    }
    return Path < other.Path;
  }
};

// The key of a name that may not exist yet: its folder resolved, then its name; the path as
// it is where its folder cannot be resolved.
std::string Resolved_Name_Key(const TPath& path) {
  const TPath folder = path.Folder();
  if (!Look_At(folder).Exists) {
    return path.Key();
  }
  return folder.Resolved().Join(path.Name()).Key();
}

TFile_Key Key_Of(const std::string& path) {
  TFile_Key key;
  const TFile_Look look = Look_At(TPath(path), true);
  if (look.Exists && look.Identity.Known()) {
    key.Exists = true;
    key.Identity = look.Identity;
    key.Folder = look.Folder;
  } else {
    key.Path = Resolved_Name_Key(TPath(path));
  }
  return key;
}

} // namespace

std::string Proposed_Target(const std::string& source) {
  const TPath path(source);
  return path.With_Name(Propose_Output_Name(path.Name())).Text();
}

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

// --- the planner of a run ----------------------------------------------------------------------

TBatch_Planner::TBatch_Planner(TBatch_Action action, TBatch_Target target, TName_Quote quote)
    : Action_(action), Target_(target), Quote_(std::move(quote)) {}

std::string TBatch_Planner::Quoted(std::string_view name) const {
  return Quote_ ? Quote_(name) : std::string(name);
}

namespace {

// The clash texts with every name as the front end shows names.
std::string Clash_Text(const std::vector<TPlanned_Translation>& run, std::size_t index,
                       const TPlan_Verdict& verdict, const TName_Quote& quote) {
  std::vector<TPlanned_Translation> quoted;
  quoted.reserve(run.size());
  const auto shown = [&](const std::string& name) { return quote ? quote(name) : name; };
  for (const TPlanned_Translation& translation : run) {
    quoted.push_back({shown(translation.Source),
                      translation.Target.empty() ? std::string() : shown(translation.Target)});
  }
  return Plan_Clash_Text(quoted, index, verdict);
}

TRefusal Refusal_Of(TPlan_Clash clash) {
  switch (clash) {
  case TPlan_Clash::Target_Is_Folder:
    return TRefusal::Target_Is_Folder;
  case TPlan_Clash::Target_Is_Source:
    return TRefusal::Target_Is_Source;
  case TPlan_Clash::Target_Taken:
    return TRefusal::Target_Taken;
  default:
    return TRefusal::None; // Source_Twice is no refusal: the file is done under another name
  }
}

} // namespace

std::vector<TPlanned_File> TBatch_Planner::Plan_Named(const std::vector<std::string>& sources,
                                                      const std::vector<std::string>& targets) {
  std::vector<TPlanned_File> planned(sources.size());
  std::vector<TPlanned_Translation> run;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string target;
    if (Target_ == TBatch_Target::Beside) {
      target = Proposed_Target(sources[i]);
    } else if (Target_ == TBatch_Target::Pairs) {
      target = targets[i];
    }
    planned[i].Target = target;
    run.push_back({sources[i], target});
    if (!target.empty()) {
      const TPath path(target);
      Named_Targets_.emplace(path.Folder().Resolved().Join(path.Name()).Key(), sources[i]);
    }
  }
  const std::vector<TPlan_Verdict> verdicts = Plan_Run(run);
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (verdicts[i].Clash == TPlan_Clash::Source_Twice) {
      planned[i].Done_Already = Clash_Text(run, i, verdicts[i], Quote_);
      planned[i].Other = run[verdicts[i].Other].Source;
    } else if (verdicts[i].Clash != TPlan_Clash::None) {
      planned[i].Refusal = Clash_Text(run, i, verdicts[i], Quote_);
      planned[i].Refused = Refusal_Of(verdicts[i].Clash);
      if (verdicts[i].Clash != TPlan_Clash::Target_Is_Folder) {
        planned[i].Other = run[verdicts[i].Other].Source;
      }
    }
    if (Target_ == TBatch_Target::In_Place) {
      if (const TFile_Look look = Look_At(TPath(sources[i])); look.Exists) {
        Replaced_.emplace(look.Identity, sources[i]);
        Named_In_Place_ = true;
      }
    }
  }
  return planned;
}

std::string TBatch_Planner::Plan_Folder(const std::string& path) {
  const TPath resolved = TPath(path).Resolved();
  for (const TPath& earlier : Walked_) {
    if (resolved.Lies_In(earlier) || earlier.Lies_In(resolved)) {
      return "Overlaps a folder named before it; each file is worked on once";
    }
  }
  Walked_.push_back(resolved);
  return {};
}

TPlanned_File TBatch_Planner::Plan_Found(const std::string& path, const TFile_Look& known,
                                         const TListed_Target& listed) {
  TPlanned_File planned;
  if (Action_ != TBatch_Action::Translate) {
    return planned;
  }
  if (Target_ == TBatch_Target::In_Place) {
    // The walk's own look at the file spares a second one by path on trees of many files.
    const TFile_Look look = known.Links != 0 ? known : Look_At(TPath(path), false);
    // A file of one link cannot come twice: folders do not overlap, links are not followed.
    if (look.Exists && (look.Links > 1 || Named_In_Place_)) {
      if (const auto first = Replaced_.find(look.Identity); first != Replaced_.end()) {
        const std::vector<TPlanned_Translation> run = {{first->second, ""}, {path, ""}};
        planned.Done_Already = Clash_Text(run, 1, {TPlan_Clash::Source_Twice, 0}, Quote_);
        planned.Other = first->second;
      } else if (look.Links > 1) {
        Replaced_.emplace(look.Identity, path);
      }
    }
    return planned;
  }
  if (Target_ != TBatch_Target::Beside) {
    return planned;
  }
  planned.Target = Proposed_Target(path);
  const TPath source(path);
  const std::string folder = source.Folder().Text();
  if (!Named_Targets_.empty()) {
    auto [resolved, added] = Resolved_Folders_.emplace(folder, std::string());
    if (added) {
      resolved->second = source.Folder().Resolved().Text();
    }
    const auto named = [&](const std::string& file) {
      return Named_Targets_.find(TPath(resolved->second).Join(TPath(file).Name()).Key());
    };
    if (const auto target = named(path); target != Named_Targets_.end()) {
      planned.Refusal = "Is the target of " + Quoted(target->second) + " in this run; not read";
      planned.Refused = TRefusal::Target_Of_Other;
      planned.Other = target->second;
      return planned;
    }
    if (const auto target = named(planned.Target); target != Named_Targets_.end()) {
      const std::vector<TPlanned_Translation> both = {{target->second, planned.Target},
                                                      {path, planned.Target}};
      planned.Refusal = Clash_Text(both, 1, {TPlan_Clash::Target_Taken, 0}, Quote_);
      planned.Refused = TRefusal::Target_Taken;
      planned.Other = target->second;
      return planned;
    }
  }
  while (!Folders_.empty() && !TPath(folder).Lies_In(TPath(Folders_.back().Folder))) {
    Folders_.pop_back();
  }
  if (Folders_.empty() || Folders_.back().Folder != folder) {
    Folders_.push_back({folder, {}});
  }
  using TKind = TListed_Target::TKind;
  if (listed.Kind == TKind::Result && listed.Result_Of != source.Name()) {
    // Another source's earlier result, which that one may replace: this one must not.
    const std::string owner = source.With_Name(listed.Result_Of).Text();
    const std::vector<TPlanned_Translation> both = {{owner, planned.Target},
                                                    {path, planned.Target}};
    planned.Refusal = Clash_Text(both, 1, {TPlan_Clash::Target_Taken, 0}, Quote_);
    planned.Refused = TRefusal::Target_Taken;
    planned.Other = owner;
    return planned;
  }
  const std::vector<TPlanned_Translation> run = {{path, planned.Target}};
  const TFile_Look existing = Look_At(TPath(planned.Target), false);
  // The file's own earlier result, or a file the walk does not keep: no source of the run,
  // so the target is an existing one, which the run replaces only when asked to.
  const bool no_source = listed.Kind == TKind::Result || listed.Kind == TKind::None;
  if (existing.Exists && !(existing.Regular && no_source)) {
    if (existing.Folder) {
      planned.Refusal = Clash_Text(run, 0, {TPlan_Clash::Target_Is_Folder, 0}, Quote_);
      planned.Refused = TRefusal::Target_Is_Folder;
    } else if (existing.Regular) {
      // The walk lists the target as a source of its own.
      planned.Refusal = Clash_Text(run, 0, {TPlan_Clash::Target_Is_Source, 0}, Quote_);
      planned.Refused = TRefusal::Target_Is_Source;
      planned.Other = planned.Target;
    } else {
      // The walk follows no link; neither does what it writes, even with --overwrite.
      planned.Refusal = "Target " + Quoted(planned.Target) + " is not a regular file; kept";
      planned.Refused = TRefusal::Target_Not_Regular;
    }
    return planned;
  }
  // By the platform's rule: "a.NEW" and "A.NEW" are one file where case is folded.
  const auto [other, added] = Folders_.back().Sources.emplace(TPath(planned.Target).Key(), path);
  if (!added) {
    const std::vector<TPlanned_Translation> both = {{other->second, planned.Target},
                                                    {path, planned.Target}};
    planned.Refusal = Clash_Text(both, 1, {TPlan_Clash::Target_Taken, 0}, Quote_);
    planned.Refused = TRefusal::Target_Taken;
    planned.Other = other->second;
  }
  return planned;
}

} // namespace zentrova::batch
