#pragma once
// The fields and tags of one measurement, found by the kind of the connection's client.
#include <string_view>

#include "database/client.hpp"
#include "database/model/schema.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

//! InfluxDB: the server's field and tag keys (fields first asked); 2.x without a driver and IoTDB
//! answer an empty schema without sending anything; object storage refuses.
utils::Result<TableSchema> get_table_schema(const DatabaseClient& client, std::string_view database,
                                            std::string_view measurement);

}  // namespace tessaline::database
