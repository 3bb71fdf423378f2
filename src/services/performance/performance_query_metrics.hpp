#pragma once
// The slow-statement store (shared state object queryMetricsStorage) and the rule-based tips each
// stored statement carries.
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/guarded.hpp"
#include "utils/json_fwd.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

struct QueryOptimizationResult {
  std::vector<std::string> suggestions;
  double estimated_improvement = 0;
  std::vector<std::string> index_recommendations;
};

//! Up to three tips found in the statement's text; nothing when no rule applies.
std::optional<QueryOptimizationResult> get_query_optimization_tips(std::string_view query);
//! The tips as the page reads them, keys in declaration order.
nlohmann::ordered_json optimization_json(const QueryOptimizationResult& result);

struct QueryPerformanceRecord {
  std::string id;
  std::string query;
  std::string database;
  std::uint64_t execution_time = 0;
  utils::UtcTime timestamp{};
  std::uint64_t rows_returned = 0;
  std::string connection_id;
  std::optional<QueryOptimizationResult> optimization;
};
nlohmann::ordered_json record_json(const QueryPerformanceRecord& record);

class QueryMetricsStorage {
 public:
  static constexpr std::size_t CAPACITY = 1000;
  //! Statements up to this time are not kept.
  static constexpr std::uint64_t SLOW_THRESHOLD_MS = 5000;

  //! Keeps the statement when it took longer than the threshold; answers whether it did.
  utils::Result<bool> record(std::string_view query, std::string_view database, std::string_view connection_id,
                             std::uint64_t execution_ms, std::uint64_t rows, utils::UtcTime at);
  //! The records, oldest first.
  utils::Result<std::vector<QueryPerformanceRecord>> records();

 private:
  utils::Guarded<std::deque<QueryPerformanceRecord>> records_;
};

}  // namespace tessaline::services
