#include "main_window.h"

#include "AboutUnit.h"
#include "batch_flow.h"
#include "error_box.h"
#include "file_dialog.h"
#include "file_names.h"
#include "fonts.h"
#include "gauge.h"
#include "output_name.h"
#include "pictures.h"
#include "report_texts.h"
#include "results_table.h"
#include "run_input_filter.h"
#include "translation_run.h"
#include "ui_main_window.h"
#include "window_placement.h"
#include "window_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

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

// The size the window was laid out for in its form; it never gets smaller.
constexpr int Form_Width = 336;
constexpr int Form_Height = 327;

// How often files handed over during a command look again whether the window is idle.
constexpr int Waiting_Interval_ms = 250;

// How often the event loop runs during a translation at the least: often enough for the
// desktop to see a live window, rarely enough to cost nothing next to the translation.
constexpr qint64 Event_Interval_ms = 50;

// How long a quiet run (a first look at a batch's files) goes on before the gauge shows.
constexpr int Quiet_Run_ms = 300;

std::string Engine_Path(const QByteArray& path) {
  return path.toStdString();
}

// What stat says of path; nothing where it cannot say.
std::optional<struct stat> File_Status(const QByteArray& path) {
  struct stat status {};
  if (::stat(path.constData(), &status) != 0) {
    return std::nullopt;
  }
  return status;
}

} // namespace

TForm_Main::TForm_Main(TForm_About& form_about, QSettings* settings, QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TForm_Main>()), Form_About_(form_about),
      Settings_(settings), ButtonGroup_Line_Break_Mode_(new QButtonGroup(this)) {
  Ui_->setupUi(this);
  Runner_ = std::make_unique<TBatch_Runner>(*Ui_->Gauge_Main);
  Input_Filter_ =
      new TRun_Input_Filter(*this, *Ui_->PushButton_Cancel, [this] { Request_Cancel(); });
  Batch_Flow_ = std::make_unique<TBatch_Flow>(static_cast<TBatch_Window&>(*this), *Runner_,
                                              *Ui_->Results_Table);
  Quiet_Timer_.setSingleShot(true);
  Quiet_Timer_.setInterval(Quiet_Run_ms);
  connect(&Quiet_Timer_, &QTimer::timeout, this, [this] {
    if (Running_) {
      Show_Run_Controls();
    }
  });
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
    qApp->removeEventFilter(Input_Filter_);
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
  Runner_->Cancel();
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
    Translate_Sources(sources);
  } catch (...) {
    Show_Current_Failure(this);
  }
}

// One file through the save dialog; several, or any folder, as a batch.
void TForm_Main::Translate_Sources(const QList<QByteArray>& sources) {
  bool folders = false;
  for (const QByteArray& source : sources) {
    const std::optional<struct stat> status = File_Status(source);
    folders = folders || (status && S_ISDIR(status->st_mode));
  }
  if (sources.size() == 1 && !folders) {
    Translate_One(sources.constFirst());
  } else {
    Batch_Flow_->Translate(sources, Chosen_Options());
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
    for (const QString& line : Header_Lines(source, target, options)) {
      Append_Report_Line(line);
    }
    Begin_Run(false);
    TScope_Exit end_run([this] { End_Run(); });
    std::int64_t bytes_read = 0;
    try {
      const TTranslation_Statistics statistics = Run_File(source, target, options, bytes_read);
      for (const QString& line : Statistics_Lines(statistics, options)) {
        Append_Report_Line(line);
      }
    } catch (const TRun_Cancelled&) {
      Append_Report_Line(QStringLiteral("CANCELLED ------- after %1 bytes").arg(bytes_read));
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
  if (sources.size() == 1 && !QFileInfo(chosen.constFirst()).isDir()) {
    OpenDialog1_File_Name_ = chosen.constFirst();
  }
  // The dialog shows devices and FIFOs like files: refused now, before a name is asked for.
  if (Refuse_Unusable(sources)) {
    return;
  }
  Translate_Sources(sources);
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
  Input_Filter_->Let_Through(&box);
  TScope_Exit forget([this] {
    Close_Question_ = nullptr;
    Input_Filter_->Let_Through(nullptr);
  });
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
  if (const std::optional<TLine_Break_Mode> mode = Kept_Mode(*Settings_)) {
    ButtonGroup_Line_Break_Mode_->button(static_cast<int>(*mode))->setChecked(true);
  }
  Forget_Byte_Options(*Settings_);
  const QSize size = Kept_Size(*Settings_);
  if (size.isValid()) {
    resize(size.expandedTo(minimumSize()));
  }
}

void TForm_Main::Store_Choice() {
  if (Settings_ != nullptr && ButtonGroup_Line_Break_Mode_->checkedId() >= 0) {
    Keep_Mode(*Settings_, static_cast<TLine_Break_Mode>(ButtonGroup_Line_Break_Mode_->checkedId()));
  }
}

// One file's run, the gauge following the engine's percentage. bytes_read follows the run,
// for the report of a cancelled one.
TTranslation_Statistics TForm_Main::Run_File(const QByteArray& source, const QByteArray& target,
                                             const TTranslation_Options& options,
                                             std::int64_t& bytes_read) {
  const std::int64_t size = Regular_File_Size(source);
  std::int64_t blocks = 0;
  const auto progress = [&](std::int32_t percent) {
    // The run reads full blocks until its last one, which may be short.
    ++blocks;
    bytes_read = blocks * static_cast<std::int64_t>(Block_Size);
    if (size > 0 && bytes_read > size) {
      bytes_read = std::max(size, (blocks - 1) * static_cast<std::int64_t>(Block_Size));
    }
    Show_Progress(percent);
  };
  TRun_Settings settings;
  settings.Regular_Source_Only = true;
  return Run_Translation(Engine_Path(source), Engine_Path(target), options, progress, settings);
}

void TForm_Main::Begin_Run(bool quiet) {
  Running_ = true;
  Cancel_Requested_ = false;
  Runner_->Reset();
  Ui_->Gauge_Main->Set_Progress(0);
  qApp->installEventFilter(Input_Filter_);
  if (quiet) {
    Quiet_Timer_.start();
  } else {
    Show_Run_Controls();
  }
}

QWidget& TForm_Main::Box_Parent() {
  return *this;
}

// The gauge and Cancel in place of the buttons.
void TForm_Main::Show_Run_Controls() {
  Quiet_Timer_.stop();
  Set_Buttons_Visible(false);
  Ui_->Gauge_Main->show();
  Ui_->PushButton_Cancel->show();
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
  qApp->removeEventFilter(Input_Filter_);
  Quiet_Timer_.stop();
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
    Keep_Size(*Settings_, size());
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
  if (Running_ || Local_Paths(event->mimeData()).isEmpty() ||
      !event->possibleActions().testFlag(Qt::CopyAction)) {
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
  const QList<QByteArray> paths = Local_Paths(event->mimeData());
  if (Running_ || paths.isEmpty() || !event->possibleActions().testFlag(Qt::CopyAction)) {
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
