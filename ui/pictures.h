// The program's pictures, drawn from the SVG resources at the sizes the windows need.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zentrova {

// The picture ":/pictures/<name>.svg" rendered at size (in device-independent pixels) on
// background (transparent by default), with ratio device pixels per pixel.
QPixmap Render_Picture(const QString& name, QSize size, QColor background = Qt::transparent,
                       qreal ratio = 1.0);

// The program's logo (CR and LF boxes joined by a bar), at the usual icon sizes.
QIcon Logo_Icon();

// The Translate glyph: a yellow lightning bolt, with its own disabled look.
QIcon Translate_Icon();

// The green check mark of the OK button.
QIcon Ok_Icon();

} // namespace zentrova
