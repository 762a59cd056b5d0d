#include "main_window.h"

#include "AboutUnit.h"
#include "content_census.h"
#include "content_sniff.h"
#include "batch_plan.h"
#include "batch_run.h"
#include "error_box.h"
#include "file_dialog.h"
#include "file_names.h"
#include "fonts.h"
#include "gauge.h"
#include "output_name.h"
#include "pictures.h"
#include "project_rules.h"
#include "results_table.h"
#include "text_encoding.h"
#include "translation_run.h"
#include "ui_main_window.h"
#include "window_placement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zentrova {

namespace {

// Runs its action when the scope ends, however it ends.
template <class F> class TScope_Exit {
public:
  explicit TScope_Exit(F action) : Action_(std::move(action)) {}
  ~TScope_Exit() { Action_(); }
  TScope_Exit(const TScope_Exit&) = delete;
  TScope_Exit& operator=(const TScope_Exit&) = delete;

private:
  F Action_;
};

// Thrown from the progress callback to end a run the user cancelled. Not a std::exception,
// so that nothing on its way mistakes it for a failure with a text to show.
struct TRun_Cancelled {};

// Report names of the modes, in the order of TLine_Break_Mode.
const std::array<const char*, 4> Format_Names = {"PC (CR-LF)", "MAC (CR)", "UNIX (LF)",
                                                 "ODD-BALL (LF-CR)"};

// Names of the modes in the settings, in the order of TLine_Break_Mode: a file the user
// can read, and one that stays valid if the order ever changes.
const std::array<const char*, 4> Mode_Setting_Names = {"PC", "Mac", "UNIX", "Odd-Ball"};

// The options that change bytes, which older versions kept between starts: a box ticked
// once and forgotten cut files short at every later start without a word.
const std::array<const char*, 3> Forgotten_Settings = {"Stop_At_Ctrl_Z", "Strip_Nulls",
                                                       "Replace_Tabs_by_Blanks"};

// The window's size at the last close.
constexpr const char* Size_Setting = "Window/Size";

// The size the window was laid out for in its form; it never gets smaller.
constexpr int Form_Width = 336;
constexpr int Form_Height = 327;

// How often files handed over during a command look again whether the window is idle.
constexpr int Waiting_Interval_ms = 250;

// How often the event loop runs during a translation at the least: often enough for the
// desktop to see a live window, rarely enough to cost nothing next to the translation.
constexpr qint64 Event_Interval_ms = 50;

QString Report_Line(const char* label, std::int64_t value) {
  return QString::fromLatin1(label) + QString::number(value);
}

std::string Engine_Path(const QByteArray& path) {
  return path.toStdString();
}

// The breaks of the source by kind, most frequent first; kinds equally frequent keep the
// order CR-LF, LF-CR, CR, LF. "none" for a source without a break.
QString Source_Breaks_Text(const TTranslation_Statistics& statistics) {
  struct TKind {
    const char* Name;
    std::int64_t Count;
  };
  std::array<TKind, 4> kinds = {{{"CR-LF", statistics.Breaks_CR_LF},
                                 {"LF-CR", statistics.Breaks_LF_CR},
                                 {"CR", statistics.Breaks_CR},
                                 {"LF", statistics.Breaks_LF}}};
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const TKind& a, const TKind& b) { return a.Count > b.Count; });
  QStringList parts;
  for (const TKind& kind : kinds) {
    if (kind.Count > 0) {
      parts << QString::number(kind.Count) + QLatin1Char(' ') + QString::fromLatin1(kind.Name);
    }
  }
  if (parts.isEmpty()) {
    return QStringLiteral("none");
  }
  QString text = parts.join(QStringLiteral(", "));
  if (parts.size() > 1) {
    text += QStringLiteral(" (mixed)");
  }
  return text;
}

// What stat says of path; nothing where it cannot say.
std::optional<struct stat> File_Status(const QByteArray& path) {
  struct stat status {};
  if (::stat(path.constData(), &status) != 0) {
    return std::nullopt;
  }
  return status;
}

std::int64_t File_Size(const QByteArray& path) {
  const std::optional<struct stat> status = File_Status(path);
  return status && S_ISREG(status->st_mode) ? static_cast<std::int64_t>(status->st_size) : 0;
}

// "1 file" or "2 files": the count with the word in the number it needs.
QString Count_Of(qsizetype count, const char* one, const char* many) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

// The options ticked, as the window names them.
QString Options_Text(const TTranslation_Options& options) {
  QStringList ticked;
  if (options.Stop_At_Ctrl_Z) {
    ticked << QStringLiteral("Stop at 1st Control-Z");
  }
  if (options.Strip_Nulls) {
    ticked << QStringLiteral("Strip Null Characters");
  }
  if (options.Replace_Tabs_by_Blanks) {
    ticked << QStringLiteral("Replace Tabs by Blanks");
  }
  return ticked.isEmpty() ? QStringLiteral("none") : ticked.join(QStringLiteral(", "));
}

QString Format_Name(TLine_Break_Mode mode) {
  return QString::fromLatin1(Format_Names.at(static_cast<std::size_t>(mode)));
}

// The question asked before a batch runs. to_run files are translated with options;
// replaced names the new files of them that exist already; clashing and in_folders name the
// sources left out because their new file would be another file of the batch, or where a
// folder stands.
QString Batch_Question(qsizetype to_run, const TTranslation_Options& options,
                       const QStringList& replaced, const QStringList& clashing,
                       const QStringList& in_folders) {
  QString question =
      QStringLiteral("Translate %1 to %2? %3 written beside its source under the proposed name "
                     "(.NEW, or .TXT for a .NEW file).\n\nOther options: %4.")
          .arg(Count_Of(to_run, "file", "files"), Format_Name(options.Mode),
               to_run == 1 ? QStringLiteral("It is") : QStringLiteral("Each is"),
               Options_Text(options));
  if (!replaced.isEmpty()) {
    question += replaced.size() == 1
                    ? QStringLiteral("\n\n1 of the new files exists already and will be "
                                     "replaced: %1. \"Skip Existing\" keeps it and leaves its "
                                     "source out.")
                          .arg(First_Few(replaced))
                    : QStringLiteral("\n\n%1 of the new files exist already and will be "
                                     "replaced: %2. \"Skip Existing\" keeps them and leaves "
                                     "their sources out.")
                          .arg(replaced.size())
                          .arg(First_Few(replaced));
  }
  if (!clashing.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2 would be another file of this "
                               "batch: %3.")
                    .arg(Count_Of(clashing.size(), "file is", "files are"),
                         clashing.size() == 1 ? QStringLiteral("its new file")
                                              : QStringLiteral("their new files"),
                         First_Few(clashing));
  }
  if (!in_folders.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2: %3.")
                    .arg(Count_Of(in_folders.size(), "file is", "files are"),
                         in_folders.size() == 1
                             ? QStringLiteral("a folder is in the way of its new file")
                             : QStringLiteral("folders are in the way of their new files"),
                         First_Few(in_folders));
  }
  return question;
}

