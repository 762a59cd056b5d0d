// What the whole-file run tests share: the PC translation of Unix text, and folder listings.
#pragma once

#include "translation_run.h"

#include <filesystem>
#include <set>
#include <string>

namespace zentrova::testing {

// text with every LF made CR LF: what Mode_PC makes of Unix_Text.
inline std::string As_Pc(const std::string& text) {
  std::string pc;
  pc.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') {
      pc += '\r';
    }
    pc += c;
  }
  return pc;
}

inline TTranslation_Options Pc() {
  TTranslation_Options options;
  options.Mode = TLine_Break_Mode::Mode_PC;
  return options;
}

inline std::set<std::string> Names_In(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The names, each after a blank, for failure messages.
inline std::string Listing(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += " " + name;
  }
  return text;
}

} // namespace zentrova::testing
