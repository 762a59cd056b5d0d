#include "application.h"

#include "accessibility.h"
#include "error_box.h"
#include "pictures.h"

namespace zentrova {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the application name: a display name would be appended by Qt to every window
  // title that does not end in it, such as the file dialogs' "Open a Text File for
  // Translation".
  setApplicationName(QString::fromLatin1(Application_Title));
  setWindowIcon(Logo_Icon());
  Install_Accessibility();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    Show_Current_Failure(activeWindow());
    return false;
  }
}

} // namespace zentrova
