// The results of a batch: one row per file, what it held, what it became and why.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTableWidget;

namespace Ui {
class TResults_Table;
}

namespace zentrova {

// How one file of a batch ended. The order is the order of the summary: what needs the
// user's eye first.
enum class TOutcome_Kind {
  Failed,        // reading or writing failed, or the run refused the file
  Cancelled,     // the user stopped the batch at this file
  Skipped,       // left alone on purpose: binary, stray CR, new file kept, planned clash
  Cut_Short,     // translated up to the first Control-Z, the rest left out
  Translated,    // written in the chosen convention
  Already_Right, // written, byte for byte what it was
};

// One row of the table.
struct TResult_Row {
  QString File;    // the source, readable
  QString Holds;   // what the source holds ("12 LF", "binary"); empty where never looked at
  QString Becomes; // the new file and its breaks ("a.NEW: 12 CR-LF"); empty where none
  TOutcome_Kind Kind = TOutcome_Kind::Translated;
  QString Reason; // why, for every kind but Translated and Already_Right
};

// True for the rows that "Problems only" keeps: every kind but Translated and Already_Right.
bool Is_Problem(TOutcome_Kind kind);

// The outcome column's text: "translated", "already right", "skipped: <reason>", ...
QString Outcome_Text(const TResult_Row& row);

// The counts of a batch of total files whose rows (in the batch's order) are those reached,
// failures first, as one line: "3 files: 1 failed, 2 translated"; files never reached
// (after a cancel) are counted as "not started".
QString Batch_Counts_Text(const std::vector<TResult_Row>& rows, qsizetype total);

// The end box of such a batch: the counts, then the files that failed, were cancelled,
// skipped or cut short, group by group in that order, each named with its reason, at most
// a few per group.
QString Batch_Summary_Text(const std::vector<TResult_Row>& rows, qsizetype total);

// The table of a batch, with its "Problems only" filter and "Copy Report" button. Named
// Table_Results (accessible name "Results"), CheckBox_Problems_Only and
// PushButton_Copy_Report.
class TResults_Table : public QWidget {
  Q_OBJECT

public:
  explicit TResults_Table(QWidget* parent = nullptr);
  ~TResults_Table() override;

  // Empties the table for a new batch.
  void Clear();
  // Adds row at the end, hidden at once when it is no problem and only problems are shown.
  void Add_Row(const TResult_Row& row);
  // The rows added since the last Clear, in order.
  const std::vector<TResult_Row>& Rows() const { return Rows_; }
  // The rows shown (all, or the problems only), one line each with tab-separated columns
  // under a header line: what Copy Report puts on the clipboard.
  QString Report_Text() const;

  // Sizes the columns to what they hold, the file column to at most half the table's
  // width (long paths are cut at their start), the outcome taking the rest.
  void Fit_Columns();

  // The table itself, for the window's tab order.
  QTableWidget* Table() const;

private:
  void CheckBox_Problems_OnlyToggled(bool problems_only);
  void PushButton_Copy_ReportClick();

  std::unique_ptr<Ui::TResults_Table> Ui_;
  std::vector<TResult_Row> Rows_;
};

} // namespace zentrova
