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

//! What `measurement` of `database` holds, as the server tells it (1.x: SHOW FIELD KEYS and SHOW TAG
//! KEYS; 2.x: the type of each field's last value and the tag keys, over all time). Empty when the
//! server has nothing or cannot tell (a new database, another kind); a failure there is logged, not
//! raised, since the write then meets the same fault with its own text.
Destination lookup_destination(const database::DatabaseClient& client, std::string_view database,
                               std::string_view measurement);

//! The field kinds of several measurements at once (every measurement of a 1.x database; the
//! named ones on 2.x, when they are at most MAX_LOOKED_UP_MEASUREMENTS).
FieldKinds lookup_field_kinds(const database::DatabaseClient& client, std::string_view database,
                              const std::set<std::string>& measurements);
inline constexpr std::size_t MAX_LOOKED_UP_MEASUREMENTS = 100;

}  // namespace tessaline::services::data_write
