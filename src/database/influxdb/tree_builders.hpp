#pragma once
// Nodes of the data-source tree and the identifier forms they carry. Names go into identifiers
// through the two encoders below, so that a name holding "_", "/" or "%" still reads back whole;
// the producers read names from metadata wherever it is sent.
#include <optional>
#include <string>
#include <string_view>

#include "database/model/tree_node.hpp"

namespace tessaline::database::influxdb {

//! The name with "%" and "/" percent-encoded: the last part of an identifier.
std::string encode_node_id_part(std::string_view name);
//! The name with "%", "/" and "_" percent-encoded: a part that a later "_" separates from the next.
std::string encode_node_id_leading_part(std::string_view name);
//! The inverse of both encoders; a malformed escape is kept as it stands.
std::string decode_node_id_part(std::string_view part);

//! "{parent}/field_{field}", a leaf with the field's record as its metadata.
TreeNode make_field_node(FieldNodeMetadata field, std::string parent_id);
//! "bucket_{organization}_{bucket}", parent "org_{organization}", metadata bucket and organization.
TreeNode make_bucket_node(std::string_view organization, std::string bucket, bool is_system);
//! "measurement_{owner}_{measurement}", parent the owner text, metadata database and measurement.
TreeNode make_measurement_node(std::string owner, std::string measurement);
//! "db3x_{database}", metadata version "3.x".
TreeNode make_database3_node(std::string database, bool is_system);

//! "org_{organization}"
std::string organization_node_id(std::string_view organization);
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
