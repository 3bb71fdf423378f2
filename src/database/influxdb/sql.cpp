#include "database/influxdb/sql.hpp"

namespace tessaline::database::influxdb {

std::string sql_identifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  for (char character : name) {
    if (character == '"') quoted += '"';
    quoted += character;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tessaline::database::influxdb
