// What the user may do while a translation runs: cancel it, and nothing else.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QPushButton;
class QWidget;

namespace zentrova {

// Installed on the application during a run: all input is dropped but Esc (which calls
// on_cancel) and what goes to the Cancel button, and what goes to the one box let through
// (the question a Close during the run asks).
class TRun_Input_Filter : public QObject {
  Q_OBJECT

public:
  // window is the main window, cancel its Cancel button; both must outlive the filter.
  TRun_Input_Filter(QWidget& window, QPushButton& cancel, std::function<void()> on_cancel);

  // Lets the input of box (and the widgets in it) through while it is shown; nullptr: none.
  void Let_Through(QWidget* box) { Let_Through_ = box; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool Reaches_Cancel(QObject* watched, const QEvent& event) const;

  QWidget& Window_;
  QPushButton& Cancel_;
  std::function<void()> On_Cancel_;
  QPointer<QWidget> Let_Through_;
};

} // namespace zentrova
