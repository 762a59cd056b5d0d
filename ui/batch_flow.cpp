#include "batch_flow.h"

#include "batch_plan.h"
#include "batch_runner.h"
#include "error_box.h"
#include "file_names.h"
#include "report_texts.h"
#include "result_rows.h"
#include "results_table.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zentrova {

namespace {

// What the user answered to the batch's question.
enum class TBatch_Answer { No, Yes, Skip_Existing, In_Place };

// A run of the window, from its start to its end however it ends.
class TRun_Scope {
public:
  TRun_Scope(TBatch_Window& window, bool quiet) : Window_(window) { Window_.Begin_Run(quiet); }
  ~TRun_Scope() { Window_.End_Run(); }
  TRun_Scope(const TRun_Scope&) = delete;
  TRun_Scope& operator=(const TRun_Scope&) = delete;

private:
  TBatch_Window& Window_;
};

// What the run layer is asked to do with the window's sources: the same guards and
// project rules as zentrova-cli -r -t MODE, folders walked as it walks them.
batch::TBatch_Options Layer_Options(const QList<QByteArray>& sources,
                                    const TTranslation_Options& options,
                                    batch::TBatch_Action action, batch::TBatch_Target target) {
  batch::TBatch_Options layer;
  layer.Action = action;
  layer.Target = target;
  layer.Translation = options;
  layer.Has_Mode = true;
  layer.Recursive = true;
  for (const QByteArray& source : sources) {
    layer.Operands.push_back(source.toStdString());
  }
  return layer;
}

// A note of the run layer on a folder (one outside its repository's work tree, ...) for
// the report panel.
QString Note_Line(const batch::TBatch_Event& note) {
  return QStringLiteral("NOTE ------------ ") + Shown_Path(note.Path) + QStringLiteral(": ") +
         QString::fromStdString(note.Text);
}

// A file the look found: its path, whether the batch is still to work on it, and its row
// once known.
struct TPlanned_Row {
  std::string Path;
  bool To_Run = false;
  TResult_Row Row;
};

// The row of a file the look counted that the run, walking again, no longer found (it was
// moved, removed, or swapped for a link, which is never followed); undone says what that
// spared.
TResult_Row Lost_Row(const std::string& path, const QString& undone) {
  TResult_Row row;
  row.File = Shown_Path(path);
  row.Kind = TOutcome_Kind::Failed;
  row.Reason = QStringLiteral("no longer found where it was looked at (moved, removed or "
                              "replaced by a link); ") +
               undone;
  return row;
}

} // namespace

TBatch_Flow::TBatch_Flow(TBatch_Window& window, TBatch_Runner& runner, TResults_Table& results)
    : Window_(window), Runner_(runner), Results_(results) {}

