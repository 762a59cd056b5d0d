// What the main window keeps between starts in its settings file: the mode chosen and the
// window's size, nothing that changes bytes.
#pragma once

#include "line_break_translator.h"

#include <QSize>

#include <optional>

class QSettings;

namespace zentrova {

// The mode kept, or nothing where the settings hold none the window knows.
std::optional<TLine_Break_Mode> Kept_Mode(const QSettings& settings);
// Keeps mode, written at once, so that a second start meanwhile ("Open With") finds it.
void Keep_Mode(QSettings& settings, TLine_Break_Mode mode);

// Removes the options that change bytes, which older versions kept: a box ticked once and
// forgotten cut files short at every later start without a word.
void Forget_Byte_Options(QSettings& settings);

// The window's size at its last close; invalid where none was kept.
QSize Kept_Size(const QSettings& settings);
// Keeps the window's size, written at once.
void Keep_Size(QSettings& settings, const QSize& size);

} // namespace zentrova
