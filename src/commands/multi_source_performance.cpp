// The performance panel's history of one data source, and the monitoring configuration.
#include <chrono>
#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "commands/register.hpp"
#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_config.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/server_metrics.hpp"
#include "services/performance/performance_machine.hpp"
#include "services/system_info.hpp"
#include "utils/error.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using ipc::JsonText;
using utils::Json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Brings a rate into the range of an unsigned 32-bit number and drops the fraction: 12.7 gives 12.
// The limits come before the cast because converting a double outside the target's range is
// undefined in C++.
std::uint32_t queries_figure(double value) {
  // Written as a negated comparison so that NaN, for which each comparison is false, also gives 0.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

//! A datasource key cut at its first "/" into connection id and database.
std::optional<std::pair<std::string, std::string>> split_datasource_key(const std::string& key) {
  // Only the first "/" separates, so a database name may hold more of them: "c1/a/b" gives "c1"
  // and "a/b". "c1/" is accepted with an empty database; a key without "/" gives nothing.
  auto slash = key.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return std::pair{key.substr(0, slash), key.substr(slash + 1)};
}

//! A finding or a reason as the page words it: the key of its text, the values the text holds, and
//! the failure it names when there is one.
OrderedJson keyed(std::string_view key, std::vector<std::string> args = {}, const utils::Error* failure = nullptr) {
  OrderedJson out;
  // An empty argument list is still written as "args": [], whereas "failure" is present only when
  // an error is passed. The pointer is read during this call and not kept.
  out["key"] = key;
  out["args"] = std::move(args);
  // The failure record is turned to text and parsed again to get it into the ordered JSON type
  // used here.
  if (failure) out["failure"] = OrderedJson::parse(utils::failure_record(*failure).dump());
  return out;
}

// For a reason that already carries its key, arguments and shared failure; a null failure is
// simply left out.
OrderedJson keyed(const utils::KeyedReason& reason) { return keyed(reason.key, reason.args, reason.failure.get()); }

//! Appends a finding's text to the record's "issues" or "recommendations", and its key to the
//! "issueKeys" or "recommendationKeys" beside it.
void add_finding(OrderedJson& record, bool issue, std::string text, OrderedJson key) {
  // Both lists must grow together, since a text and its key belong to each other by index alone.
  // Pushing to only one of them would shift the later pairs.
  record[issue ? "issues" : "recommendations"].push_back(std::move(text));
  record[issue ? "issueKeys" : "recommendationKeys"].push_back(std::move(key));
}

//! A figure's reason: the text under "reasons", its key under "reasonKeys".
void add_reason(OrderedJson& record, const std::string& figure, std::string text, OrderedJson key) {
  // Both objects are created on first use. get_datasource_performance later replaces "reasons" and
  // "reasonKeys" as a whole for a connected source, so a reason added to its record before that
  // point would be lost.
  record["reasons"][figure] = std::move(text);
  record["reasonKeys"][figure] = std::move(key);
}

utils::Error bad_key() { return utils::Error::invalid_input("无效的数据源键格式").with_key("datasource_key_invalid"); }

//! This program's memory and processor share beside the computer's, measured now: the program's
//! processor time over the time since the previous reading (since its start at the first).
OrderedJson own_resources() {
  // The previous reading is shared by the whole program, so the share covers the time since the
  // last call from whichever panel or source asked. The mutex keeps the reading and its
  // replacement together.
  static std::mutex mutex;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, double>> previous;
  static services::CpuSampler machine_cpu;
  OrderedJson program, computer;
  // At least 1, because the number is a divisor below and the list of readings may be empty.
  const auto processors = std::max<std::size_t>(1, services::CpuSampler::read_times().size());
  if (auto own = services::own_process_figures()) {
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    // With no previous reading, the program's whole processor time is set against its whole
    // running time.
    double seconds = static_cast<double>(services::process_uptime_seconds()), used = own->cpu_seconds;
    if (previous) {
      seconds = std::chrono::duration<double>(now - previous->first).count();
      used = own->cpu_seconds - previous->second;
    }
    previous = {now, own->cpu_seconds};
    program["memoryBytes"] = own->resident_bytes;
    // A share of all processors together: 2 s of processor time over 10 s on 4 processors is 2 /
    // 10 / 4 * 100 = 5 percent. If no time has passed the figure is null instead of a division by
    // zero, and the clamp absorbs small mismatches between the two clocks.
    program["cpuPercent"] =
        seconds > 0 ? OrderedJson(std::clamp(used / seconds / static_cast<double>(processors) * 100.0, 0.0, 100.0))
                    : OrderedJson();
  } else {
    // Null tells the page that the figure is unknown, which 0 would not.
    program["memoryBytes"] = program["cpuPercent"] = nullptr;
  }
  auto memory = services::read_memory();
  // A total of 0 means that memory could not be read, so both memory figures become null.
  computer["memoryUsedBytes"] = memory.total > 0 ? OrderedJson(memory.total - memory.available) : OrderedJson();
  computer["memoryTotalBytes"] = memory.total > 0 ? OrderedJson(memory.total) : OrderedJson();
  computer["cpuPercent"] = machine_cpu.usage();
  computer["processors"] = processors;
  OrderedJson resources;
  resources["program"] = std::move(program);
  resources["computer"] = std::move(computer);
  return resources;
}

}  // namespace

