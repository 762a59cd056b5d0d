// The application object of the desktop program.
#pragma once

#include <QApplication>

namespace zentrova {

// Names the program and gives every window the logo. Its notify is the last line of defence:
// an exception that escapes an event handler is shown in the error box and the event loop
// goes on, since Qt cannot unwind through its own event dispatch.
class TApplication : public QApplication {
  Q_OBJECT

public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zentrova
