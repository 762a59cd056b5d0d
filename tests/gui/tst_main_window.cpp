// The main window and the About window, driven through their buttons and the real dialogs.
#include "AboutUnit.h"
#include "gauge.h"
#include "gui_test_main.h"
#include "main_window.h"
#include "modal_script.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <memory>

using zentrova::TForm_About;
using zentrova::TForm_Main;
using zentrova::TGauge;
using zentrova::test::Accept_Later;
using zentrova::test::TModal_Script;

namespace {

template <class T> T* Child(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) {
    qFatal("no child %s", name);
  }
  return child;
}

QByteArray Read_File(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write_File(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Types path into the file name box, as a user would; selectFile() leaves the box alone
// while it has the focus.
void Enter_File_Name(QFileDialog& dialog, const QString& path) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY2(edit, "the file dialog has no file name box");
  edit->setText(path);
}

// The steps that answer the two file dialogs with source and target.
TModal_Script::TStep Choose_Source(const QString& source) {
  return [source](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("OpenDialog1"));
    Enter_File_Name(*dialog, source);
    Accept_Later(dialog);
  };
}

TModal_Script::TStep Choose_Target(const QString& target) {
  return [target](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
    Enter_File_Name(*dialog, target);
    Accept_Later(dialog);
  };
}

TModal_Script::TStep Cancel() {
  return [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); };
}

// 480 bytes in 12 lines, each ended by a lone LF.
QByteArray Unix_Text() {
  QByteArray text;
  for (int line = 0; line < 12; ++line) {
    text += QByteArray(39, static_cast<char>('a' + line)) + '\n';
  }
  return text;
}

// Records the gauge's value each time it is painted.
class TPaint_Recorder : public QObject {
public:
  explicit TPaint_Recorder(TGauge& gauge) : Gauge_(gauge) { gauge.installEventFilter(this); }
  QList<int> Values;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &Gauge_ && event->type() == QEvent::Paint) {
      Values << Gauge_.Progress();
    }
    return false;
  }

private:
  TGauge& Gauge_;
};

} // namespace

class TTest_Main_Window : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TForm_About> Form_About_;
  std::unique_ptr<TForm_Main> Form_Main_;
  std::unique_ptr<QTemporaryDir> Folder_;

  QString Report() const { return Child<QPlainTextEdit>(*Form_Main_, "Memo_Main")->toPlainText(); }
  QString Path(const char* name) const { return Folder_->filePath(QString::fromLatin1(name)); }

  // Clicks Translate with steps answering the modal windows it opens; all must be used.
  void Click_Translate(std::deque<TModal_Script::TStep> steps) {
    TModal_Script script(std::move(steps));
    QTest::mouseClick(Child<QPushButton>(*Form_Main_, "BitBtn_Translate"), Qt::LeftButton);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(script.Pending(), std::size_t{0});
  }

  void Verify_Idle_Strip() const {
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_Translate")->isVisible());
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_About")->isVisible());
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_Close")->isVisible());
    QVERIFY(!Child<TGauge>(*Form_Main_, "Gauge_Main")->isVisible());
  }

