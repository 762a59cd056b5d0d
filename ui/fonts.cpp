/*
 * Builds each font by family name with a style hint, from which Qt picks a substitute where that
 * family is not installed.
 */
#include "fonts.h"

namespace zentrova {

QFont Sans_Font(int pixel_size, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

QFont Mono_Font(int pixel_size) {
  QFont font(QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(pixel_size);
  return font;
}

} // namespace zentrova