// What the user answered to the batch's question.
enum class TBatch_Answer { No, Yes, Skip_Existing };

// The text of the failure now being handled, naming the file it concerns and the side:
// "Cannot read <source>: File access denied", "Cannot write <target>: Disk full". Only
// inside a catch block.
QString Failure_Text(const QString& source, const QString& target) {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const TIO_Failure& failure) {
    return (failure.About_Source() ? QStringLiteral("Cannot read ") + source
                                   : QStringLiteral("Cannot write ") + target) +
           QStringLiteral(": ") + QString::fromStdString(failure.what());
  } catch (...) {
    return Current_Failure_Text();
  }
}

// The kind of break mode writes, as the report names it.
const char* Break_Name(TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_Mac:
    return "CR";
  case TLine_Break_Mode::Mode_UNIX:
    return "LF";
  case TLine_Break_Mode::Mode_Odd_Ball:
    return "LF-CR";
  default:
    return "CR-LF";
  }
}

std::int64_t Breaks_Of_Mode(const TTranslation_Statistics& statistics, TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_Mac:
    return statistics.Breaks_CR;
  case TLine_Break_Mode::Mode_UNIX:
    return statistics.Breaks_LF;
  case TLine_Break_Mode::Mode_Odd_Ball:
    return statistics.Breaks_LF_CR;
  default:
    return statistics.Breaks_CR_LF;
  }
}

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
    layer.Operands.push_back(Engine_Path(source));
  }
  return layer;
}

QString Shown_Path(const std::string& path) {
  return Readable_Path(QByteArray::fromStdString(path));
}

QString Shown_Name(const std::string& path) {
  return Readable_Name(QByteArray::fromStdString(path));
}

// The planner's refusals that leave a file out because of another file of the batch.
bool Is_Clash(const batch::TBatch_Event& outcome) {
  return outcome.Reason == batch::TReason::Done_Already ||
         (outcome.Reason == batch::TReason::Refused && outcome.Failing_Path.empty() &&
          outcome.Text.rfind("Target ", 0) == 0);
}

// The row of a file the run layer is done with. in_place: the file itself was the target.
TResult_Row Row_Of(const batch::TBatch_Event& outcome, const TTranslation_Options& options,
                   bool in_place) {
  using batch::TReason;
  TResult_Row row;
  row.File = Shown_Path(outcome.Path);
  const QString text = QString::fromStdString(outcome.Text);
  const QString target_name = in_place ? QStringLiteral("it")
                              : outcome.Target.empty()
                                  ? Shown_Name(batch::Proposed_Target(outcome.Path))
                                  : Shown_Name(outcome.Target);
  if (outcome.Cancelled) {
    row.Kind = TOutcome_Kind::Cancelled;
    row.Reason = QStringLiteral("after %1 bytes, %2 left as it was")
                     .arg(outcome.Statistics.Bytes_Read)
                     .arg(target_name);
    return row;
  }
  switch (outcome.Reason) {
  case TReason::Translated: {
    const TTranslation_Statistics& statistics = outcome.Statistics;
    row.Holds = Source_Breaks_Text(statistics);
    if (statistics.Encoding != TText_Encoding::Bytes) {
      row.Holds = QString::fromLatin1(Text_Encoding_Label(statistics.Encoding)) +
                  QStringLiteral(", ") + row.Holds;
    }
    row.Becomes = (in_place ? QStringLiteral("in place") : target_name) + QStringLiteral(": ") +
                  QString::number(statistics.Line_Breaks) + QLatin1Char(' ') +
                  QString::fromLatin1(Break_Name(options.Mode));
    if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
      row.Kind = TOutcome_Kind::Cut_Short;
      row.Reason = QStringLiteral("%1 of %2 bytes written")
                       .arg(statistics.Bytes_Written)
                       .arg(File_Size(QByteArray::fromStdString(outcome.Path)));
    } else if (statistics.Bytes_Written == statistics.Bytes_Read &&
               Breaks_Of_Mode(statistics, options.Mode) == statistics.Line_Breaks &&
               statistics.Nulls_Stripped == 0 && !options.Replace_Tabs_by_Blanks) {
      // Tabs replaced keep the size, so a copy with that option is never called unchanged.
      row.Kind = TOutcome_Kind::Already_Right;
    } else {
      row.Kind = TOutcome_Kind::Translated;
    }
    break;
  }
  case TReason::Unchanged:
  case TReason::Checked_Right:
    row.Kind = TOutcome_Kind::Already_Right;
    row.Reason = QStringLiteral("left as it was");
    break;
  case TReason::Guard_Binary:
    row.Holds = QStringLiteral("binary");
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("binary (a NUL byte in its first 64 KiB)");
    break;
  case TReason::Guard_Stray_CR:
    row.Holds = QStringLiteral("CR bytes that are not line breaks");
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("holds CR bytes that are not line breaks");
    break;
  case TReason::Rule_Skip: {
    const bool binary = outcome.Rule.Skip != rules::TSkip::Text_Unset;
    row.Holds = binary ? QStringLiteral("binary") : QStringLiteral("not text");
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("%1 by %2, left alone")
                     .arg(outcome.Rule.Skip == rules::TSkip::Binary_Content ? QStringLiteral("binary to git")
                          : binary ? QStringLiteral("marked binary")
                                   : QStringLiteral("marked -text"),
                          QString::fromStdString(outcome.Rule.Rule));
    break;
  }
  case TReason::Rule_Conflict:
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("rules disagree, left alone: %1 and %2")
                     .arg(QString::fromStdString(outcome.Rule.Rule),
                          QString::fromStdString(outcome.Rule.Other_Rule));
    break;
  case TReason::Done_Already:
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = text;
    break;
  case TReason::Refused:
    if (!outcome.Failing_Path.empty() && outcome.Failing_Path != outcome.Path) {
      // A new file that exists already, kept as asked.
      row.Kind = TOutcome_Kind::Skipped;
      row.Reason = Shown_Name(outcome.Failing_Path) + QStringLiteral(" exists, kept");
    } else if (Is_Clash(outcome)) {
      row.Kind = TOutcome_Kind::Skipped;
      row.Reason = text;
    } else {
      row.Kind = TOutcome_Kind::Failed;
      row.Reason = text;
    }
    break;
  case TReason::Failed:
    row.Kind = TOutcome_Kind::Failed;
    row.Reason = in_place ? QStringLiteral("cannot translate it: ") + text
                 : outcome.Failing_Path.empty() || outcome.Failing_Path == outcome.Path
                     ? QStringLiteral("cannot read it: ") + text
                     : QStringLiteral("cannot write ") + Shown_Name(outcome.Failing_Path) +
                           QStringLiteral(": ") + text;
    break;
  case TReason::Rule_Error:
    row.Kind = TOutcome_Kind::Failed;
    row.Reason = text;
    break;
  default:
    row.Kind = TOutcome_Kind::Failed;
    row.Reason = text;
    break;
  }
  return row;
}

} // namespace

