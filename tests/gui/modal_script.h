// Answers the modal windows a command opens, because exec() does not return to the test
// until each of them is closed.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

namespace zentrova::test {

// Polls for the active modal window and hands each new one to the next step. A modal window
// that appears when no step is left, or one that a step left open for seconds, is closed
// and recorded in Unexpected(), so that a stray error box fails the test instead of hanging it.
class TModal_Script {
public:
  using TStep = std::function<void(QWidget* modal)>;

  explicit TModal_Script(std::deque<TStep> steps) : Steps_(std::move(steps)) {
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Tick(); });
    Timer_.start(10);
  }

  // Steps that never found their window.
  std::size_t Pending() const { return Steps_.size(); }
  // Window titles and texts of modal windows that no step expected.
  const QStringList& Unexpected() const { return Unexpected_; }

private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    // Wait until the window has the focus, as a user's would, and until the last one
    // handled has gone away (its answer is queued).
    if (modal == nullptr || !modal->isActiveWindow()) {
      return;
    }
    if (modal == Handled_) {
      if (Since_Handled_.elapsed() > 5000) {
        Close(modal, QStringLiteral(" (left open)"));
      }
      return;
    }
    Handled_ = modal;
    Since_Handled_.start();
    if (Steps_.empty()) {
      Close(modal, QString());
      return;
    }
    TStep step = std::move(Steps_.front());
    Steps_.pop_front();
    step(modal);
  }

  void Close(QWidget* modal, const QString& note) {
    const auto* box = qobject_cast<QMessageBox*>(modal);
    Unexpected_ << modal->windowTitle() + note + QStringLiteral(": ") +
                       (box ? box->text() : QString());
    QMetaObject::invokeMethod(
        modal, [modal] { modal->close(); }, Qt::QueuedConnection);
  }

  QTimer Timer_;
  QElapsedTimer Since_Handled_;
  std::deque<TStep> Steps_;
  QPointer<QWidget> Handled_;
  QStringList Unexpected_;
};

// Accepts a dialog later, from the event loop, since accepting may open a further modal
// window (the overwrite question) whose exec() must not run inside the script's timer.
inline void Accept_Later(QDialog* dialog) {
  QMetaObject::invokeMethod(
      dialog, [dialog] { dialog->accept(); }, Qt::QueuedConnection);
}

} // namespace zentrova::test
