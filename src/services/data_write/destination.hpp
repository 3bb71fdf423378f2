#pragma once
// What the destination of an import holds already, asked of the server once per import, so that a
// column the server has as an integer is written as one, a tag stays a tag, and a line that the
// server would refuse for its type is found before anything is written.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "database/client.hpp"
#include "services/data_write/typing.hpp"

namespace tessaline::services::data_write {

//! Which generation an InfluxDB client speaks to (1, 2 or 3; 0 for other kinds).
int influx_generation(const database::DatabaseClient& client);

//! What `measurement` of `database` holds, as the server tells it through the statements its kind
//! writes (`TableStatements::destination_statements`). Empty when the server has nothing or cannot
//! tell (a new database, a kind that reads nothing before a write); a failure there is logged, not
//! raised, since the write then meets the same fault with its own text.
Destination lookup_destination(const database::DatabaseClient& client, std::string_view database,
                               std::string_view measurement);

//! The field kinds of several measurements at once, where the kind has one statement for them
//! (`TableStatements::field_type_listing`).
FieldKinds lookup_field_kinds(const database::DatabaseClient& client, std::string_view database,
                              const std::set<std::string>& measurements);

}  // namespace tessaline::services::data_write