TForm_Main::TForm_Main(TForm_About& form_about, QSettings* settings, QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TForm_Main>()), Form_About_(form_about),
      Settings_(settings), ButtonGroup_Line_Break_Mode_(new QButtonGroup(this)) {
  Ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  // The form's size is the smallest: the single-file look is laid out for it.
  setMinimumSize(Form_Width, Form_Height);
  setWindowIcon(Logo_Icon());
  setAcceptDrops(true);

  const QFont bold = Sans_Font(11, true);
  setFont(Sans_Font(11, false));
  for (QWidget* widget :
       {static_cast<QWidget*>(Ui_->RadioGroup_Line_Break_Mode),
        static_cast<QWidget*>(Ui_->GroupBox_Options), static_cast<QWidget*>(Ui_->BitBtn_Translate),
        static_cast<QWidget*>(Ui_->BitBtn_About), static_cast<QWidget*>(Ui_->BitBtn_Close),
        static_cast<QWidget*>(Ui_->PushButton_Cancel)}) {
    widget->setFont(bold);
  }
  // The title sits on the frame's top line, so the frame starts above the first row of
  // controls instead of running through it at these heights.
  const QString group_style = QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; }");
  Ui_->RadioGroup_Line_Break_Mode->setStyleSheet(group_style);
  Ui_->GroupBox_Options->setStyleSheet(group_style);
  Ui_->Memo_Main->setFont(Mono_Font(11));
  Ui_->Gauge_Main->setFont(Sans_Font(13, true));
  Ui_->BitBtn_Translate->setIcon(Translate_Icon());
  // The results tab comes with the first batch; until then the tab bar stays hidden and
  // the report looks as it always did.
  Ui_->TabWidget_Report->removeTab(Ui_->TabWidget_Report->indexOf(Ui_->Tab_Results));
  // The tab bar is the stop, not the tab widget, whose focus proxy (the bar) would keep
  // tabbing inside the report while the bar is hidden.
  Ui_->TabWidget_Report->setFocusProxy(nullptr);
  Ui_->TabWidget_Report->setFocusPolicy(Qt::NoFocus);
  Ui_->TabWidget_Report->tabBar()->setFocusPolicy(Qt::TabFocus);
  // After Close: the tab bar (once there are two tabs), the report, the results and their
  // two commands; tabbing skips whatever is hidden.
  setTabOrder(Ui_->BitBtn_Close, Ui_->TabWidget_Report->tabBar());
  setTabOrder(Ui_->TabWidget_Report->tabBar(), Ui_->Memo_Main);
  setTabOrder(Ui_->Memo_Main, Ui_->Results_Table->Table());
  setTabOrder(Ui_->Results_Table->Table(),
              Ui_->Results_Table->findChild<QWidget*>(QStringLiteral("CheckBox_Problems_Only")));
  setTabOrder(Ui_->Results_Table->findChild<QWidget*>(QStringLiteral("CheckBox_Problems_Only")),
              Ui_->Results_Table->findChild<QWidget*>(QStringLiteral("PushButton_Copy_Report")));

  // The ids are the item index of the mode choice, which is the TLine_Break_Mode value.
  ButtonGroup_Line_Break_Mode_->setObjectName(QStringLiteral("ButtonGroup_Line_Break_Mode"));
  ButtonGroup_Line_Break_Mode_->addButton(Ui_->RadioButton_PC, 0);
  ButtonGroup_Line_Break_Mode_->addButton(Ui_->RadioButton_Mac, 1);
  ButtonGroup_Line_Break_Mode_->addButton(Ui_->RadioButton_UNIX, 2);
  ButtonGroup_Line_Break_Mode_->addButton(Ui_->RadioButton_Odd_Ball, 3);

  connect(Ui_->BitBtn_Close, &QPushButton::clicked, this, &TForm_Main::BitBtn_CloseClick);
  connect(Ui_->BitBtn_About, &QPushButton::clicked, this, &TForm_Main::BitBtn_AboutClick);
  connect(Ui_->BitBtn_Translate, &QPushButton::clicked, this, &TForm_Main::BitBtn_TranslateClick);
  connect(Ui_->PushButton_Cancel, &QPushButton::clicked, this, &TForm_Main::PushButton_CancelClick);
  Waiting_Timer_.setSingleShot(true);
  Waiting_Timer_.setInterval(Waiting_Interval_ms);
  connect(&Waiting_Timer_, &QTimer::timeout, this, [this] {
    QList<QByteArray> waiting;
    waiting.swap(Waiting_Files_);
    Open_Files(waiting);
  });

  FormCreate();
  Restore_Choice();
  Centre_On_Screen(*this);
  connect(ButtonGroup_Line_Break_Mode_, &QButtonGroup::idToggled, this, &TForm_Main::Store_Choice);
}

TForm_Main::~TForm_Main() {
  if (Running_) {
    qApp->removeEventFilter(this);
  }
}

void TForm_Main::FormCreate() {
  Ui_->Memo_Main->clear();
  Ui_->Gauge_Main->hide();
  Ui_->PushButton_Cancel->hide();
  // Once one of the grouped radio buttons has had the focus, Qt keeps the group a single
  // tab stop with the arrow keys moving within it.
  Ui_->RadioButton_PC->setFocus();
}

void TForm_Main::BitBtn_CloseClick() {
  close();
}

void TForm_Main::BitBtn_AboutClick() {
  Form_About_.exec();
}

void TForm_Main::BitBtn_TranslateClick() {
  if (In_Command_) {
    return;
  }
  In_Command_ = true;
  TScope_Exit idle([this] { In_Command_ = false; });
  try {
    Translate();
  } catch (...) {
    Show_Current_Failure(this);
  }
}

void TForm_Main::PushButton_CancelClick() {
  if (Running_) {
    Request_Cancel();
  }
}

void TForm_Main::Request_Cancel() {
  Cancel_Requested_ = true;
  if (Batch_Run_ != nullptr) {
    Batch_Run_->Cancel();
  }
}

void TForm_Main::Append_Report_Line(const QString& text) {
  QPlainTextEdit& memo = *Ui_->Memo_Main;
  memo.appendPlainText(text);
  // The start of the new line, so that a long path does not scroll the columns away.
  QTextCursor cursor = memo.textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock);
  memo.setTextCursor(cursor);
  memo.ensureCursorVisible();
}

