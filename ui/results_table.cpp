/*
 * Turns the rows of a batch into text and into a table widget. One ordered list of outcome words
 * feeds the outcome cells, the counts and the summary, so wording and order agree between them.
 * The table class holds each row twice at the same index, as widget cells and as an entry of
 * Rows_. The filter only hides widget rows, and the report reads those hidden flags back to decide
 * what to include.
 */
#include "results_table.h"

#include "file_names.h"
#include "ui_results_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include <array>

namespace zentrova {

namespace {

// The kinds in the order of the summary, with their words there.
struct TKind_Words {
  TOutcome_Kind Kind;
  const char* Counted; // after the count
  const char* Group;   // heading of the files named, nullptr where none are named
};

// Each kind needs an entry here: one without it gets an empty outcome text and drops out of the
// counts and the summary.
const std::array<TKind_Words, 6> Kind_Words = {{
    {TOutcome_Kind::Failed, "failed", "Failed"},
    {TOutcome_Kind::Cancelled, "cancelled", "Cancelled"},
    {TOutcome_Kind::Skipped, "skipped", "Skipped"},
    {TOutcome_Kind::Cut_Short, "cut short at a Control-Z", "Cut short at a Control-Z"},
    {TOutcome_Kind::Translated, "translated", nullptr},
    {TOutcome_Kind::Already_Right, "already right", nullptr},
}};

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole name stays; for
// "a/b.txt" it gives 1 and the cut starts at 2.
QString Name_Of(const QString& file) {
  return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Tests for the two good outcomes, so a kind added later counts as a problem until it is listed
// here.
bool Is_Problem(TOutcome_Kind kind) {
  return kind != TOutcome_Kind::Translated && kind != TOutcome_Kind::Already_Right;
}

QString Outcome_Text(const TResult_Row& row) {
  for (const TKind_Words& words : Kind_Words) {
    if (words.Kind == row.Kind) {
      QString text = QString::fromLatin1(words.Counted);
      if (!row.Reason.isEmpty()) {
        text += QStringLiteral(": ") + row.Reason;
      }
      return text;
    }
  }
  return QString();
}

// With total 5 and rows of one Failed and two Translated, the result is "5 files: 1 failed, 2
// translated, 2 not started". Kinds with a count of zero are left out.
QString Batch_Counts_Text(const std::vector<TResult_Row>& rows, qsizetype total) {
  QStringList parts;
  for (const TKind_Words& words : Kind_Words) {
    qsizetype count = 0;
    for (const TResult_Row& row : rows) {
      count += row.Kind == words.Kind ? 1 : 0;
    }
    if (count > 0) {
      parts << QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(words.Counted);
    }
  }
  // Signed arithmetic: more rows than total would give a negative number, which adds no part.
  const qsizetype not_started = total - static_cast<qsizetype>(rows.size());
  if (not_started > 0) {
    parts << QString::number(not_started) + QStringLiteral(" not started");
  }
  return QString::number(total) +
         (total == 1 ? QStringLiteral(" file: ") : QStringLiteral(" files: ")) +
         parts.join(QStringLiteral(", "));
}

QString Batch_Summary_Text(const std::vector<TResult_Row>& rows, qsizetype total) {
  QString text = Batch_Counts_Text(rows, total) + QLatin1Char('.');
  for (const TKind_Words& words : Kind_Words) {
    if (words.Group == nullptr) {
      continue;
    }
    QStringList named;
    for (const TResult_Row& row : rows) {
      if (row.Kind == words.Kind) {
        named << (row.Reason.isEmpty()
                      ? Name_Of(row.File)
                      : Name_Of(row.File) + QStringLiteral(" (") + row.Reason + QLatin1Char(')'));
      }
    }
    if (!named.isEmpty()) {
      text += QStringLiteral("\n\n") + QString::fromLatin1(words.Group) + QStringLiteral(": ") +
              First_Few(named) + QLatin1Char('.');
    }
  }
  return text;
}

TResults_Table::TResults_Table(QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TResults_Table>()) {
  Ui_->setupUi(this);
  QHeaderView& header = *Ui_->Table_Results->horizontalHeader();
  header.setSectionResizeMode(QHeaderView::Interactive);
  header.setStretchLastSection(true);
  header.setHighlightSections(false);
  // One line of text a row, as in a file manager's list.
  QHeaderView& rows = *Ui_->Table_Results->verticalHeader();
  rows.setSectionResizeMode(QHeaderView::Fixed);
  // Lowered so that the header's own minimum cannot keep rows taller than the height set next, 22
  // pixels for a 16 pixel font.
  rows.setMinimumSectionSize(1);
  rows.setDefaultSectionSize(fontMetrics().height() + 6);
  connect(Ui_->CheckBox_Problems_Only, &QCheckBox::toggled, this,
          &TResults_Table::CheckBox_Problems_OnlyToggled);
  connect(Ui_->PushButton_Copy_Report, &QPushButton::clicked, this,
          &TResults_Table::PushButton_Copy_ReportClick);
}

// Defined here, where the generated header makes Ui::TResults_Table complete; the unique_ptr needs
// that to delete it.
TResults_Table::~TResults_Table() = default;

// Empties both copies together, since the filter and the report use one index for both. The check
// box keeps its state, so a filter switched on also applies to the next batch.
void TResults_Table::Clear() {
  Rows_.clear();
  Ui_->Table_Results->setRowCount(0);
}

void TResults_Table::Add_Row(const TResult_Row& row) {
  QTableWidget& table = *Ui_->Table_Results;
  // Equals Rows_.size() at this point; sorting or removing rows in the widget alone would break
  // that match.
  const int index = table.rowCount();
  table.insertRow(index);
  const std::array<QString, 4> cells = {row.File, row.Holds, row.Becomes, Outcome_Text(row)};
  for (int column = 0; column < 4; ++column) {
    auto* item = new QTableWidgetItem(cells[static_cast<std::size_t>(column)]);
    // The whole text where the column cuts it: long paths are cut at their start.
    item->setToolTip(cells[static_cast<std::size_t>(column)]);
    // The table takes ownership of the item.
    table.setItem(index, column, item);
  }
  table.setRowHidden(index, Ui_->CheckBox_Problems_Only->isChecked() && !Is_Problem(row.Kind));
  Rows_.push_back(row);
}

QString TResults_Table::Report_Text() const {
  QString text = QStringLiteral("File\tHolds\tBecomes\tOutcome\n");
  const QTableWidget& table = *Ui_->Table_Results;
  for (int index = 0; index < static_cast<int>(Rows_.size()); ++index) {
    if (table.isRowHidden(index)) {
      continue;
    }
    const TResult_Row& row = Rows_[static_cast<std::size_t>(index)];
    text +=
        QStringList({row.File, row.Holds, row.Becomes, Outcome_Text(row)}).join(QLatin1Char('\t')) +
        QLatin1Char('\n');
  }
  return text;
}

// Sizes only columns 0 to 2, as the last one stretches. In a viewport 800 wide, a file column of
// 620 is cut to 400, while one of 300 stays.
void TResults_Table::Fit_Columns() {
  QTableWidget& table = *Ui_->Table_Results;
  for (int column = 0; column < 3; ++column) {
    table.resizeColumnToContents(column);
  }
  const int half = table.viewport()->width() / 2;
  if (table.columnWidth(0) > half) {
    table.setColumnWidth(0, half);
  }
}

QTableWidget* TResults_Table::Table() const {
  return Ui_->Table_Results;
}

// Sets the flag of every row anew, so unticking the box shows them all again.
void TResults_Table::CheckBox_Problems_OnlyToggled(bool problems_only) {
  QTableWidget& table = *Ui_->Table_Results;
  for (int index = 0; index < static_cast<int>(Rows_.size()); ++index) {
    table.setRowHidden(index,
                       problems_only && !Is_Problem(Rows_[static_cast<std::size_t>(index)].Kind));
  }
}

void TResults_Table::PushButton_Copy_ReportClick() {
  QApplication::clipboard()->setText(Report_Text());
}

} // namespace zentrova
