// The program's entry: the application object, the two windows, the event loop.
#include "AboutUnit.h"
#include "application.h"
#include "main_window.h"
#include "translation_run.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
  // Before anything can start a run, so that a signal never leaves a temporary behind.
  zentrova::Clean_Up_Temporaries_On_Signals();
  zentrova::TApplication application(argc, argv);
  // Ties the windows to the desktop entry (its icon and name in the task bar).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zentrova.Zentrova"));
  // Both windows live until the event loop ends. The About window comes first because the
  // main window keeps a reference to it.
  zentrova::TForm_About Form_About;
  zentrova::TForm_Main Form_Main(Form_About);
  Form_Main.show();
  // Files named on the command line ("Open With" in a file manager): the application has
  // already taken out Qt's own options.
  Form_Main.Open_Command_Line(zentrova::TApplication::arguments());
  return zentrova::TApplication::exec();
}