void TForm_Main::Open_Files(const QList<QByteArray>& paths) {
  if (paths.isEmpty()) {
    return;
  }
  // Files handed over by a second start while this window runs, asks or shows a box wait
  // for it to be idle, so that no dialog opens over another.
  if (Running_ || In_Command_ || QApplication::activeModalWidget() != nullptr) {
    Waiting_Files_ += paths;
    Waiting_Timer_.start();
    return;
  }
  In_Command_ = true;
  TScope_Exit idle([this] { In_Command_ = false; });
  QList<QByteArray> sources;
  for (const QByteArray& path : paths) {
    sources << Absolute_Path(path);
  }
  if (Refuse_Unusable(sources)) {
    return;
  }
  try {
    bool folders = false;
    for (const QByteArray& source : sources) {
      const std::optional<struct stat> status = File_Status(source);
      folders = folders || (status && S_ISDIR(status->st_mode));
    }
    if (sources.size() == 1 && !folders) {
      Translate_One(sources.constFirst());
      return;
    }
    Translate_Batch(sources);
  } catch (...) {
    Show_Current_Failure(this);
  }
}

void TForm_Main::Open_Command_Line(const QList<QByteArray>& arguments) {
  QList<QByteArray> paths = arguments;
  paths.removeOne(QByteArrayLiteral("--"));
  if (!paths.isEmpty()) {
    QTimer::singleShot(0, this, [this, paths] { Open_Files(paths); });
  }
}

void TForm_Main::Translate_File(const QString& source, const QString& target) {
  Translate_Paths(Path_From_Text(source), Path_From_Text(target));
}

void TForm_Main::Translate_Paths(const QByteArray& source, const QByteArray& target) {
  if (Running_) {
    return;
  }
  QString failure;
  try {
    const TTranslation_Options options = Chosen_Options();
    Append_Header(source, target, options);
    Begin_Run();
    TScope_Exit end_run([this] { End_Run(); });
    std::int64_t bytes_read = 0;
    try {
      Append_Statistics(Run_File(source, target, options, 0, 0, bytes_read), options);
    } catch (const TRun_Cancelled&) {
      Append_Report_Line(Report_Line("CANCELLED ------- after ", bytes_read) +
                         QStringLiteral(" bytes"));
      Append_Report_Line(QString());
    } catch (...) {
      failure = Failure_Text(Readable_Path(source), Readable_Path(target));
      Append_Report_Line(QStringLiteral("FAILED ---------- ") + failure);
      Append_Report_Line(QString());
    }
  } catch (...) {
    failure = Current_Failure_Text();
  }
  // After the window is restored, as every failure is shown.
  if (!failure.isEmpty()) {
    Show_Error_Box(this, failure);
  }
}

void TForm_Main::Translate() {
  // The open dialog offers the file chosen last time; a cancelled choice does not count.
  const std::unique_ptr<TFile_Dialog> open_dialog = TFile_Dialog::Make_Open_Dialog(this);
  if (!OpenDialog1_File_Name_.isEmpty()) {
    open_dialog->selectFile(OpenDialog1_File_Name_);
  }
  if (open_dialog->exec() != QDialog::Accepted || open_dialog->Chosen_Files().isEmpty()) {
    return;
  }
  const QStringList chosen = open_dialog->Chosen_Files();
  QList<QByteArray> sources;
  for (const QString& file : chosen) {
    sources << Absolute_Path(Path_From_Text(file));
  }
  if (sources.size() == 1) {
    OpenDialog1_File_Name_ = chosen.constFirst();
  }
  // The dialog shows devices and FIFOs like files: refused now, before a name is asked for.
  if (Refuse_Unusable(sources)) {
    return;
  }
  if (sources.size() == 1) {
    Translate_One(sources.constFirst());
  } else {
    Translate_Batch(sources);
  }
}

// Shows why the first source that cannot be translated cannot be; true when there was one.
// A folder is no such source: a batch takes the files below it.
bool TForm_Main::Refuse_Unusable(const QList<QByteArray>& sources) {
  for (const QByteArray& source : sources) {
    const std::optional<struct stat> status = File_Status(source);
    QString refusal;
    if (!status) {
      refusal = QStringLiteral("File not found: ") + Readable_Path(source);
    } else if (!S_ISREG(status->st_mode) && !S_ISDIR(status->st_mode)) {
      refusal = QString::fromStdString(Text_For_IO_Code(Code_Not_Regular_File)) +
                QStringLiteral(": ") + Readable_Path(source);
    }
    if (!refusal.isEmpty()) {
      Show_Error_Box(this, refusal);
      return true;
    }
  }
  return false;
}

void TForm_Main::Translate_One(const QByteArray& source) {
  const QByteArray proposal = QByteArray::fromStdString(Propose_Output_Name(Engine_Path(source)));
  const QString shown = QFile::decodeName(proposal);
  const std::unique_ptr<TFile_Dialog> save_dialog = TFile_Dialog::Make_Save_Dialog(this);
  save_dialog->selectFile(shown);
  if (save_dialog->exec() != QDialog::Accepted || save_dialog->Chosen_Files().isEmpty()) {
    return;
  }
  // A proposal that is not valid UTF-8 shows with U+FFFD in the dialog; taken as it was
  // shown, it is the proposal's own bytes.
  const QString chosen = save_dialog->Chosen_Files().constFirst();
  Translate_Paths(source, chosen == shown ? proposal : Absolute_Path(Path_From_Text(chosen)));
}

