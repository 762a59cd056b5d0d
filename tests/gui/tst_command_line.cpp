// Files named on the command line, as a file manager's "Open With" passes them, mixed with
// Qt's own options; and the options the program answers without a display.
#include "AboutUnit.h"
#include "application.h"
#include "main_window.h"
#include "modal_script.h"
#include "results_table.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifndef ZENTROVA_PROGRAM
#error "ZENTROVA_PROGRAM names the desktop program"
#endif

using zentrova::TForm_About;
using zentrova::TForm_Main;
using zentrova::test::TModal_Script;

namespace {

// A name that is not valid UTF-8: "cafe" with the e-acute of Latin-1.
const QByteArray Latin1_Name("caf\xE9.txt");

// Read by the file system's own bytes, which a QString cannot hold for every name.
QByteArray Read_File(const QByteArray& path) {
  std::FILE* stream = std::fopen(path.constData(), "rb");
  if (stream == nullptr) {
    return {};
  }
  QByteArray bytes;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    bytes.append(buffer, static_cast<qsizetype>(got));
  }
  std::fclose(stream);
  return bytes;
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
  // folder holds a.txt and the Latin-1 name; files are argv's words that Qt left, as bytes.
  TTest_Command_Line(QString folder, QList<QByteArray> files)
      : Folder_(std::move(folder)), Files_(std::move(files)) {}

private:
  QString Folder_;
  QList<QByteArray> Files_;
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

  // Qt's options are taken out; the two files run as a batch once the window is up, the
  // one whose name is not valid UTF-8 included: its bytes reach the file system unchanged.
  void Files_Run_As_A_Batch() {
    QCOMPARE(Files_, QList<QByteArray>({"a.txt", "--", Latin1_Name}));
    QString question;
    QString summary;
    TModal_Script script(
        {Answer_Box(QMessageBox::Yes, &question), Answer_Box(QMessageBox::Ok, &summary)});
    Form_Main_->Open_Command_Line(Files_);
    QTRY_VERIFY(!summary.isEmpty());
    QCOMPARE(script.Unexpected().join(QLatin1Char('|')), QString());
    QVERIFY2(question.startsWith(QStringLiteral("Translate 2 files to PC (CR-LF)?")),
             qPrintable(question));
    QCOMPARE(summary, QStringLiteral("2 files: 2 translated."));
    // Shown with the byte that is not UTF-8 written out.
    const auto* results =
        Form_Main_->findChild<zentrova::TResults_Table*>(QStringLiteral("Results_Table"));
    QVERIFY(results);
    QCOMPARE(results->Rows().size(), std::size_t{2});
    QCOMPARE(results->Rows()[0].File, Folder_ + QStringLiteral("/a.txt"));
    QCOMPARE(results->Rows()[1].File, Folder_ + QStringLiteral("/caf\\xE9.txt"));
    QCOMPARE(results->Rows()[1].Becomes, QStringLiteral("caf\\xE9.NEW: 1 CR-LF"));
    const QByteArray folder = QFile::encodeName(Folder_) + '/';
    QCOMPARE(Read_File(folder + "a.NEW"), QByteArray("a\r\n"));
    QCOMPARE(Read_File(folder + "caf\xE9.NEW"), QByteArray("caf\xE9\r\n"));
    QCOMPARE(Read_File(folder + Latin1_Name), QByteArray("caf\xE9\n"));
  }

  // A missing file is reported; the program carries on.
  void Missing_File_Is_Reported() {
    QString message;
    TModal_Script script({Answer_Box(QMessageBox::Ok, &message)});
    Form_Main_->Open_Command_Line({QByteArray("gone.txt")});
    QTRY_VERIFY(!message.isEmpty());
    QCOMPARE(message, QStringLiteral("File not found: ") + Folder_ + QStringLiteral("/gone.txt."));
    QVERIFY(Form_Main_->isVisible());
    QCOMPARE(Report(), QString());
  }

  // --help and --version answer on standard output and end the program, with no display
  // to connect to: with one missing, the window would abort.
  void Information_Without_Display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first_line");
    QTest::newRow("--version") << QStringList{"--version"} << "zentrova 1.0.0";
    QTest::newRow("-V after a Qt option")
        << QStringList{"-platform", "xcb", "-V"} << "zentrova 1.0.0";
    QTest::newRow("--help") << QStringList{"--help"}
                            << "Usage: zentrova [QT OPTION]... [--] [FILE]...";
    QTest::newRow("-h among files")
        << QStringList{"a.txt", "-h"} << "Usage: zentrova [QT OPTION]... [--] [FILE]...";
  }

  void Information_Without_Display() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, first_line);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZENTROVA_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    QCOMPARE(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(output.section(QLatin1Char('\n'), 0, 0), first_line);
  }
};

// The application sees a command line as the program would get it: Qt's options among
// the files, which are named relative to the current folder, one of them not valid UTF-8.
int main(int argc, char** argv) {
  QTemporaryDir folder;
  if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
    return 1;
  }
  for (const QByteArray& name : {QByteArray("a.txt"), Latin1_Name}) {
    std::FILE* file = std::fopen(name.constData(), "wb");
    const QByteArray text = name.left(name.indexOf('.')) + '\n';
    if (file == nullptr ||
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), file) !=
            static_cast<std::size_t>(text.size()) ||
        std::fclose(file) != 0) {
      return 1;
    }
  }
  std::vector<std::string> words = {argv[0],  "-platform", "offscreen", "a.txt",
                                    "-style", "fusion",    "--",        Latin1_Name.toStdString()};
  std::vector<char*> arguments;
  for (std::string& word : words) {
    arguments.push_back(word.data());
  }
  arguments.push_back(nullptr);
  int count = static_cast<int>(words.size());
  zentrova::TApplication application(count, arguments.data());
  QList<QByteArray> files;
  for (int i = 1; i < count; ++i) {
    files << QByteArray(arguments[static_cast<std::size_t>(i)]);
  }
  TTest_Command_Line test(QDir::currentPath(), files);
  const int status = QTest::qExec(&test, argc, argv);
  // QTemporaryDir cannot name what is not valid UTF-8, so the folder is emptied by bytes.
  if (DIR* listing = ::opendir(".")) {
    while (const dirent* entry = ::readdir(listing)) {
      ::unlink(entry->d_name);
    }
    ::closedir(listing);
  }
  return status;
}

#include "tst_command_line.moc"
