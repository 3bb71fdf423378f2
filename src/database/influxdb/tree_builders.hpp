#pragma once
// Nodes of the data-source tree and the identifier forms they carry. Names go into identifiers as
// they are; the producers read names back from metadata wherever they can.
#include <optional>
#include <string>
#include <string_view>

#include "database/model/tree_node.hpp"

namespace tessaline::database::influxdb {

//! "{parent}/field_{field}", a leaf with metadata field_type and fieldName.
TreeNode make_field_node(std::string field_name, std::string parent_id, std::string field_type);

//! "{connection}/db_{database}"
std::string connection_database_node_id(std::string_view connection_id, std::string_view database);
//! "{connection}/measurement_{database}_{measurement}"
std::string connection_measurement_node_id(std::string_view connection_id, std::string_view database,
                                           std::string_view measurement);
//! "{parent}/tag_{tag}"
std::string tag_node_id(std::string_view parent_id, std::string_view tag);

//! The database of a "{connection}/db_{database}" (or "db_{database}") identifier: the text after
//! the last "/" less its "db_"; nothing when that prefix is missing.
std::optional<std::string> database_of_connection_node_id(std::string_view node_id);

}  // namespace tessaline::database::influxdb
