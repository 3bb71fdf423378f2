/*
 * Answers questions about the server behind a connection id, from system metrics and disk sizes to
 * health, version and the time its data spans. Given an id, each function asks the service's
 * connection manager for the open client and passes the question to that client's metrics reader
 * or connection test; what remains here is mostly turning a missing client into a failure the
 * return type can carry. The one shared state is a process-wide memo of counter readings, which
 * the system metrics call reads before it asks the server and updates afterwards.
 */
#include "services/server_metrics.hpp"

#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "services/connections/connection_service.hpp"
#include "utils/logger.hpp"

namespace tessaline::services {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::services::server_metrics";

//! The previous counter reading of each connection's server, for rates between calls.
class CounterMemo {
 public:
  // Returns the reading kept before this call. With one kept at 10.0 s, a reading at 10.4 s is
  // dropped and one at 11.2 s replaces it. The age is checked under the same lock as the store, so
  // when two calls overlap, the one that finishes late with an older reading cannot overwrite the
  // newer.
  std::optional<CounterReading> exchange(const std::string& key, const CounterReading& reading) {
    std::lock_guard lock(mutex_);
    auto found = readings_.find(key);
    std::optional<CounterReading> before;
    if (found != readings_.end()) before = found->second;
    // A reading that came too soon after the kept one would give a jittery rate; keep the older.
    if (!before || reading.at - before->at >= std::chrono::seconds(1)) readings_[key] = reading;
    return before;
  }
  // Hands out a copy, which stays valid once the lock is released, and leaves the memo unchanged;
  // nullopt until a reading has been kept for the key.
  std::optional<CounterReading> peek(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = readings_.find(key);
    if (found == readings_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, CounterReading> readings_;
};

// Built on the first call, which the language makes thread-safe, and shared by all connections,
// told apart by key.
CounterMemo& counter_memo() {
  static CounterMemo memo;
  return memo;
}

}  // namespace

utils::Result<RemoteSystemMetrics> get_remote_system_metrics(ConnectionService& service,
                                                             std::string_view connection_id) {
  TESSALINE_LOG_INFO("获取远程InfluxDB服务器系统指标: {}", connection_id);
  // Asked first so that an id with nothing stored gets its own error; a stored connection that is
  // not open fails at the manager below.
  if (!service.get_connection(connection_id))
    return std::unexpected(utils::Error::not_found(fmt::format("连接不存在: {}", connection_id))
                               .with_key("connection_unknown", {std::string(connection_id)}));
  auto client = service.manager().get_connection(connection_id);
  if (!client)
    return std::unexpected(utils::Error(fmt::format("获取连接失败: {}", client.error().message()), client.error())
                               .quiet_causes()
                               .with_key("connection_get_failed"));
  std::string key(connection_id);
  // The memo is locked only inside peek and exchange, not while the server is asked, so a slow
  // server does not hold up calls for other connections.
  auto figures = client->metrics().server_metrics(counter_memo().peek(key));
  // A failed read leaves the kept reading alone, so the next call still compares with the last
  // good one.
  if (figures && figures->keeps_reading) counter_memo().exchange(key, figures->reading);
  return figures;
}

// A missing client is no error to the caller: the size is empty, and the reason travels beside it
// as text, as a key and as the full error.
DiskSize database_disk_size(ConnectionService& service, std::string_view connection_id, const std::string& database) {
  auto client = service.manager().get_connection(connection_id);
  if (!client)
    return {.bytes = std::nullopt,
            .reason = fmt::format("获取连接失败: {}", client.error().message()),
            .reason_key = "disk_size_unread",
            .reason_failure = std::make_shared<const utils::Error>(client.error())};
  return client->metrics().database_disk_size(database);
}

DatabaseFigures database_figures(ConnectionService& service, const utils::ConnectionConfig& config,
                                 std::string_view connection_id, const std::string& database) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) {
    DatabaseFigures figures;
    // Set before the failure below, which reuses this text as its message.
    figures.error = fmt::format("获取连接失败: {}", client.error().message());
    figures.failure = std::make_shared<const utils::Error>(
        utils::Error(*figures.error, client.error()).quiet_causes().with_key("connection_get_failed"));
    return figures;
  }
  TESSALINE_LOG_INFO("获取 {} 指标 - 版本: {}", client->kind_name(), config.version.value_or("None"));
  auto figures = client->metrics().database_figures(database);
  if (figures.error) TESSALINE_LOG_INFO("获取数据库指标失败: {}", *figures.error);
  return figures;
}

// Confirms the client's kind before probing, so a probe's success is never credited to a
// configuration that names another kind. The configured version is only logged.
utils::Status check_server_health(ConnectionService& service, const utils::ConnectionConfig& config,
                                  std::string_view connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client)
    return std::unexpected(utils::Error(fmt::format("获取连接失败: {}", client.error().message()), client.error())
                               .quiet_causes()
                               .with_key("connection_get_failed"));
  // The client answers the kind the configuration names: an InfluxDB driver, an IoTDB session.
  auto named = database::kind_display_name(config.db_type);
  if (client->kind_name() != named)
    return std::unexpected(utils::Error(fmt::format("不匹配的 {} 客户端类型", named))
                               .with_key("client_kind_mismatch", {std::string(named)}));
  TESSALINE_LOG_INFO("{} 健康检查 - 版本: {}", named, config.version.value_or("None"));
  if (auto probed = client->test_connection(); !probed)
    return std::unexpected(utils::Error(probed.error().message(), probed.error()).quiet_causes());
  return {};
}

// Passes the manager's error on as it is, without the prefix the functions above put before it.
utils::Result<std::string> reported_server_version(ConnectionService& service, std::string_view connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  return client->metrics().reported_version();
}

std::optional<StatisticsHistory> statistics_history(ConnectionService& service, std::string_view connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) return std::nullopt;
  return client->metrics().statistics_history();
}

// Without an id the service is not touched at all; with one, a connection that is not open gives
// nullopt, not an error.
std::optional<StatementCounts> statement_counts(ConnectionService& service,
                                                const std::optional<std::string>& connection_id,
                                                std::string_view window) {
  if (!connection_id) return database::own_monitoring_statement_counts(window);
  auto client = service.manager().get_connection(*connection_id);
  if (!client) return std::nullopt;
  return client->metrics().statement_counts(window);
}

// The empty outer optional covers a connection that is not open; a failure to read the span sits
// in the inner result.
std::optional<utils::Result<DataSpan>> data_span(ConnectionService& service, std::string_view connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) return std::nullopt;
  return client->metrics().data_span();
}

}  // namespace tessaline::services
