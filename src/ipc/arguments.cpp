#include "ipc/arguments.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "utils/json_depth.hpp"

namespace tessaline::ipc {

std::string too_deep_text() { return fmt::format("参数嵌套过深: 超过 {} 层", utils::MAX_JSON_DEPTH); }

namespace {

// Builds the same value nlohmann's own parser gives: non-negative integers unsigned, the last of
// repeated keys kept. The nesting is already bounded, so the recursion is too.
utils::Json build(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      utils::Json array = utils::Json::array();
      auto& items = array.get_ref<utils::Json::array_t&>();
      simdjson::dom::array elements = element.get_array().value_unsafe();
      items.reserve(elements.size());
      for (auto item : elements) items.push_back(build(item));
      return array;
    }
    case Type::OBJECT: {
      utils::Json object = utils::Json::object();
      auto& members = object.get_ref<utils::Json::object_t&>();
      simdjson::dom::object fields = element.get_object().value_unsafe();
      for (auto field : fields) members.insert_or_assign(std::string(field.key), build(field.value));
      return object;
    }
    case Type::STRING:
      return utils::Json(std::string(element.get_string().value_unsafe()));
    case Type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value >= 0) return utils::Json(static_cast<std::uint64_t>(value));
      return utils::Json(value);
    }
    case Type::UINT64:
      return utils::Json(element.get_uint64().value_unsafe());
    case Type::DOUBLE:
      return utils::Json(element.get_double().value_unsafe());
    case Type::BOOL:
      return utils::Json(element.get_bool().value_unsafe());
    case Type::NULL_VALUE:
      break;
  }
  return utils::Json(nullptr);
}

}  // namespace

utils::Result<utils::Json> decode_arguments(std::string_view body) {
  if (utils::text_deeper_than(body)) return std::unexpected(utils::Error::invalid_input(too_deep_text()));
  // simdjson reads large bodies several times faster; whatever it refuses (numbers past 64 bits or
  // past a double's range, bad text) is left to nlohmann's parser, which decides as before. The
  // parser is not kept between calls: it would hold a large body's index for the thread's life.
  if (body.size() >= 4096) {
    simdjson::dom::parser parser;
    auto document = parser.parse(body.data(), body.size());
    if (!document.error()) return build(document.value_unsafe());
  }
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(utils::Error::invalid_input("invalid JSON body"));
  return value;
}

}  // namespace tessaline::ipc