//! The points of the source later than `now` minus the window ("1h", "6h", else a day).
CommandResult datasource_performance_history(const services::PerformanceStats& stats, const std::string& key,
                                             const std::optional<std::string>& range, utils::UtcTime now) {
  TESSALINE_LOG_INFO("📊 获取数据源历史性能数据: {}, 时间范围: {}", key, range ? *range : std::string("None"));
  auto parts = split_datasource_key(key);
  if (!parts) return std::unexpected(bad_key());
  const auto& [connection_id, database] = *parts;
  // A day is the fallback for a missing range and also for text that is neither "1h" nor "6h"; an
  // unknown range is not an error.
  std::chrono::seconds window(86400);
  if (range && *range == "1h") window = std::chrono::seconds(3600);
  if (range && *range == "6h") window = std::chrono::seconds(21600);
  // With `now` at 12:00 and "1h", the points after 11:00 are asked for. The caller passes the time
  // in, so the result does not depend on a clock read here.
  auto points = stats.history_of(connection_id, database, now - window);
  // Made an array at once so that a source without points answers with [] and not null.
  OrderedJson history = OrderedJson::array();
  if (points.empty()) {
    TESSALINE_LOG_INFO("暂无历史数据，返回空数组");
  } else {
    for (const auto& point : points) {
      // One DatasourceHistoryPoint of the chart.
      OrderedJson item;
      item["timestamp"] = utils::format_rfc3339_offset(point.timestamp);
      item["latency"] = point.latency_ms;
      // A missing rate stays null, because 0 would claim that no queries ran.
      item["queries"] =
          point.queries_per_minute ? OrderedJson(queries_figure(*point.queries_per_minute)) : OrderedJson();
      item["errors"] = point.errors ? OrderedJson(*point.errors) : OrderedJson();
      item["cpu"] = static_cast<double>(point.cpu_usage);
      item["memory"] = point.memory_usage;
      // A rate needs an earlier sample to compare with, so a point without one carries the reason
      // for the gap in the chart.
      if (!point.queries_per_minute) {
        item["reason"] = "数据源的首个采样点，尚无可比较的前一采样";
        item["reasonKey"] = keyed("first_sample");
      }
      history.push_back(std::move(item));
    }
    TESSALINE_LOG_INFO("返回 {} 个历史数据点", history.size());
  }
  TESSALINE_LOG_INFO("✅ 成功生成 {} 个历史数据点", history.size());
  OrderedJson answer;
  answer["connectionId"] = connection_id;
  answer["databaseName"] = database;
  answer["history"] = std::move(history);
  // Measured at the time of the call and added even when the history is empty. Each request
  // therefore also moves the previous reading that own_resources compares with.
  answer["resources"] = own_resources();
  return JsonText{answer.dump()};
}

