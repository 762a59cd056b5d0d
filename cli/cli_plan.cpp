/*
 * Gives each source its target and turns away those that would clash with another file of the run,
 * without writing anything. Plan_Named handles the named files together and remembers their
 * targets and inodes; Plan_Found checks each walked file against that memory, so it has to run
 * after Plan_Named. Plan_Folder comes before the walk of each folder and keeps the walked trees
 * apart, which Plan_Found relies on when it passes over files with a single link. Clashes come
 * back as text in Refusal or Done_Already.
 */
#include "cli_plan.h"

#include "cli_text.h"
#include "output_name.h"
#include "run_plan.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace zentrova::cli {

namespace {

// The clash texts of the engine, with every name quoted as every output line quotes it.
std::string Clash_Text(const std::vector<TPlanned_Translation>& run, std::size_t index,
                       const TPlan_Verdict& verdict) {
  // The copy keeps the order and length of run, because index and the verdict refer to entries by
  // position. An empty target stays empty instead of becoming a quoted empty name.
  std::vector<TPlanned_Translation> quoted;
  quoted.reserve(run.size());
  for (const TPlanned_Translation& translation : run) {
    quoted.push_back({Quote_Name(translation.Source),
                      translation.Target.empty() ? std::string() : Quote_Name(translation.Target)});
  }
  return Plan_Clash_Text(quoted, index, verdict);
}

std::string Same_File_Line(const std::vector<TPlanned_Translation>& run, std::size_t index,
                           const TPlan_Verdict& verdict) {
  return Quote_Name(run[index].Source) + ": " + Clash_Text(run, index, verdict) + "\n";
}

std::string Resolved(const std::string& path) {
  // Given a null buffer, realpath allocates the result, hence the deleter. Where it fails, the
  // path comes back unchanged and is then compared by its spelling.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// The folder part of a path ("." for none, "/" for the root) and the name.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// The character after the prefix must be a slash, so /a/bc does not lie in /a/b. An outer that
// ends in a slash, such as the root, already includes it.
bool Lies_In(const std::string& inner, const std::string& outer) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          (outer.back() == '/' || inner[outer.size()] == '/'));
}

} // namespace

// Only a reference is kept, so the options must outlive the planner.
TCli_Planner::TCli_Planner(const TCli_Options& options) : Options_(options) {}

std::vector<TPlanned_File> TCli_Planner::Plan_Named(const std::vector<std::string>& sources,
                                                    const std::vector<std::string>& targets) {
  std::vector<TPlanned_File> planned(sources.size());
  std::vector<TPlanned_Translation> run;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string target;
    if (Options_.Target == TTarget_Kind::Beside) {
      target = Propose_Output_Name(sources[i]);
    } else if (Options_.Target == TTarget_Kind::Pairs) {
      target = targets[i];
    }
    planned[i].Target = target;
    run.push_back({sources[i], target});
    if (!target.empty()) {
      const auto [folder, name] = Split(target);
      // Only the folder is resolved, since the target itself may not exist yet. Plan_Found builds
      // its keys the same way, so even the double slash of a file in the root matches. For a
      // target proposed twice, emplace keeps the first source.
      Named_Targets_.emplace(Resolved(folder) + "/" + name, sources[i]);
    }
  }
  const std::vector<TPlan_Verdict> verdicts = Plan_Run(run);
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (verdicts[i].Clash == TPlan_Clash::Source_Twice) {
      planned[i].Done_Already = Same_File_Line(run, i, verdicts[i]);
    } else if (verdicts[i].Clash != TPlan_Clash::None) {
      planned[i].Refusal = Clash_Text(run, i, verdicts[i]);
    }
    struct stat info {};
    if (Options_.Target == TTarget_Kind::In_Place && stat(sources[i].c_str(), &info) == 0) {
      Replaced_.emplace(std::pair(info.st_dev, info.st_ino), sources[i]);
      Named_In_Place_ = true;
    }
  }
  return planned;
}

std::string TCli_Planner::Plan_Folder(const std::string& path) {
  const std::string resolved = Resolved(path);
  for (const std::string& earlier : Walked_) {
    // Tested both ways: src/lib after src is refused, and so is src after src/lib. A refused
    // folder is not added to Walked_.
    if (Lies_In(resolved, earlier) || Lies_In(earlier, resolved)) {
      return "Overlaps a folder named before it; each file is worked on once";
    }
  }
  Walked_.push_back(resolved);
  return {};
}