// No translation writes over a source of the batch or over the result of another: the plan
// leaves such a file out, naming the other file, and the question names it.
void TBatch_Flow::Translate(const QList<QByteArray>& sources, const TTranslation_Options& options) {
  if (sources.isEmpty()) {
    return;
  }
  QWidget& parent = Window_.Box_Parent();
  qsizetype files = 0;
  qsizetype to_run = 0;
  QStringList replaced;
  QStringList clashing;
  QStringList in_folders;
  QStringList skipped;
  QStringList unreadable;
  QStringList overlapping;
  QStringList notes;
  // Every file of the plan in its order, with the row of those the plan leaves out.
  std::vector<TPlanned_Row> planned;
  bool cancelled = false;
  {
    TRun_Scope looking(Window_, true);
    batch::TBatch_Options plan =
        Layer_Options(sources, options, batch::TBatch_Action::Plan, batch::TBatch_Target::Beside);
    // Each file's first block, as the translation looks at it: the question leaves out what
    // the guard or the project rules will skip. Counted first, so that the gauge can follow
    // the look at a large tree.
    plan.Look_First = true;
    plan.Count_First = true;
    const batch::TBatch_Event summary =
        Runner_.Run(std::move(plan), 0, [&](const batch::TBatch_Event& event) {
          if (event.Kind == batch::TBatch_Event::TKind::Note) {
            notes << Note_Line(event);
            return;
          }
          if (event.Cancelled) {
            cancelled = true;
            return;
          }
          ++files;
          TPlanned_Row& row = planned.emplace_back();
          row.Path = event.Path;
          row.To_Run = event.Reason == batch::TReason::Translated;
          if (!row.To_Run) {
            row.Row = Row_Of(event, options, false);
          }
          if (event.Reason == batch::TReason::Translated) {
            ++to_run;
            if (event.Target_Exists) {
              replaced << Shown_Name(event.Target);
            }
          } else if (event.Refusal == batch::TRefusal::Target_Is_Folder) {
            in_folders << Shown_Name(event.Path);
          } else if (event.Refusal == batch::TRefusal::Folder_Overlap) {
            overlapping << Shown_Name(event.Path);
          } else if (Is_Clash(event)) {
            clashing << Shown_Name(event.Path);
          } else {
            const bool failed = event.Reason == batch::TReason::Failed;
            (failed ? unreadable : skipped)
                << Shown_Name(event.Path) + QStringLiteral(" (") +
                       (failed ? QString::fromStdString(event.Text) : row.Row.Reason) +
                       QLatin1Char(')');
          }
        });
    cancelled = cancelled || summary.Cancelled;
  }
  for (const QString& note : notes) {
    Window_.Append_Report_Line(note);
  }
  if (cancelled) {
    Window_.Append_Report_Line(
        QStringLiteral("CANCELLED ------- while the files were looked at; nothing was written"));
    Window_.Append_Report_Line(QString());
    return;
  }
  if (files == 0) {
    QStringList names;
    for (const QByteArray& source : sources) {
      names << Readable_Path(source);
    }
    Show_Error_Box(&parent, QStringLiteral("No file to translate in %1").arg(First_Few(names)));
    return;
  }
  // With nothing left to translate there is nothing to ask; the results and the end box
  // say why.
  TBatch_Answer answer = TBatch_Answer::Yes;
  if (to_run > 0) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(Application_Title),
                    Batch_Question(to_run, options, replaced, clashing, in_folders, skipped,
                                   unreadable, overlapping),
                    QMessageBox::Yes | QMessageBox::No, &parent);
    QPushButton* skip = nullptr;
    if (!replaced.isEmpty()) {
      skip = box.addButton(QStringLiteral("&Skip Existing"), QMessageBox::AcceptRole);
      skip->setObjectName(QStringLiteral("PushButton_Skip_Existing"));
    }
    QPushButton* in_place =
        box.addButton(QStringLiteral("Replace &In Place"), QMessageBox::AcceptRole);
    in_place->setObjectName(QStringLiteral("PushButton_In_Place"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    if (box.clickedButton() == in_place) {
      answer = TBatch_Answer::In_Place;
    } else if (skip != nullptr && box.clickedButton() == skip) {
      answer = TBatch_Answer::Skip_Existing;
    } else if (box.clickedButton() != box.button(QMessageBox::Yes)) {
      return;
    }
  }
  if (answer == TBatch_Answer::In_Place) {
    Translate_In_Place(sources, options, files);
    return;
  }

  Results_.Clear();
  Window_.Show_Results();
  // Only the files the question counted, found again by the same walk: one that came
  // meanwhile is not translated unasked, and the rows of those left out are the plan's.
  batch::TBatch_Options layer = Layer_Options(sources, options, batch::TBatch_Action::Translate,
                                              batch::TBatch_Target::Beside);
  std::map<std::string, std::size_t> planned_at;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].To_Run) {
      layer.Only.push_back(planned[i].Path);
      planned_at.emplace(planned[i].Path, i);
    }
  }
  // Only what the question named is replaced: a new file that came meanwhile is kept.
  layer.Overwrite = answer != TBatch_Answer::Skip_Existing && !replaced.isEmpty();
  // The rows before the one at end, in the plan's order; a file to translate that the run
  // has passed without an outcome was not found again.
  std::size_t shown = 0;
  const auto show_until = [&](std::size_t end) {
    for (; shown < end; ++shown) {
      if (planned[shown].To_Run) {
        planned[shown].Row = Lost_Row(planned[shown].Path, QStringLiteral("nothing written"));
      }
      Results_.Add_Row(planned[shown].Row);
    }
  };
  bool stopped = false;
  {
    TRun_Scope running(Window_, false);
    stopped = Runner_
                  .Run(std::move(layer), static_cast<std::size_t>(to_run),
                       [&](const batch::TBatch_Event& event) {
                         if (event.Kind != batch::TBatch_Event::TKind::Outcome) {
                           return;
                         }
                         // What the run refuses of the operands themselves (a folder
                         // inside another) has its row from the plan already.
                         const auto at = planned_at.find(event.Path);
                         if (at == planned_at.end() || at->second < shown) {
                           return;
                         }
                         show_until(at->second);
                         Results_.Add_Row(Row_Of(event, options, false));
                         ++shown;
                       })
                  .Cancelled;
  }
  // After a cancel, the files never begun are not started, as is all that follows.
  while (shown < planned.size() && !(stopped && planned[shown].To_Run)) {
    show_until(shown + 1);
  }
  Finish(QStringLiteral("beside their sources"), options,
         std::max(files, static_cast<qsizetype>(Results_.Rows().size())));
}

