/*
 * Stores the window's mode and size in a QSettings object that the caller owns, and clears out
 * options no longer kept there. The readers return an empty or invalid value when nothing usable
 * is stored, which leaves the default to the caller.
 */
#include "window_settings.h"

#include <QSettings>

#include <array>

namespace zentrova {

namespace {

// Names of the modes in the settings, in the order of TLine_Break_Mode: a file the user
// can read, and one that stays valid if the order ever changes.
const std::array<const char*, 4> Mode_Setting_Names = {"PC", "Mac", "UNIX", "Odd-Ball"};

const std::array<const char*, 3> Forgotten_Settings = {"Stop_At_Ctrl_Z", "Strip_Nulls",
                                                       "Replace_Tabs_by_Blanks"};

constexpr const char* Mode_Setting = "Mode";
// The slash puts Size into a group named Window.
constexpr const char* Size_Setting = "Window/Size";

} // namespace

// The match is exact: "UNIX" gives the mode with value 2, while "unix" or a missing key gives
// nullopt.
std::optional<TLine_Break_Mode> Kept_Mode(const QSettings& settings) {
  const QString mode = settings.value(QLatin1String(Mode_Setting)).toString();
  for (std::size_t id = 0; id < Mode_Setting_Names.size(); ++id) {
    if (mode == QLatin1String(Mode_Setting_Names[id])) {
      return static_cast<TLine_Break_Mode>(id);
    }
  }
  return std::nullopt;
}

void Keep_Mode(QSettings& settings, TLine_Break_Mode mode) {
  // at() throws for a value outside the four names instead of reading past the array.
  settings.setValue(QLatin1String(Mode_Setting),
                    QLatin1String(Mode_Setting_Names.at(static_cast<std::size_t>(mode))));
  settings.sync();
}

void Forget_Byte_Options(QSettings& settings) {
  bool forgotten = false;
  for (const char* name : Forgotten_Settings) {
    if (settings.contains(QLatin1String(name))) {
      settings.remove(QLatin1String(name));
      forgotten = true;
    }
  }
  // Syncs only after a removal, so later starts cause no needless write.
  if (forgotten) {
    settings.sync();
  }
}

QSize Kept_Size(const QSettings& settings) {
  return settings.value(QLatin1String(Size_Setting)).toSize();
}

void Keep_Size(QSettings& settings, const QSize& size) {
  settings.setValue(QLatin1String(Size_Setting), size);
  settings.sync();
}

} // namespace zentrova
