/*
 * Passes bytes unchanged to stdio; a short write or failed flush gives false.
 */
#include "text_output.h"

namespace zentrova::cli {

bool Write_Text(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool Flush_Text(std::FILE* stream) {
  return std::fflush(stream) == 0;
}

} // namespace zentrova::cli
