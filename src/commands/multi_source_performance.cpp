// The performance panel's history of one data source, and the monitoring configuration.
#include <nlohmann/json.hpp>

#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "services/performance_config.hpp"
#include "services/performance_stats.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using ipc::JsonText;
using utils::Json;
using OrderedJson = nlohmann::ordered_json;

namespace {

std::uint32_t queries_figure(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

//! A datasource key cut at its first "/" into connection id and database.
std::optional<std::pair<std::string, std::string>> split_datasource_key(const std::string& key) {
  auto slash = key.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return std::pair{key.substr(0, slash), key.substr(slash + 1)};
}

}  // namespace

//! The points of the source later than `now` minus the window ("1h", "6h", else a day).
CommandResult datasource_performance_history(const services::PerformanceStats& stats, const std::string& key,
                                             const std::optional<std::string>& range, utils::UtcTime now) {
  TESSALINE_LOG_INFO("📊 获取数据源历史性能数据: {}, 时间范围: {}", key, range ? *range : std::string("None"));
  auto parts = split_datasource_key(key);
  if (!parts) return std::unexpected(std::string("无效的数据源键格式"));
  const auto& [connection_id, database] = *parts;
  std::chrono::seconds window(86400);
  if (range && *range == "1h") window = std::chrono::seconds(3600);
  if (range && *range == "6h") window = std::chrono::seconds(21600);
  auto points = stats.history_of(connection_id, database, now - window);
  OrderedJson history = OrderedJson::array();
  if (points.empty()) {
    TESSALINE_LOG_INFO("暂无历史数据，返回空数组");
  } else {
    for (const auto& point : points) {
      // One DatasourceHistoryPoint of the chart.
      OrderedJson item;
      item["timestamp"] = utils::format_rfc3339_offset(point.timestamp);
      item["latency"] = point.latency_ms;
      item["queries"] = queries_figure(point.queries_per_minute);
      item["errors"] = point.errors;
      item["cpu"] = static_cast<double>(point.cpu_usage);
      item["memory"] = point.memory_usage;
      history.push_back(std::move(item));
    }
    TESSALINE_LOG_INFO("返回 {} 个历史数据点", history.size());
  }
  TESSALINE_LOG_INFO("✅ 成功生成 {} 个历史数据点", history.size());
  OrderedJson answer;
  answer["connectionId"] = connection_id;
  answer["databaseName"] = database;
  answer["history"] = std::move(history);
  return JsonText{answer.dump()};
}

void register_multi_source_performance_commands(ipc::CommandTable& table) {
  table.add_async(
      "get_datasource_performance_history", {"performanceStats", "datasourceKey", "timeRange"},
      [](std::shared_ptr<services::PerformanceStats> stats, std::string key, std::optional<std::string> range) {
        return datasource_performance_history(*stats, key, range, utils::utc_now());
      });
  using Config = std::shared_ptr<services::MonitoringConfigStore>;
  table.add_async("get_performance_monitoring_config", {"monitoringConfig"}, [](Config config) {
    TESSALINE_LOG_INFO("⚙️ 获取性能监控配置");
    return JsonText{config->current().dump()};
  });
  table.add_async("update_performance_monitoring_config", {"monitoringConfig", "config"},
                  [](Config config, Json change) -> CommandResult {
                    TESSALINE_LOG_INFO("⚙️ 更新性能监控配置");
                    auto updated = config->update(change);
                    if (!updated) {
                      TESSALINE_LOG_WARN("性能监控配置未更新: {}", updated.error());
                      return std::unexpected(updated.error());
                    }
                    TESSALINE_LOG_INFO("配置已更新: {}", updated->dump());
                    return Json(nullptr);
                  });
}

}  // namespace tessaline::commands
