/*
 * Centres a window from its size at the call, so later resizing leaves it off centre.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zentrova {

void Centre_On_Screen(QWidget& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // With x 0, area width 1920 and window width 800, the left edge lands at 560.
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
  }
}

} // namespace zentrova
