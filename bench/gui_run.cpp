// Times a translation through the main window (gauge repaints, the event loop's passes and
// the report included) against the engine's run alone on the same file, alternately, and
// prints the ratio of the medians. Runs offscreen unless a platform is asked for.
//
//   zentrova_bench_gui_run SOURCE TARGET [REPEATS]
//   zentrova_bench_gui_run --batch FOLDER COUNT CLI [REPEATS]
//
// SOURCE is written first (1 GiB of lines ending in LF, with some CR LF) when it does not
// exist; TARGET is overwritten by every run. With --batch, FOLDER gets COUNT small text
// files (a few KiB, LF and CR LF, a few of them already PC), which the window translates
// as one batch (question and end box answered at once, results table filled) and the
// program CLI (zentrova-cli) translates with -t pc, alternately; the .NEW files are removed
// before each run. CPU time, the window's own against CLI's as a child process.
#include "AboutUnit.h"
#include "application.h"
#include "main_window.h"
#include "translation_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 Source_Size = qint64{1} << 30;

bool Write_Source(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  QByteArray block;
  while (block.size() < (1 << 20)) {
    block += "The quick brown fox jumps over the lazy dog, now and then\n";
    block += "a line from the other camp\r\n";
  }
  block.truncate(1 << 20);
  for (qint64 written = 0; written < Source_Size; written += block.size()) {
    if (file.write(block) != block.size()) {
      return false;
    }
  }
  return file.flush();
}

// CPU time of the process so far, user and system: less disturbed than wall time by the
// other work of a shared machine.
double Cpu_Seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Child_Cpu_Seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The batch's sources: numbered text files of 1 to 8 KiB, every tenth already PC.
QList<QByteArray> Write_Batch(const QString& folder, int count) {
  QDir().mkpath(folder);
  QList<QByteArray> paths;
  for (int i = 0; i < count; ++i) {
    const QString path = folder + QStringLiteral("/file%1.txt").arg(i, 5, 10, QLatin1Char('0'));
    QByteArray text;
    const int size = 1024 * (1 + i % 8);
    const char* line = i % 10 == 0  ? "already in the PC convention, line after line\r\n"
                       : i % 3 == 0 ? "a line of a file from the other camp\r\n"
                                    : "a line ending the UNIX way, as most do\n";
    while (text.size() < size) {
      text += line;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      return {};
    }
    paths << QFile::encodeName(path);
  }
  return paths;
}

void Remove_Targets(const QString& folder) {
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*.NEW")}, QDir::Files)) {
    QFile::remove(folder + QLatin1Char('/') + name);
  }
}

int Run_Batch_Bench(zentrova::TForm_Main& form_main, const QStringList& arguments) {
  if (arguments.size() < 5) {
    std::fputs("usage: zentrova_bench_gui_run --batch FOLDER COUNT CLI [REPEATS]\n", stderr);
    return 2;
  }
  const QString folder = arguments[2];
  const int count = std::max(1, arguments[3].toInt());
  const QString cli = arguments[4];
  const int repeats = arguments.size() > 5 ? std::max(1, arguments[5].toInt()) : 5;
  const QList<QByteArray> paths = Write_Batch(folder, count);
  if (paths.size() != count) {
    std::fputs("cannot write the batch\n", stderr);
    return 1;
  }
  QStringList cli_arguments = {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("pc")};
  for (const QByteArray& path : paths) {
    cli_arguments << QFile::decodeName(path);
  }
  // The question and the end box, answered as soon as they are up.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
    }
  });
  answer.start(1);
  std::vector<double> cli_cpu;
  std::vector<double> window_cpu;
  for (int round = 0; round < repeats; ++round) {
    Remove_Targets(folder);
    double cpu = Child_Cpu_Seconds();
    QProcess process;
    process.start(cli, cli_arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
      std::fputs("zentrova-cli failed\n", stderr);
      return 1;
    }
    cli_cpu.push_back(Child_Cpu_Seconds() - cpu);

    Remove_Targets(folder);
    cpu = Cpu_Seconds();
    form_main.Open_Files(paths);
    window_cpu.push_back(Cpu_Seconds() - cpu);
    if (!QFileInfo::exists(QFile::decodeName(paths.back())
                               .replace(QStringLiteral(".txt"), QStringLiteral(".NEW")))) {
      std::fputs("the window's batch failed\n", stderr);
      return 1;
    }
    std::printf("round %d: zentrova-cli CPU %.3f s, window CPU %.3f s\n", round + 1, cli_cpu.back(),
                window_cpu.back());
  }
  std::printf("median CPU for %d files: zentrova-cli %.3f s, window %.3f s, ratio %.3f\n", count,
              Median(cli_cpu), Median(window_cpu), Median(window_cpu) / Median(cli_cpu));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  zentrova::TApplication application(argc, argv);
  const QStringList arguments = zentrova::TApplication::arguments();
  if (arguments.size() > 1 && arguments[1] == QStringLiteral("--batch")) {
    zentrova::TForm_About form_about;
    zentrova::TForm_Main form_main(form_about);
    form_main.show();
    return Run_Batch_Bench(form_main, arguments);
  }
  if (arguments.size() < 3) {
    std::fputs("usage: zentrova_bench_gui_run SOURCE TARGET [REPEATS]\n", stderr);
    return 2;
  }
  const QString source = arguments[1];
  const QString target = arguments[2];
  const int repeats = arguments.size() > 3 ? std::max(1, arguments[3].toInt()) : 5;
  if (!QFileInfo::exists(source) && !Write_Source(source)) {
    std::fputs("cannot write the source\n", stderr);
    return 1;
  }

  zentrova::TForm_About form_about;
  zentrova::TForm_Main form_main(form_about);
  form_main.show();
  const auto* report = form_main.findChild<QPlainTextEdit*>(QStringLiteral("Memo_Main"));

  std::vector<double> engine_seconds;
  std::vector<double> window_seconds;
  std::vector<double> engine_cpu;
  std::vector<double> window_cpu;
  for (int round = 0; round < repeats; ++round) {
    QElapsedTimer timer;
    double cpu = Cpu_Seconds();
    timer.start();
    zentrova::Run_Translation(QFile::encodeName(source).toStdString(),
                              QFile::encodeName(target).toStdString(),
                              zentrova::TTranslation_Options{}, [](std::int32_t) {});
    engine_seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    engine_cpu.push_back(Cpu_Seconds() - cpu);

    cpu = Cpu_Seconds();
    timer.start();
    form_main.Translate_File(source, target);
    window_seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    window_cpu.push_back(Cpu_Seconds() - cpu);
    if (!report->toPlainText().endsWith(QStringLiteral("\n"))) {
      std::fputs("the window's run failed\n", stderr);
      return 1;
    }
    std::printf("round %d: engine %.3f s (CPU %.3f s), window %.3f s (CPU %.3f s)\n", round + 1,
                engine_seconds.back(), engine_cpu.back(), window_seconds.back(), window_cpu.back());
  }
  const double engine = Median(engine_seconds);
  const double window = Median(window_seconds);
  const double gib =
      static_cast<double>(QFileInfo(source).size()) / static_cast<double>(Source_Size);
  std::printf("median: engine %.3f s (%.2f GiB/s), window %.3f s (%.2f GiB/s), ratio %.3f\n",
              engine, gib / engine, window, gib / window, window / engine);
  std::printf("median CPU: engine %.3f s, window %.3f s, ratio %.3f\n", Median(engine_cpu),
              Median(window_cpu), Median(window_cpu) / Median(engine_cpu));
  return 0;
}