private slots:
  void init() {
    Form_About_ = std::make_unique<TForm_About>();
    Form_Main_ = std::make_unique<TForm_Main>(*Form_About_);
    Form_Main_->show();
    QVERIFY(QTest::qWaitForWindowActive(Form_Main_.get()));
    Folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder_->isValid());
  }

  void cleanup() {
    Form_Main_.reset();
    Form_About_.reset();
    Folder_.reset();
  }

  void Start_Up_State() {
    const TForm_Main& form = *Form_Main_;
    QCOMPARE(form.windowTitle(), QStringLiteral("Zentrova"));
    QCOMPARE(Report(), QString());
    Verify_Idle_Strip();
    QVERIFY(Child<QRadioButton>(form, "RadioButton_PC")->isChecked());
    QCOMPARE(Child<QButtonGroup>(form, "ButtonGroup_Line_Break_Mode")->checkedId(), 0);
    for (const char* name :
         {"CheckBox_Stop_At_Ctrl_Z", "CheckBox_Strip_Nulls", "CheckBox_Replace_Tabs_by_Blanks"}) {
      QVERIFY2(!Child<QCheckBox>(form, name)->isChecked(), name);
    }
    QCOMPARE(form.minimumSize(), QSize(336, 327));
    QCOMPARE(form.maximumSize(), QSize(336, 327));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // The report's columns line up only in a fixed-pitch font that really is installed.
    const auto* memo = Child<QPlainTextEdit>(form, "Memo_Main");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(QFontInfo(memo->font()).family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));
  }

  void Tab_Order() {
    const auto focus_name = [] {
      return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
      return focus_name();
    };
    QCOMPARE(focus_name(), QStringLiteral("RadioButton_PC"));
    QStringList visited;
    for (int i = 0; i < 7; ++i) {
      visited << press(Qt::Key_Tab);
    }
    // The mode choice is one stop and the report panel is never reached.
    QCOMPARE(visited, QStringList({"CheckBox_Stop_At_Ctrl_Z", "CheckBox_Strip_Nulls",
                                   "CheckBox_Replace_Tabs_by_Blanks", "BitBtn_Translate",
                                   "BitBtn_About", "BitBtn_Close", "RadioButton_PC"}));
    // The arrows move within the group and select; the tab stop follows the selection.
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("RadioButton_Mac"));
    QCOMPARE(Child<QButtonGroup>(*Form_Main_, "ButtonGroup_Line_Break_Mode")->checkedId(), 1);
    QCOMPARE(press(Qt::Key_Tab), QStringLiteral("CheckBox_Stop_At_Ctrl_Z"));
    QCOMPARE(press(Qt::Key_Tab, Qt::ShiftModifier), QStringLiteral("RadioButton_Mac"));
  }

  // Each new line is scrolled into view, at its start even when it is wider than the panel.
  void Report_Shows_Each_New_Line() {
    auto* memo = Child<QPlainTextEdit>(*Form_Main_, "Memo_Main");
    const auto last_line_shown = [memo] {
      const QRect last_line = memo->cursorRect(QTextCursor(memo->document()->lastBlock()));
      return memo->viewport()->rect().contains(last_line) &&
             memo->horizontalScrollBar()->value() == 0;
    };
    for (int line = 1; line <= 30; ++line) {
      Form_Main_->Append_Report_Line(QStringLiteral("READING --------- /a/long/path/") +
                                     QString(80, QLatin1Char('x')) + QString::number(line));
    }
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);
    QVERIFY(last_line_shown());
    // Also after the user has scrolled away to read earlier lines.
    memo->verticalScrollBar()->setValue(0);
    memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->maximum());
    Form_Main_->Append_Report_Line(QStringLiteral("LINE BREAKS ----- 12"));
    QVERIFY(last_line_shown());
  }

  // The Close button ends the event loop, which is what ends the program.
  void Close_Button_Ends_Event_Loop() {
    QTimer::singleShot(0, Form_Main_.get(), [this] {
      QTest::mouseClick(Child<QPushButton>(*Form_Main_, "BitBtn_Close"), Qt::LeftButton);
    });
    QTimer give_up; // stopped with the test, so that it cannot end a later test's loop
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    give_up.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Form_Main_->isVisible());
  }

  void Translate_Writes_Target_And_Report() {
    const QString source = Path("notes.txt");
    Write_File(source, Unix_Text());
    QString proposal;
    Click_Translate({Choose_Source(source), [&](QWidget* modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(modal);
                       QVERIFY(dialog);
                       QCOMPARE(dialog->windowTitle(),
                                QStringLiteral("Enter New Name for Translated File"));
                       proposal = dialog->selectedFiles().value(0);
                       Accept_Later(dialog);
                     }});
    const QString target = Path("notes.NEW");
    QCOMPARE(proposal, target);
    QCOMPARE(Report(), QStringLiteral("READING --------- %1\n"
                                      "WRITING --------- %2\n"
                                      "FORMAT ---------- PC (CR-LF)\n"
                                      "LINE BREAKS ----- 12\n"
                                      "SOURCE BREAKS --- 12 LF\n"
                                      "BYTES READ ------ 480\n"
                                      "BYTES WRITTEN --- 492\n")
                           .arg(source, target));
    QCOMPARE(Read_File(target), QByteArray(Unix_Text()).replace("\n", "\r\n"));
    Verify_Idle_Strip();

    // The open dialog offers the file chosen last time; cancelling it changes nothing.
    const QString report = Report();
    Click_Translate({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Open a Text File for Translation"));
      QCOMPARE(dialog->selectedFiles().value(0), source);
      dialog->reject();
    }});
    QCOMPARE(Report(), report);
  }

  void Options_Reach_The_Report_data() {
    QTest::addColumn<QString>("mode");   // radio button to select
    QTest::addColumn<QString>("option"); // check box to tick
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("report"); // lines after the header's READING and WRITING
    QTest::newRow("Mac, nulls stripped") << "RadioButton_Mac"
                                         << "CheckBox_Strip_Nulls" << QByteArray("a\0\r\nb\0", 6)
                                         << QStringList{"FORMAT ---------- MAC (CR)",
                                                        "NULLS STRIPPED -- 2",
                                                        "LINE BREAKS ----- 1",
                                                        "SOURCE BREAKS --- 1 CR-LF",
                                                        "BYTES READ ------ 6",
                                                        "BYTES WRITTEN --- 3",
                                                        ""};
    QTest::newRow("UNIX, no null to strip")
        << "RadioButton_UNIX"
        << "CheckBox_Strip_Nulls" << QByteArray("a\r\n")
        << QStringList{"FORMAT ---------- UNIX (LF)", "LINE BREAKS ----- 1",
                       "SOURCE BREAKS --- 1 CR-LF",   "BYTES READ ------ 3",
                       "BYTES WRITTEN --- 2",         ""};
    QTest::newRow("Odd-Ball, stopped at Control-Z")
        << "RadioButton_Odd_Ball"
        << "CheckBox_Stop_At_Ctrl_Z"
        << QByteArray("a\n\x1a"
                      "b\n")
        << QStringList{"FORMAT ---------- ODD-BALL (LF-CR)",
                       "FILE TRUNCATED -- Control-Z Found",
                       "LINE BREAKS ----- 1",
                       "SOURCE BREAKS --- 1 LF",
                       "BYTES READ ------ 5",
                       "BYTES WRITTEN --- 4",
                       ""};
  }

  void Options_Reach_The_Report() {
    QFETCH(QString, mode);
    QFETCH(QString, option);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, report);
    Child<QRadioButton>(*Form_Main_, mode.toLatin1().constData())->click();
    Child<QCheckBox>(*Form_Main_, option.toLatin1().constData())->setChecked(true);
    const QString source = Path("in.txt");
    Write_File(source, text);
    Click_Translate({Choose_Source(source), Choose_Target(Path("out.txt"))});
    QCOMPARE(Report().split(QLatin1Char('\n')).mid(2), report);
  }

  void Cancelling_Leaves_Report_Unchanged_data() {
    QTest::addColumn<bool>("cancel_open"); // true: the open dialog, false: the save dialog
    QTest::newRow("open dialog") << true;
    QTest::newRow("save dialog") << false;
  }

  void Cancelling_Leaves_Report_Unchanged() {
    QFETCH(bool, cancel_open);
    const QString source = Path("notes.txt");
    Write_File(source, Unix_Text());
    Form_Main_->Append_Report_Line(QStringLiteral("earlier"));
    if (cancel_open) {
      Click_Translate({Cancel()});
    } else {
      Click_Translate({Choose_Source(source), Cancel()});
    }
    QCOMPARE(Report(), QStringLiteral("earlier"));
    QVERIFY(!QFile::exists(Path("notes.NEW")));
    Verify_Idle_Strip();
  }

  void Failing_Run_Shows_Error_Box_data() {
    QTest::addColumn<QString>("target"); // "<source>" names the source itself
    QTest::addColumn<QString>("message");
    QTest::newRow("full device") << "/dev/full"
                                 << "Disk full.";
    QTest::newRow("same file") << "<source>"
                               << "Source and target are the same file.";
  }

  void Failing_Run_Shows_Error_Box() {
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString source = Path("notes.txt");
    Write_File(source, Unix_Text());
    if (target == QStringLiteral("<source>")) {
      target = source;
    } else if (!QFileInfo::exists(target)) {
      QSKIP("this machine has no /dev/full");
    }
    QString box_text;
    QString box_title;
    QMessageBox::Icon box_icon = QMessageBox::NoIcon;
    bool idle_under_box = false;
    const auto answer_box = [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      box_text = box->text();
      box_title = box->windowTitle();
      box_icon = box->icon();
      // The window is restored before the failure is shown.
      idle_under_box = Child<QPushButton>(*Form_Main_, "BitBtn_Translate")->isVisible() &&
                       !Child<TGauge>(*Form_Main_, "Gauge_Main")->isVisible();
      box->button(QMessageBox::Ok)->click();
    };
    const auto replace_existing = [](QWidget* modal) {
      auto* question = qobject_cast<QMessageBox*>(modal);
      QVERIFY(question);
      question->button(QMessageBox::Yes)->click();
    };
    Click_Translate({Choose_Source(source), Choose_Target(target), replace_existing, answer_box});

    QCOMPARE(box_text, message);
    QCOMPARE(box_title, QStringLiteral("Zentrova"));
    QCOMPARE(box_icon, QMessageBox::Critical);
    QVERIFY(idle_under_box);
    QCOMPARE(Report(), QStringLiteral("READING --------- %1\nWRITING --------- %2\n"
                                      "FORMAT ---------- PC (CR-LF)")
                           .arg(source, target));
    Verify_Idle_Strip();
    QCOMPARE(Read_File(source), Unix_Text());
  }

  // With the event loop stopped during the run, the gauge shows each block's value only if
  // the progress callback paints it at once.
  void Gauge_Is_Painted_After_Every_Block() {
    const QString source = Path("eight_blocks.txt");
    Write_File(source, QByteArray(8 * 65536, 'x'));
    TPaint_Recorder recorder(*Child<TGauge>(*Form_Main_, "Gauge_Main"));
    Click_Translate({Choose_Source(source), Choose_Target(Path("out.txt"))});
    QList<int> progress = recorder.Values;
    progress.removeAll(0);
    QCOMPARE(progress, QList<int>({12, 25, 38, 50, 62, 75, 88, 100}));
  }

  void About_Window() {
    QPointer<QWidget> first_shown;
    QString first_text;
    TModal_Script first({[&](QWidget* modal) {
      first_shown = modal;
      QCOMPARE(modal->windowTitle(), QStringLiteral("About Zentrova"));
      QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(*modal, "BitBtn1"));
      first_text = Child<QPlainTextEdit>(*modal, "Memo1")->toPlainText();
      // OK is the default and has the focus: Enter closes the window at once.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }});
    QTest::mouseClick(Child<QPushButton>(*Form_Main_, "BitBtn_About"), Qt::LeftButton);
    QCOMPARE(first.Pending(), std::size_t{0});
    QCOMPARE(first.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(first_shown.data(), static_cast<QWidget*>(Form_About_.get()));
    QCOMPARE(Form_About_->result(), int(QDialog::Accepted));

    TModal_Script second({[&](QWidget* modal) {
      QCOMPARE(modal, first_shown.data());
      QCOMPARE(Child<QPlainTextEdit>(*modal, "Memo1")->toPlainText(), first_text);
      Child<QPushButton>(*modal, "BitBtn1")->click();
    }});
    QTest::mouseClick(Child<QPushButton>(*Form_Main_, "BitBtn_About"), Qt::LeftButton);
    QCOMPARE(second.Pending(), std::size_t{0});
    QCOMPARE(second.Unexpected().join(QLatin1Char('|')), QString());
  }

  void About_Window_Layout() {
    const TForm_About& about = *Form_About_;
    QCOMPARE(about.minimumSize(), QSize(392, 253));
    QCOMPARE(about.maximumSize(), QSize(392, 253));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(Child<QPushButton>(about, "BitBtn1")->text(), QStringLiteral("OK"));
    QVERIFY(Child<QPushButton>(about, "BitBtn1")->isDefault());
    QVERIFY(Child<QLabel>(about, "Label1")->text().startsWith(QStringLiteral("Copyright")));
    QVERIFY(!Child<QLabel>(about, "Label2")->text().isEmpty());
    QCOMPARE(Child<QLabel>(about, "Image1")->pixmap().size(), QSize(70, 59));
    QCOMPARE(Child<QLabel>(about, "Image2")->pixmap().size(), QSize(70, 70));

    // 34 lines, each ended by a line break: ownership (3), a paragraph of 8, one of 9 and
    // one of 9, with an empty line after each part and a second one at the end.
    const QString text = Child<QPlainTextEdit>(about, "Memo1")->toPlainText();
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 34);
    QList<int> empty_lines;
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i].isEmpty()) {
        empty_lines << i + 1;
      }
    }
    QCOMPARE(empty_lines, QList<int>({4, 13, 23, 33, 34}));
  }
};

ZENTROVA_GUI_TEST_MAIN(TTest_Main_Window)
#include "tst_main_window.moc"
