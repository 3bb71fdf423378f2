#pragma once
// One InfluxDB database's schema as the document the page saves: measurements with their fields
// and tags, and the retention policies, each read with InfluxQL whatever the generation.
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/client_kind.hpp"
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

utils::Result<nlohmann::json> schema_document(const StatementRunner& runner, std::string_view database,
                                              bool v3 = false);

}  // namespace tessaline::database::influxdb
