#pragma once
// The statements that read what a write's destination holds already: on 1.x SHOW FIELD KEYS and
// SHOW TAG KEYS (the database goes with the request); on 2.x the type of each field's last value
// and the tag keys, over all time. A 3.x server types its columns itself and is asked nothing.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "database/client_kind.hpp"

namespace tessaline::database::influxdb {

//! The most measurements one 2.x listing names in its filter; beyond that the write types itself.
inline constexpr std::size_t MAX_FILTERED_MEASUREMENTS = 100;

//! The field types and tag keys of one measurement, by the server's generation (1, 2 or 3).
std::optional<DestinationStatements> destination_statements(int generation, std::string_view database,
                                                            std::string_view measurement);

//! The field types of several measurements: every measurement of a 1.x database; the named ones
//! on 2.x, when they are at most MAX_FILTERED_MEASUREMENTS.
std::optional<FieldTypeListing> field_type_listing(int generation, std::string_view database,
                                                   const std::set<std::string>& measurements);

//! The check that a 1.x server's "_internal" database answers.
KindStatement internal_database_check();

}  // namespace tessaline::database::influxdb
