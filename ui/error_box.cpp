#include "error_box.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace zentrova {

QString Error_Box_Text(const QString& failure_text) {
  return failure_text.endsWith(QLatin1Char('.')) ? failure_text : failure_text + QLatin1Char('.');
}

void Show_Error_Box(QWidget* parent, const QString& failure_text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Application_Title),
                  Error_Box_Text(failure_text), QMessageBox::Ok, parent);
  box.exec();
}

QString Current_Failure_Text() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& failure) {
    return QString::fromStdString(failure.what());
  } catch (...) {
    return QStringLiteral("Unexpected failure");
  }
}

void Show_Current_Failure(QWidget* parent) noexcept {
  try {
    Show_Error_Box(parent, Current_Failure_Text());
  } catch (...) {
    // Even the box failed (out of memory, most likely): the terminal is all that is left,
    // and the event loop must still not see the exception.
    std::fputs("Zentrova: a failure could not be shown\n", stderr);
  }
}

} // namespace zentrova
