#include "run_input_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace zentrova {

TRun_Input_Filter::TRun_Input_Filter(QWidget& window, QPushButton& cancel,
                                     std::function<void()> on_cancel)
    : QObject(&window), Window_(window), Cancel_(cancel), On_Cancel_(std::move(on_cancel)) {}

bool TRun_Input_Filter::eventFilter(QObject* watched, QEvent* event) {
  if (Let_Through_ != nullptr && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == Let_Through_) {
    return false;
  }
  switch (event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      On_Cancel_();
    }
    return true;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    return !Reaches_Cancel(watched, *event);
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::InputMethod:
  case QEvent::Wheel:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
  case QEvent::NonClientAreaMouseButtonPress:
  case QEvent::NonClientAreaMouseButtonRelease:
  case QEvent::NonClientAreaMouseButtonDblClick:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
    return true;
  default:
    return false;
  }
}

// Mouse events reach the window first and then the widget under the pointer (or the one
// holding the mouse): the window passes the Cancel button's presses and every release and
// move, so that a press on the button ends properly; the widgets pass only the button.
bool TRun_Input_Filter::Reaches_Cancel(QObject* watched, const QEvent& event) const {
  if (watched == &Cancel_) {
    return true;
  }
  if (watched != Window_.windowHandle()) {
    return false;
  }
  if (event.type() == QEvent::MouseButtonRelease || event.type() == QEvent::MouseMove) {
    return true;
  }
  const auto& mouse = static_cast<const QMouseEvent&>(event);
  return Cancel_.isVisible() &&
         Cancel_.geometry().contains(Window_.mapFromGlobal(mouse.globalPosition().toPoint()));
}

} // namespace zentrova