namespace {

// Larger values stop at 4294967295 where a plain cast would wrap round: 4294967296 would become 0.
std::uint32_t saturate_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

//! The record's grade from its latency and size figures; a failed health check is always critical.
void grade(OrderedJson& record, bool check_failed, std::optional<std::uint64_t> size,
           std::optional<std::uint64_t> tables) {
  struct Finding {
    const char* text;
    const char* key;
  };
  // Findings are gathered first and added at the end, so they follow those the caller has already
  // put in the record.
  std::vector<Finding> issues, advice;
  int score = 100;
  // The caller must have set the latency before. A failed check leaves -1 there, which is below
  // both limits and adds no latency finding.
  double latency = record["connectionLatency"].get<double>();
  // The higher limit is tested first, as a latency of 1200 passes both. The limits are exclusive:
  // exactly 500 adds no finding.
  if (latency > 1000.0) {
    score = 70;
    issues.push_back({"连接延迟过高", "latency_very_high"});
    advice.push_back({"检查网络质量或考虑使用更近的数据库实例", "check_network_quality"});
  } else if (latency > 500.0) {
    score = 85;
    issues.push_back({"连接延迟较高", "latency_high"});
    advice.push_back({"优化网络配置或检查数据库负载", "tune_network"});
  }
  // The limit is 1024 * 1024 * 1024. A size or table count the server did not give costs no
  // points.
  if (size && *size > 1073741824ull) {
    score -= 10;
    advice.push_back({"数据库较大，考虑数据归档或分区策略", "consider_archiving"});
  }
  if (tables && *tables > 100) {
    score -= 5;
    advice.push_back({"表数量较多，考虑优化数据模型", "many_tables"});
  }
  if (check_failed) {
    record["healthScore"] = "critical";
    advice.push_back({"检查网络连接和数据库服务状态", "check_connection"});
  } else {
    // Latency 600 with a large size and 150 tables gives 85 - 10 - 5 = 70, a "warning". Latency
    // 1200 with the same gives 70 - 10 - 5 = 55, "critical". Latency 600 alone stays at 85,
    // "good".
    record["healthScore"] = score >= 80 ? "good" : score >= 60 ? "warning" : "critical";
  }
  for (const auto& issue : issues) add_finding(record, true, issue.text, keyed(issue.key));
  for (const auto& item : advice) add_finding(record, false, item.text, keyed(item.key));
  // Looks at the record and not at the local list, so an issue added before grading, such as a
  // failed health check, also prevents this line. Size and table advice does not, as it is not an
  // issue.
  if (record["issues"].empty()) add_finding(record, false, "数据库运行状态良好", keyed("all_good"));
}

// An empty size or tables means the figure was not obtained. The reasons are keyed by the record's
// own field names, because they are moved into the record unchanged.
struct DatabaseMetrics {
  std::optional<std::uint64_t> size, tables;
  std::optional<std::string> error;
  OrderedJson reasons = OrderedJson::object();
  //! The key of each reason, beside it.
  OrderedJson reason_keys = OrderedJson::object();
};

//! What the server tells of the source, with the reason of each figure it does not give.
DatabaseMetrics get_database_metrics(services::ConnectionService& service, const utils::ConnectionConfig& config,
                                     const std::string& connection_id, const std::string& database) {
  DatabaseMetrics figures;
  // The record count is never read, so this reason is present for each connected source.
  figures.reasons["recordCount"] = "统计记录数需要扫描全部数据，不在此读取";
  figures.reason_keys["recordCount"] = keyed("record_count_needs_scan");
  auto read = services::database_figures(service, config, connection_id, database);
  figures.size = read.size;
  figures.tables = read.tables;
  figures.error = std::move(read.error);
  // A reason given for the size is stored before the general fallback below, which then leaves it
  // alone. One without a key gets only its text.
  if (read.size_reason) {
    figures.reasons["databaseSize"] = std::move(*read.size_reason);
    if (read.size_reason_key) figures.reason_keys["databaseSize"] = keyed(*read.size_reason_key);
  }
  // The server's failure, worded by the page around the server's own words.
  auto unread = [&](const char* figure) {
    if (figures.error) {
      figures.reasons[figure] = *figures.error;
      figures.reason_keys[figure] = keyed("figures_read_failed", {*figures.error});
    } else {
      figures.reasons[figure] = "未能读取";
      figures.reason_keys[figure] = keyed("figure_unread");
    }
  };
  // The fallback fills in only what has neither a figure nor a reason. With one failed read and no
  // size reason, both figures get the server's same words.
  if (!figures.tables && !figures.reasons.contains("tableCount")) unread("tableCount");
  if (!figures.size && !figures.reasons.contains("databaseSize")) unread("databaseSize");
  return figures;
}

}  // namespace

