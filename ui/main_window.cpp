#include "main_window.h"

#include "AboutUnit.h"
#include "text_encoding.h"
#include "error_box.h"
#include "file_dialog.h"
#include "file_names.h"
#include "fonts.h"
#include "gauge.h"
#include "output_name.h"
#include "pictures.h"
#include "run_plan.h"
#include "translation_run.h"
#include "ui_main_window.h"
#include "window_placement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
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
#include <optional>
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

// The settings key of an option: its check box's name without "CheckBox_".
QString Setting_Name(const QCheckBox& box) {
  return box.objectName().remove(QStringLiteral("CheckBox_"));
}

// "1 file" or "2 files": the count with the word in the number it needs.
QString Count_Of(qsizetype count, const char* one, const char* many) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

// The question asked before a batch runs. to_run files are translated, replaced of them
// over existing files; clashing and in_folders name the sources left out because their new
// file would be another file of the batch, or where a folder stands.
QString Batch_Question(qsizetype to_run, qsizetype replaced, const QStringList& clashing,
                       const QStringList& in_folders) {
  QString question =
      QStringLiteral("Translate %1? %2 written beside its source under the proposed name (.NEW, "
                     "or .TXT for a .NEW file).")
          .arg(Count_Of(to_run, "file", "files"),
               to_run == 1 ? QStringLiteral("It is") : QStringLiteral("Each is"));
  if (replaced > 0) {
    question += replaced == 1
                    ? QStringLiteral("\n\n1 of the new files exists already and will be replaced.")
                    : QStringLiteral("\n\n%1 of the new files exist already and will be replaced.")
                          .arg(replaced);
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

} // namespace

TForm_Main::TForm_Main(TForm_About& form_about, QSettings* settings, QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TForm_Main>()), Form_About_(form_about),
      Settings_(settings), ButtonGroup_Line_Break_Mode_(new QButtonGroup(this)) {
  Ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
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

  Centre_On_Screen(*this);
  FormCreate();
  Restore_Choice();
  connect(ButtonGroup_Line_Break_Mode_, &QButtonGroup::idToggled, this, &TForm_Main::Store_Choice);
  for (QCheckBox* box : {Ui_->CheckBox_Stop_At_Ctrl_Z, Ui_->CheckBox_Strip_Nulls,
                         Ui_->CheckBox_Replace_Tabs_by_Blanks}) {
    connect(box, &QCheckBox::toggled, this, &TForm_Main::Store_Choice);
  }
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
  try {
    Translate();
  } catch (...) {
    Show_Current_Failure(this);
  }
}

void TForm_Main::PushButton_CancelClick() {
  if (Running_) {
    Cancel_Requested_ = true;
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
  if (Running_ || paths.isEmpty()) {
    return;
  }
  QList<QByteArray> sources;
  for (const QByteArray& path : paths) {
    sources << Absolute_Path(path);
  }
  if (Refuse_Unusable(sources)) {
    return;
  }
  try {
    if (sources.size() == 1) {
      Translate_One(sources.constFirst());
    } else {
      Translate_Batch(sources);
    }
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
    }
  } catch (...) {
    Show_Current_Failure(this);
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
bool TForm_Main::Refuse_Unusable(const QList<QByteArray>& sources) {
  for (const QByteArray& source : sources) {
    const std::optional<struct stat> status = File_Status(source);
    QString refusal;
    if (!status) {
      refusal = QStringLiteral("File not found: ") + Readable_Path(source);
    } else if (S_ISDIR(status->st_mode)) {
      refusal =
          Readable_Path(source) + QStringLiteral(" is a folder. Only files can be translated.");
    } else if (!S_ISREG(status->st_mode)) {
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

// Plans the whole batch before the question, so that no translation writes over a source
// of the batch or over the result of another: such a file is left out with a FAILED line
// naming the other file, and the question counts it.
void TForm_Main::Translate_Batch(const QList<QByteArray>& sources) {
  const QList<QByteArray>& chosen = sources;
  if (chosen.isEmpty()) {
    return;
  }
  std::vector<TPlanned_Translation> plan;
  for (const QByteArray& source : chosen) {
    plan.push_back({Engine_Path(source), Propose_Output_Name(Engine_Path(source))});
  }
  const std::vector<TPlan_Verdict> verdicts = Plan_Run(plan);

  qsizetype to_run = 0;
  qsizetype replaced = 0;
  std::int64_t total = 0;
  QStringList clashing;
  QStringList in_folders;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const QByteArray target = QByteArray::fromStdString(plan[i].Target);
    switch (verdicts[i].Clash) {
    case TPlan_Clash::None:
      ++to_run;
      replaced += File_Status(target) ? 1 : 0;
      total += File_Size(chosen[static_cast<qsizetype>(i)]);
      break;
    case TPlan_Clash::Target_Is_Folder:
      in_folders << Readable_Name(chosen[static_cast<qsizetype>(i)]);
      break;
    default:
      clashing << Readable_Name(chosen[static_cast<qsizetype>(i)]);
      break;
    }
  }
  // With nothing left to translate there is nothing to ask; the report and the end box
  // say why.
  if (to_run > 0 &&
      !Ask(Batch_Question(to_run, replaced, clashing, in_folders), QMessageBox::Question)) {
    return;
  }

  const TTranslation_Options options = Chosen_Options();
  QStringList failed;
  int first_failed_block = -1;
  const auto fail = [&](qsizetype index, const QString& why) {
    failed << Readable_Name(chosen[index]);
    if (first_failed_block < 0) {
      // The block's READING line: three lines of header above the FAILED line.
      first_failed_block = Ui_->Memo_Main->document()->blockCount() - 3;
    }
    Append_Report_Line(QStringLiteral("FAILED ---------- ") + why);
    Append_Report_Line(QString());
  };
  {
    Begin_Run();
    TScope_Exit end_run([this] { End_Run(); });
    std::int64_t done = 0;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
      const auto index = static_cast<std::size_t>(i);
      const QByteArray target = QByteArray::fromStdString(plan[index].Target);
      Append_Header(chosen[i], target, options);
      if (verdicts[index].Clash != TPlan_Clash::None) {
        fail(i, QString::fromStdString(Plan_Clash_Text(plan, index, verdicts[index])));
        continue;
      }
      std::int64_t bytes_read = 0;
      try {
        Append_Statistics(Run_File(chosen[i], target, options, done, total, bytes_read), options);
      } catch (const TRun_Cancelled&) {
        Append_Report_Line(Report_Line("CANCELLED ------- after ", bytes_read) +
                           QStringLiteral(" bytes"));
        Append_Report_Line(QString());
        break;
      } catch (...) {
        fail(i, Current_Failure_Text());
      }
      done += File_Size(chosen[i]);
    }
  }
  if (!failed.isEmpty()) {
    Show_Report_Block(first_failed_block);
    Show_Error_Box(this, QStringLiteral("%1 of %2 files failed: %3; the report panel says why")
                             .arg(failed.size())
                             .arg(chosen.size())
                             .arg(First_Few(failed)));
  }
}

// Asks with Yes and No, No the default; true for Yes.
bool TForm_Main::Ask(const QString& question, QMessageBox::Icon icon) {
  QMessageBox box(icon, QString::fromLatin1(Application_Title), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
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

// A value the settings do not know keeps the control as the window starts.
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
  for (QCheckBox* box : {Ui_->CheckBox_Stop_At_Ctrl_Z, Ui_->CheckBox_Strip_Nulls,
                         Ui_->CheckBox_Replace_Tabs_by_Blanks}) {
    box->setChecked(Settings_->value(Setting_Name(*box), false).toBool());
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
  for (const QCheckBox* box : {Ui_->CheckBox_Stop_At_Ctrl_Z, Ui_->CheckBox_Strip_Nulls,
                               Ui_->CheckBox_Replace_Tabs_by_Blanks}) {
    Settings_->setValue(Setting_Name(*box), box->isChecked());
  }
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

// One file's run. batch_total is the size of every file of a batch together (0 for a
// single file, whose gauge follows the engine's own percentage); batch_done is the part
// of it behind this file. bytes_read follows the run, for the report of a cancelled one.
// Scrolls the report panel so that block is its top line and puts the cursor there, so
// that what the end box speaks of is in sight and a screen reader starts from it.
void TForm_Main::Show_Report_Block(int block) {
  QPlainTextEdit& memo = *Ui_->Memo_Main;
  const QTextBlock found = memo.document()->findBlockByNumber(block);
  if (!found.isValid()) {
    return;
  }
  memo.setTextCursor(QTextCursor(found));
  memo.horizontalScrollBar()->setValue(0);
  // Without word wrap the vertical scroll bar counts lines.
  memo.verticalScrollBar()->setValue(block);
}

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
  switch (event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      Cancel_Requested_ = true;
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

// Closing from the title bar during a run is input like any other.
void TForm_Main::closeEvent(QCloseEvent* event) {
  if (Running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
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

// A drop that is refused (a folder, a missing file) is answered as ignored, and the reason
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
    usable = usable && status && S_ISREG(status->st_mode);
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
