#include "ipc/arguments.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "utils/json_depth.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::ipc {

std::string too_deep_text() { return fmt::format("参数嵌套过深: 超过 {} 层", utils::MAX_JSON_DEPTH); }

namespace {

// Arrays this long (the rows of an import) are built and let go of a part per thread: nearly all
// of the time goes to allocating and freeing their values, which threads do side by side.
constexpr std::size_t ITEMS_IN_PARTS = 16384;
constexpr std::size_t MOST_PARTS = 4;

std::size_t part_count(std::size_t items) {
  if (items < ITEMS_IN_PARTS) return 1;
  return std::min<std::size_t>({MOST_PARTS, std::max(1u, std::thread::hardware_concurrency()), items / 4096});
}

//! Runs `work(part)` for every part, part 0 on this thread; the first failure is rethrown. Parts
//! that get no thread run here.
template <class Work>
void in_parts(std::size_t parts, Work work) {
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> threads;
  std::vector<std::size_t> here{0};
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back([&, part] {
        utils::install_thread_signal_stack();
        try {
          work(part);
        } catch (...) {
          failures[part] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      here.push_back(part);
    }
  }
  for (const std::size_t part : here) {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// Builds the same value nlohmann's own parser gives: non-negative integers unsigned, the last of
// repeated keys kept. The nesting is already bounded, so the recursion is too. Only the outermost
// long array is built in parts.
utils::Json build(simdjson::dom::element element, bool parts_allowed) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      utils::Json array = utils::Json::array();
      auto& items = array.get_ref<utils::Json::array_t&>();
      simdjson::dom::array elements = element.get_array().value_unsafe();
      const std::size_t count = elements.size();
      const std::size_t parts = parts_allowed ? part_count(count) : 1;
      if (parts <= 1) {
        items.reserve(count);
        for (auto item : elements) items.push_back(build(item, parts_allowed));
        return array;
      }
      std::vector<simdjson::dom::element> all;
      all.reserve(count);
      for (auto item : elements) all.push_back(item);
      items.resize(all.size());
      in_parts(parts, [&](std::size_t part) {
        const std::size_t end = all.size() * (part + 1) / parts;
        for (std::size_t index = all.size() * part / parts; index < end; ++index)
          items[index] = build(all[index], false);
      });
      return array;
    }
    case Type::OBJECT: {
      utils::Json object = utils::Json::object();
      auto& members = object.get_ref<utils::Json::object_t&>();
      simdjson::dom::object fields = element.get_object().value_unsafe();
      for (auto field : fields) members.insert_or_assign(std::string(field.key), build(field.value, parts_allowed));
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

bool wanted(const std::vector<std::string>* keys, std::string_view key) {
  return keys == nullptr || std::find(keys->begin(), keys->end(), key) != keys->end();
}

//! The top-level value, an object's members limited to `keys`.
utils::Json build_arguments(simdjson::dom::element element, const std::vector<std::string>* keys) {
  if (keys == nullptr || element.type() != simdjson::dom::element_type::OBJECT) return build(element, true);
  utils::Json object = utils::Json::object();
  auto& members = object.get_ref<utils::Json::object_t&>();
  simdjson::dom::object fields = element.get_object().value_unsafe();
  for (auto field : fields)
    if (wanted(keys, field.key)) members.insert_or_assign(std::string(field.key), build(field.value, true));
  return object;
}

//! Lets go of a long array's items a part per thread.
void release_items(utils::Json::array_t& items) {
  const std::size_t parts = part_count(items.size());
  if (parts <= 1) return;
  std::vector<utils::Json::array_t> taken(parts);
  for (std::size_t part = 0; part < parts; ++part) {
    const auto begin = items.begin() + static_cast<std::ptrdiff_t>(items.size() * part / parts);
    const auto end = items.begin() + static_cast<std::ptrdiff_t>(items.size() * (part + 1) / parts);
    taken[part].assign(std::make_move_iterator(begin), std::make_move_iterator(end));
  }
  items.clear();
  in_parts(parts, [&](std::size_t part) { utils::Json::array_t().swap(taken[part]); });
}

}  // namespace

utils::Result<utils::Json> decode_arguments(std::string_view body, const std::vector<std::string>* keys) {
  if (utils::text_deeper_than(body)) return std::unexpected(utils::Error::invalid_input(too_deep_text()));
  // simdjson reads large bodies several times faster; whatever it refuses (numbers past 64 bits or
  // past a double's range, bad text) is left to nlohmann's parser, which decides as before. The
  // parser is not kept between calls: it would hold a large body's index for the thread's life.
  if (body.size() >= 4096) {
    simdjson::dom::parser parser;
    auto document = parser.parse(body.data(), body.size());
    if (!document.error()) return build_arguments(document.value_unsafe(), keys);
  }
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded())
    return std::unexpected(utils::Error::invalid_input("invalid JSON body").with_key("invalid_json_body"));

  if (keys != nullptr && value.is_object())
    std::erase_if(value.get_ref<utils::Json::object_t&>(),
                  [&](const auto& member) { return !wanted(keys, member.first); });
  return value;
}

void release_arguments(utils::Json& arguments) noexcept {
  try {
    if (arguments.is_array()) {
      release_items(arguments.get_ref<utils::Json::array_t&>());
    } else if (arguments.is_object()) {
      for (auto& [key, value] : arguments.get_ref<utils::Json::object_t&>())
        if (value.is_array()) release_items(value.get_ref<utils::Json::array_t&>());
    }
  } catch (...) {
    // What could not be let go of in parts goes with the value as ever.
  }
}

}  // namespace tessaline::ipc
