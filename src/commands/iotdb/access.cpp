/*
 * Looks up a connection's client, lets it through only if it offers series statements, and reads
 * facts out of the server's answers by way of first_table and iotdb_cell_to_string. iotdb_client
 * has to come first: series dereferences what series_statements() returns without checking it, and
 * server_generation relies on series in turn. generation_of needs no client, so an answer already
 * fetched can be parsed without another query.
 */
#include "commands/iotdb/access.hpp"

#include <charconv>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/iotdb/cells.hpp"
#include "commands/iotdb/log_target.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::iotdb {

std::map<std::string, std::string> listed_series_types(const ::tessaline::database::QueryResult& listed,
                                                       const ::tessaline::database::SeriesStatements& statements) {
  std::map<std::string, std::string> types;
  auto table = first_table(listed);
  auto name_column = table.column({"Timeseries", "timeseries"});
  auto type_column = table.column({"DataType", "dataType"});
  // When either column is absent the loop does not run and the map is empty.
  for (std::size_t row = 0; name_column && type_column && row < table.size(); ++row) {
    auto name = iotdb_cell_to_string((*table.rows)[row], *name_column);
    auto type = iotdb_cell_to_string((*table.rows)[row], *type_column);
    if (!name || !type) continue;
    // Only the last node is the key, so root.a.s1 and root.b.s1 would share "s1" and the later row
    // would win.
    if (auto nodes = statements.path_nodes(*name); nodes && !nodes->empty()) types[nodes->back()] = std::move(*type);
  }
  return types;
}

std::unexpected<utils::Error> fail(std::string_view context, const utils::Error& error) {
  utils::Error failure{std::string(context), error};
  TESSALINE_LOG_ERROR("{}", failure);
  return std::unexpected(std::move(failure));
}

utils::Result<DatabaseClient> iotdb_client(ConnectionService& service, const std::string& connection_id) {
  auto client = database::lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (!client->series_statements()) {
    auto message = fmt::format("连接 '{}' 不是 IoTDB 连接", connection_id);
    TESSALINE_LOG_ERROR("{}", message);
    return std::unexpected(utils::Error(std::move(message)));
  }
  return std::move(*client);
}

const ::tessaline::database::SeriesStatements& series(const DatabaseClient& client) {
  return **client.series_statements();
}

utils::Result<std::uint32_t> server_generation(const DatabaseClient& client) {
  TESSALINE_ASSIGN_OR_RETURN(auto result, client.execute_query(series(client).version()));
  return generation_of(result);
}

std::uint32_t generation_of(const ::tessaline::database::QueryResult& version) {
  auto table = first_table(version);
  std::uint32_t major = 1;
  if (auto column = table.column_or({"Version", "version"}, 0); column && table.size() > 0) {
    if (auto text = iotdb_cell_to_string((*table.rows)[0], *column)) {
      std::string_view version = *text;
      std::uint32_t value = 0;
      // Parsing stops at the first character that is no digit: "1.3.2" gives 1 and "0.13.4" gives
      // 0. Text that starts with no number, or one too large for 32 bits, leaves the default of 1.
      auto [end, failure] = std::from_chars(version.data(), version.data() + version.size(), value);
      if (failure == std::errc() && end != version.data()) major = value;
    }
  }
  return major;
}

}  // namespace tessaline::commands::iotdb