TPlanned_File TCli_Planner::Plan_Found(const std::string& path, const TFound_Identity& known) {
  TPlanned_File planned;
  if (Options_.Action != TCli_Action::Translate) {
    return planned;
  }
  if (Options_.Target == TTarget_Kind::In_Place) {
    struct stat info {};
    // The walk's own look at the file spares a second one by path on trees of many files.
    const bool found = known.Links != 0 || lstat(path.c_str(), &info) == 0;
    if (known.Links != 0) {
      info.st_dev = static_cast<decltype(info.st_dev)>(known.Device);
      info.st_ino = static_cast<decltype(info.st_ino)>(known.Inode);
      info.st_nlink = static_cast<decltype(info.st_nlink)>(known.Links);
    }
    // A file of one link cannot come twice: folders do not overlap, links are not followed.
    if (found && (info.st_nlink > 1 || Named_In_Place_)) {
      const auto key = std::pair(info.st_dev, info.st_ino);
      // Of two hard links a and b, a is stored below and b then finds it here and becomes a report
      // line, not an error. A file with one link is looked up only when named files were recorded,
      // and is never stored, which keeps the map small.
      if (const auto first = Replaced_.find(key); first != Replaced_.end()) {
        const std::vector<TPlanned_Translation> run = {{first->second, ""}, {path, ""}};
        planned.Done_Already = Same_File_Line(run, 1, {TPlan_Clash::Source_Twice, 0});
      } else if (info.st_nlink > 1) {
        Replaced_.emplace(key, path);
      }
    }
    return planned;
  }
  if (Options_.Target != TTarget_Kind::Beside) {
    return planned;
  }
  planned.Target = Propose_Output_Name(path);
  const std::string folder = Split(path).first;
  if (!Named_Targets_.empty()) {
    auto [resolved, added] = Resolved_Folders_.emplace(folder, std::string());
    if (added) {
      // Done once per folder: the empty string put in by emplace is a placeholder until here.
      resolved->second = Resolved(folder);
    }
    const auto named = [&](const std::string& file) {
      return Named_Targets_.find(resolved->second + "/" + Split(file).second);
    };
    if (const auto target = named(path); target != Named_Targets_.end()) {
      planned.Refusal = "Is the target of " + Quote_Name(target->second) + " in this run; not read";
      return planned;
    }
    // This also catches a named file met again by the walk, since its proposed target is already
    // in the map under its own name.
    if (const auto target = named(planned.Target); target != Named_Targets_.end()) {
      const std::vector<TPlanned_Translation> both = {{target->second, planned.Target},
                                                      {path, planned.Target}};
      planned.Refusal = Clash_Text(both, 1, {TPlan_Clash::Target_Taken, 0});
      return planned;
    }
  }
  // Folders_ is a stack in which each folder lies in the one before it. Going from t/a/b to t/c
  // drops t/a/b and t/a but keeps t, so that files of t met later are still compared with the
  // targets its earlier files claimed.
  while (!Folders_.empty() && !Lies_In(folder, Folders_.back().Folder)) {
    Folders_.pop_back();
  }
  if (Folders_.empty() || Folders_.back().Folder != folder) {
    Folders_.push_back({folder, {}});
  }
  const std::vector<TPlanned_Translation> run = {{path, planned.Target}};
  struct stat existing {};
  if (lstat(planned.Target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      planned.Refusal = Clash_Text(run, 0, {TPlan_Clash::Target_Is_Folder, 0});
    } else if (S_ISREG(existing.st_mode)) {
      planned.Refusal = Clash_Text(run, 0, {TPlan_Clash::Target_Is_Source, 0});
    } else {
      // The walk follows no link; neither does what it writes, even with --overwrite.
      planned.Refusal = "Target " + Quote_Name(planned.Target) + " is not a regular file; kept";
    }
    return planned;
  }
  // The first source to propose a target claims it; a later one is refused with the first one's
  // name in the text.
  const auto [other, added] = Folders_.back().Sources.emplace(planned.Target, path);
  if (!added) {
    const std::vector<TPlanned_Translation> both = {{other->second, planned.Target},
                                                    {path, planned.Target}};
    planned.Refusal = Clash_Text(both, 1, {TPlan_Clash::Target_Taken, 0});
  }
  return planned;
}

} // namespace zentrova::cli
