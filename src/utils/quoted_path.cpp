/*
 * Wraps text in double quotes in one pass, escaping characters that would end the quoting or hide
 * in a log line; paths go through the same code by their native text.
 */
#include "utils/quoted_path.hpp"

#include <fmt/format.h>

namespace tessaline::utils {

std::string quoted_text(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char character : text) {
    switch (character) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative where
        // char is signed.
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
          quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(character));
        } else {
          quoted += character;
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string quoted_path(const std::filesystem::path& path) { return quoted_text(path.native()); }

}  // namespace tessaline::utils