// In place, as zentrova-cli -i: every file is looked at before the question (the layer's
// check: the guard, the rules, whether its translation would change it), so that the
// question counts what will change; files already right are left as they are, and each
// other one is replaced by its translation whole or not at all (the engine's safe
// replacement). files is how many the plan found.
void TBatch_Flow::Translate_In_Place(const QList<QByteArray>& sources,
                                     const TTranslation_Options& options, qsizetype files) {
  // Every file looked at, in order; To_Run for those to replace until the run is done with
  // them.
  std::vector<TPlanned_Row> looked;
  qsizetype to_change = 0;
  QStringList right;
  QStringList left_out;
  bool cancelled = false;
  {
    // Every file is read before the question: the gauge shows how far, and Esc or Cancel
    // ends the batch before anything is replaced.
    TRun_Scope looking(Window_, false);
    const batch::TBatch_Event summary =
        Runner_.Run(Layer_Options(sources, options, batch::TBatch_Action::Check,
                                  batch::TBatch_Target::In_Place),
                    static_cast<std::size_t>(files), [&](const batch::TBatch_Event& outcome) {
                      if (outcome.Kind != batch::TBatch_Event::TKind::Outcome) {
                        return;
                      }
                      if (outcome.Cancelled) {
                        cancelled = true;
                        return;
                      }
                      TPlanned_Row& planned = looked.emplace_back();
                      planned.Path = outcome.Path;
                      planned.To_Run = outcome.Reason == batch::TReason::Checked_Wrong;
                      if (planned.To_Run) {
                        ++to_change;
                        return;
                      }
                      planned.Row = Row_Of(outcome, options, true);
                      if (planned.Row.Kind == TOutcome_Kind::Already_Right) {
                        right << Shown_Name(outcome.Path);
                      } else {
                        left_out << Shown_Name(outcome.Path) + QStringLiteral(" (") +
                                        planned.Row.Reason + QLatin1Char(')');
                      }
                    });
    cancelled = cancelled || summary.Cancelled;
  }
  if (cancelled) {
    Window_.Append_Report_Line(QStringLiteral("CANCELLED ------- before any file was replaced"));
    Window_.Append_Report_Line(QString());
    return;
  }
  if (to_change > 0) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(Application_Title),
                    In_Place_Question(to_change, options, right, left_out),
                    QMessageBox::Yes | QMessageBox::No, &Window_.Box_Parent());
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
      return;
    }
  }

  Results_.Clear();
  Window_.Show_Results();
  bool stopped = false;
  if (to_change > 0) {
    // Only the files the question counted, found again by the same walk: a file or folder
    // swapped for a link while the question waited is then refused, not followed.
    batch::TBatch_Options layer = Layer_Options(sources, options, batch::TBatch_Action::Translate,
                                                batch::TBatch_Target::In_Place);
    std::map<std::string, std::size_t> looked_at;
    for (std::size_t i = 0; i < looked.size(); ++i) {
      if (looked[i].To_Run) {
        layer.Only.push_back(looked[i].Path);
        looked_at.emplace(looked[i].Path, i);
      }
    }
    TRun_Scope running(Window_, false);
    stopped = Runner_
                  .Run(std::move(layer), static_cast<std::size_t>(to_change),
                       [&](const batch::TBatch_Event& outcome) {
                         if (outcome.Kind != batch::TBatch_Event::TKind::Outcome) {
                           return;
                         }
                         if (const auto at = looked_at.find(outcome.Path); at != looked_at.end()) {
                           looked[at->second].Row = Row_Of(outcome, options, true);
                           looked[at->second].To_Run = false;
                         }
                       })
                  .Cancelled;
  }
  for (TPlanned_Row& planned : looked) {
    if (planned.To_Run) {
      // After a cancel, the files never begun are not started, as is all that follows.
      if (stopped) {
        break;
      }
      planned.Row = Lost_Row(planned.Path, QStringLiteral("nothing replaced"));
    }
    Results_.Add_Row(planned.Row);
    if (planned.Row.Kind == TOutcome_Kind::Cancelled) {
      break;
    }
  }
  Finish(QStringLiteral("in place"), options,
         std::max(files, static_cast<qsizetype>(looked.size())));
}

