#include "main_window.h"

#include "AboutUnit.h"
#include "error_box.h"
#include "file_dialog.h"
#include "fonts.h"
#include "gauge.h"
#include "output_name.h"
#include "pictures.h"
#include "text_encoding.h"
#include "translation_run.h"
#include "ui_main_window.h"
#include "window_placement.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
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

// How often the event loop runs during a translation at the least: often enough for the
// desktop to see a live window, rarely enough to cost nothing next to the translation.
constexpr qint64 Event_Interval_ms = 50;

QString Report_Line(const char* label, std::int64_t value) {
  return QString::fromLatin1(label) + QString::number(value);
}

std::string File_System_Path(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// path made absolute by putting the current folder in front, and nothing else: cleaning
// "a/link/../x" as text would name another file than the file system does.
QString Absolute_Path(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) {
    return path;
  }
  QString folder = QDir::currentPath();
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  return folder + path;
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

std::int64_t File_Size(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : 0;
}

} // namespace

TForm_Main::TForm_Main(TForm_About& form_about, QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TForm_Main>()), Form_About_(form_about),
      ButtonGroup_Line_Break_Mode_(new QButtonGroup(this)),
      OpenDialog1_(new TFile_Dialog(this, QStringLiteral("OpenDialog1"),
                                    QStringLiteral("Open a Text File for Translation"),
                                    QFileDialog::AcceptOpen, QFileDialog::ExistingFiles)),
      SaveDialog1_(new TFile_Dialog(this, QStringLiteral("SaveDialog1"),
                                    QStringLiteral("Enter New Name for Translated File"),
                                    QFileDialog::AcceptSave, QFileDialog::AnyFile)) {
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

void TForm_Main::Open_Files(const QStringList& paths) {
  if (Running_ || paths.isEmpty()) {
    return;
  }
  QStringList sources;
  for (const QString& path : paths) {
    const QString source = Absolute_Path(path);
    const QFileInfo info(source);
    if (!info.exists()) {
      Show_Error_Box(this, QStringLiteral("File not found: ") + source);
      return;
    }
    if (info.isDir()) {
      Show_Error_Box(this, source + QStringLiteral(" is a folder. Only files can be translated."));
      return;
    }
    sources << source;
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

void TForm_Main::Open_Command_Line(const QStringList& arguments) {
  const QStringList paths = arguments.mid(1);
  if (!paths.isEmpty()) {
    QTimer::singleShot(0, this, [this, paths] { Open_Files(paths); });
  }
}

void TForm_Main::Translate_File(const QString& source, const QString& target) {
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
  if (!OpenDialog1_File_Name_.isEmpty()) {
    OpenDialog1_->selectFile(OpenDialog1_File_Name_);
  }
  if (OpenDialog1_->exec() != QDialog::Accepted || OpenDialog1_->Chosen_Files().isEmpty()) {
    return;
  }
  QStringList sources;
  for (const QString& file : OpenDialog1_->Chosen_Files()) {
    sources << Absolute_Path(file);
  }
  if (sources.size() == 1) {
    OpenDialog1_File_Name_ = sources.constFirst();
    Translate_One(sources.constFirst());
  } else {
    Translate_Batch(sources);
  }
}

void TForm_Main::Translate_One(const QString& source) {
  SaveDialog1_->selectFile(QString::fromStdString(Propose_Output_Name(File_System_Path(source))));
  if (SaveDialog1_->exec() != QDialog::Accepted || SaveDialog1_->Chosen_Files().isEmpty()) {
    return;
  }
  Translate_File(source, Absolute_Path(SaveDialog1_->Chosen_Files().constFirst()));
}

void TForm_Main::Translate_Batch(const QStringList& sources) {
  const QStringList& chosen = sources;
  if (chosen.isEmpty()) {
    return;
  }
  QStringList targets;
  qsizetype existing = 0;
  std::int64_t total = 0;
  for (const QString& source : chosen) {
    targets << QString::fromStdString(Propose_Output_Name(File_System_Path(source)));
    existing += QFileInfo::exists(targets.constLast()) ? 1 : 0;
    total += File_Size(source);
  }

  QString question =
      QStringLiteral("Translate %1 files? Each is written beside its source under the proposed "
                     "name (.NEW, or .TXT for a .NEW file).")
          .arg(chosen.size());
  if (existing > 0) {
    question += existing == 1
                    ? QStringLiteral("\n\n1 of the new files exists already and will be replaced.")
                    : QStringLiteral("\n\n%1 of the new files exist already and will be replaced.")
                          .arg(existing);
  }
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(Application_Title), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) {
    return;
  }

  const TTranslation_Options options = Chosen_Options();
  qsizetype failed = 0;
  {
    Begin_Run();
    TScope_Exit end_run([this] { End_Run(); });
    std::int64_t done = 0;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
      Append_Header(chosen[i], targets[i], options);
      std::int64_t bytes_read = 0;
      try {
        Append_Statistics(Run_File(chosen[i], targets[i], options, done, total, bytes_read),
                          options);
      } catch (const TRun_Cancelled&) {
        Append_Report_Line(Report_Line("CANCELLED ------- after ", bytes_read) +
                           QStringLiteral(" bytes"));
        Append_Report_Line(QString());
        break;
      } catch (...) {
        ++failed;
        Append_Report_Line(QStringLiteral("FAILED ---------- ") + Current_Failure_Text());
        Append_Report_Line(QString());
      }
      done += File_Size(chosen[i]);
    }
  }
  if (failed > 0) {
    Show_Error_Box(this, QStringLiteral("%1 of %2 files failed; the report panel says why")
                             .arg(failed)
                             .arg(chosen.size()));
  }
}

TTranslation_Options TForm_Main::Chosen_Options() const {
  TTranslation_Options options;
  options.Mode = static_cast<TLine_Break_Mode>(ButtonGroup_Line_Break_Mode_->checkedId());
  options.Strip_Nulls = Ui_->CheckBox_Strip_Nulls->isChecked();
  options.Stop_At_Ctrl_Z = Ui_->CheckBox_Stop_At_Ctrl_Z->isChecked();
  options.Replace_Tabs_by_Blanks = Ui_->CheckBox_Replace_Tabs_by_Blanks->isChecked();
  return options;
}

void TForm_Main::Append_Header(const QString& source, const QString& target,
                               const TTranslation_Options& options) {
  Append_Report_Line(QStringLiteral("READING --------- ") + source);
  Append_Report_Line(QStringLiteral("WRITING --------- ") + target);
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
TTranslation_Statistics TForm_Main::Run_File(const QString& source, const QString& target,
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
  return Run_Translation(File_System_Path(source), File_System_Path(target), options, progress,
                         settings);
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

void TForm_Main::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (Running_ || mime == nullptr || !mime->hasUrls()) {
    return;
  }
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) {
      return;
    }
  }
  event->acceptProposedAction();
}

void TForm_Main::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (Running_ || mime == nullptr || !mime->hasUrls()) {
    return;
  }
  QStringList paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) {
      paths << url.toLocalFile();
    }
  }
  event->acceptProposedAction();
  // Later, from the event loop: the dialogs must not run while the drag source waits for
  // its answer.
  QTimer::singleShot(0, this, [this, paths] { Open_Files(paths); });
}

void TForm_Main::Set_Buttons_Visible(bool visible) {
  Ui_->BitBtn_Translate->setVisible(visible);
  Ui_->BitBtn_About->setVisible(visible);
  Ui_->BitBtn_Close->setVisible(visible);
}

} // namespace zentrova
