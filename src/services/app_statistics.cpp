/*
 * Counts user actions by name in a bounded map behind a mutex, and combines those counts with the
 * summed query statistics into one JSON report. Names are shortened before they are counted, so
 * long names with the same beginning share one count. The report ranks a copy of the counts, so
 * the lock is not held while it sorts.
 */
#include "services/app_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaline::services {

namespace {

constexpr std::size_t MOST_USED_FEATURES = 4;

//! Percentages with one decimal, as the page shows them.
double percent(double part, double whole) { return std::round(part * 1000.0 / whole) / 10.0; }

}  // namespace

std::string UserActionLog::counted_name(const std::string& action) {
  // Characters, not bytes: the cut never splits one.
  std::size_t characters = 0;
  for (std::size_t index = 0; index < action.size(); ++index) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; skipping them puts the cut on a
    // character's first byte.
    if ((static_cast<unsigned char>(action[index]) & 0xC0) == 0x80) continue;
    if (++characters > MAX_ACTION_NAME) return action.substr(0, index);
  }
  return action;
}

void UserActionLog::record(const std::string& action) {
  auto name = counted_name(action);
  std::lock_guard lock(mutex_);
  if (auto found = counts_.find(name); found != counts_.end()) {
    ++found->second;
    return;
  }
  // Only a new name can evict: the smallest count goes, the first in map order on a tie, and that
  // name would start again from 1.
  if (counts_.size() >= MAX_ACTIONS) {
    auto least = std::ranges::min_element(counts_, {}, [](const auto& entry) { return entry.second; });
    counts_.erase(least);
  }
  counts_.emplace(std::move(name), 1);
}

std::map<std::string, std::size_t> UserActionLog::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

utils::Json app_statistics(const PerformanceStats& stats, std::size_t connection_count, const UserActionLog& actions,
                           utils::UtcTime now) {
  std::uint64_t total = 0;
  std::uint64_t successful = 0;
  std::uint64_t failed = 0;
  double execution_ms = 0;
  for (const auto& [key, entry] : stats.snapshot()) {
    total += entry.total_queries;
    successful += entry.successful_queries;
    failed += entry.failed_queries;
    execution_ms += entry.total_execution_time;
  }

  utils::Json usage = {
      {"totalQueries", total}, {"totalConnections", connection_count}, {"lastUsed", utils::format_rfc3339_offset(now)}};
  utils::Json performance = utils::Json::object();
  // Rates are shares of finished queries, not of the total: 2 successful and 1 failed give 66.7
  // and 33.3. With none finished the object stays empty, which avoids dividing by zero.
  if (auto finished = successful + failed; finished > 0) {
    performance["averageQueryTime"] = static_cast<std::uint64_t>(std::llround(execution_ms / finished));
    performance["successRate"] = percent(successful, finished);
    performance["errorRate"] = percent(failed, finished);
  }

  auto counts = actions.counts();
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  // Stable, so equal counts stay in the map's order.
  std::ranges::stable_sort(ranked, [](const auto& left, const auto& right) { return left.second > right.second; });
  std::size_t recorded = 0;
  // Sums every action, not just those listed, so the listed shares can add up to less than 100.
  for (const auto& [action, count] : ranked) recorded += count;
  utils::Json most_used = utils::Json::array();
  for (std::size_t index = 0; index < ranked.size() && index < MOST_USED_FEATURES; ++index)
    most_used.push_back({{"name", ranked[index].first},
                         {"usage", percent(static_cast<double>(ranked[index].second), static_cast<double>(recorded))}});

  return {{"usage", std::move(usage)},
          {"performance", std::move(performance)},
          {"features", {{"mostUsedFeatures", std::move(most_used)}}}};
}

}  // namespace tessaline::services
