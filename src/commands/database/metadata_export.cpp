// One database's schema as a JSON document, which the page saves to a file the user picks.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/listing.hpp"
#include "commands/database/log_target.hpp"
#include "database/influxdb/admin_statements.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/model/series_columns.hpp"
#include "database/iotdb/paths.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::commands::database {
namespace {

namespace influxdb = ::tessaline::database::influxdb;
namespace iotdb = ::tessaline::database::iotdb;
using ::tessaline::database::QueryResult;
using ::tessaline::database::RowRef;
using utils::Json;

std::string text_at(const RowRef& row, std::size_t column) {
  if (column < row.size() && row[column].is_text()) return std::string(row[column].text());
  return {};
}

//! Calls `visit(columns, row)` for each row of the first series whose `name_column` is a text;
//! `columns` finds the others by name.
template <class Visit>
void for_each_named_row(const QueryResult& result, std::string_view name_column, Visit&& visit) {
  auto series = first_series(result);
  if (!series) return;
  const auto& columns = *series->columns;
  const auto name_at = ::tessaline::database::column_index(columns, name_column);
  for (auto row : *series->rows)
    if (::tessaline::database::text_in(row, name_at)) visit(columns, row);
}

Json retention_policy_object(const std::vector<std::string>& columns, const RowRef& row) {
  using ::tessaline::database::cell_in;
  using ::tessaline::database::CellKind;
  using ::tessaline::database::column_index;
  using ::tessaline::database::text_in;
  namespace column = influxdb::influxql_column;
  auto text_of = [&](std::string_view name) {
    return std::string(text_in(row, column_index(columns, name)).value_or(""));
  };
  std::int64_t replica_n = 0;
  if (auto cell = cell_in(row, column_index(columns, column::REPLICA_N))) {
    bool fits = cell->kind() == CellKind::Integer ||
                (cell->kind() == CellKind::Unsigned &&
                 cell->unsigned_integer() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (fits) replica_n = cell->integer();
  }
  auto is_default = cell_in(row, column_index(columns, column::DEFAULT));
  return Json{{"default", is_default && is_default->is_boolean() && is_default->boolean()},
              {"duration", text_of(column::DURATION)},
              {"name", text_of(column::NAME)},
              {"replicaN", replica_n},
              {"shardGroupDuration", text_of(column::SHARD_GROUP_DURATION)}};
}

ipc::CommandResult influxdb_document(const DatabaseClient& client, const std::string& database) {
  namespace column = influxdb::influxql_column;
  using ::tessaline::database::column_index;
  using ::tessaline::database::text_in;
  auto listed = client.execute_query(influxdb::show_measurements_statement(database), database,
                                     ::tessaline::database::StatementLanguage::InfluxQL);
  if (!listed)
    return std::unexpected(
        utils::Error::wrap("获取测量值失败", std::move(listed).error()).with_key("list_measurements_failed"));
  Json measurements = Json::array();
  for (const auto& name : collect_column_texts(*listed, column::NAME)) {
    Json fields = Json::array();
    if (auto answer = client.execute_query(influxdb::show_field_keys_statement(database, name), database,
                                           ::tessaline::database::StatementLanguage::InfluxQL)) {
      for_each_named_row(*answer, column::FIELD_KEY, [&](const std::vector<std::string>& columns, const RowRef& row) {
        std::string type(text_in(row, column_index(columns, column::FIELD_TYPE)).value_or("unknown"));
        fields.push_back(Json{{"name", std::string(*text_in(row, column_index(columns, column::FIELD_KEY)))},
                              {"type", std::move(type)}});
      });
    }
    std::vector<std::string> tags;
    if (auto answer = client.execute_query(influxdb::show_tag_keys_statement(database, name), database,
                                           ::tessaline::database::StatementLanguage::InfluxQL))
      tags = collect_column_texts(*answer, column::TAG_KEY);
    measurements.push_back(Json{{"fields", std::move(fields)}, {"name", name}, {"tags", std::move(tags)}});
  }
  Json policies = Json::array();
  if (auto answer = client.execute_query(influxdb::show_retention_policies_statement(database), database,
                                         ::tessaline::database::StatementLanguage::InfluxQL))
    for_each_named_row(*answer, column::NAME, [&](const std::vector<std::string>& columns, const RowRef& row) {
      policies.push_back(retention_policy_object(columns, row));
    });
  return Json{{"database", database},
              {"exportedAt", utils::format_rfc3339_offset(utils::utc_now())},
              {"measurements", std::move(measurements)},
              {"retentionPolicies", std::move(policies)},
              {"type", "InfluxDB"}};
}

//! The column of `name` in an IoTDB answer, compared without letter case; the synthetic time
//! column in front never shifts what is read.
std::optional<std::size_t> iotdb_column(const std::vector<std::string>& columns, std::string_view name) {
  auto found = std::ranges::find_if(columns, [&](const std::string& column) {
    return std::ranges::equal(column, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  });
  if (found == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(found - columns.begin());
}

ipc::CommandResult iotdb_document(const DatabaseClient& client, const std::string& database) {
  // A bare name ("sg1") names root.sg1, as when the database was created.
  auto path = iotdb::iotdb_database_path(database);
  if (!path)
    return std::unexpected(
        utils::Error::wrap("获取时间序列失败", std::move(path).error()).with_key("list_timeseries_failed"));
  // "{path}.**": every timeseries below the storage group, not only one named like it.
  auto listed = client.execute_query(fmt::format("SHOW TIMESERIES {}.**", *path), database);
  if (!listed)
    return std::unexpected(
        utils::Error::wrap("获取时间序列失败", std::move(listed).error()).with_key("list_timeseries_failed"));
  Json timeseries = Json::array();
  if (auto series = first_series(*listed)) {
    const auto& columns = *series->columns;
    auto name_column = iotdb_column(columns, "Timeseries");
    // Columns are found once, not for every row.
    const auto alias = iotdb_column(columns, "Alias");
    const auto data_type = iotdb_column(columns, "DataType");
    const auto database_column = iotdb_column(columns, "Database");
    const auto encoding = iotdb_column(columns, "Encoding");
    auto text_of = [](const RowRef& row, std::optional<std::size_t> column) {
      return column ? text_at(row, *column) : std::string();
    };
    for (auto row : *series->rows) {
      if (!name_column || *name_column >= row.size() || !row[*name_column].is_text()) continue;
      timeseries.push_back(Json{{"alias", text_of(row, alias)},
                                {"dataType", text_of(row, data_type)},
                                {"database", text_of(row, database_column)},
                                {"encoding", text_of(row, encoding)},
                                {"name", std::string(row[*name_column].text())}});
    }
  }
  return Json{{"exportedAt", utils::format_rfc3339_offset(utils::utc_now())},
              {"storageGroup", database},
              {"timeseries", std::move(timeseries)},
              {"type", "IoTDB"}};
}

ipc::CommandResult export_database_metadata(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                            std::string database) {
  TESSALINE_LOG_DEBUG("处理导出数据库元数据命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (is_iotdb(*client)) return iotdb_document(*client, database);
  if (client->object_storage() != nullptr)
    return Json{{"bucket", database},
                {"exportedAt", utils::format_rfc3339_offset(utils::utc_now())},
                {"message", "Object storage metadata export not yet implemented"},
                {"type", "ObjectStorage"}};
  return influxdb_document(*client, database);
}

}  // namespace

void register_metadata_export_commands(ipc::CommandTable& table) {
  table.add_async("export_database_metadata", {"connectionService", "connectionId", "database"},
                  export_database_metadata);
}

}  // namespace tessaline::commands::database