//! One source's card: health probed by the client's own kind, sizes the server reports, and the
//! statistics of the statements this program ran on it.
OrderedJson get_datasource_performance(const std::string& connection_id, const std::string& database,
                                       services::ConnectionService& service, services::PerformanceStats& stats,
                                       const utils::ConnectionConfig& config, bool connected) {
  // The fields are filled with defaults first, so the page finds the same basic set whatever fails
  // later. The ordered type keeps this sequence, and later assignments replace the values in
  // place.
  OrderedJson record;
  record["connectionId"] = connection_id;
  record["connectionName"] = config.name;
  record["databaseName"] = database;
  record["dbType"] = std::string(database::kind_display_name(config.db_type));
  record["dbVersion"] = nullptr;
  record["status"] = connected ? "connected" : "disconnected";
  record["timestamp"] = utils::format_rfc3339(utils::utc_now());
  record["isConnected"] = connected;
  record["connectionLatency"] = 0.0;
  record["activeQueries"] = 0;
  record["totalQueriesToday"] = 0;
  record["averageQueryTime"] = 0.0;
  record["slowQueriesCount"] = 0;
  record["failedQueriesCount"] = 0;
  record["databaseSize"] = nullptr;
  record["tableCount"] = nullptr;
  record["recordCount"] = nullptr;
  record["healthScore"] = "unknown";
  record["issues"] = OrderedJson::array();
  record["recommendations"] = OrderedJson::array();
  record["issueKeys"] = OrderedJson::array();
  record["recommendationKeys"] = OrderedJson::array();
  // Returns before the server is asked for anything. The counters stay at 0, and the four figures
  // that need an open connection get a reason.
  if (!connected) {
    record["healthScore"] = "critical";
    add_finding(record, true, "数据库连接已断开", keyed("disconnected"));
    add_finding(record, false, "检查网络连接和数据库服务状态", keyed("check_connection"));
    for (const char* figure : {"recordCount", "tableCount", "databaseSize", "dbVersion"})
      add_reason(record, figure, "连接未打开", keyed("connection_not_open"));
    return record;
  }
  // The latency is the duration of the whole health check as seen from this program, not a bare
  // network round trip.
  auto start = std::chrono::steady_clock::now();
  bool check_failed = false;
  if (auto checked = services::check_server_health(service, config, connection_id); !checked) {
    check_failed = true;
    // The negative value marks a failed check, so it cannot be taken for a very fast answer. The
    // work goes on, and sizes and version are still asked for.
    record["connectionLatency"] = -1.0;
    add_finding(record, true, fmt::format("连接测试失败: {}", checked.error()),
                keyed("health_check_failed", {}, &checked.error()));
  } else {
    // Fractions of a millisecond kept: a server on the same machine answers in well under one.
    record["connectionLatency"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  auto figures = get_database_metrics(service, config, connection_id, database);
  // The version the server names, never the configured generation ("1.x").
  if (auto version = services::reported_server_version(service, connection_id)) {
    record["dbVersion"] = std::move(*version);
  } else {
    // Put in the local reasons and not in the record, as the record's reasons are replaced by
    // these at the end.
    figures.reasons["dbVersion"] = version.error().render();
    figures.reason_keys["dbVersion"] = keyed("version_unread", {}, &version.error());
  }
  // Has to come before grade(), which adds the "all good" line when the record has no issues.
  if (figures.error)
    add_finding(record, true, fmt::format("获取数据库指标失败: {}", *figures.error),
                keyed("figures_read_failed", {*figures.error}));
  // Only the displayed count is cut to 32 bits; grade() gets the full figure. Without a figure the
  // field keeps its null.
  if (figures.tables) record["tableCount"] = saturate_u32(*figures.tables);
  if (figures.size) record["databaseSize"] = *figures.size;

  // The key comes from the shared helper so that it matches the one the statistics are stored
  // under. A source without an entry keeps the zeros set above.
  if (auto entry = stats.get_datasource_stats(services::datasource_key(connection_id, database))) {
    record["activeQueries"] = entry->active_queries;
    record["totalQueriesToday"] = entry->today_queries;
    record["averageQueryTime"] = entry->average_execution_time;
    record["slowQueriesCount"] = entry->slow_queries_today;
    record["failedQueriesCount"] = saturate_u32(entry->failed_queries);
    TESSALINE_LOG_DEBUG("使用真实统计数据: 今日查询={}, 平均时间={}ms, 慢查询={}, 失败={}", entry->today_queries,
                        entry->average_execution_time, entry->slow_queries_today, entry->failed_queries);
  }
  // Runs after the latency and the other issues are in place, because it reads both from the
  // record.
  grade(record, check_failed, figures.size, figures.tables);
  record["reasons"] = std::move(figures.reasons);
  if (!figures.reason_keys.empty()) record["reasonKeys"] = std::move(figures.reason_keys);
  return record;
}

namespace {

//! Every connected source counts, also one the explorer has nothing of open: the sources this
//! program ran statements on today, then each connected connection not listed yet (under the key
//! its statements without a database are counted by).
void add_unopened_sources(services::ConnectionService& service, services::PerformanceStats& stats, OrderedJson& list,
                          std::set<std::string>& listed_keys, std::set<std::string>& listed_connections) {
  // Read once, so both passes below judge a connection by the same status. An id with no status
  // counts as not connected.
  auto statuses = service.manager().get_all_statuses();
  auto connected = [&](const std::string& id) {
    auto found = statuses.find(id);
    return found != statuses.end() && found->second.status == utils::ConnectionState::Connected;
  };
  // Works by key, not by connection: when "c1/sales" is listed and statements also ran on "c1/hr",
  // the second source is added too.
  for (const auto& entry : stats.snapshot_datasource_stats()) {
    auto key = services::datasource_key(entry.connection_id, entry.database);
    if (listed_keys.contains(key) || !connected(entry.connection_id)) continue;
    // Leaves out sources with no statement today, unless one is still running.
    if (entry.today_queries == 0 && entry.active_queries == 0) continue;
    auto config = service.get_connection(entry.connection_id);
    // Statistics can refer to a connection whose configuration can no longer be found; there is
    // nothing to name the card by, so it is skipped.
    if (!config) continue;
    list.push_back(get_datasource_performance(entry.connection_id, entry.database, service, stats, *config, true));
    listed_keys.insert(key);
    listed_connections.insert(entry.connection_id);
  }
  auto configs = service.get_connections();
  // Sorted by name, with the id deciding between equal names, so that the cards keep their order
  // from one call to the next.
  std::ranges::sort(configs, {},
                    [](const utils::ConnectionConfig& config) { return std::tie(config.name, config.id); });
  for (const auto& config : configs) {
    // This pass works by connection: one card under whichever database is enough to leave it out.
    // It adds only those that nothing above has listed.
    if (listed_connections.contains(config.id) || !connected(config.id)) continue;
    const std::string database = database::db_type_is_object_store(config.db_type) ? "s3" : "default";
    list.push_back(get_datasource_performance(config.id, database, service, stats, config, true));
    listed_keys.insert(services::datasource_key(config.id, database));
    listed_connections.insert(config.id);
  }
}

}  // namespace

// Lists the sources the page has open, in the order given, and then the other connected ones. A
// key that cannot be used is skipped with a log line, so one bad key does not cost the page the
// whole answer.
CommandResult get_opened_datasources_performance(services::ConnectionService& service,
                                                 services::PerformanceStats& stats,
                                                 const std::vector<std::string>& keys) {
  TESSALINE_LOG_INFO("📊 获取打开数据源的性能监控 - 数据源数量: {}", keys.size());
  for (std::size_t index = 0; index < keys.size(); ++index)
    TESSALINE_LOG_DEBUG("  [{}] 数据源键: {}", index + 1, keys[index]);
  auto& manager = service.manager();
  OrderedJson list = OrderedJson::array();
  std::set<std::string> listed_keys, listed_connections;
  for (const auto& key : keys) {
    auto parts = split_datasource_key(key);
    if (!parts) {
      TESSALINE_LOG_WARN("⚠️ 跳过无效的数据源键（格式错误）: {}", key);
      continue;
    }
    const auto& [connection_id, database] = *parts;
    // A key such as "c1/org:sales" names an organization node, not a database. It is not marked as
    // listed, so the connection can still get a card in add_unopened_sources.
    if (database.starts_with("org:")) {
      TESSALINE_LOG_DEBUG("⏭️ 跳过 organization 节点: {}", key);
      continue;
    }
    TESSALINE_LOG_DEBUG("🔍 处理数据源: connectionId={}, database={}", connection_id, database);
    auto config = service.get_connection(connection_id);
    if (!config) {
      TESSALINE_LOG_WARN("⚠️ 连接配置不存在: {}", connection_id);
      continue;
    }
    // An open source that has lost its connection is still listed, with the disconnected form of
    // the card.
    bool connected = manager.get_connection(connection_id).has_value();
    list.push_back(get_datasource_performance(connection_id, database, service, stats, *config, connected));
    // Recorded for add_unopened_sources, which must run after this loop so that it does not list
    // these sources again.
    listed_keys.insert(key);
    listed_connections.insert(connection_id);
  }
  add_unopened_sources(service, stats, list, listed_keys, listed_connections);
  TESSALINE_LOG_INFO("✅ 成功获取 {} 个打开数据源的性能指标", list.size());
  return JsonText{list.dump()};
}

// Builds the same record as the list does, but for one source. With nothing else to return, a
// malformed key or a missing configuration is an error here and not a skip.
CommandResult get_datasource_performance_details(services::ConnectionService& service,
                                                 services::PerformanceStats& stats, const std::string& key) {
  TESSALINE_LOG_INFO("📊 获取数据源性能详情: {}", key);
  auto parts = split_datasource_key(key);
  if (!parts) return std::unexpected(bad_key());
  const auto& [connection_id, database] = *parts;
  auto config = service.get_connection(connection_id);
  if (!config)
    return std::unexpected(utils::Error::not_found(fmt::format("连接配置不存在: {}", connection_id))
                               .with_key("connection_config_missing", {connection_id}));
  bool connected = service.manager().get_connection(connection_id).has_value();
  auto record = get_datasource_performance(connection_id, database, service, stats, *config, connected);
  TESSALINE_LOG_INFO("✅ 成功获取数据源 {} 的详细性能指标", key);
  return JsonText{record.dump()};
}

void register_multi_source_performance_commands(ipc::CommandTable& table) {
  using Service = std::shared_ptr<services::ConnectionService>;
  using Stats = std::shared_ptr<services::PerformanceStats>;
  // The names in braces stand in the same order as the handler's parameters; a change to one list
  // must be made in the other. The service and the statistics are shared pointers, dereferenced
  // only for the call.
  table.add_async("get_opened_datasources_performance", {"connectionService", "performanceStats", "openedDatasources"},
                  [](Service service, Stats stats, std::vector<std::string> keys) {
                    return get_opened_datasources_performance(*service, *stats, keys);
                  });
  table.add_async("get_datasource_performance_details", {"connectionService", "performanceStats", "datasourceKey"},
                  [](Service service, Stats stats, std::string key) {
                    return get_datasource_performance_details(*service, *stats, key);
                  });
  // The time range is optional, and the current time is taken here and handed on.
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
                    // A rejected change is logged and its error goes back to the page unchanged.
                    auto updated = config->update(change);
                    if (!updated) {
                      TESSALINE_LOG_WARN("性能监控配置未更新: {}", updated.error());
                      return std::unexpected(updated.error());
                    }
                    TESSALINE_LOG_INFO("配置已更新: {}", updated->dump());
                    // Success answers with null, not with the new configuration; a caller that
                    // wants it asks with get_performance_monitoring_config.
                    return Json(nullptr);
                  });
}

}  // namespace tessaline::commands
