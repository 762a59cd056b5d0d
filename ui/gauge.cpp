#include "gauge.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>

namespace zentrova {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Everything is painted here, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::Set_Progress(int value) {
  const int clamped = std::clamp(value, 0, 100);
  if (clamped != Progress_) {
    Progress_ = clamped;
    update();
    if (QAccessible::isActive()) {
      QAccessibleValueChangeEvent event(this, Progress_);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect border = rect().adjusted(0, 0, -1, -1);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  painter.setPen(Qt::black);
  painter.drawRect(border);

  const int bar_width = inside.width() * Progress_ / 100;
  const QRect bar(inside.left(), inside.top(), bar_width, inside.height());
  const QRect rest(inside.left() + bar_width, inside.top(), inside.width() - bar_width,
                   inside.height());
  painter.fillRect(bar, Qt::black);
  painter.fillRect(rest, Qt::white);

  // The text twice, each time clipped to one side of the bar's edge.
  const QString text = QStringLiteral("%1%").arg(Progress_);
  painter.setFont(font());
  painter.setClipRect(bar);
  painter.setPen(Qt::white);
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setClipRect(rest);
  painter.setPen(Qt::black);
  painter.drawText(inside, Qt::AlignCenter, text);
}

} // namespace zentrova
