#pragma once
// What the server of a stored, open connection says about itself, each kind read by its own
// reader (database/<kind>/server_metrics): InfluxDB 1.x through SHOW DIAGNOSTICS and SHOW STATS,
// InfluxDB 2.x/3.x through their Prometheus /metrics text, IoTDB through its SHOW and COUNT
// statements, an object store through its bucket list. Rates come from the change of the server's
// counters since the reading kept from the call before.
#include <optional>
#include <string>
#include <string_view>

#include "database/model/server_figures.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"

namespace tessaline::services {

class ConnectionService;

using database::CounterReading;
using database::DatabaseFigures;
using database::DataSpan;
using database::DiskSize;
using database::RemoteSystemMetrics;
using database::StatementCounts;
using database::StatisticsHistory;

//! Reads the server of a stored, open connection with the connection's own credentials. Fails with
//! "连接不存在: {}" (nothing stored), "获取连接失败: {}" (not open) or "无法获取服务器指标: {}" (the
//! server did not answer).
utils::Result<RemoteSystemMetrics> get_remote_system_metrics(ConnectionService& service,
                                                             std::string_view connection_id);

//! The bytes of one database of an open connection as the server reports them: a 1.x database's
//! shards (SHOW STATS), a 2.x bucket's shards (/metrics; `database` is the bucket's name, or
//! "bucket:{organization}/{bucket}"), an IoTDB database's data regions. Never estimated.
DiskSize database_disk_size(ConnectionService& service, std::string_view connection_id, const std::string& database);

//! The measurements (devices, buckets) and bytes of one database of an open connection; the
//! failure to get the connection as its error.
DatabaseFigures database_figures(ConnectionService& service, const utils::ConnectionConfig& config,
                                 std::string_view connection_id, const std::string& database);

//! The server probed with a check that needs the configured credentials (a statement, a signed
//! bucket listing), by the client of the kind the configuration names.
utils::Status check_server_health(ConnectionService& service, const utils::ConnectionConfig& config,
                                  std::string_view connection_id);

//! The version an open connection's server reports of itself, or why it names none.
utils::Result<std::string> reported_server_version(ConnectionService& service, std::string_view connection_id);

//! The last hour of an open connection's server statistics, where the server keeps them; nothing
//! for another server or a connection that is not open.
std::optional<StatisticsHistory> statistics_history(ConnectionService& service, std::string_view connection_id);

//! The statements answered in `window` by an open connection's server where it counts them (nothing
//! otherwise), or with no connection named by the program's own monitoring server.
std::optional<StatementCounts> statement_counts(ConnectionService& service,
                                                const std::optional<std::string>& connection_id,
                                                std::string_view window);

//! The time an open connection's stored data spans, where the server tells it.
std::optional<utils::Result<DataSpan>> data_span(ConnectionService& service, std::string_view connection_id);

}  // namespace tessaline::services
