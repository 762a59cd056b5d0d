#include "pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library, so nothing would pull them into the program
// unless something calls their initialiser; it has to be declared outside any namespace.
static void Initialise_Zentrova_Resources() {
  Q_INIT_RESOURCE(zentrova);
}

namespace zentrova {

QPixmap Render_Picture(const QString& name, QSize size, QColor background) {
  static const bool initialised = (Initialise_Zentrova_Resources(), true);
  (void)initialised;
  QPixmap pixmap(size);
  pixmap.fill(background);
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
  QPainter painter(&pixmap);
  renderer.render(&painter);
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
  icon.addPixmap(Render_Picture(QStringLiteral("bolt"), QSize(16, 16)), QIcon::Normal);
  icon.addPixmap(Render_Picture(QStringLiteral("bolt_disabled"), QSize(16, 16)), QIcon::Disabled);
  return icon;
}

QIcon Ok_Icon() {
  return Icon_From(QStringLiteral("check_mark"), {16});
}

} // namespace zentrova
