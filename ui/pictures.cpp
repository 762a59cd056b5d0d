#include "pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library, so nothing would pull them into the program
// unless something calls their initialiser; it has to be declared outside any namespace.
static void Initialise_Zentrova_Resources() {
  Q_INIT_RESOURCE(zentrova);
}

namespace zentrova {

QPixmap Render_Picture(const QString& name, QSize size, QColor background, qreal ratio) {
  static const bool initialised = (Initialise_Zentrova_Resources(), true);
  (void)initialised;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(background);
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

namespace {

QIcon Icon_From(const QString& name, std::initializer_list<int> sizes) {
  QIcon icon;
  for (int size : sizes) {
    icon.addPixmap(Render_Picture(name, QSize(size, size)));
  }
  return icon;
}

} // namespace

QIcon Logo_Icon() {
  return Icon_From(QStringLiteral("logo"), {16, 24, 32, 48, 64});
}

QIcon Translate_Icon() {
  QIcon icon;
  // Also at twice the size, for a scaled screen.
  for (const int size : {16, 32}) {
    icon.addPixmap(Render_Picture(QStringLiteral("bolt"), QSize(size, size)), QIcon::Normal);
    icon.addPixmap(Render_Picture(QStringLiteral("bolt_disabled"), QSize(size, size)),
                   QIcon::Disabled);
  }
  return icon;
}

QIcon Ok_Icon() {
  return Icon_From(QStringLiteral("check_mark"), {16, 32});
}

} // namespace zentrova
