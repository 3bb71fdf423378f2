#pragma once
// How the IoTDB commands reach a connection's client and word their failures.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "database/client.hpp"
#include "services/connections/connection_service.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::iotdb {

using services::ConnectionService;
using ::tessaline::database::DatabaseClient;

//! "{context}" over the lower error, logged as the command's failure.
std::unexpected<utils::Error> fail(std::string_view context, const utils::Error& error);

//! The registered client of an IoTDB connection; other kinds are refused, since their servers
//! would read IoTDB statements as their own.
utils::Result<DatabaseClient> iotdb_client(ConnectionService& service, const std::string& connection_id);

//! The series statements of a client that `iotdb_client` answered.
const ::tessaline::database::SeriesStatements& series(const DatabaseClient& client);

//! The data type of each series a timeseries listing names, by the series' last node.
std::map<std::string, std::string> listed_series_types(const ::tessaline::database::QueryResult& listed,
                                                       const ::tessaline::database::SeriesStatements& statements);

//! The server's major version (0 for 0.x servers, which know only STORAGE GROUP statements).
utils::Result<std::uint32_t> server_generation(const DatabaseClient& client);
//! The same, read from a SHOW VERSION answer already in hand.
std::uint32_t generation_of(const ::tessaline::database::QueryResult& version);

}  // namespace tessaline::commands::iotdb
