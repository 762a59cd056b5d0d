// The two font families every caption is laid out for, at pixel sizes.
#pragma once

#include <QFont>

namespace zentrova {

// Liberation Sans at the given pixel height: wide enough at 11 and 13 pixels for every
// caption to fit the fixed control sizes.
QFont Sans_Font(int pixel_size, bool bold);

// Liberation Mono at the given pixel height, for the report panel's aligned columns.
QFont Mono_Font(int pixel_size);

} // namespace zentrova