// Plans the whole batch before the question (the run layer's walk and planner, nothing
// read), so that no translation writes over a source of the batch or over the result of
// another: such a file is left out, naming the other file, and the question names it. The
// run is the layer's, as zentrova-cli -r -t MODE runs it: the guards, the project rules
// (a file .gitattributes marks binary or -text is left alone), the worker pool. Each file
// gets a row in the results as it ends; the report panel gets the batch's problems and
// counts, and the end box the summary. The question's In Place answer hands the batch to
// Translate_Batch_In_Place.
void TForm_Main::Translate_Batch(const QList<QByteArray>& sources) {
  if (sources.isEmpty()) {
    return;
  }
  const TTranslation_Options options = Chosen_Options();
  qsizetype files = 0;
  qsizetype to_run = 0;
  QStringList replaced;
  QStringList clashing;
  QStringList in_folders;
  {
    batch::TBatch_Options plan = Layer_Options(sources, options, batch::TBatch_Action::Plan,
                                               batch::TBatch_Target::Beside);
    batch::TBatch_Run run(std::move(plan), [&](const batch::TBatch_Event& event) {
      if (event.Kind != batch::TBatch_Event::TKind::Outcome) {
        return;
      }
      ++files;
      if (event.Reason == batch::TReason::Translated) {
        ++to_run;
        if (event.Target_Exists) {
          replaced << Shown_Name(event.Target);
        }
      } else if (event.Reason == batch::TReason::Refused && event.Text == "Target is a folder") {
        in_folders << Shown_Name(event.Path);
      } else if (Is_Clash(event)) {
        clashing << Shown_Name(event.Path);
      }
    });
    run.Run();
  }
  if (files == 0) {
    QStringList names;
    for (const QByteArray& source : sources) {
      names << Readable_Path(source);
    }
    Show_Error_Box(this, QStringLiteral("No file to translate in %1").arg(First_Few(names)));
    return;
  }
  // With nothing left to translate there is nothing to ask; the results and the end box
  // say why.
  TBatch_Answer answer = TBatch_Answer::Yes;
  if (to_run > 0) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(Application_Title),
                    Batch_Question(to_run, options, replaced, clashing, in_folders),
                    QMessageBox::Yes | QMessageBox::No, this);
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
      Translate_Batch_In_Place(sources, files);
      return;
    }
    if (skip != nullptr && box.clickedButton() == skip) {
      answer = TBatch_Answer::Skip_Existing;
    } else if (box.clickedButton() != box.button(QMessageBox::Yes)) {
      return;
    }
  }

  TResults_Table& results = *Ui_->Results_Table;
  results.Clear();
  Show_Results();
  batch::TBatch_Options layer = Layer_Options(sources, options, batch::TBatch_Action::Translate,
                                              batch::TBatch_Target::Beside);
  layer.Overwrite = answer != TBatch_Answer::Skip_Existing;
  {
    Begin_Run();
    TScope_Exit end_run([this] { End_Run(); });
    Run_Batch(std::move(layer), static_cast<std::size_t>(files),
              [&](const batch::TBatch_Event& outcome) {
                results.Add_Row(Row_Of(outcome, options, false));
              });
  }
  Finish_Batch(QStringLiteral("beside their sources"), options,
               std::max(files, static_cast<qsizetype>(results.Rows().size())));
}

// In place, as zentrova-cli -i: every file is looked at before the question (the layer's
// check: the guard, the rules, whether its translation would change it), so that the
// question counts what will change; files already right are left as they are, and each
// other one is replaced by its translation whole or not at all (the engine's safe
// replacement). files is how many the plan found.
void TForm_Main::Translate_Batch_In_Place(const QList<QByteArray>& sources, qsizetype files) {
  const TTranslation_Options options = Chosen_Options();
  std::vector<TResult_Row> looked;
  std::vector<std::size_t> changes; // rows of the files to replace, in order
  QList<QByteArray> to_change;
  QStringList right;
  QStringList left_out;
  bool cancelled = false;
  {
    // Every file is read before the question: the gauge shows how far, and Esc or Cancel
    // ends the batch before anything is replaced.
    Begin_Run();
    TScope_Exit end_look([this] { End_Run(); });
    const batch::TBatch_Event summary = Run_Batch(
        Layer_Options(sources, options, batch::TBatch_Action::Check,
                      batch::TBatch_Target::In_Place),
        static_cast<std::size_t>(files), [&](const batch::TBatch_Event& outcome) {
          if (outcome.Cancelled) {
            cancelled = true;
            return;
          }
          if (outcome.Reason == batch::TReason::Checked_Wrong) {
            TResult_Row row;
            row.File = Shown_Path(outcome.Path);
            changes.push_back(looked.size());
            to_change << QByteArray::fromStdString(outcome.Path);
            looked.push_back(row);
            return;
          }
          TResult_Row row = Row_Of(outcome, options, true);
          if (row.Kind == TOutcome_Kind::Already_Right) {
            row.Reason.clear();
            right << Shown_Name(outcome.Path);
          } else {
            left_out << Shown_Name(outcome.Path) + QStringLiteral(" (") + row.Reason +
                            QLatin1Char(')');
          }
          looked.push_back(row);
        });
    cancelled = cancelled || summary.Cancelled;
  }
  if (cancelled) {
    Append_Report_Line(QStringLiteral("CANCELLED ------- before any file was replaced"));
    Append_Report_Line(QString());
    return;
  }
  if (!to_change.isEmpty()) {
    const qsizetype count = to_change.size();
    QString question =
        QStringLiteral("Replace %1 in place by %2 translation to %3? Each is replaced whole or "
                       "not at all, keeping its permissions and links; its old content is not "
                       "kept.\n\nOther options: %4.")
            .arg(Count_Of(count, "file", "files"),
                 count == 1 ? QStringLiteral("its") : QStringLiteral("their"),
                 Format_Name(options.Mode), Options_Text(options));
    if (!right.isEmpty()) {
      question += QStringLiteral("\n\n%1 already right and left as %2: %3.")
                      .arg(Count_Of(right.size(), "file is", "files are"),
                           right.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                           First_Few(right));
    }
    if (!left_out.isEmpty()) {
      question += QStringLiteral("\n\n%1 left out: %2.")
                      .arg(Count_Of(left_out.size(), "file is", "files are"), First_Few(left_out));
    }
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(Application_Title), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
      return;
    }
  }

  TResults_Table& results = *Ui_->Results_Table;
  results.Clear();
  Show_Results();
  std::vector<bool> reached(looked.size(), false);
  if (!to_change.isEmpty()) {
    // Only the files the question counted, named one by one.
    batch::TBatch_Options layer = Layer_Options(to_change, options, batch::TBatch_Action::Translate,
                                                batch::TBatch_Target::In_Place);
    layer.Recursive = false;
    Begin_Run();
    TScope_Exit end_run([this] { End_Run(); });
    Run_Batch(std::move(layer), changes.size(), [&](const batch::TBatch_Event& outcome) {
      if (outcome.Index < changes.size()) {
        const std::size_t row = changes[outcome.Index];
        looked[row] = Row_Of(outcome, options, true);
        reached[row] = true;
      }
    });
  }
  std::vector<bool> to_replace(looked.size(), false);
  for (const std::size_t row : changes) {
    to_replace[row] = true;
  }
  for (std::size_t i = 0; i < looked.size(); ++i) {
    // After a cancel, the files never begun are not started, as is all that follows.
    if (to_replace[i] && !reached[i]) {
      break;
    }
    if (looked[i].Kind == TOutcome_Kind::Already_Right && looked[i].Reason.isEmpty()) {
      looked[i].Reason = QStringLiteral("left as it was");
    }
    results.Add_Row(looked[i]);
    if (looked[i].Kind == TOutcome_Kind::Cancelled) {
      break;
    }
  }
  Finish_Batch(QStringLiteral("in place"), options,
               std::max(files, static_cast<qsizetype>(looked.size())));
}

