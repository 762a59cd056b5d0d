// The program's entry: the application object, the two windows, the event loop.
#include "AboutUnit.h"
#include "application.h"
#include "command_line.h"
#include "file_names.h"
#include "main_window.h"
#include "single_instance.h"
#include "translation_run.h"

#include <QGuiApplication>
#include <QSettings>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
  // Answered before Qt looks for a display, so that they work without one.
  if (const std::optional<std::string> answer = zentrova::Information_Answer(argc, argv)) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  // Before anything can start a run, so that a signal never leaves a temporary behind.
  zentrova::Clean_Up_Temporaries_On_Signals();
  zentrova::TApplication application(argc, argv);
  // Ties the windows to the desktop entry (its icon and name in the task bar).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zentrova.Zentrova"));
  // Files named on the command line ("Open With" in a file manager), as argv's bytes: the
  // application has already taken Qt's own options out of argv.
  QList<QByteArray> files;
  for (int i = 1; i < argc; ++i) {
    files << QByteArray(argv[i]);
  }
  // A window already open on this display takes the files, named absolutely from this
  // start's folder, and this start ends.
  zentrova::TSingle_Instance instance(zentrova::Instance_Server_Name());
  {
    QList<QByteArray> absolute = files;
    absolute.removeOne(QByteArrayLiteral("--"));
    for (QByteArray& file : absolute) {
      file = zentrova::Absolute_Path(file);
    }
    if (instance.Hand_Over(absolute)) {
      return 0;
    }
  }
  instance.Listen();
  // The user's last choice of mode and the window's size, where the desktop keeps
  // settings ($XDG_CONFIG_HOME/zentrova/zentrova.ini).
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("zentrova"),
                     QStringLiteral("zentrova"));
  // Both windows live until the event loop ends. The About window comes first because the
  // main window keeps a reference to it.
  zentrova::TForm_About Form_About;
  zentrova::TForm_Main Form_Main(Form_About, &settings);
  Form_Main.show();
  QObject::connect(&instance, &zentrova::TSingle_Instance::Files_Received, &Form_Main,
                   [&Form_Main](const QList<QByteArray>& handed) {
                     Form_Main.showNormal();
                     Form_Main.raise();
                     Form_Main.activateWindow();
                     Form_Main.Open_Files(handed);
                   });
  Form_Main.Open_Command_Line(files);
  return zentrova::TApplication::exec();
}
