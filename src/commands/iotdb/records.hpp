#pragma once
// The records the IoTDB commands take from the page or answer with field by field.
#include <string>
#include <vector>

#include "utils/record_codec.hpp"

namespace tessaline::commands::iotdb {

//! A schema template; the lists run parallel to `measurements` (shorter ones take defaults).
struct TemplateInfo {
  std::string name;
  std::vector<std::string> measurements;
  std::vector<std::string> data_types;
  std::vector<std::string> encodings;
  std::vector<std::string> compressions;
};
TESSALINE_RECORD(TemplateInfo);

}  // namespace tessaline::commands::iotdb