// Runs options through the run layer on a thread of its own while the event loop goes on
// here, so that the window stays painted and Cancel and Esc reach the run: the gauge follows
// the files done and the Progress of those under way, and each Outcome goes to on_outcome,
// in the order of the files, on this thread. files is how many the run is expected to have,
// for the gauge. Returns the Summary.
batch::TBatch_Event
TForm_Main::Run_Batch(batch::TBatch_Options options, std::size_t files,
                      const std::function<void(const batch::TBatch_Event&)>& on_outcome) {
  // A file of one block reports nothing worth a move of the gauge; a cancel still stops it.
  options.Progress_From = static_cast<std::int64_t>(Block_Size) + 1;
  // A few workers: beyond them, files of one folder mostly wait for the folder's lock (a
  // tree of 2,000 small files takes as long with 4 as with 15, at half the processor
  // time), and the desktop stays responsive while the window runs.
  options.Jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // Events wait in the run when the window falls this far behind, so that the gauge shows
  // where the run is and a cancel stops the file it shows. The window takes them in
  // bunches: one pass of the event loop for all that came meanwhile.
  constexpr std::size_t Most_Waiting = 32;
  struct TQueue {
    std::mutex Mutex;
    std::condition_variable Taken;
    std::vector<batch::TBatch_Event> Events;
    bool Posted = false;
    std::size_t Blocked = 0;
  } queue;
  QObject receiver;
  QEventLoop loop;
  batch::TBatch_Event summary;
  std::size_t done = 0;
  std::map<std::size_t, int> under_way;
  TGauge& gauge = *Ui_->Gauge_Main;
  const auto take_all = [&] {
    std::vector<batch::TBatch_Event> events;
    {
      std::lock_guard lock(queue.Mutex);
      events.swap(queue.Events);
      queue.Posted = false;
      if (queue.Blocked > 0) {
        queue.Taken.notify_all();
      }
    }
    for (const batch::TBatch_Event& event : events) {
      switch (event.Kind) {
      case batch::TBatch_Event::TKind::Progress:
        under_way[event.Index] = event.Percent;
        break;
      case batch::TBatch_Event::TKind::Finished:
        // Done, though its outcome waits for the files before it in its group.
        under_way[event.Index] = 100;
        break;
      case batch::TBatch_Event::TKind::Outcome:
        under_way.erase(event.Index);
        ++done;
        on_outcome(event);
        break;
      case batch::TBatch_Event::TKind::Summary:
        summary = event;
        loop.quit();
        break;
      default:
        break;
      }
    }
    if (files > 0) {
      std::int64_t parts = static_cast<std::int64_t>(done) * 100;
      for (const auto& [index, percent] : under_way) {
        parts += std::clamp(percent, 0, 100);
      }
      gauge.Set_Progress(static_cast<std::int32_t>(
          std::min<std::int64_t>(100, parts / static_cast<std::int64_t>(files))));
    }
  };
  batch::TBatch_Run run(std::move(options), [&](const batch::TBatch_Event& event) {
    if (event.Kind == batch::TBatch_Event::TKind::Started ||
        event.Kind == batch::TBatch_Event::TKind::Note) {
      return;
    }
    std::unique_lock lock(queue.Mutex);
    if (queue.Events.size() >= Most_Waiting) {
      ++queue.Blocked;
      queue.Taken.wait(lock, [&] { return queue.Events.size() < Most_Waiting; });
      --queue.Blocked;
    }
    if (event.Kind == batch::TBatch_Event::TKind::Progress ||
        event.Kind == batch::TBatch_Event::TKind::Finished) {
      // Only what the gauge needs: no copy of the path per block.
      batch::TBatch_Event& light = queue.Events.emplace_back();
      light.Kind = event.Kind;
      light.Index = event.Index;
      light.Percent = event.Percent;
    } else {
      queue.Events.push_back(event);
    }
    if (!queue.Posted) {
      queue.Posted = true;
      QMetaObject::invokeMethod(&receiver, take_all, Qt::QueuedConnection);
    }
  });
  Batch_Run_ = &run;
  TScope_Exit forget([this] { Batch_Run_ = nullptr; });
  if (Cancel_Requested_) {
    run.Cancel();
  }
  std::thread worker([&run] { run.Run(); });
  loop.exec();
  worker.join();
  return summary;
}

// The end of a batch of total files: the columns fitted, the report's block, the end box.
void TForm_Main::Finish_Batch(const QString& where, const TTranslation_Options& options,
                              qsizetype total) {
  TResults_Table& results = *Ui_->Results_Table;
  results.Fit_Columns();
  const std::vector<TResult_Row>& rows = results.Rows();
  Append_Batch_Report(QStringLiteral("BATCH ----------- %1 to %2 %3, other options: %4")
                          .arg(Count_Of(total, "file", "files"), Format_Name(options.Mode), where,
                               Options_Text(options)),
                      total);
  bool trouble = static_cast<qsizetype>(rows.size()) < total;
  for (const TResult_Row& row : rows) {
    trouble = trouble || Is_Problem(row.Kind);
  }
  QMessageBox box(trouble ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromLatin1(Application_Title), Batch_Summary_Text(rows, total),
                  QMessageBox::Ok, this);
  box.exec();
}

// The batch's block in the report panel: header, then one line per file that did not go
// as asked (failures first), then the counts and an empty line. The table holds the rest.
void TForm_Main::Append_Batch_Report(const QString& header, qsizetype total) {
  const std::vector<TResult_Row>& rows = Ui_->Results_Table->Rows();
  Append_Report_Line(header);
  const std::array<std::pair<TOutcome_Kind, const char*>, 4> labels = {{
      {TOutcome_Kind::Failed, "FAILED ---------- "},
      {TOutcome_Kind::Cancelled, "CANCELLED ------- "},
      {TOutcome_Kind::Skipped, "SKIPPED --------- "},
      {TOutcome_Kind::Cut_Short, "FILE TRUNCATED -- "},
  }};
  for (const auto& [kind, label] : labels) {
    for (const TResult_Row& row : rows) {
      if (row.Kind == kind) {
        Append_Report_Line(
            QString::fromLatin1(label) + row.File + QStringLiteral(": ") +
            (kind == TOutcome_Kind::Cut_Short ? QStringLiteral("Control-Z Found, ") : QString()) +
            row.Reason);
      }
    }
  }
  Append_Report_Line(QStringLiteral("RESULT ---------- ") + Batch_Counts_Text(rows, total));
  Append_Report_Line(QString());
}

