#pragma once
// Creating and dropping a database through the administration of a connection's kind: an InfluxDB
// database, 2.x bucket or 3.x database through the driver, an IoTDB storage group.
#include <string_view>

#include "database/client.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

utils::Status create_database(const DatabaseClient& client, std::string_view name);

//! Drops only a database the server lists under exactly that name (an IoTDB name with or without
//! its "root." prefix), so that a mistyped or ambiguous name drops nothing.
utils::Status drop_database(const DatabaseClient& client, std::string_view name);

}  // namespace tessaline::database
