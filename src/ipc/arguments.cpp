#include "ipc/arguments.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/json_depth.hpp"

namespace tessaline::ipc {

std::string too_deep_text() { return fmt::format("参数嵌套过深: 超过 {} 层", utils::MAX_JSON_DEPTH); }

std::expected<utils::Json, std::string> decode_arguments(std::string_view body) {
  if (utils::text_deeper_than(body)) return std::unexpected(too_deep_text());
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid JSON body"));
  return value;
}

}  // namespace tessaline::ipc
