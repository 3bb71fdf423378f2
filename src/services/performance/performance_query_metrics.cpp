/*
 * Keeps a bounded list of slow statements, each with simple tuning hints, and turns them into
 * JSON. A statement over the threshold gets its hints from a text search when it is recorded, and
 * they are stored with it. Recording and reading both take the lock around the list and pass its
 * error on to the caller.
 */
#include "services/performance/performance_query_metrics.hpp"

#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/uuid.hpp"

namespace tessaline::services {

namespace {

// Only ASCII letters can lower-case into the words the rules look for.
std::string ascii_lower(std::string_view text) {
  // Bytes outside A to Z are left as they are, so UTF-8 text stays intact whatever the locale.
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

std::optional<QueryOptimizationResult> get_query_optimization_tips(std::string_view query) {
  auto text = ascii_lower(query);
  // These are plain substring tests, not SQL parsing: "time" also matches "created_time", and
  // "select *" needs exactly one space. "SELECT * FROM t WHERE time > 5" gets all three
  // suggestions and one index recommendation.
  auto has = [&text](std::string_view word) { return text.find(word) != std::string::npos; };
  QueryOptimizationResult result;
  if (has("select *")) result.suggestions.emplace_back("避免使用 SELECT *，明确指定需要的字段");
  if (!has("limit") && has("select")) result.suggestions.emplace_back("添加 LIMIT 子句限制返回结果数量");
  if (has("where") && has("time")) {
    result.suggestions.emplace_back("确保时间范围查询使用了合适的索引");
    result.index_recommendations.emplace_back("time");
  }
  if (result.suggestions.empty()) return std::nullopt;
  // A fixed figure, the same for one suggestion as for three.
  result.estimated_improvement = 25.0;
  return result;
}

nlohmann::ordered_json optimization_json(const QueryOptimizationResult& result) {
  nlohmann::ordered_json json;
  json["suggestions"] = result.suggestions;
  json["estimated_improvement"] = result.estimated_improvement;
  json["optimized_query"] = nullptr;
  json["index_recommendations"] = result.index_recommendations;
  return json;
}

nlohmann::ordered_json record_json(const QueryPerformanceRecord& record) {
  nlohmann::ordered_json json;
  json["id"] = record.id;
  json["query"] = record.query;
  json["database"] = record.database;
  json["execution_time"] = record.execution_time;
  json["timestamp"] = utils::format_rfc3339(record.timestamp);
  json["rows_returned"] = record.rows_returned;
  json["connection_id"] = record.connection_id;
  // A default-constructed JSON value is null, so the key is present even without hints.
  json["optimization"] = record.optimization ? optimization_json(*record.optimization) : nlohmann::ordered_json();
  return json;
}

utils::Result<bool> QueryMetricsStorage::record(std::string_view query, std::string_view database,
                                                std::string_view connection_id, std::uint64_t execution_ms,
                                                std::uint64_t rows, utils::UtcTime at) {
  // Strictly above the threshold counts as slow; a time equal to it returns false, which means not
  // recorded rather than failed.
  if (execution_ms <= SLOW_THRESHOLD_MS) return false;
  // Built before the lock is taken, so the text search and the copies do not hold up other users
  // of the list.
  QueryPerformanceRecord entry{.id = utils::new_uuid_v4(),
                               .query = std::string(query),
                               .database = std::string(database),
                               .execution_time = execution_ms,
                               .timestamp = at,
                               .rows_returned = rows,
                               .connection_id = std::string(connection_id),
                               .optimization = get_query_optimization_tips(query)};
  auto locked = records_.lock();
  if (!locked) return std::unexpected(locked.error());
  auto& records = **locked;
  // Drops the oldest entry first, so the list stays within CAPACITY.
  if (records.size() >= CAPACITY) records.pop_front();
  records.push_back(std::move(entry));
  return true;
}

utils::Result<std::vector<QueryPerformanceRecord>> QueryMetricsStorage::records() {
  auto locked = records_.lock();
  if (!locked) return std::unexpected(locked.error());
  // Returns a copy in order of recording, which the caller can use without holding the lock.
  return std::vector<QueryPerformanceRecord>((*locked)->begin(), (*locked)->end());
}

}  // namespace tessaline::services