// The end of a batch of total files: the columns fitted, the report's block, the end box.
void TBatch_Flow::Finish(const QString& where, const TTranslation_Options& options,
                         qsizetype total) {
  Results_.Fit_Columns();
  const std::vector<TResult_Row>& rows = Results_.Rows();
  Append_Report(QStringLiteral("BATCH ----------- %1 to %2 %3, other options: %4")
                    .arg(Count_Of(total, "file", "files"), Format_Name(options.Mode), where,
                         Options_Text(options)),
                total);
  bool trouble = static_cast<qsizetype>(rows.size()) < total;
  for (const TResult_Row& row : rows) {
    trouble = trouble || Is_Problem(row.Kind);
  }
  QMessageBox box(trouble ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromLatin1(Application_Title), Batch_Summary_Text(rows, total),
                  QMessageBox::Ok, &Window_.Box_Parent());
  box.exec();
}

// The batch's block in the report panel: header, then one line per file that did not go
// as asked (failures first), then the counts and an empty line. The table holds the rest.
void TBatch_Flow::Append_Report(const QString& header, qsizetype total) {
  const std::vector<TResult_Row>& rows = Results_.Rows();
  Window_.Append_Report_Line(header);
  const std::array<std::pair<TOutcome_Kind, const char*>, 4> labels = {{
      {TOutcome_Kind::Failed, "FAILED ---------- "},
      {TOutcome_Kind::Cancelled, "CANCELLED ------- "},
      {TOutcome_Kind::Skipped, "SKIPPED --------- "},
      {TOutcome_Kind::Cut_Short, "FILE TRUNCATED -- "},
  }};
  for (const auto& [kind, label] : labels) {
    for (const TResult_Row& row : rows) {
      if (row.Kind == kind) {
        Window_.Append_Report_Line(
            QString::fromLatin1(label) + row.File + QStringLiteral(": ") +
            (kind == TOutcome_Kind::Cut_Short ? QStringLiteral("Control-Z Found, ") : QString()) +
            row.Reason);
      }
    }
  }
  Window_.Append_Report_Line(QStringLiteral("RESULT ---------- ") + Batch_Counts_Text(rows, total));
  Window_.Append_Report_Line(QString());
}

} // namespace zentrova
