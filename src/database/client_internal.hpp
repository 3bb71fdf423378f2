#pragma once
// Pieces of the connection client that tests reach directly.
#include <optional>
#include <string>
#include <string_view>

#include "database/client_backends.hpp"
#include "database/influxdb/driver.hpp"
#include "database/model/tree_node.hpp"

namespace tessaline::database {

//! "bucket_{bucket}"
TreeNode make_storage_bucket_node(const std::string& parent_id, const std::string& bucket,
                                  const std::optional<utils::UtcTime>& creation_date);
//! "folder_{bucket}_{prefix less its trailing slashes}"
TreeNode make_folder_node(const std::string& parent_id, const std::string& bucket, const std::string& prefix);
//! "file_{bucket}_{key}", with the object's full key in its metadata.
TreeNode make_file_node(const std::string& parent_id, const std::string& bucket, const ObjectStoreEntry& entry);

}  // namespace tessaline::database
