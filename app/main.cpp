// The program's entry: the application object, the two windows, the event loop.
#include "AboutUnit.h"
#include "application.h"
#include "main_window.h"

int main(int argc, char** argv) {
  zentrova::TApplication application(argc, argv);
  // Both windows live until the event loop ends. The About window comes first because the
  // main window keeps a reference to it.
  zentrova::TForm_About Form_About;
  zentrova::TForm_Main Form_Main(Form_About);
  Form_Main.show();
  return zentrova::TApplication::exec();
}
