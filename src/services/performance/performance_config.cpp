/*
 * Keeps the monitoring settings as one JSON file and checks a change before it is merged. Reading
 * starts from the built-in defaults and lays the saved file over them; updating starts from that
 * result, lays the caller's change over it and writes the whole back. Both go through the same
 * merge, so a saved file has to satisfy the same rules as a caller's change. No settings stay in
 * memory between calls: the file is the state.
 */
#include "services/performance/performance_config.hpp"

#include <set>

#include <fmt/format.h>

#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"

namespace tessaline::services {

namespace {

const std::set<std::string> KNOWN_METRICS = {"cpu", "memory", "disk", "queries", "errors", "network"};
const std::set<std::string> KNOWN_RANGES = {"1h", "6h", "24h"};

//! A refused setting: its text, and the page's key with its values.
utils::Error invalid(std::string text, std::string key, std::vector<std::string> args = {}) {
  return utils::Error::invalid_input(std::move(text)).with_key(std::move(key), std::move(args));
}

// Checks the thresholds that are given, not that all four are present, so a partial or empty
// object passes. A percentage must lie above 0 and may reach 100: 100 passes, 100.5 does not.
// queryLatency is held only to the wider upper bound.
utils::Status check_thresholds(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::unexpected(invalid("alertThresholds 必须是对象", "alert_thresholds_not_object"));
  for (const auto& item : value.items()) {
    const auto& key = item.key();
    const auto& threshold = item.value();
    bool percent = key == "cpuUsage" || key == "diskUsage" || key == "memoryUsage";
    if (!percent && key != "queryLatency")
      return std::unexpected(invalid(fmt::format("未知的告警阈值: {}", key), "alert_threshold_unknown", {key}));
    if (!threshold.is_number())
      return std::unexpected(invalid(fmt::format("告警阈值 {} 必须是数字", key), "alert_threshold_not_number", {key}));
    double number = threshold.get<double>();
    if (!(number > 0) || (percent && number > 100) || number > 3600000)
      return std::unexpected(invalid(fmt::format("告警阈值 {} 超出范围: {}", key, threshold.dump()),
                                     "alert_threshold_range", {key, threshold.dump()}));
  }
  return {};
}

//! Applies `change` to `config`; the configuration stays untouched on a refusal.
utils::Status apply_change(nlohmann::ordered_json& config, const nlohmann::ordered_json& change) {
  if (!change.is_object()) return std::unexpected(invalid("监控配置必须是对象", "monitor_config_not_object"));
  // Edits go to this copy, and an early return drops it, so a valid first key is not applied when
  // a later one is refused.
  auto updated = config;
  for (const auto& item : change.items()) {
    const auto& key = item.key();
    const auto& value = item.value();
    if (key == "alertThresholds") {
      if (auto checked = check_thresholds(value); !checked) return checked;
      // Merged key by key: a change with only cpuUsage 70 stores 70.0 there and keeps the other
      // thresholds.
      for (const auto& threshold : value.items()) updated[key][threshold.key()] = threshold.value().get<double>();
    } else if (key == "autoRefresh") {
      if (!value.is_boolean()) return std::unexpected(invalid("autoRefresh 必须是布尔值", "auto_refresh_not_bool"));
      updated[key] = value;
    } else if (key == "enabledMetrics") {
      if (!value.is_array())
        return std::unexpected(invalid("enabledMetrics 必须是文本列表", "enabled_metrics_not_list"));
      std::set<std::string> seen;
      // The is_string test must come first, since get<std::string>() throws on other types.
      // insert() reports a repeat, so a list with "cpu" twice fails at the second one; an empty
      // list passes.
      for (const auto& metric : value)
        if (!metric.is_string() || !KNOWN_METRICS.contains(metric.get<std::string>()) ||
            !seen.insert(metric.get<std::string>()).second)
          return std::unexpected(
              invalid(fmt::format("未知或重复的监控指标: {}", metric.dump()), "metric_unknown", {metric.dump()}));
      // Unlike the thresholds, the new list replaces the old one as a whole.
      updated[key] = value;
    } else if (key == "refreshInterval") {
      // 30.0 is refused, being a float to the JSON library. An unsigned value too large for int64
      // turns negative in the conversion and fails the lower bound.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 5 || value.get<std::int64_t>() > 3600)
        return std::unexpected(invalid("refreshInterval 必须是 5 到 3600 之间的整数秒", "refresh_interval_range"));
      updated[key] = value.get<std::int64_t>();
    } else if (key == "timeRange") {
      if (!value.is_string() || !KNOWN_RANGES.contains(value.get<std::string>()))
        return std::unexpected(invalid("timeRange 必须是 1h、6h 或 24h", "time_range_invalid"));
      updated[key] = value;
    } else {
      return std::unexpected(invalid(fmt::format("未知的监控配置项: {}", key), "monitor_setting_unknown", {key}));
    }
  }
  config = std::move(updated);
  return {};
}

}  // namespace

MonitoringConfigStore::MonitoringConfigStore(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

nlohmann::ordered_json MonitoringConfigStore::defaults() {
  nlohmann::ordered_json config;
  config["alertThresholds"] = {
      {"cpuUsage", 80.0}, {"diskUsage", 90.0}, {"memoryUsage", 85.0}, {"queryLatency", 5000.0}};
  config["autoRefresh"] = true;
  // A list of plain strings becomes a JSON array, while the pairs above become an object.
  // "network" is a known metric but is not enabled by default.
  config["enabledMetrics"] = {"cpu", "memory", "disk", "queries", "errors"};
  config["refreshInterval"] = 30;
  config["timeRange"] = "1h";
  return config;
}

std::optional<std::filesystem::path> MonitoringConfigStore::path() {
  if (path_) return path_;
  auto directory = utils::get_config_dir();
  if (!directory) return std::nullopt;
  return *directory / FILE_NAME;
}

nlohmann::ordered_json MonitoringConfigStore::current() {
  std::lock_guard lock(mutex_);
  auto config = defaults();
  auto file = path();
  if (!file) return config;
  std::error_code error;
  // A file that does not exist is the normal state before the first save, so this path logs
  // nothing.
  if (!std::filesystem::exists(*file, error)) return config;
  auto text = utils::read_text_file(*file);
  if (!text) {
    TESSALINE_LOG_WARN("读取性能监控配置失败: {}", text.error());
    return config;
  }
  // With exceptions off, broken JSON gives a discarded value, which apply_change refuses because
  // it is no object. A refusal leaves config as it was, so one bad key in the file means the
  // defaults for all settings.
  auto saved = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (auto applied = apply_change(config, saved); !applied)
    TESSALINE_LOG_WARN("性能监控配置无效，使用默认值: {}", applied.error());
  return config;
}

utils::Result<nlohmann::ordered_json> MonitoringConfigStore::update(const nlohmann::json& change) {
  auto config = current();
  // The round trip through text turns the json type of the parameter into the ordered one that
  // apply_change takes.
  if (auto applied = apply_change(config, nlohmann::ordered_json::parse(change.dump())); !applied)
    return std::unexpected(applied.error());
  std::lock_guard lock(mutex_);
  auto file = path();
  if (!file)
    return std::unexpected(
        utils::Error("无法获取系统配置目录", utils::ErrorKind::Io).with_key("config_dir_unavailable"));
  if (auto prepared = utils::prepare_parent(*file); !prepared) return std::unexpected(prepared.error());
  if (auto written = utils::replace_file(*file, config.dump(2), 0644); !written)
    return std::unexpected(
        utils::Error::wrap("保存性能监控配置失败", std::move(written).error()).with_key("monitor_config_save_failed"));
  return config;
}

}  // namespace tessaline::services
