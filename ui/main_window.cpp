#include "main_window.h"

#include "AboutUnit.h"
#include "error_box.h"
#include "fonts.h"
#include "gauge.h"
#include "output_name.h"
#include "pictures.h"
#include "translation_run.h"
#include "ui_main_window.h"
#include "window_placement.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <array>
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

// Report names of the modes, in the order of TLine_Break_Mode.
const std::array<const char*, 4> Format_Names = {"PC (CR-LF)", "MAC (CR)", "UNIX (LF)",
                                                 "ODD-BALL (LF-CR)"};

QString Report_Line(const char* label, std::int64_t value) {
  return QString::fromLatin1(label) + QString::number(value);
}

std::string File_System_Path(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

} // namespace

TForm_Main::TForm_Main(TForm_About& form_about, QWidget* parent)
    : QWidget(parent), Ui_(std::make_unique<Ui::TForm_Main>()), Form_About_(form_about),
      ButtonGroup_Line_Break_Mode_(new QButtonGroup(this)), OpenDialog1_(new QFileDialog(this)),
      SaveDialog1_(new QFileDialog(this)) {
  Ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  setWindowIcon(Logo_Icon());

  const QFont bold = Sans_Font(11, true);
  setFont(Sans_Font(11, false));
  for (QWidget* widget :
       {static_cast<QWidget*>(Ui_->RadioGroup_Line_Break_Mode),
        static_cast<QWidget*>(Ui_->GroupBox_Options), static_cast<QWidget*>(Ui_->BitBtn_Translate),
        static_cast<QWidget*>(Ui_->BitBtn_About), static_cast<QWidget*>(Ui_->BitBtn_Close)}) {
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

  OpenDialog1_->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1_->setWindowTitle(QStringLiteral("Open a Text File for Translation"));
  OpenDialog1_->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1_->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1_->setFileMode(QFileDialog::ExistingFile);
  SaveDialog1_->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1_->setWindowTitle(QStringLiteral("Enter New Name for Translated File"));
  SaveDialog1_->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1_->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1_->setFileMode(QFileDialog::AnyFile);

  connect(Ui_->BitBtn_Close, &QPushButton::clicked, this, &TForm_Main::BitBtn_CloseClick);
  connect(Ui_->BitBtn_About, &QPushButton::clicked, this, &TForm_Main::BitBtn_AboutClick);
  connect(Ui_->BitBtn_Translate, &QPushButton::clicked, this, &TForm_Main::BitBtn_TranslateClick);

  Centre_On_Screen(*this);
  FormCreate();
}

TForm_Main::~TForm_Main() = default;

void TForm_Main::FormCreate() {
  Ui_->Memo_Main->clear();
  Ui_->Gauge_Main->hide();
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

void TForm_Main::Translate() {
  // The open dialog offers the file chosen last time; a cancelled choice does not count.
  if (!OpenDialog1_File_Name_.isEmpty()) {
    OpenDialog1_->selectFile(OpenDialog1_File_Name_);
  }
  if (OpenDialog1_->exec() != QDialog::Accepted || OpenDialog1_->selectedFiles().isEmpty()) {
    return;
  }
  const QString source = QFileInfo(OpenDialog1_->selectedFiles().constFirst()).absoluteFilePath();
  OpenDialog1_File_Name_ = source;

  SaveDialog1_->selectFile(QString::fromStdString(Propose_Output_Name(source.toStdString())));
  if (SaveDialog1_->exec() != QDialog::Accepted || SaveDialog1_->selectedFiles().isEmpty()) {
    return;
  }
  const QString target = SaveDialog1_->selectedFiles().constFirst();

  TTranslation_Options options;
  options.Mode = static_cast<TLine_Break_Mode>(ButtonGroup_Line_Break_Mode_->checkedId());
  options.Strip_Nulls = Ui_->CheckBox_Strip_Nulls->isChecked();
  options.Stop_At_Ctrl_Z = Ui_->CheckBox_Stop_At_Ctrl_Z->isChecked();
  options.Replace_Tabs_by_Blanks = Ui_->CheckBox_Replace_Tabs_by_Blanks->isChecked();

  Append_Report_Line(QStringLiteral("READING --------- ") + source);
  Append_Report_Line(QStringLiteral("WRITING --------- ") + target);
  Append_Report_Line(QStringLiteral("FORMAT ---------- ") +
                     QString::fromLatin1(Format_Names.at(static_cast<std::size_t>(options.Mode))));

  Ui_->Gauge_Main->Set_Progress(0);
  Set_Buttons_Visible(false);
  Ui_->Gauge_Main->show();
  // The event loop does not run until the translation ends: paint the whole window now, or
  // the hidden buttons and whatever the file dialogs covered would linger during the run.
  repaint();
  const TScope_Exit restore_window([this] {
    Ui_->Gauge_Main->hide();
    Set_Buttons_Visible(true);
  });

  const TTranslation_Statistics statistics =
      Run_Translation(File_System_Path(source), File_System_Path(target), options,
                      [this](std::int32_t percent) { Show_Progress(percent); });

  if (options.Strip_Nulls && statistics.Nulls_Stripped > 0) {
    Append_Report_Line(Report_Line("NULLS STRIPPED -- ", statistics.Nulls_Stripped));
  }
  if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
    Append_Report_Line(QStringLiteral("FILE TRUNCATED -- Control-Z Found"));
  }
  Append_Report_Line(Report_Line("LINE BREAKS ----- ", statistics.Line_Breaks));
  Append_Report_Line(Report_Line("BYTES READ ------ ", statistics.Bytes_Read));
  Append_Report_Line(Report_Line("BYTES WRITTEN --- ", statistics.Bytes_Written));
  Append_Report_Line(QString());
}

// Called by the run after every block, with the event loop stopped: the gauge is painted
// at once or not at all.
void TForm_Main::Show_Progress(std::int32_t percent) {
  TGauge& gauge = *Ui_->Gauge_Main;
  const int before = gauge.Progress();
  gauge.Set_Progress(percent);
  if (gauge.Progress() != before) {
    gauge.repaint();
  }
}

void TForm_Main::Set_Buttons_Visible(bool visible) {
  Ui_->BitBtn_Translate->setVisible(visible);
  Ui_->BitBtn_About->setVisible(visible);
  Ui_->BitBtn_Close->setVisible(visible);
}

} // namespace zentrova
