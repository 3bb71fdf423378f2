#include "database/influxdb/flux.hpp"

namespace tessaline::database::influxdb {

std::string flux_string(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (std::size_t index = 0; index < text.size(); ++index) {
    char character = text[index];
    if (character == '\\' || character == '"' ||
        (character == '$' && index + 1 < text.size() && text[index + 1] == '{'))
      literal += '\\';
    literal += character;
  }
  literal += '"';
  return literal;
}

}  // namespace tessaline::database::influxdb