// Brings the results tab in (once) and to the front. The window grows to show the table's
// columns where it is still at its smallest, as far as the screen allows.
void TForm_Main::Show_Results() {
  QTabWidget& tabs = *Ui_->TabWidget_Report;
  if (tabs.indexOf(Ui_->Tab_Results) < 0) {
    tabs.addTab(Ui_->Tab_Results, QStringLiteral("Re&sults"));
    if (size() == minimumSize() && !isMaximized()) {
      QSize wanted(Form_Width * 2, Form_Height * 3 / 2);
      const QScreen* screen = this->screen();
      const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
      if (area.isValid()) {
        wanted = wanted.boundedTo(area.size());
      }
      resize(wanted.expandedTo(minimumSize()));
      // Grown to the right and down from where it stood: moved back onto the screen.
      if (area.isValid()) {
        move(std::clamp(x(), area.left(), std::max(area.left(), area.right() + 1 - width())),
             std::clamp(y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
      }
    }
  }
  tabs.setCurrentWidget(Ui_->Tab_Results);
}

// Asked when the window is closed during a run; true for Yes, which cancels the run.
bool TForm_Main::Ask_To_Cancel() {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(Application_Title),
                  QStringLiteral("A translation is running. Cancel it and close the window? The "
                                 "file in hand keeps what it held before; files already "
                                 "translated stay."),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  Close_Question_ = &box;
  TScope_Exit forget([this] { Close_Question_ = nullptr; });
  return box.exec() == QMessageBox::Yes;
}

TTranslation_Options TForm_Main::Chosen_Options() const {
  TTranslation_Options options;
  options.Mode = static_cast<TLine_Break_Mode>(ButtonGroup_Line_Break_Mode_->checkedId());
  options.Strip_Nulls = Ui_->CheckBox_Strip_Nulls->isChecked();
  options.Stop_At_Ctrl_Z = Ui_->CheckBox_Stop_At_Ctrl_Z->isChecked();
  options.Replace_Tabs_by_Blanks = Ui_->CheckBox_Replace_Tabs_by_Blanks->isChecked();
  return options;
}

// A value the settings do not know keeps the control as the window starts. Only the mode
// and the size come back: the options that change bytes start unticked, whatever older
// versions kept, and their old values are removed.
void TForm_Main::Restore_Choice() {
  if (Settings_ == nullptr) {
    return;
  }
  const QString mode = Settings_->value(QStringLiteral("Mode")).toString();
  for (std::size_t id = 0; id < Mode_Setting_Names.size(); ++id) {
    if (mode == QLatin1String(Mode_Setting_Names[id])) {
      ButtonGroup_Line_Break_Mode_->button(static_cast<int>(id))->setChecked(true);
    }
  }
  bool forgotten = false;
  for (const char* name : Forgotten_Settings) {
    if (Settings_->contains(QLatin1String(name))) {
      Settings_->remove(QLatin1String(name));
      forgotten = true;
    }
  }
  if (forgotten) {
    Settings_->sync();
  }
  const QSize size = Settings_->value(QLatin1String(Size_Setting)).toSize();
  if (size.isValid()) {
    resize(size.expandedTo(minimumSize()));
  }
}

// Written at once, so that a second instance started by "Open With" meanwhile finds it.
void TForm_Main::Store_Choice() {
  if (Settings_ == nullptr || ButtonGroup_Line_Break_Mode_->checkedId() < 0) {
    return;
  }
  Settings_->setValue(QStringLiteral("Mode"),
                      QLatin1String(Mode_Setting_Names.at(
                          static_cast<std::size_t>(ButtonGroup_Line_Break_Mode_->checkedId()))));
  Settings_->sync();
}

void TForm_Main::Append_Header(const QByteArray& source, const QByteArray& target,
                               const TTranslation_Options& options) {
  Append_Report_Line(QStringLiteral("READING --------- ") + Readable_Path(source));
  Append_Report_Line(QStringLiteral("WRITING --------- ") + Readable_Path(target));
  Append_Report_Line(QStringLiteral("FORMAT ---------- ") +
                     QString::fromLatin1(Format_Names.at(static_cast<std::size_t>(options.Mode))));
}

void TForm_Main::Append_Statistics(const TTranslation_Statistics& statistics,
                                   const TTranslation_Options& options) {
  // UTF-16/32 text is translated in its own encoding; the report says which.
  if (statistics.Encoding != TText_Encoding::Bytes) {
    Append_Report_Line(QStringLiteral("ENCODING -------- ") +
                       QString::fromLatin1(Text_Encoding_Label(statistics.Encoding)));
  }
  if (statistics.Trailing_Bytes > 0) {
    Append_Report_Line(Report_Line("TRAILING BYTES -- ", statistics.Trailing_Bytes));
  }
  if (options.Strip_Nulls && statistics.Nulls_Stripped > 0) {
    Append_Report_Line(Report_Line("NULLS STRIPPED -- ", statistics.Nulls_Stripped));
  }
  if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
    Append_Report_Line(QStringLiteral("FILE TRUNCATED -- Control-Z Found"));
  }
  Append_Report_Line(Report_Line("LINE BREAKS ----- ", statistics.Line_Breaks));
  Append_Report_Line(QStringLiteral("SOURCE BREAKS --- ") + Source_Breaks_Text(statistics));
  Append_Report_Line(Report_Line("BYTES READ ------ ", statistics.Bytes_Read));
  Append_Report_Line(Report_Line("BYTES WRITTEN --- ", statistics.Bytes_Written));
  Append_Report_Line(QString());
}

// One file's run; an empty target replaces the source in place. batch_total is the size
// of every file of a batch together (0 for a single file, whose gauge follows the engine's
// own percentage); batch_done is the part of it behind this file. bytes_read follows the
// run, for the report of a cancelled one.
TTranslation_Statistics TForm_Main::Run_File(const QByteArray& source, const QByteArray& target,
                                             const TTranslation_Options& options,
                                             std::int64_t batch_done, std::int64_t batch_total,
                                             std::int64_t& bytes_read) {
  const std::int64_t size = File_Size(source);
  std::int64_t blocks = 0;
  const auto progress = [&](std::int32_t percent) {
    // The run reads full blocks until its last one, which may be short.
    ++blocks;
    bytes_read = blocks * static_cast<std::int64_t>(Block_Size);
    if (size > 0 && bytes_read > size) {
      bytes_read = std::max(size, (blocks - 1) * static_cast<std::int64_t>(Block_Size));
    }
    if (batch_total > 0) {
      const double part =
          static_cast<double>(batch_done + bytes_read) / static_cast<double>(batch_total) * 100.0;
      percent = static_cast<std::int32_t>(std::min(part, 100.0));
    }
    Show_Progress(percent);
  };
  TRun_Settings settings;
  settings.Regular_Source_Only = true;
  if (target.isEmpty()) {
    return Translate_In_Place(Engine_Path(source), options, progress, settings);
  }
  return Run_Translation(Engine_Path(source), Engine_Path(target), options, progress, settings);
}

void TForm_Main::Begin_Run() {
  Running_ = true;
  Cancel_Requested_ = false;
  Ui_->Gauge_Main->Set_Progress(0);
  Set_Buttons_Visible(false);
  Ui_->Gauge_Main->show();
  Ui_->PushButton_Cancel->show();
  qApp->installEventFilter(this);
  // Paint the whole window now: the hidden buttons and whatever the dialogs covered would
  // otherwise linger until the first block is in. The events the swap of the controls
  // left behind go now too, rather than with the first block's value.
  repaint();
  QCoreApplication::processEvents();
  Since_Events_.start();
}

void TForm_Main::End_Run() {
  // Input that came in since the event loop last ran is dropped now, with the filter still
  // in place, rather than acted on in the idle window.
  QCoreApplication::processEvents();
  qApp->removeEventFilter(this);
  Running_ = false;
  Ui_->Gauge_Main->hide();
  Ui_->PushButton_Cancel->hide();
  Set_Buttons_Visible(true);
  // Hiding the buttons moved the focus on to the mode choice; Enter should start the next
  // translation, as it started this one.
  Ui_->BitBtn_Translate->setFocus();
  if (Close_After_Run_) {
    Close_After_Run_ = false;
    QTimer::singleShot(0, this, &TForm_Main::close);
  }
}

// Called by the run after every block. The gauge is painted at once; the event loop runs
// when the value changes or the window has not answered for a while, so that the window
// stays painted and alive and sees a cancel, at a cost of at most about a hundred passes
// of the loop per file.
void TForm_Main::Show_Progress(std::int32_t percent) {
  TGauge& gauge = *Ui_->Gauge_Main;
  const int before = gauge.Progress();
  gauge.Set_Progress(percent);
  const bool changed = gauge.Progress() != before;
  if (changed) {
    gauge.repaint();
  }
  if (changed || Since_Events_.elapsed() >= Event_Interval_ms) {
    QCoreApplication::processEvents();
    Since_Events_.start();
  }
  if (Cancel_Requested_) {
    throw TRun_Cancelled{};
  }
}

// During a run, all input is dropped but Esc and what goes to the Cancel button.
bool TForm_Main::eventFilter(QObject* watched, QEvent* event) {
  if (!Running_) {
    return false;
  }
  // The question of a Close during the run takes its answer as any box does.
  if (Close_Question_ != nullptr && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == Close_Question_) {
    return false;
  }
  switch (event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      Request_Cancel();
    }
    return true;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    return !Reaches_Cancel(watched, *event);
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::InputMethod:
  case QEvent::Wheel:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
  case QEvent::NonClientAreaMouseButtonPress:
  case QEvent::NonClientAreaMouseButtonRelease:
  case QEvent::NonClientAreaMouseButtonDblClick:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
    return true;
  default:
    return false;
  }
}

