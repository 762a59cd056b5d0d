// Files named on the command line, as a file manager's "Open With" passes them, mixed with
// Qt's own options.
#include "AboutUnit.h"
#include "application.h"
#include "main_window.h"
#include "modal_script.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using zentrova::TForm_About;
using zentrova::TForm_Main;
using zentrova::test::TModal_Script;

namespace {

QByteArray Read_File(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TModal_Script::TStep Answer_Box(QMessageBox::StandardButton answer, QString* text) {
  return [=](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY2(box, qPrintable(modal->windowTitle()));
    *text = box->text();
    box->button(answer)->click();
  };
}

} // namespace

class TTest_Command_Line : public QObject {
  Q_OBJECT

public:
  // folder holds a.txt and b.txt, named relative to it on the command line.
  explicit TTest_Command_Line(QString folder) : Folder_(std::move(folder)) {}

private:
  QString Folder_;
  std::unique_ptr<TForm_About> Form_About_;
  std::unique_ptr<TForm_Main> Form_Main_;

  QString Report() const {
    return Form_Main_->findChild<QPlainTextEdit*>(QStringLiteral("Memo_Main"))->toPlainText();
  }

private slots:
  void init() {
    Form_About_ = std::make_unique<TForm_About>();
    Form_Main_ = std::make_unique<TForm_Main>(*Form_About_);
    Form_Main_->show();
    QVERIFY(QTest::qWaitForWindowActive(Form_Main_.get()));
  }

  void cleanup() {
    Form_Main_.reset();
    Form_About_.reset();
  }

  // Qt's options are taken out; the two files run as a batch once the window is up.
  void Files_Run_As_A_Batch() {
    QCOMPARE(QApplication::arguments().mid(1), QStringList({"a.txt", "b.txt"}));
    QString question;
    TModal_Script script({Answer_Box(QMessageBox::Yes, &question)});
    Form_Main_->Open_Command_Line(QApplication::arguments());
    QTRY_VERIFY(Report().count(QStringLiteral("BYTES WRITTEN")) == 2);
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY(question.startsWith(QStringLiteral("Translate 2 files?")));
    QVERIFY(Report().startsWith(QStringLiteral("READING --------- ") + Folder_ +
                                QStringLiteral("/a.txt\n")));
    QCOMPARE(Read_File(Folder_ + QStringLiteral("/a.NEW")), QByteArray("a\r\n"));
    QCOMPARE(Read_File(Folder_ + QStringLiteral("/b.NEW")), QByteArray("b\r\n"));
  }

  // A missing file is reported; the program carries on.
  void Missing_File_Is_Reported() {
    QString message;
    TModal_Script script({Answer_Box(QMessageBox::Ok, &message)});
    Form_Main_->Open_Command_Line({QStringLiteral("zentrova"), QStringLiteral("gone.txt")});
    QTRY_VERIFY(!message.isEmpty());
    QCOMPARE(message, QStringLiteral("File not found: ") + Folder_ + QStringLiteral("/gone.txt."));
    QVERIFY(Form_Main_->isVisible());
    QCOMPARE(Report(), QString());
  }
};

// The application sees a command line as the program would get it: Qt's options among
// the files, which are named relative to the current folder.
int main(int argc, char** argv) {
  QTemporaryDir folder;
  if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
    return 1;
  }
  for (const char* name : {"a", "b"}) {
    QFile file(QString::fromLatin1(name) + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(name) + '\n') < 0) {
      return 1;
    }
  }
  std::vector<std::string> words = {argv[0],  "-platform", "offscreen", "a.txt",
                                    "-style", "fusion",    "b.txt"};
  std::vector<char*> arguments;
  for (std::string& word : words) {
    arguments.push_back(word.data());
  }
  arguments.push_back(nullptr);
  int count = static_cast<int>(words.size());
  zentrova::TApplication application(count, arguments.data());
  TTest_Command_Line test(QDir::currentPath());
  return QTest::qExec(&test, argc, argv);
}

#include "tst_command_line.moc"
