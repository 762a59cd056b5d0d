// The main window and the About window, driven through their buttons and the real dialogs.
#include "AboutUnit.h"
#include "file_dialog.h"
#include "gauge.h"
#include "gui_test_main.h"
#include "main_window.h"
#include "modal_script.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <QClipboard>
#include <QHeaderView>
#include <QKeySequence>
#include <QMap>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using zentrova::TFile_Dialog;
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

// Answers a message box: records its text and default button, then presses answer.
TModal_Script::TStep Answer_Box(QMessageBox::StandardButton answer, QString* text,
                                QString* default_button = nullptr) {
  return [=](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY2(box, qPrintable(modal->windowTitle()));
    *text = box->text();
    if (default_button != nullptr && box->defaultButton() != nullptr) {
      *default_button = box->defaultButton()->text().remove(QLatin1Char('&'));
    }
    QVERIFY2(box->button(answer), qPrintable(box->text()));
    box->button(answer)->click();
  };
}

// Posts a click on widget to the event queue, where input made during a run waits.
void Post_Click(QWidget& widget) {
  const QPointF centre = QRectF(widget.rect()).center();
  const QPointF global = widget.mapToGlobal(centre);
  QCoreApplication::postEvent(&widget,
                              new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(&widget,
                              new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Does action once, at the first paint of the gauge that shows progress (more than above
// percent): during a run.
class TDuring_Run : public QObject {
public:
  TDuring_Run(TGauge& gauge, std::function<void()> action, int above = 0)
      : Gauge_(gauge), Action_(std::move(action)), Above_(above) {
    gauge.installEventFilter(this);
  }
  bool Done = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Done && watched == &Gauge_ && event->type() == QEvent::Paint &&
        Gauge_.Progress() > Above_) {
      Done = true;
      Action_();
    }
    return false;
  }

private:
  TGauge& Gauge_;
  std::function<void()> Action_;
  int Above_;
};

// Writes bytes into the FIFO's other end if the test is still blocked on it after a few
// seconds, so that a hanging open fails the test instead of hanging it.
class TFIFO_Rescuer {
public:
  explicit TFIFO_Rescuer(const QString& path)
      : Path_(QFile::encodeName(path).toStdString()), Thread_([this] { Watch(); }) {}
  ~TFIFO_Rescuer() {
    Done_ = true;
    Thread_.join();
  }
  bool Rescued() const { return Rescued_; }

private:
  void Watch() {
    for (int waited = 0; waited < 5000 && !Done_; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (!Done_) {
      const int fd = ::open(Path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        Rescued_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string Path_;
  std::atomic<bool> Done_{false};
  std::atomic<bool> Rescued_{false};
  std::thread Thread_;
};

} // namespace

class TTest_Main_Window : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TForm_About> Form_About_;
  std::unique_ptr<TForm_Main> Form_Main_;
  std::unique_ptr<QTemporaryDir> Folder_;

  QString Report() const { return Child<QPlainTextEdit>(*Form_Main_, "Memo_Main")->toPlainText(); }

  // The rows of the results table as the table shows them: "file|holds|becomes|outcome".
  QStringList Result_Lines() const {
    const auto* table = Child<QTableWidget>(*Form_Main_, "Table_Results");
    QStringList lines;
    for (int row = 0; row < table->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < table->columnCount(); ++column) {
        cells << table->item(row, column)->text();
      }
      lines << cells.join(QLatin1Char('|'));
    }
    return lines;
  }
  QString Path(const char* name) const { return Folder_->filePath(QString::fromLatin1(name)); }
  QByteArray Bytes(const char* name) const { return QFile::encodeName(Path(name)); }

  // Clicks Translate with steps answering the modal windows it opens; all must be used.
  void Click_Translate(std::deque<TModal_Script::TStep> steps) {
    TModal_Script script(std::move(steps));
    QTest::mouseClick(Child<QPushButton>(*Form_Main_, "BitBtn_Translate"), Qt::LeftButton);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(script.Pending(), std::size_t{0});
  }

  // Drags urls onto the window and drops them there, as a file manager would, offering
  // copy and move and proposing move (Shift held). Returns the action answered to the drag
  // source, Qt::IgnoreAction for a refused drop.
  Qt::DropAction Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = Form_Main_->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(centre, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    if (enter.proposedAction() != Qt::MoveAction) {
      qWarning("the platform does not propose a move");
    }
    QApplication::sendEvent(Form_Main_.get(), &enter);
    if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction) {
      qWarning("the drag was not taken as a copy");
      return Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(centre), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(Form_Main_.get(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }

  void Verify_Idle_Strip() const {
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_Translate")->isVisible());
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_About")->isVisible());
    QVERIFY(Child<QPushButton>(*Form_Main_, "BitBtn_Close")->isVisible());
    QVERIFY(!Child<TGauge>(*Form_Main_, "Gauge_Main")->isVisible());
    QVERIFY(!Child<QPushButton>(*Form_Main_, "PushButton_Cancel")->isVisible());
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
    // It starts at the size of its form, which is also its smallest; it can grow.
    QCOMPARE(form.size(), QSize(336, 327));
    QCOMPARE(form.minimumSize(), QSize(336, 327));
    QVERIFY(form.maximumSize().width() > 2000 && form.maximumSize().height() > 2000);
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Until a batch brings the results, the report is the only tab and no tab bar shows.
    QVERIFY(!Child<QTabWidget>(form, "TabWidget_Report")->tabBar()->isVisible());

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
    for (int i = 0; i < 8; ++i) {
      visited << press(Qt::Key_Tab);
    }
    // The mode choice is one stop; the report panel is the last, so that what the end box
    // sends the user to can be read from the keyboard.
    QCOMPARE(visited, QStringList({"CheckBox_Stop_At_Ctrl_Z", "CheckBox_Strip_Nulls",
                                   "CheckBox_Replace_Tabs_by_Blanks", "BitBtn_Translate",
                                   "BitBtn_About", "BitBtn_Close", "Memo_Main", "RadioButton_PC"}));
    // The arrows move within the group and select; the tab stop follows the selection.
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("RadioButton_Mac"));
    QCOMPARE(Child<QButtonGroup>(*Form_Main_, "ButtonGroup_Line_Break_Mode")->checkedId(), 1);
    QCOMPARE(press(Qt::Key_Tab), QStringLiteral("CheckBox_Stop_At_Ctrl_Z"));
    QCOMPARE(press(Qt::Key_Tab, Qt::ShiftModifier), QStringLiteral("RadioButton_Mac"));
  }

  // Every control answers to Alt and a letter of its own; the letters never clash among
  // the controls shown together.
  void Every_Control_Has_A_Mnemonic() {
    QStringList idle;
    for (const QAbstractButton* button : Form_Main_->findChildren<QAbstractButton*>()) {
      // The window's own controls, not the parts of Qt's (the tab bar's scroll arrows).
      static const QRegularExpression own(
          QStringLiteral("^(RadioButton|CheckBox|BitBtn|PushButton)_"));
      if (!own.match(button->objectName()).hasMatch() ||
          button->objectName() == QStringLiteral("PushButton_Cancel")) {
        continue;
      }
      const QKeySequence key = QKeySequence::mnemonic(button->text());
      QVERIFY2(!key.isEmpty(), qPrintable(button->objectName()));
      idle << key.toString() + QLatin1Char(' ') + button->objectName();
    }
    const auto* tabs = Child<QTabWidget>(*Form_Main_, "TabWidget_Report");
    idle << QKeySequence::mnemonic(tabs->tabText(0)).toString() + QStringLiteral(" report tab");
    idle << QKeySequence::mnemonic(QStringLiteral("Re&sults")).toString() +
                QStringLiteral(" results tab");
    QStringList keys;
    for (const QString& entry : idle) {
      keys << entry.section(QLatin1Char(' '), 0, 0);
    }
    keys.removeDuplicates();
    QCOMPARE(keys.size(), idle.size());
    QVERIFY(!QKeySequence::mnemonic(Child<QPushButton>(*Form_Main_, "PushButton_Cancel")->text())
                 .isEmpty());
    // As a user presses them (a mnemonic clicks as the mouse would, released a moment later).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    QTRY_COMPARE(Child<QButtonGroup>(*Form_Main_, "ButtonGroup_Line_Break_Mode")->checkedId(), 2);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("RadioButton_UNIX"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::AltModifier);
    QTRY_VERIFY(Child<QCheckBox>(*Form_Main_, "CheckBox_Stop_At_Ctrl_Z")->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    QTRY_VERIFY(Child<QCheckBox>(*Form_Main_, "CheckBox_Replace_Tabs_by_Blanks")->isChecked());
  }

  // The report and the buttons grow with the window and keep their places at its smallest,
  // which is the form's size.
  void Window_Resizes() {
    const auto geometry = [&](const char* name) {
      return Child<QWidget>(*Form_Main_, name)->geometry();
    };
    QCOMPARE(geometry("TabWidget_Report"), QRect(8, 160, 321, 121));
    QCOMPARE(geometry("BitBtn_Close"), QRect(240, 288, 89, 33));
    const int lines_before = Child<QPlainTextEdit>(*Form_Main_, "Memo_Main")->height();
    Form_Main_->resize(700, 500);
    QCOMPARE(Form_Main_->size(), QSize(700, 500));
    QCOMPARE(geometry("RadioGroup_Line_Break_Mode"), QRect(8, 8, 685, 81));
    QCOMPARE(geometry("GroupBox_Options"), QRect(8, 96, 685, 57));
    QCOMPARE(geometry("TabWidget_Report"), QRect(8, 160, 685, 294));
    QCOMPARE(geometry("BitBtn_Translate"), QRect(8, 461, 129, 33));
    QCOMPARE(geometry("BitBtn_About"), QRect(508, 461, 89, 33));
    QCOMPARE(geometry("BitBtn_Close"), QRect(604, 461, 89, 33));
    QCOMPARE(geometry("Gauge_Main"), QRect(8, 461, 589, 28));
    QCOMPARE(geometry("PushButton_Cancel"), QRect(604, 461, 89, 28));
    // The report panel itself fills its tab.
    QCOMPARE(Child<QPlainTextEdit>(*Form_Main_, "Memo_Main")->height(), lines_before + 173);
    Form_Main_->resize(200, 100);
    QCOMPARE(Form_Main_->size(), QSize(336, 327));
    QCOMPARE(geometry("TabWidget_Report"), QRect(8, 160, 321, 121));
  }

  // Closing the window during a run asks first: No lets the run finish, Yes cancels it and
  // closes the window once it has stopped, with the file in hand as it was.
  void Close_During_Run_Asks_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("No: the run goes on") << false;
    QTest::newRow("Yes: cancelled and closed") << true;
  }

  void Close_During_Run_Asks() {
    QFETCH(bool, cancel);
    const QString source = Path("long.txt");
    Write_File(source, QByteArray(64 * 65536, 'x'));
    const QString target = Path("long.NEW");
    Write_File(target, "the user's earlier file\n");
    QString asked;
    QString default_button;
    TModal_Script script(
        {Answer_Box(cancel ? QMessageBox::Yes : QMessageBox::No, &asked, &default_button)});
    TDuring_Run close(*Child<TGauge>(*Form_Main_, "Gauge_Main"), [&] {
      QTimer::singleShot(0, Form_Main_.get(), [&] { Form_Main_->close(); });
    });
    Form_Main_->Translate_File(source, target);
    QVERIFY(close.Done);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(asked.startsWith(QStringLiteral("A translation is running. Cancel it and close the "
                                             "window?")),
             qPrintable(asked));
    QCOMPARE(default_button, QStringLiteral("No"));
    if (cancel) {
      QVERIFY2(Report().contains(QStringLiteral("CANCELLED ------- after ")), qPrintable(Report()));
      QCOMPARE(Read_File(target), QByteArray("the user's earlier file\n"));
      QTRY_VERIFY(!Form_Main_->isVisible());
    } else {
      QVERIFY(Report().endsWith(QStringLiteral("BYTES WRITTEN --- 4194304\n")));
      QTest::qWait(50);
      QVERIFY(Form_Main_->isVisible());
    }
  }

  // Files handed over during a run (a second start's "Open With") wait for it to end and
  // are taken then, rather than dropped or opened over the run.
  void Files_Handed_Over_During_A_Run_Wait() {
    const QString source = Path("long.txt");
    Write_File(source, QByteArray(16 * 65536, 'x'));
    Write_File(Path("c.txt"), "c\n");
    Write_File(Path("d.txt"), "d\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    TDuring_Run hand_over(*Child<TGauge>(*Form_Main_, "Gauge_Main"), [&] {
      Form_Main_->Open_Files({Bytes("c.txt"), Bytes("d.txt")});
    });
    Form_Main_->Translate_File(source, Path("long.NEW"));
    QVERIFY(hand_over.Done);
    // The long file's run ended on its own, untouched by the files handed over.
    QVERIFY(Report().startsWith(QStringLiteral("READING --------- ") + source));
    QVERIFY(Report().contains(QStringLiteral("BYTES WRITTEN --- 1048576\n")));
    QVERIFY(question.isEmpty());
    QTRY_COMPARE(summary, QStringLiteral("2 files: 2 translated."));
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY(question.startsWith(QStringLiteral("Translate 2 files to PC (CR-LF)?")));
    QCOMPARE(Read_File(Path("d.NEW")), QByteArray("d\r\n"));
  }

  // After a batch the results are a tab of their own, reached by Tab and named for screen
  // readers; "Problems only" keeps the rows that need a look, and Copy Report copies what
  // is shown.
  void Results_Filter_Copy_And_Reach() {
    Write_File(Path("a.txt"), "a\n");
    Write_File(Path("image.png"), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    Write_File(Path("b.txt"), "b\r\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("image.png"), Bytes("b.txt")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(summary,
             QStringLiteral("3 files: 1 skipped, 1 translated, 1 already right.\n\n"
                            "Skipped: image.png (binary (it begins as a PNG file does))."));
    // The window grew to show the table's columns.
    QVERIFY(Form_Main_->width() > 336 && Form_Main_->height() > 327);
    auto* table = Child<QTableWidget>(*Form_Main_, "Table_Results");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table);
    QCOMPARE(accessible->role(), QAccessible::Table);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Results"));
    const QString header = QStringLiteral("File\tHolds\tBecomes\tOutcome\n");
    const QString png_line =
        Path("image.png") +
        QStringLiteral("\tbinary\t\tskipped: binary (it begins as a PNG file does)\n");
    Child<QPushButton>(*Form_Main_, "PushButton_Copy_Report")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             header + Path("a.txt") + "\t1 LF\ta.NEW: 1 CR-LF\ttranslated\n" + png_line +
                 Path("b.txt") + "\t1 CR-LF\tb.NEW: 1 CR-LF\talready right\n");
    Child<QCheckBox>(*Form_Main_, "CheckBox_Problems_Only")->click();
    QVERIFY(table->isRowHidden(0) && !table->isRowHidden(1) && table->isRowHidden(2));
    Child<QPushButton>(*Form_Main_, "PushButton_Copy_Report")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), header + png_line);
    Child<QCheckBox>(*Form_Main_, "CheckBox_Problems_Only")->click();
    QVERIFY(!table->isRowHidden(0) && !table->isRowHidden(2));

    // Tabbing from Close: the tab bar, the table and its two commands, then round again.
    // The offscreen platform gives no window back its activation after a box.
    Form_Main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form_Main_.get()));
    Child<QPushButton>(*Form_Main_, "BitBtn_Close")->setFocus();
    QStringList visited;
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, QStringList({"qt_tabwidget_tabbar", "Table_Results", "CheckBox_Problems_Only",
                                   "PushButton_Copy_Report", "RadioButton_PC"}));
    // The report tab is still there: Alt+R brings it back, and its panel is a stop then.
    QTest::keyClick(Form_Main_.get(), Qt::Key_R, Qt::AltModifier);
    QCOMPARE(Child<QTabWidget>(*Form_Main_, "TabWidget_Report")->currentWidget()->objectName(),
             QStringLiteral("Tab_Report"));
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
    // A file dialog left alive keeps watching the folders it listed, costing the idle
    // program CPU time for every change there.
    QVERIFY(Form_Main_->findChildren<QFileDialog*>().isEmpty());
  }

  void Failing_Run_Shows_Error_Box_data() {
    QTest::addColumn<QString>("target"); // "<source>" names the source itself
    QTest::addColumn<QString>("message");
    // Each names the file and whether reading or writing it failed.
    QTest::newRow("full device") << "/dev/full"
                                 << "Cannot write /dev/full: Disk full";
    QTest::newRow("same file") << "<source>"
                               << "Cannot write <source>: Source and target are the same file";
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

    message.replace(QStringLiteral("<source>"), source);
    QCOMPARE(box_text, message + QLatin1Char('.'));
    QCOMPARE(box_title, QStringLiteral("Zentrova"));
    QCOMPARE(box_icon, QMessageBox::Critical);
    QVERIFY(idle_under_box);
    QCOMPARE(Report(), QStringLiteral("READING --------- %1\nWRITING --------- %2\n"
                                      "FORMAT ---------- PC (CR-LF)\nFAILED ---------- %3\n")
                           .arg(source, target, message));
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

  // A name in a folder that does not exist is refused by the save dialog itself, which
  // stays open; nothing reaches the report or the disk.
  void Save_Dialog_Refuses_Missing_Folder() {
    const QString source = Path("notes.txt");
    Write_File(source, Unix_Text());
    const QString target = Path("missing/notes.NEW");
    QString warning;
    QPointer<QWidget> save_dialog;
    Click_Translate({Choose_Source(source),
                     [&](QWidget* modal) {
                       save_dialog = modal;
                       Choose_Target(target)(modal);
                     },
                     [&](QWidget* modal) {
                       Answer_Box(QMessageBox::Ok, &warning)(modal);
                       // The offscreen platform has no window manager to give the focus
                       // back to the dialog under the warning.
                       QMetaObject::invokeMethod(
                           save_dialog, [&] { save_dialog->activateWindow(); },
                           Qt::QueuedConnection);
                     },
                     [&](QWidget* modal) {
                       // The same dialog, still open after the warning.
                       QCOMPARE(modal, save_dialog.data());
                       qobject_cast<QDialog*>(modal)->reject();
                     }});
    QCOMPARE(warning, QStringLiteral("%1\nDirectory not found.\nPlease verify the correct "
                                     "directory name was given.")
                          .arg(Path("missing")));
    QCOMPARE(Report(), QString());
    QVERIFY(!QFileInfo::exists(Path("missing")));
    Verify_Idle_Strip();
  }

  // Clicks made while a file is translated are not acted on when it is done.
  void Input_During_Run_Is_Dropped_data() {
    QTest::addColumn<QString>("button"); // clicked during the run
    QTest::newRow("About") << "BitBtn_About";
    QTest::newRow("Close") << "BitBtn_Close";
    QTest::newRow("Translate") << "BitBtn_Translate";
  }

  void Input_During_Run_Is_Dropped() {
    QFETCH(QString, button);
    const QString source = Path("eight_blocks.txt");
    Write_File(source, QByteArray(8 * 65536, 'x'));
    TDuring_Run click(*Child<TGauge>(*Form_Main_, "Gauge_Main"), [&] {
      Post_Click(*Child<QPushButton>(*Form_Main_, button.toLatin1().constData()));
    });
    Click_Translate({Choose_Source(source), Choose_Target(Path("out.txt"))});
    QVERIFY(click.Done);
    // Whatever the click would start would start now; no step is left to answer it.
    TModal_Script none({});
    QTest::qWait(100);
    QCOMPARE(none.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY(Form_Main_->isVisible());
    QVERIFY(Report().endsWith(QStringLiteral("BYTES WRITTEN --- 524288\n")));
  }

  // A device or FIFO is refused right after the open dialog, before a target is asked for.
  void Non_Regular_Source_Is_Refused_data() {
    QTest::addColumn<QString>("source"); // "<fifo>" makes a FIFO without a writer
    QTest::newRow("endless device") << "/dev/zero";
    QTest::newRow("FIFO without writer") << "<fifo>";
  }

  void Non_Regular_Source_Is_Refused() {
    QFETCH(QString, source);
    if (source == QStringLiteral("<fifo>")) {
      source = Path("pipe");
      QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else if (!QFileInfo::exists(source)) {
      QSKIP("this machine has no such device");
    }
    QString message;
    {
      TFIFO_Rescuer rescuer(source);
      Click_Translate({Choose_Source(source), Answer_Box(QMessageBox::Ok, &message)});
      QVERIFY2(!rescuer.Rescued(), "the FIFO blocked until a writer came");
    }
    QCOMPARE(message, QStringLiteral("Not a regular file: ") + source + QLatin1Char('.'));
    QCOMPARE(Report(), QString());
    Verify_Idle_Strip();
  }

  // With link -> real/sub, "link/../x.txt" is real/x.txt for the source and the target
  // alike, and the report shows the path as typed.
  void Link_Then_Dot_Dot_Follows_File_System() {
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("real/sub")));
    QVERIFY(QFile::link(Path("real/sub"), Path("link")));
    Write_File(Path("real/x.txt"), "real\n");
    Write_File(Path("x.txt"), "textual clean-up\n");
    const QString source = Path("link/../x.txt");
    const QString target = Path("link/../y.txt");
    Click_Translate({Choose_Source(source), Choose_Target(target)});
    QCOMPARE(Read_File(Path("real/y.txt")), QByteArray("real\r\n"));
    QVERIFY(!QFileInfo::exists(Path("y.txt")));
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("READING --------- ") + source);
    QCOMPARE(lines.value(1), QStringLiteral("WRITING --------- ") + target);
  }

  // Enter on a focused button presses it, as Space does.
  void Enter_Presses_Focused_Button_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title"); // of the window the button opens
    QTest::newRow("Return on About") << "BitBtn_About" << int(Qt::Key_Return) << "About Zentrova";
    QTest::newRow("Enter on Translate")
        << "BitBtn_Translate" << int(Qt::Key_Enter) << "Open a Text File for Translation";
  }

  void Enter_Presses_Focused_Button() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, title);
    auto* pressed = Child<QPushButton>(*Form_Main_, button.toLatin1().constData());
    pressed->setFocus();
    QString shown;
    TModal_Script script({[&](QWidget* modal) {
      shown = modal->windowTitle();
      QMetaObject::invokeMethod(
          modal, [modal] { qobject_cast<QDialog*>(modal)->reject(); }, Qt::QueuedConnection);
    }});
    QTest::keyClick(pressed, static_cast<Qt::Key>(key));
    QCOMPARE(shown, title);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
  }

  // A dialog larger than the screen puts its buttons out of reach; run on a tiny scaled
  // screen as well (gui_tst_main_window_scaled).
  void File_Dialogs_Fit_The_Screen() {
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    const std::unique_ptr<TFile_Dialog> open_dialog =
        TFile_Dialog::Make_Open_Dialog(Form_Main_.get());
    const std::unique_ptr<TFile_Dialog> save_dialog =
        TFile_Dialog::Make_Save_Dialog(Form_Main_.get());
    for (TFile_Dialog* dialog : {open_dialog.get(), save_dialog.get()}) {
      dialog->show();
      QVERIFY2(dialog->width() <= room.width() && dialog->height() <= room.height(),
               qPrintable(QStringLiteral("%1: %2 x %3 on a screen of %4 x %5")
                              .arg(dialog->objectName())
                              .arg(dialog->width())
                              .arg(dialog->height())
                              .arg(room.width())
                              .arg(room.height())));
      dialog->hide();
    }
  }

  // The Size, Type and Date columns show their values whole, side by side.
  void File_Dialogs_Show_Readable_Columns() {
    // A folder no dialog has listed yet, filled before it is shown: its first listing holds
    // both files, with no wait for the file-system watcher to report them.
    QVERIFY(QDir(Folder_->path()).mkdir(QStringLiteral("columns")));
    QFile big(Path("columns/big.txt"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(qint64{1023} << 30)); // sparse: "1023.0 GiB" or alike
    big.close();
    Write_File(Path("columns/notes.txt"), Unix_Text());
    for (const char* name : {"OpenDialog1", "SaveDialog1"}) {
      const std::unique_ptr<TFile_Dialog> owned =
          std::string_view(name) == "OpenDialog1"
              ? TFile_Dialog::Make_Open_Dialog(Form_Main_.get())
              : TFile_Dialog::Make_Save_Dialog(Form_Main_.get());
      TFile_Dialog* dialog = owned.get();
      dialog->setDirectory(Path("columns"));
      dialog->show();
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(view);
      QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 2, 20000);
      const QFontMetrics metrics(view->font());
      for (int row = 0; row < 2; ++row) {
        for (int column = 1; column <= 3; ++column) {
          const QString text =
              view->model()->index(row, column, view->rootIndex()).data().toString();
          QTRY_VERIFY2(
              !view->model()->index(row, column, view->rootIndex()).data().toString().isEmpty(),
              name);
          const int needed =
              metrics.horizontalAdvance(
                  view->model()->index(row, column, view->rootIndex()).data().toString()) +
              8;
          QVERIFY2(view->header()->sectionSize(column) >= needed,
                   qPrintable(QStringLiteral("%1: \"%2\" in %3 pixels")
                                  .arg(name, text)
                                  .arg(view->header()->sectionSize(column))));
        }
      }
      // No column is scrolled out of sight.
      QVERIFY2(view->header()->length() <= view->viewport()->width(), name);
      dialog->hide();
    }
  }

  // The breaks the source held, by kind, most frequent first.
  void Source_Breaks_Line_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("line");
    QByteArray split(65535, 'a'); // a CR LF pair split between the first two blocks
    split += "\r\n";
    for (int i = 0; i < 9; ++i) {
      split += "b\r\n";
    }
    split += "c\nd\n";
    QTest::newRow("mixed, pair split across blocks")
        << split << "SOURCE BREAKS --- 10 CR-LF, 2 LF (mixed)";
    QTest::newRow("one kind") << QByteArray("a\rb\rc\r") << "SOURCE BREAKS --- 3 CR";
    QTest::newRow("tie in kind order") << QByteArray("a\nb\rc\n\rd\r\n")
                                       << "SOURCE BREAKS --- 1 CR-LF, 1 LF-CR, 1 CR, 1 LF (mixed)";
    QTest::newRow("no break") << QByteArray("abc") << "SOURCE BREAKS --- none";
  }

  void Source_Breaks_Line() {
    QFETCH(QByteArray, text);
    QFETCH(QString, line);
    Write_File(Path("in.txt"), text);
    Form_Main_->Translate_File(Path("in.txt"), Path("out.txt"));
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(3).left(18), QStringLiteral("LINE BREAKS ----- "));
    QCOMPARE(lines.value(4), line);
  }

  // UTF-16 and UTF-32 text are translated in their own code units without a question, and
  // the report says the encoding right after FORMAT; byte text gets no such line.
  void Wide_Text_Translated_In_Its_Encoding_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("translated"); // to PC, the window's default
    QTest::addColumn<QString>("line");          // the report's fourth line
    QTest::newRow("UTF-16LE mark") << QByteArray("\xff\xfe"
                                                 "a\0\n\0",
                                                 6)
                                   << QByteArray("\xff\xfe"
                                                 "a\0\r\0\n\0",
                                                 8)
                                   << "ENCODING -------- UTF-16LE";
    QTest::newRow("UTF-16BE, no mark")
        << QByteArray("\0a\0b\0c\0\n\0d\0e\0\n", 14)
        << QByteArray("\0a\0b\0c\0\r\0\n\0d\0e\0\r\0\n", 18) << "ENCODING -------- UTF-16BE";
    QTest::newRow("UTF-32LE mark") << QByteArray("\xff\xfe\0\0"
                                                 "a\0\0\0",
                                                 8)
                                   << QByteArray("\xff\xfe\0\0"
                                                 "a\0\0\0",
                                                 8)
                                   << "ENCODING -------- UTF-32LE";
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\0\0\x01\x02\n",
                                          9)
                            << QByteArray("\x7f"
                                          "ELF\0\0\x01\x02\r\n",
                                          10)
                            << "LINE BREAKS ----- 1";
  }

  void Wide_Text_Translated_In_Its_Encoding() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, translated);
    QFETCH(QString, line);
    const QString source = Path("wide.txt");
    Write_File(source, text);
    Click_Translate({Choose_Source(source), Choose_Target(Path("wide.NEW"))});
    QFile target(Path("wide.NEW"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), translated);
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(2), QStringLiteral("FORMAT ---------- PC (CR-LF)"));
    QCOMPARE(lines.value(3), line);
  }

  // Three files chosen together run as one batch; the one that fails says so in its block
  // and the others go on.
  void Batch_Of_Three_With_One_Failing() {
    Write_File(Path("a.txt"), Unix_Text());
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), Path("b.txt"))); // fails to read
    Write_File(Path("c.txt"), "c\n");
    Write_File(Path("c.NEW"), "an older translation");
    QString question;
    QString default_button;
    QString summary;
    Click_Translate({[&](QWidget* modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(modal);
                       QVERIFY(dialog);
                       dialog->setDirectory(Folder_->path());
                       Enter_File_Name(*dialog, QStringLiteral("\"a.txt\" \"b.txt\" \"c.txt\""));
                       Accept_Later(dialog);
                     },
                     Answer_Box(QMessageBox::Yes, &question, &default_button),
                     Answer_Box(QMessageBox::Ok, &summary)});
    QCOMPARE(question,
             QStringLiteral("Translate 2 files to PC (CR-LF)? Each is written beside its source "
                            "under the proposed name (.NEW, or .TXT for a .NEW file).\n\n"
                            "Other options: none.\n\n"
                            "1 of the new files exists already and will be replaced: c.NEW. "
                            "\"Skip Existing\" keeps it and leaves its source out.\n\n"
                            "1 file is left out, since it cannot be read: b.txt (I/O error 5: "
                            "Input/output error)."));
    QCOMPARE(default_button, QStringLiteral("No"));
    const QString why = QStringLiteral("cannot read it: I/O error 5: Input/output error");
    QCOMPARE(summary,
             QStringLiteral("3 files: 1 failed, 2 translated.\n\nFailed: b.txt (%1).").arg(why));
    // The report keeps the batch short, failures first; the table has every file.
    QCOMPARE(Report(), QStringLiteral("BATCH ----------- 3 files to PC (CR-LF) beside their "
                                      "sources, other options: none\nFAILED ---------- %1: %2\n"
                                      "RESULT ---------- 3 files: 1 failed, 2 translated\n")
                           .arg(Path("b.txt"), why));
    QCOMPARE(Result_Lines(), QStringList({Path("a.txt") + "|12 LF|a.NEW: 12 CR-LF|translated",
                                          Path("b.txt") + "|||failed: " + why,
                                          Path("c.txt") + "|1 LF|c.NEW: 1 CR-LF|translated"}));
    auto* tabs = Child<QTabWidget>(*Form_Main_, "TabWidget_Report");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("Tab_Results"));
    QVERIFY(tabs->tabBar()->isVisible());
    QCOMPARE(Read_File(Path("a.NEW")), QByteArray(Unix_Text()).replace("\n", "\r\n"));
    QCOMPARE(Read_File(Path("c.NEW")), QByteArray("c\r\n"));
    Verify_Idle_Strip();
  }

  // The cases of a batch, each checked through the question, every file's row, the end box
  // and the files on disk: sources never change, a file is written only where its row says
  // so, and what is left alone keeps its bytes.
  void Batch_Plan_Keeps_Every_Source_data() {
    // Each source is "name" (holding its name and an LF), or "name=<kind>": <png> a PNG
    // header, <nul> lines with a NUL byte among them, <unreadable> a link to /proc/self/mem (whose
    // first read fails, also for root), <ctrl-z> "one\ntwo", a Control-Z and "three\n", or
    // "name=text" its text. A source under "locked/" lies in a folder made immutable (chattr +i)
    // before the run. A source ending in "/" is a folder, made before the run with what existing
    // puts in.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("existing"); // files before the run: "name=text", "name/"
    QTest::addColumn<bool>("stop");            // Stop at 1st Control-Z ticked
    QTest::addColumn<QString>("answer");       // "Yes" or "Skip Existing"
    QTest::addColumn<QString>("question");     // first words, "|", the paragraphs after options
    QTest::addColumn<QStringList>("rows");     // "name|holds|becomes|outcome" in order
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("written"); // "target=bytes" of the files written
    const auto plain = [](const char* to_run) {
      return QStringLiteral("Translate %1 to PC (CR-LF)? ").arg(QLatin1String(to_run));
    };
    QTest::newRow("target is another source")
        << QStringList{"p.txt", "p.NEW"} << QStringList{} << false << "Yes"
        << plain("1 file") + "|1 file is left out, since its new file would be another file "
                             "of this batch: p.txt."
        << QStringList{"p.txt|||skipped: its new file p.NEW is also a source of this batch",
                       "p.NEW|1 LF|p.TXT: 1 CR-LF|translated"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: p.txt (its new file p.NEW is also a "
           "source of this batch)."
        << QStringList{"p.TXT=p.NEW\r\n"};
    QTest::newRow("same stem, one target")
        << QStringList{"r.txt", "r.md"} << QStringList{} << false << "Yes"
        << plain("1 file") + "|1 file is left out, since its new file would be another file "
                             "of this batch: r.md."
        << QStringList{"r.txt|1 LF|r.NEW: 1 CR-LF|translated",
                       "r.md|||skipped: its new file r.NEW is also the new file of r.txt"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: r.md (its new file r.NEW is also the "
           "new file of r.txt)."
        << QStringList{"r.NEW=r.txt\r\n"};
    QTest::newRow("folder in the way")
        << QStringList{"x.txt", "y.txt"} << QStringList{"x.NEW/"} << false << "Yes"
        << plain("1 file") + "|1 file is left out, since a folder is in the way of its new "
                             "file: x.txt."
        << QStringList{"x.txt|||skipped: a folder stands at x.NEW",
                       "y.txt|1 LF|y.NEW: 1 CR-LF|translated"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: x.txt (a folder stands at x.NEW)."
        << QStringList{"y.NEW=y.txt\r\n"};
    QTest::newRow("existing .NEW outside the batch, replaced")
        << QStringList{"c.txt", "d.txt"} << QStringList{"c.NEW=older"} << false << "Yes"
        << plain("2 files") + "|1 of the new files exists already and will be replaced: c.NEW. "
                              "\"Skip Existing\" keeps it and leaves its source out."
        << QStringList{"c.txt|1 LF|c.NEW: 1 CR-LF|translated",
                       "d.txt|1 LF|d.NEW: 1 CR-LF|translated"}
        << "2 files: 2 translated." << QStringList{"c.NEW=c.txt\r\n", "d.NEW=d.txt\r\n"};
    QTest::newRow("existing .NEW outside the batch, kept")
        << QStringList{"c.txt", "d.txt"} << QStringList{"c.NEW=older"} << false << "Skip Existing"
        << plain("2 files") + "|1 of the new files exists already and will be replaced: c.NEW. "
                              "\"Skip Existing\" keeps it and leaves its source out."
        << QStringList{"c.txt|||skipped: c.NEW exists, kept",
                       "d.txt|1 LF|d.NEW: 1 CR-LF|translated"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: c.txt (c.NEW exists, kept)."
        << QStringList{"c.NEW=older", "d.NEW=d.txt\r\n"};
    QTest::newRow("PNG")
        << QStringList{"image.png=<png>", "a.txt"} << QStringList{} << false << "Yes"
        << plain("1 file") + "|1 file is left alone: image.png (binary (it begins as a PNG file "
                             "does))."
        << QStringList{"image.png|binary||skipped: binary (it begins as a PNG file does)",
                       "a.txt|1 LF|a.NEW: 1 CR-LF|translated"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: image.png (binary (it begins as a PNG "
           "file does))."
        << QStringList{"a.NEW=a.txt\r\n"};
    QTest::newRow("NUL byte")
        << QStringList{"data.txt=<nul>", "a.txt"} << QStringList{} << false << "Yes"
        << plain("1 file") + "|1 file is left alone: data.txt (binary (a NUL byte in its first 64 "
                             "KiB))."
        << QStringList{"data.txt|binary||skipped: binary (a NUL byte in its first 64 KiB)",
                       "a.txt|1 LF|a.NEW: 1 CR-LF|translated"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: data.txt (binary (a NUL byte in its "
           "first 64 KiB))."
        << QStringList{"a.NEW=a.txt\r\n"};
    QTest::newRow("unreadable file")
        << QStringList{"b.txt=<unreadable>", "a.txt"} << QStringList{} << false << "Yes"
        << plain("1 file") + "|1 file is left out, since it cannot be read: b.txt (I/O error 5: "
                             "Input/output error)."
        << QStringList{"b.txt|||failed: cannot read it: I/O error 5: Input/output error",
                       "a.txt|1 LF|a.NEW: 1 CR-LF|translated"}
        << "2 files: 1 failed, 1 translated.\n\nFailed: b.txt (cannot read it: I/O error 5: "
           "Input/output error)."
        << QStringList{"a.NEW=a.txt\r\n"};
    QTest::newRow("folder that cannot be written")
        << QStringList{"locked/w.txt", "a.txt"} << QStringList{} << false << "Yes"
        << plain("2 files") + "|"
        << QStringList{"locked/w.txt|||failed: cannot write w.NEW: File access denied",
                       "a.txt|1 LF|a.NEW: 1 CR-LF|translated"}
        << "2 files: 1 failed, 1 translated.\n\nFailed: w.txt (cannot write w.NEW: File access "
           "denied)."
        << QStringList{"a.NEW=a.txt\r\n"};
    QTest::newRow("folder")
        << QStringList{"notes.txt", "tree/"}
        << QStringList{"tree/b.txt=b\n", "tree/deep/c.txt=c\r\n", "tree/image.png=<png>",
                       "tree/.git/HEAD=ref\n"}
        << false << "Yes"
        << plain("3 files") + "|1 file is left alone: image.png (binary (it begins as a PNG file "
                              "does))."
        << QStringList{"notes.txt|1 LF|notes.NEW: 1 CR-LF|translated",
                       "tree/b.txt|1 LF|b.NEW: 1 CR-LF|translated",
                       "tree/deep/c.txt|1 CR-LF|c.NEW: 1 CR-LF|already right",
                       "tree/image.png|binary||skipped: binary (it begins as a PNG file does)"}
        << "4 files: 1 skipped, 2 translated, 1 already right.\n\nSkipped: image.png (binary (it "
           "begins as a PNG file does))."
        << QStringList{"notes.NEW=notes.txt\r\n", "tree/b.NEW=b\r\n", "tree/deep/c.NEW=c\r\n"};
    QTest::newRow("folder inside another")
        << QStringList{"tree/", "tree/sub/"} << QStringList{"tree/sub/x.txt=x\n"} << false << "Yes"
        << plain("1 file") + "|1 folder is left out, since it lies in or holds another folder of "
                             "this batch, whose files are translated once: sub."
        << QStringList{"tree/sub/x.txt|1 LF|x.NEW: 1 CR-LF|translated",
                       "tree/sub|||skipped: lies in or holds a folder chosen before it; each file "
                       "is translated once"}
        << "2 files: 1 skipped, 1 translated.\n\nSkipped: sub (lies in or holds a folder chosen "
           "before it; each file is translated once)."
        << QStringList{"tree/sub/x.NEW=x\r\n"};
    QTest::newRow("Control-Z with stop on")
        << QStringList{"z.txt=<ctrl-z>", "k.txt=k\r\n"} << QStringList{} << true << "Yes"
        << QStringLiteral("Translate 2 files to PC (CR-LF)? |")
        << QStringList{"z.txt|1 LF|z.NEW: 1 CR-LF|cut short at a Control-Z: 9 of 14 bytes written",
                       "k.txt|1 CR-LF|k.NEW: 1 CR-LF|already right"}
        << "2 files: 1 cut short at a Control-Z, 1 already right.\n\nCut short at a Control-Z: "
           "z.txt (9 of 14 bytes written)."
        << QStringList{"z.NEW=one\r\ntwo\x1A", "k.NEW=k\r\n"};
    // In a git work tree: the project's rules hold with the window's mode as with
    // zentrova-cli -r -t MODE (binary and -text files left alone), and git's ignored file
    // is no file of the batch.
    QTest::newRow("git work tree: binary, -text, ignored")
        << QStringList{"tree/"}
        << QStringList{"tree/.git/",
                       "tree/.gitattributes=*.dat binary\n*.log -text\n",
                       "tree/.gitignore=ignored.txt\n",
                       "tree/data.dat=one\ntwo\n",
                       "tree/notes.log=n\n",
                       "tree/ignored.txt=i\n",
                       "tree/t.txt=t\n"}
        << false << "Yes"
        << plain("3 files") + "|2 files are left alone: data.dat (marked binary by "
                              "<tree/.gitattributes>:1), notes.log (marked -text by "
                              "<tree/.gitattributes>:2)."
        << QStringList{"tree/.gitattributes|2 LF|.gitattributes.NEW: 2 CR-LF|translated",
                       "tree/.gitignore|1 LF|.gitignore.NEW: 1 CR-LF|translated",
                       "tree/data.dat|binary||skipped: marked binary by <tree/.gitattributes>:1",
                       "tree/notes.log|not text||skipped: marked -text by <tree/.gitattributes>:2",
                       "tree/t.txt|1 LF|t.NEW: 1 CR-LF|translated"}
        << "5 files: 2 skipped, 3 translated.\n\nSkipped: data.dat (marked binary by "
           "<tree/.gitattributes>:1), notes.log (marked -text by <tree/.gitattributes>:2)."
        << QStringList{"tree/t.NEW=t\r\n"};
  }

  void Batch_Plan_Keeps_Every_Source() {
    QFETCH(QStringList, sources);
    QFETCH(QStringList, existing);
    QFETCH(bool, stop);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(QStringList, written);
    const auto named = [this](QString text) {
      static const QRegularExpression name(QStringLiteral("<([^>]+)>"));
      return text.replace(name, Folder_->path() + QStringLiteral("/\\1"));
    };
    const QString locked = Path("locked");
    const auto unlock = qScopeGuard([&] {
      if (QFileInfo::exists(locked)) {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
      }
    });
    QList<QByteArray> paths;
    QMap<QString, QByteArray> before;
    for (const QString& source : sources) {
      const QString name = source.section(QLatin1Char('='), 0, 0);
      const QString kind = source.section(QLatin1Char('='), 1);
      if (name.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(Folder_->path()).mkpath(name));
        paths << Bytes(qPrintable(name.chopped(1)));
        continue;
      }
      if (name.contains(QLatin1Char('/'))) {
        QVERIFY(QDir(Folder_->path()).mkpath(QFileInfo(name).path()));
      }
      QByteArray bytes = name.toLatin1() + '\n';
      if (kind == QStringLiteral("<png>")) {
        bytes = QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 21);
      } else if (kind == QStringLiteral("<nul>")) {
        bytes = QByteArray("one\ntwo\0three\n", 14);
      } else if (kind == QStringLiteral("<ctrl-z>")) {
        bytes = "one\ntwo\x1Athree\n";
      } else if (!kind.isEmpty() && kind != QStringLiteral("<unreadable>")) {
        bytes = kind.toLatin1();
      }
      if (kind == QStringLiteral("<unreadable>")) {
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), Path(qPrintable(name))));
      } else {
        Write_File(Path(qPrintable(name)), bytes);
        before[name] = bytes;
      }
      paths << Bytes(qPrintable(name));
    }
    for (const QString& file : existing) {
      if (file.endsWith(QStringLiteral("/.git/"))) {
        QProcess git;
        git.setWorkingDirectory(Path(qPrintable(file.chopped(6))));
        git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
        if (!git.waitForFinished() || git.exitCode() != 0) {
          QSKIP("git is not installed");
        }
      } else if (file.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(Folder_->path()).mkdir(file.chopped(1)));
      } else {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        QByteArray bytes = file.section(QLatin1Char('='), 1).toLatin1();
        if (bytes == "<png>") {
          bytes = QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 21);
        }
        QVERIFY(QDir(Folder_->path()).mkpath(QFileInfo(name).path()));
        Write_File(Path(qPrintable(name)), bytes);
        // What the run writes is checked against written below; the rest must stay.
        const QRegularExpression target(QStringLiteral("^") + QRegularExpression::escape(name) +
                                        QLatin1Char('='));
        if (written.filter(target).isEmpty()) {
          before[name] = bytes;
        }
      }
    }
    if (QFileInfo::exists(locked) &&
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) != 0) {
      QSKIP("chattr +i needs root and a file system that has the flag");
    }
    if (stop) {
      Child<QCheckBox>(*Form_Main_, "CheckBox_Stop_At_Ctrl_Z")->click();
    }
    QString asked;
    QString ended;
    const TModal_Script::TStep answer_question = [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      asked = box->text();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == answer) {
          button->click();
          return;
        }
      }
      QFAIL(qPrintable(QStringLiteral("no button ") + answer));
    };
    TModal_Script script({answer_question, Answer_Box(QMessageBox::Ok, &ended)});
    Form_Main_->Open_Files(paths);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    // The question's first paragraph names the count and the mode; the rest as given.
    const QString intro_end = QStringLiteral(
        "written beside its source under the proposed name (.NEW, or .TXT for a .NEW file).");
    QVERIFY2(asked.startsWith(question.section(QLatin1Char('|'), 0, 0)), qPrintable(asked));
    QVERIFY2(asked.contains(intro_end), qPrintable(asked));
    QString rest = asked.section(intro_end, 1);
    const QString options = stop ? QStringLiteral("\n\nOther options: Stop at 1st Control-Z.")
                                 : QStringLiteral("\n\nOther options: none.");
    QVERIFY2(rest.startsWith(options), qPrintable(rest));
    rest = rest.mid(options.size());
    const QString more = question.section(QLatin1Char('|'), 1);
    QCOMPARE(rest, more.isEmpty() ? QString() : QStringLiteral("\n\n") + named(more));
    QCOMPARE(ended, named(summary));

    QStringList expected_rows;
    for (const QString& row : rows) {
      expected_rows << Folder_->path() + QLatin1Char('/') + named(row);
    }
    QCOMPARE(Result_Lines(), expected_rows);
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
      QCOMPARE(Read_File(Path(qPrintable(file.key()))), file.value());
    }
    // Only the files named are written, and each with what its row says.
    QStringList targets;
    for (const QString& target : written) {
      const QString name = target.section(QLatin1Char('='), 0, 0);
      QCOMPARE(Read_File(Path(qPrintable(name))), target.section(QLatin1Char('='), 1).toLatin1());
      targets << name;
    }
    for (const QString& name : QDir(Folder_->path()).entryList(QDir::Files | QDir::System)) {
      bool known = targets.contains(name);
      for (const QString& source : sources) {
        known = known || source.section(QLatin1Char('='), 0, 0) == name;
      }
      for (const QString& file : existing) {
        known = known || file.section(QLatin1Char('='), 0, 0) == name;
      }
      QVERIFY2(known, qPrintable(name));
    }
    QVERIFY(!QFileInfo::exists(Path("locked/w.NEW")));
  }

  // After a run Enter starts the next one: the focus is back on Translate.
  void Focus_Returns_To_Translate_data() {
    QTest::addColumn<bool>("batch");
    QTest::newRow("one file through the dialogs") << false;
    QTest::newRow("batch") << true;
  }

  void Focus_Returns_To_Translate() {
    QFETCH(bool, batch);
    Write_File(Path("a.txt"), Unix_Text());
    Write_File(Path("b.txt"), Unix_Text());
    if (batch) {
      QString question;
      QString summary;
      TModal_Script script(
          {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
      Form_Main_->Open_Files({Bytes("a.txt"), Bytes("b.txt")});
      QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
      QVERIFY(Report().endsWith(QStringLiteral("RESULT ---------- 2 files: 2 translated\n")));
    } else {
      Click_Translate({Choose_Source(Path("a.txt")), Choose_Target(Path("a.NEW"))});
      QVERIFY(Report().endsWith(QStringLiteral("BYTES WRITTEN --- 492\n")));
    }
    // The window's own focus: the offscreen platform gives no window back its activation
    // after a dialog.
    QCOMPARE(Form_Main_->focusWidget(),
             static_cast<QWidget*>(Child<QPushButton>(*Form_Main_, "BitBtn_Translate")));
  }

  // The mode chosen and the window's size are kept in the settings given and come back at
  // the next start; the options that change bytes never do, also where an older version
  // kept them ticked. A first start shows PC, nothing ticked, at the form's size.
  void Choice_Is_Remembered() {
    QSettings settings(Path("zentrova.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Stop_At_Ctrl_Z"), true);
    settings.setValue(QStringLiteral("Strip_Nulls"), true);
    settings.setValue(QStringLiteral("Replace_Tabs_by_Blanks"), true);
    const auto start = [&] {
      Form_Main_.reset();
      Form_Main_ = std::make_unique<TForm_Main>(*Form_About_, &settings);
    };
    const auto verify_unticked = [&] {
      for (const char* name :
           {"CheckBox_Stop_At_Ctrl_Z", "CheckBox_Strip_Nulls", "CheckBox_Replace_Tabs_by_Blanks"}) {
        QVERIFY2(!Child<QCheckBox>(*Form_Main_, name)->isChecked(), name);
      }
    };
    start();
    QVERIFY(Child<QRadioButton>(*Form_Main_, "RadioButton_PC")->isChecked());
    QCOMPARE(Form_Main_->size(), QSize(336, 327));
    verify_unticked();
    // The old options are gone from the file, not only ignored.
    QSettings migrated(Path("zentrova.ini"), QSettings::IniFormat);
    QCOMPARE(migrated.allKeys(), QStringList());
    Child<QRadioButton>(*Form_Main_, "RadioButton_UNIX")->click();
    Child<QCheckBox>(*Form_Main_, "CheckBox_Strip_Nulls")->click();
    Child<QCheckBox>(*Form_Main_, "CheckBox_Stop_At_Ctrl_Z")->click();
    // Written at once, for a second program started meanwhile by "Open With".
    QSettings other(Path("zentrova.ini"), QSettings::IniFormat);
    QCOMPARE(other.value(QStringLiteral("Mode")).toString(), QStringLiteral("UNIX"));
    Form_Main_->show();
    Form_Main_->resize(600, 450);
    QVERIFY(Form_Main_->close());
    start();
    QCOMPARE(Child<QButtonGroup>(*Form_Main_, "ButtonGroup_Line_Break_Mode")->checkedId(), 2);
    QCOMPARE(Form_Main_->size(), QSize(600, 450));
    verify_unticked();
    // A value it does not know leaves PC; a size below the form's is the form's.
    settings.setValue(QStringLiteral("Mode"), QStringLiteral("VMS"));
    settings.setValue(QStringLiteral("Window/Size"), QSize(100, 80));
    start();
    QCOMPARE(Child<QButtonGroup>(*Form_Main_, "ButtonGroup_Line_Break_Mode")->checkedId(), 0);
    QCOMPARE(Form_Main_->size(), QSize(336, 327));
  }

  // The open dialog, opened again with the last file chosen, takes a path typed to a file
  // in another folder.
  void Open_Dialog_Takes_Typed_Path_Elsewhere_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("absolute") << "<second/b.txt>";
  }

  void Open_Dialog_Takes_Typed_Path_Elsewhere() {
    QFETCH(QString, typed);
    if (typed.startsWith(QLatin1Char('<'))) {
      typed = Path(qPrintable(typed.mid(1).chopped(1)));
    }
    QVERIFY(QDir(Folder_->path()).mkdir(QStringLiteral("first")));
    QVERIFY(QDir(Folder_->path()).mkdir(QStringLiteral("second")));
    Write_File(Path("first/a.txt"), "a\n");
    Write_File(Path("second/b.txt"), "b\n");
    Click_Translate({Choose_Source(Path("first/a.txt")), Choose_Target(Path("first/a.NEW"))});
    Click_Translate({[&](QWidget* modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(modal);
                       QVERIFY(dialog);
                       auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                       QVERIFY(edit);
                       QCOMPARE(dialog->selectedFiles().value(0), Path("first/a.txt"));
                       edit->setFocus();
                       edit->selectAll();
                       QTest::keyClicks(edit, typed);
                       QTest::keyClick(edit, Qt::Key_Return);
                     },
                     [&](QWidget* modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(modal);
                       QVERIFY(dialog);
                       QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
                       Accept_Later(dialog);
                     }});
    QCOMPARE(Read_File(Path("second/b.NEW")), QByteArray("b\r\n"));
  }

  // What a screen reader is told: a named window, a named report, a progress bar with its
  // value, a named About text.
  void Accessible_Names_And_Roles() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Form_Main_.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Zentrova"));
    QAccessibleInterface* report =
        QAccessible::queryAccessibleInterface(Child<QPlainTextEdit>(*Form_Main_, "Memo_Main"));
    QCOMPARE(report->text(QAccessible::Name), QStringLiteral("Report"));
    auto* gauge = Child<TGauge>(*Form_Main_, "Gauge_Main");
    gauge->Set_Progress(42);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(gauge);
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress"));
    QVERIFY(bar->valueInterface());
    QCOMPARE(bar->valueInterface()->currentValue().toInt(), 42);
    QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
    QAccessibleInterface* about =
        QAccessible::queryAccessibleInterface(Child<QPlainTextEdit>(*Form_About_, "Memo1"));
    QCOMPARE(about->text(QAccessible::Name), QStringLiteral("About Zentrova"));
  }

  // Files dropped on the window are translated as if chosen. The drag source, which
  // proposed a move, is answered with a copy, so that it never deletes the files.
  void Drop_Of_Two_Files() {
    Write_File(Path("a.txt"), Unix_Text());
    Write_File(Path("b.txt"), "b\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    QCOMPARE(Drop({QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("b.txt"))}),
             Qt::CopyAction);
    QTRY_VERIFY(!summary.isEmpty());
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY(question.startsWith(QStringLiteral("Translate 2 files to PC (CR-LF)?")));
    QCOMPARE(Read_File(Path("a.NEW")), QByteArray(Unix_Text()).replace("\n", "\r\n"));
    QCOMPARE(Read_File(Path("b.NEW")), QByteArray("b\r\n"));
    QCOMPARE(summary, QStringLiteral("2 files: 2 translated."));
    QCOMPARE(Result_Lines().size(), 2);
  }

  // A drop that is refused is answered as ignored, and the reason is shown.
  void Drop_Of_FIFO_Is_Refused() {
    Write_File(Path("a.txt"), Unix_Text());
    QCOMPARE(::mkfifo(Bytes("pipe").constData(), 0600), 0);
    QString message;
    TModal_Script script({Answer_Box(QMessageBox::Ok, &message)});
    QCOMPARE(Drop({QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("pipe"))}),
             Qt::IgnoreAction);
    QTRY_VERIFY(!message.isEmpty());
    QCOMPARE(message, QStringLiteral("Not a regular file: ") + Path("pipe") + QLatin1Char('.'));
    QCOMPARE(Report(), QString());
    QVERIFY(!QFileInfo::exists(Path("a.NEW")));
  }

  // Files and a folder dropped together: the folder's files are walked as zentrova-cli -r
  // walks them (sorted, .git left out, links not followed) and join the batch.
  void Drop_Of_Files_And_A_Folder() {
    Write_File(Path("a.txt"), "a\n");
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree/sub")));
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree/.git")));
    Write_File(Path("tree/x.txt"), "x\n");
    Write_File(Path("tree/sub/y.txt"), "y\n");
    Write_File(Path("tree/.git/config"), "[core]\n");
    QVERIFY(QFile::link(Path("a.txt"), Path("tree/link.txt")));
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    QCOMPARE(Drop({QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("tree"))}),
             Qt::CopyAction);
    QTRY_VERIFY(!summary.isEmpty());
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(question.startsWith(QStringLiteral("Translate 3 files to PC (CR-LF)?")),
             qPrintable(question));
    QCOMPARE(summary, QStringLiteral("3 files: 3 translated."));
    QCOMPARE(Result_Lines(),
             QStringList({Path("a.txt") + "|1 LF|a.NEW: 1 CR-LF|translated",
                          Path("tree/sub/y.txt") + "|1 LF|y.NEW: 1 CR-LF|translated",
                          Path("tree/x.txt") + "|1 LF|x.NEW: 1 CR-LF|translated"}));
    QCOMPARE(Read_File(Path("tree/sub/y.NEW")), QByteArray("y\r\n"));
    QVERIFY(!QFileInfo::exists(Path("tree/.git/config.NEW")));
    QVERIFY(!QFileInfo::exists(Path("tree/link.NEW")));
  }

  // Open Folder in the open dialog takes the folders selected or typed there, else the
  // folder it shows; the batch walks them as a drop of the folder would.
  void Open_Dialog_Opens_Folders_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("translated");
    QTest::newRow("folder shown") << QStringLiteral("shown")
                                  << QStringList({"a.txt", "tree/sub/y.txt", "tree/x.txt"});
    QTest::newRow("name typed") << QStringLiteral("typed")
                                << QStringList({"tree/sub/y.txt", "tree/x.txt"});
    QTest::newRow("folder selected")
        << QStringLiteral("selected") << QStringList({"tree/sub/y.txt", "tree/x.txt"});
  }

  void Open_Dialog_Opens_Folders() {
    QFETCH(QString, how);
    QFETCH(QStringList, translated);
    Write_File(Path("a.txt"), "a\n");
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree/sub")));
    Write_File(Path("tree/x.txt"), "x\n");
    Write_File(Path("tree/sub/y.txt"), "y\n");
    const TModal_Script::TStep open_folder = [&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      dialog->setDirectory(Folder_->path());
      if (how == QStringLiteral("typed")) {
        Enter_File_Name(*dialog, QStringLiteral("tree"));
      } else if (how == QStringLiteral("selected")) {
        // Clicked in the list, as a user selects it; Qt's own selection leaves folders out.
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(view && model);
        QModelIndex index;
        QTRY_VERIFY((index = model->index(Path("tree"))).isValid() &&
                    !view->visualRect(index).isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
        QTRY_COMPARE(view->selectionModel()->selectedRows().size(), 1);
      }
      auto* button = dialog->findChild<QPushButton*>(QStringLiteral("PushButton_Open_Folder"));
      QVERIFY(button);
      QVERIFY(!QKeySequence::mnemonic(button->text()).isEmpty());
      QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    };
    QString question;
    QString summary;
    Click_Translate({open_folder, Answer_Box(QMessageBox::Yes, &question),
                     Answer_Box(QMessageBox::Ok, &summary)});
    QVERIFY2(question.startsWith(
                 QStringLiteral("Translate %1 files to PC (CR-LF)?").arg(translated.size())),
             qPrintable(question));
    QStringList expected;
    for (const QString& file : translated) {
      const QString name = QFileInfo(file).completeBaseName();
      expected << Folder_->filePath(file) + QStringLiteral("|1 LF|") + name +
                      QStringLiteral(".NEW: 1 CR-LF|translated");
    }
    QCOMPARE(Result_Lines(), expected);
    QCOMPARE(Read_File(Path("tree/x.NEW")), QByteArray("x\r\n"));
  }

  // The walk and first look before a batch's question run beside the event loop: Esc during
  // them ends the batch there, with no question and nothing written.
  void Batch_Look_Cancelled() {
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree")));
    // More files than the window lets wait for it, so that the look is still under way when
    // the key comes.
    for (int i = 0; i < 200; ++i) {
      Write_File(Folder_->filePath(QStringLiteral("tree/%1.txt").arg(i)), "x\n");
    }
    TModal_Script script({});
    QCoreApplication::postEvent(Form_Main_.get(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    Form_Main_->Open_Files({Bytes("tree")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(Report(), QStringLiteral("CANCELLED ------- while the files were looked at; nothing "
                                      "was written\n"));
    QVERIFY(QDir(Path("tree")).entryList({QStringLiteral("*.NEW")}).isEmpty());
    Verify_Idle_Strip();
  }

  // The look at every file before the in-place question shows on the gauge and can be
  // cancelled; nothing is replaced then and no question follows.
  void In_Place_Look_Cancelled() {
    Write_File(Path("a.txt"), "a\n");
    // Long enough that the look is still in it when the first paint of progress presses Esc.
    Write_File(Path("long.txt"), QByteArray(160 * 65536, 'x') + '\n');
    const TModal_Script::TStep in_place = [&](QWidget* modal) {
      auto* button = modal->findChild<QPushButton*>(QStringLiteral("PushButton_In_Place"));
      QVERIFY(button);
      button->click();
    };
    TModal_Script script({in_place});
    TDuring_Run escape(*Child<TGauge>(*Form_Main_, "Gauge_Main"),
                       [&] { QTest::keyClick(Form_Main_.get(), Qt::Key_Escape); });
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("long.txt")});
    QVERIFY(escape.Done);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(script.Pending(), std::size_t{0});
    QCOMPARE(Report(), QStringLiteral("CANCELLED ------- before any file was replaced\n"));
    QCOMPARE(Read_File(Path("a.txt")), QByteArray("a\n"));
    Verify_Idle_Strip();
  }

  // A folder in a git work tree gives what git sees there, as zentrova-cli -r does: an
  // ignored file is left out, an untracked one that is not ignored is in.
  void Folder_In_A_Git_Work_Tree() {
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("repo/sub")));
    QProcess git;
    git.setWorkingDirectory(Path("repo"));
    git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
    if (!git.waitForFinished() || git.exitCode() != 0) {
      QSKIP("git is not installed");
    }
    Write_File(Path("repo/.gitignore"), "ignored.txt\n");
    Write_File(Path("repo/a.txt"), "a\n");
    Write_File(Path("repo/ignored.txt"), "i\n");
    Write_File(Path("repo/sub/b.txt"), "b\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("repo")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(summary, QStringLiteral("3 files: 3 translated."));
    QCOMPARE(Result_Lines(),
             QStringList({Path("repo/.gitignore") + "|1 LF|.gitignore.NEW: 1 CR-LF|translated",
                          Path("repo/a.txt") + "|1 LF|a.NEW: 1 CR-LF|translated",
                          Path("repo/sub/b.txt") + "|1 LF|b.NEW: 1 CR-LF|translated"}));
    QVERIFY(!QFileInfo::exists(Path("repo/ignored.NEW")));
  }

  // A second batch on a folder takes the first one's new files for what they are: results,
  // named in the question as to be replaced, never sources of .TXT files.
  void Second_Batch_On_A_Folder_Replaces_The_First_Results() {
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree")));
    Write_File(Path("tree/a.txt"), "a\n");
    Write_File(Path("tree/b.md"), "b\r\n");
    QString question;
    QString summary;
    {
      TModal_Script script(
          {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
      Form_Main_->Open_Files({Bytes("tree")});
      QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    }
    QCOMPARE(Read_File(Path("tree/a.NEW")), QByteArray("a\r\n"));
    Child<QRadioButton>(*Form_Main_, "RadioButton_UNIX")->click();
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("tree")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(question.startsWith(QStringLiteral("Translate 2 files to UNIX (LF)?")),
             qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("2 of the new files exist already and will be "
                                              "replaced: a.NEW, b.NEW.")),
             qPrintable(question));
    QCOMPARE(summary, QStringLiteral("2 files: 1 translated, 1 already right."));
    QCOMPARE(Read_File(Path("tree/a.NEW")), QByteArray("a\n"));
    QCOMPARE(Read_File(Path("tree/b.NEW")), QByteArray("b\n"));
    QCOMPARE(QDir(Path("tree")).entryList(QDir::Files, QDir::Name),
             QStringList({"a.NEW", "a.txt", "b.NEW", "b.md"}));
  }

  // Beside their sources, the run translates the files the question counted: one that came
  // into the folder while it waited is left alone, one that went is listed.
  void Folder_Changed_While_Asked_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("summary");
    QTest::newRow("file made") << QStringLiteral("make")
                               << QStringLiteral("2 files: 2 translated.");
    QTest::newRow("file removed")
        << QStringLiteral("remove")
        << QStringLiteral("2 files: 1 failed, 1 translated.\n\nFailed: b.txt (no longer found "
                          "where it was looked at (moved, removed or replaced by a link); nothing "
                          "written).");
  }

  void Folder_Changed_While_Asked() {
    QFETCH(QString, change);
    QFETCH(QString, summary);
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree")));
    Write_File(Path("tree/a.txt"), "a\n");
    Write_File(Path("tree/b.txt"), "b\n");
    const TModal_Script::TStep change_then_yes = [&](QWidget* modal) {
      if (change == QStringLiteral("make")) {
        Write_File(Path("tree/late.txt"), "late\n");
      } else {
        QVERIFY(QFile::remove(Path("tree/b.txt")));
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      box->button(QMessageBox::Yes)->click();
    };
    QString ended;
    TModal_Script script({change_then_yes, Answer_Box(QMessageBox::Ok, &ended)});
    Form_Main_->Open_Files({Bytes("tree")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(ended, summary);
    QCOMPARE(Read_File(Path("tree/a.NEW")), QByteArray("a\r\n"));
    QVERIFY(!QFileInfo::exists(Path("tree/late.NEW")));
  }

  // Yes replaces only the new files the question named: one that came while it waited is
  // kept.
  void New_File_Made_While_Asked_Is_Kept() {
    Write_File(Path("a.txt"), "a\n");
    Write_File(Path("b.txt"), "b\n");
    const TModal_Script::TStep make_then_yes = [&](QWidget* modal) {
      Write_File(Path("a.NEW"), "the user's own\n");
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      box->button(QMessageBox::Yes)->click();
    };
    QString summary;
    TModal_Script script({make_then_yes, Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("b.txt")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(Read_File(Path("a.NEW")), QByteArray("the user's own\n"));
    QCOMPARE(Read_File(Path("b.NEW")), QByteArray("b\r\n"));
    QCOMPARE(summary, QStringLiteral("2 files: 1 skipped, 1 translated.\n\nSkipped: a.txt (a.NEW "
                                     "exists, kept)."));
  }

  // In place on a folder, a file swapped for a link (or its folder for a link) while the
  // question waits is never followed: what the link points to keeps its bytes, as in a walk
  // of zentrova-cli -i -r.
  void In_Place_Folder_Swapped_While_Asked_data() {
    QTest::addColumn<QString>("swap");
    QTest::newRow("file swapped for a link") << QStringLiteral("file");
    QTest::newRow("folder swapped for a link") << QStringLiteral("folder");
  }

  void In_Place_Folder_Swapped_While_Asked() {
    QFETCH(QString, swap);
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("tree/sub")));
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("elsewhere")));
    Write_File(Path("tree/sub/a.txt"), "a\n");
    Write_File(Path("elsewhere/a.txt"), "victim\n");
    const TModal_Script::TStep in_place = [&](QWidget* modal) {
      auto* button = modal->findChild<QPushButton*>(QStringLiteral("PushButton_In_Place"));
      QVERIFY(button);
      button->click();
    };
    const TModal_Script::TStep swap_then_yes = [&](QWidget* modal) {
      if (swap == QStringLiteral("file")) {
        QVERIFY(QFile::remove(Path("tree/sub/a.txt")));
        QVERIFY(QFile::link(Path("elsewhere/a.txt"), Path("tree/sub/a.txt")));
      } else {
        QVERIFY(QDir(Path("tree/sub")).removeRecursively());
        QVERIFY(QFile::link(Path("elsewhere"), Path("tree/sub")));
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      box->button(QMessageBox::Yes)->click();
    };
    QString summary;
    TModal_Script script({in_place, swap_then_yes, Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("tree")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(Read_File(Path("elsewhere/a.txt")), QByteArray("victim\n"));
    QCOMPARE(summary, QStringLiteral("1 file: 1 failed.\n\nFailed: a.txt (no longer found where "
                                     "it was looked at (moved, removed or replaced by a link); "
                                     "nothing replaced)."));
  }

  // A file the user told git to leave alone (skip-worktree, assume-unchanged) is left
  // alone in place too, and the question and the table say why.
  void Files_Git_Leaves_Alone_Are_Left_Alone() {
    QVERIFY(QDir(Folder_->path()).mkpath(QStringLiteral("repo")));
    const auto git = [&](const QStringList& arguments) {
      QProcess process;
      process.setWorkingDirectory(Path("repo"));
      process.start(QStringLiteral("git"),
                    QStringList({QStringLiteral("-c"), QStringLiteral("user.name=t"),
                                 QStringLiteral("-c"), QStringLiteral("user.email=t@t")}) +
                        arguments);
      return process.waitForFinished() && process.exitCode() == 0;
    };
    if (!git({QStringLiteral("init"), QStringLiteral("-q")})) {
      QSKIP("git is not installed");
    }
    Write_File(Path("repo/a.txt"), "a\r\n");
    Write_File(Path("repo/s.txt"), "s\r\n");
    Write_File(Path("repo/u.txt"), "u\r\n");
    QVERIFY(git({QStringLiteral("add"), QStringLiteral(".")}));
    QVERIFY(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                 QStringLiteral("x")}));
    QVERIFY(git({QStringLiteral("update-index"), QStringLiteral("--skip-worktree"),
                 QStringLiteral("s.txt")}));
    QVERIFY(git({QStringLiteral("update-index"), QStringLiteral("--assume-unchanged"),
                 QStringLiteral("u.txt")}));
    Child<QRadioButton>(*Form_Main_, "RadioButton_UNIX")->click();
    QString first;
    QString second;
    QString summary;
    const TModal_Script::TStep in_place = [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      first = box->text();
      box->findChild<QPushButton*>(QStringLiteral("PushButton_In_Place"))->click();
    };
    TModal_Script script(
        {in_place, Answer_Box(QMessageBox::Yes, &second), Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("repo")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(first.contains(QStringLiteral(
                 "2 files are left alone: s.txt (left alone by git (index: skip-worktree)), "
                 "u.txt (left alone by git (index: assume-unchanged)).")),
             qPrintable(first));
    QCOMPARE(Read_File(Path("repo/a.txt")), QByteArray("a\n"));
    QCOMPARE(Read_File(Path("repo/s.txt")), QByteArray("s\r\n"));
    QCOMPARE(Read_File(Path("repo/u.txt")), QByteArray("u\r\n"));
    QCOMPARE(summary, QStringLiteral("3 files: 2 skipped, 1 translated.\n\nSkipped: s.txt (left "
                                     "alone by git (index: skip-worktree)), u.txt (left alone by "
                                     "git (index: assume-unchanged))."));
  }

  // In place, as zentrova-cli -i: the question counts what will change, after looking at
  // every file; a file already right keeps its inode and time, a binary one its bytes, and
  // the others are replaced by their translation. No .NEW file is written.
  void In_Place_Batch() {
    Write_File(Path("a.txt"), "a\n");
    Write_File(Path("k.txt"), "k\r\n");
    Write_File(Path("image.png"), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    struct stat right_before {};
    QCOMPARE(::stat(Bytes("k.txt").constData(), &right_before), 0);
    QString first;
    QString second;
    QString summary;
    const TModal_Script::TStep in_place = [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      first = box->text();
      auto* button = box->findChild<QPushButton*>(QStringLiteral("PushButton_In_Place"));
      QVERIFY(button);
      QCOMPARE(button->text(), QStringLiteral("Replace &In Place"));
      button->click();
    };
    QString default_button;
    TModal_Script script({in_place, Answer_Box(QMessageBox::Yes, &second, &default_button),
                          Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("k.txt"), Bytes("image.png")});
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(first.startsWith(QStringLiteral("Translate 2 files to PC (CR-LF)?")),
             qPrintable(first));
    QCOMPARE(second, QStringLiteral(
                         "Replace 1 file in place by its translation to PC (CR-LF)? Each is "
                         "replaced whole or not at all, keeping its permissions and links; "
                         "its old content is not kept.\n\nOther options: none.\n\n"
                         "1 file is already right and left as it is: k.txt.\n\n"
                         "1 file is left out: image.png (binary (it begins as a PNG file does))."));
    QCOMPARE(default_button, QStringLiteral("No"));
    QCOMPARE(summary,
             QStringLiteral("3 files: 1 skipped, 1 translated, 1 already right.\n\n"
                            "Skipped: image.png (binary (it begins as a PNG file does))."));
    QCOMPARE(Result_Lines(),
             QStringList(
                 {Path("a.txt") + "|1 LF|in place: 1 CR-LF|translated",
                  Path("k.txt") + "|||already right: left as it was",
                  Path("image.png") + "|binary||skipped: binary (it begins as a PNG file does)"}));
    QCOMPARE(Read_File(Path("a.txt")), QByteArray("a\r\n"));
    QCOMPARE(Read_File(Path("k.txt")), QByteArray("k\r\n"));
    struct stat right_after {};
    QCOMPARE(::stat(Bytes("k.txt").constData(), &right_after), 0);
    QCOMPARE(right_after.st_ino, right_before.st_ino);
    QCOMPARE(right_after.st_mtim.tv_nsec, right_before.st_mtim.tv_nsec);
    QCOMPARE(QDir(Folder_->path()).entryList({QStringLiteral("*.NEW")}, QDir::Files),
             QStringList());
    QVERIFY(
        Report().startsWith(QStringLiteral("BATCH ----------- 3 files to PC (CR-LF) in place")));
  }

  // A name dropped as a URL keeps its bytes, also where they are not valid UTF-8, and the
  // proposal taken as the save dialog shows it keeps them too.
  void Drop_Of_Name_That_Is_Not_UTF8() {
    const QByteArray folder = QFile::encodeName(Folder_->path());
    const QByteArray source = folder + "/caf\xE9.txt";
    const QByteArray target = folder + "/caf\xE9.NEW";
    const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "x\n", 2), ssize_t{2});
    ::close(fd);
    const auto remove = qScopeGuard([&] {
      ::unlink(source.constData());
      ::unlink(target.constData());
    });
    QString shown;
    TModal_Script script({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      shown = dialog->selectedFiles().value(0);
      Accept_Later(dialog);
    }});
    const QUrl url = QUrl::fromEncoded(QByteArrayLiteral("file://") +
                                       folder.toPercentEncoding("/") + "/caf%E9.txt");
    QCOMPARE(Drop({url}), Qt::CopyAction);
    QTRY_VERIFY(Report().contains(QStringLiteral("BYTES WRITTEN")));
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QCOMPARE(shown, Path("caf") + QChar(0xFFFD) + QStringLiteral(".NEW"));
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("READING --------- ") + Path("caf\\xE9.txt"));
    QCOMPARE(lines.value(1), QStringLiteral("WRITING --------- ") + Path("caf\\xE9.NEW"));
    struct stat status {};
    QCOMPARE(::stat(target.constData(), &status), 0);
    QCOMPARE(status.st_size, off_t{3});
  }

  // A cancelled run leaves the file it was writing as it was before.
  void Cancel_Leaves_Existing_Target_Whole_data() {
    QTest::addColumn<bool>("by_key"); // true: Esc, false: the Cancel button
    QTest::newRow("Esc") << true;
    QTest::newRow("Cancel button") << false;
  }

  void Cancel_Leaves_Existing_Target_Whole() {
    QFETCH(bool, by_key);
    const QString source = Path("long.txt");
    Write_File(source, QByteArray(64 * 65536, 'x'));
    const QString target = Path("long.NEW");
    Write_File(target, "the user's earlier file\n");
    auto* cancel = Child<QPushButton>(*Form_Main_, "PushButton_Cancel");
    bool cancel_shown = false;
    QTimer::singleShot(0, Form_Main_.get(), [&] {
      cancel_shown = cancel->isVisible();
      if (by_key) {
        QTest::keyClick(Form_Main_.get(), Qt::Key_Escape);
      } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
      }
    });
    Form_Main_->Translate_File(source, target);
    QVERIFY(cancel_shown);
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^CANCELLED ------- after (\\d+) bytes$"))
            .match(lines.value(3));
    QVERIFY2(match.hasMatch(), qPrintable(lines.value(3)));
    QVERIFY(match.captured(1).toLongLong() < 64 * 65536);
    Verify_Idle_Strip();
    QVERIFY(!cancel->isVisible());
    QCOMPARE(Read_File(target), QByteArray("the user's earlier file\n"));
  }

  // A cancel stops the whole batch: the files after the cancelled one are not touched.
  void Cancel_Stops_Batch() {
    // Long enough that the run, which gets at most a few dozen blocks ahead of the window,
    // is still in it when the window's first paint of progress presses Esc.
    Write_File(Path("a.txt"), QByteArray(160 * 65536, 'a'));
    Write_File(Path("b.txt"), "b\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    TDuring_Run escape(*Child<TGauge>(*Form_Main_, "Gauge_Main"),
                       [&] { QTest::keyClick(Form_Main_.get(), Qt::Key_Escape); });
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("b.txt")});
    QVERIFY(escape.Done);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    const QRegularExpression cancelled(
        QStringLiteral("^2 files: 1 cancelled, 1 not started\\.\n\nCancelled: a\\.txt "
                       "\\(after \\d+ bytes, a\\.NEW left as it was\\)\\.$"));
    QVERIFY2(cancelled.match(summary).hasMatch(), qPrintable(summary));
    QCOMPARE(Result_Lines().size(), 1);
    const QStringList lines = Report().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("CANCELLED ------- ") + Path("a.txt") +
                                       QStringLiteral(": after ")),
             qPrintable(lines.value(1)));
    QCOMPARE(lines.value(2),
             QStringLiteral("RESULT ---------- 2 files: 1 cancelled, 1 not started"));
    QVERIFY(!QFileInfo::exists(Path("a.NEW")));
    QVERIFY(!QFileInfo::exists(Path("b.NEW")));
    Verify_Idle_Strip();
  }

  // A cancel in the middle of a large file of a batch stops that file at once: its new
  // file keeps what it held, the source is whole, no temporary is left, and the files done
  // before it stay done.
  void Cancel_In_A_Large_File_Of_A_Batch() {
    Write_File(Path("a.txt"), "a\n");
    Write_File(Path("b.txt"), "b\n");
    QByteArray large;
    while (large.size() < (32 << 20)) {
      large += "a line of the large file, ended by a lone LF\n";
    }
    Write_File(Path("large.txt"), large);
    Write_File(Path("large.NEW"), "the user's earlier file\n");
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    // Past the two small files, inside the large one.
    TDuring_Run cancel(
        *Child<TGauge>(*Form_Main_, "Gauge_Main"),
        [&] { Child<QPushButton>(*Form_Main_, "PushButton_Cancel")->click(); }, 70);
    Form_Main_->Open_Files({Bytes("a.txt"), Bytes("b.txt"), Bytes("large.txt")});
    QVERIFY(cancel.Done);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    const QRegularExpression cancelled(
        QStringLiteral("^3 files: 1 cancelled, 2 translated\\.\n\nCancelled: large\\.txt "
                       "\\(after (\\d+) bytes, large\\.NEW left as it was\\)\\.$"));
    const QRegularExpressionMatch match = cancelled.match(summary);
    QVERIFY2(match.hasMatch(), qPrintable(summary));
    QVERIFY(match.captured(1).toLongLong() > 0);
    QVERIFY(match.captured(1).toLongLong() < large.size());
    QCOMPARE(Result_Lines().size(), 3);
    QCOMPARE(Read_File(Path("large.NEW")), QByteArray("the user's earlier file\n"));
    QVERIFY(Read_File(Path("large.txt")) == large);
    QCOMPARE(Read_File(Path("b.NEW")), QByteArray("b\r\n"));
    QCOMPARE(QDir(Folder_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"a.NEW", "a.txt", "b.NEW", "b.txt", "large.NEW", "large.txt"}));
    Verify_Idle_Strip();
  }

  // A run that fails part way leaves the file it was writing as it was before.
  void Failed_Run_Over_Existing_File_Leaves_It_Whole() {
    const QString target = Path("old.txt");
    Write_File(target, "the user's earlier file\n");
    QString message;
    TModal_Script script({Answer_Box(QMessageBox::Ok, &message)});
    // Regular by its type, and failing at its first read.
    Form_Main_->Translate_File(QStringLiteral("/proc/self/mem"), target);
    QVERIFY2(message.startsWith(QStringLiteral("Cannot read /proc/self/mem: I/O error")),
             qPrintable(message));
    QCOMPARE(Read_File(target), QByteArray("the user's earlier file\n"));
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
    QCOMPARE(Child<QLabel>(about, "Image1")->pixmap().deviceIndependentSize(), QSizeF(70, 59));
    QCOMPARE(Child<QLabel>(about, "Image2")->pixmap().deviceIndependentSize(), QSizeF(70, 70));
    // The text stays dark on its fixed silver ground, whatever the theme.
    const QPalette palette = Child<QPlainTextEdit>(about, "Memo1")->palette();
    QVERIFY(qGray(palette.color(QPalette::Text).rgb()) < 64);
    QCOMPARE(palette.color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));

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
