#include "database/influxdb/response_parsers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

namespace {

using Json = nlohmann::json;

//! Calls `take(row)` for every row of every series; fails on a statement's "error" member.
template <class Take>
utils::Status walk_rows(const Json& document, Take&& take) {
  if (!document.is_object()) return {};
  auto results = document.find("results");
  if (results == document.end() || !results->is_array()) return {};
  for (const auto& result : *results) {
    if (!result.is_object()) continue;
    if (auto series = result.find("series"); series != result.end() && series->is_array()) {
      for (const auto& one : *series) {
        if (!one.is_object()) continue;
        auto values = one.find("values");
        if (values == one.end() || !values->is_array()) continue;
        for (const auto& row : *values)
          if (row.is_array()) take(row);
      }
    }
    if (auto error = result.find("error"); error != result.end()) {
      return std::unexpected(utils::Error(
          fmt::format("InfluxDB 查询错误: {}", error->is_string() ? error->get<std::string>() : "Unknown error")));
    }
  }
  return {};
}

}  // namespace

utils::Result<std::vector<std::string>> parse_tag_keys_result(std::string_view body) {
  TESSALINE_LOG_DEBUG("解析标签键结果: {}", body);
  std::vector<std::string> keys;
  Json document = utils::parse_outside_json(body);
  if (document.is_discarded()) {
    TESSALINE_LOG_DEBUG("JSON 解析失败: {}", "syntax error");
    return keys;
  }
  TESSALINE_RETURN_IF_ERROR(walk_rows(document, [&](const Json& row) {
    if (!row.empty() && row[0].is_string()) keys.push_back(row[0].get<std::string>());
  }));
  return keys;
}

utils::Result<std::vector<FieldEntry>> parse_field_keys_result(std::string_view body) {
  TESSALINE_LOG_DEBUG("解析字段键结果: {}", body);
  std::vector<FieldEntry> fields;
  Json document = utils::parse_outside_json(body);
  if (document.is_discarded()) {
    TESSALINE_LOG_DEBUG("JSON 解析失败: {}", "syntax error");
    return fields;
  }
  TESSALINE_RETURN_IF_ERROR(walk_rows(document, [&](const Json& row) {
    if (row.size() >= 2 && row[0].is_string() && row[1].is_string())
      fields.push_back(
          FieldEntry{row[0].get<std::string>(), parse_field_type_name(row[1].get_ref<const std::string&>())});
  }));
  return fields;
}

std::optional<FieldInfo> next_typed_field_name(std::span<const FieldEntry>& entries, std::set<std::string>& seen) {
  while (!entries.empty()) {
    const FieldEntry& entry = entries.front();
    entries = entries.subspan(1);
    if (!seen.insert(entry.name).second) continue;
    return FieldInfo{entry.name, entry.type, std::nullopt};
  }
  return std::nullopt;
}

Rows first_series_rows(const std::vector<QueryResultItem>& results) {
  if (results.empty() || !results.front().series || results.front().series->empty()) return {};
  return results.front().series->front().values;
}

}  // namespace tessaline::database::influxdb