// Mouse events reach the window first and then the widget under the pointer (or the one
// holding the mouse): the window passes the Cancel button's presses and every release and
// move, so that a press on the button ends properly; the widgets pass only the button.
bool TForm_Main::Reaches_Cancel(QObject* watched, const QEvent& event) const {
  const QPushButton* cancel = Ui_->PushButton_Cancel;
  if (watched == cancel) {
    return true;
  }
  if (watched != windowHandle()) {
    return false;
  }
  if (event.type() == QEvent::MouseButtonRelease || event.type() == QEvent::MouseMove) {
    return true;
  }
  const auto& mouse = static_cast<const QMouseEvent&>(event);
  return cancel->isVisible() &&
         cancel->geometry().contains(mapFromGlobal(mouse.globalPosition().toPoint()));
}

// Closing during a run asks first; a Yes cancels the run and closes the window once it has
// stopped, so that the file in hand is left as it was.
void TForm_Main::closeEvent(QCloseEvent* event) {
  if (Running_) {
    event->ignore();
    if (Close_Question_ == nullptr && !Close_After_Run_ && Ask_To_Cancel() && Running_) {
      Close_After_Run_ = true;
      Request_Cancel();
    }
    return;
  }
  if (Settings_ != nullptr && !isMaximized() && !isMinimized()) {
    Settings_->setValue(QLatin1String(Size_Setting), size());
    Settings_->sync();
  }
  QWidget::closeEvent(event);
}

void TForm_Main::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Lay_Out();
}

// The form's places at its smallest size; what the window has more goes to the report and
// the results, in both directions, and the buttons keep to the corners.
void TForm_Main::Lay_Out() {
  const int wider = std::max(0, width() - Form_Width);
  const int higher = std::max(0, height() - Form_Height);
  Ui_->RadioGroup_Line_Break_Mode->setGeometry(8, 8, 321 + wider, 81);
  Ui_->GroupBox_Options->setGeometry(8, 96, 321 + wider, 57);
  Ui_->TabWidget_Report->setGeometry(8, 160, 321 + wider, 121 + higher);
  Ui_->BitBtn_Translate->setGeometry(8, 288 + higher, 129, 33);
  Ui_->BitBtn_About->setGeometry(144 + wider, 288 + higher, 89, 33);
  Ui_->BitBtn_Close->setGeometry(240 + wider, 288 + higher, 89, 33);
  Ui_->Gauge_Main->setGeometry(8, 288 + higher, 225 + wider, 28);
  Ui_->PushButton_Cancel->setGeometry(240 + wider, 288 + higher, 89, 28);
}

// Only copying is offered back to the drag source: it must never delete the files because
// they were "moved" here.
void TForm_Main::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  bool local_files = mime != nullptr && mime->hasUrls();
  if (local_files) {
    for (const QUrl& url : mime->urls()) {
      local_files = local_files && url.isLocalFile();
    }
  }
  if (Running_ || !local_files || !event->possibleActions().testFlag(Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TForm_Main::dragMoveEvent(QDragMoveEvent* event) {
  if (Running_ || !event->possibleActions().testFlag(Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// A drop that is refused (a device, a missing file) is answered as ignored, and the reason
// shown afterwards.
void TForm_Main::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  QList<QByteArray> paths;
  if (mime != nullptr && mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      paths << Path_Of_Url(url);
    }
  }
  if (Running_ || paths.isEmpty() || paths.contains(QByteArray()) ||
      !event->possibleActions().testFlag(Qt::CopyAction)) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  bool usable = true;
  for (const QByteArray& path : paths) {
    const std::optional<struct stat> status = File_Status(path);
    usable = usable && status && (S_ISREG(status->st_mode) || S_ISDIR(status->st_mode));
  }
  if (usable) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
  }
  // Later, from the event loop: the dialogs must not run while the drag source waits for
  // its answer. Open_Files says why a refused drop was refused.
  QTimer::singleShot(0, this, [this, paths] { Open_Files(paths); });
}

void TForm_Main::Set_Buttons_Visible(bool visible) {
  Ui_->BitBtn_Translate->setVisible(visible);
  Ui_->BitBtn_About->setVisible(visible);
  Ui_->BitBtn_Close->setVisible(visible);
}

} // namespace zentrova
