#pragma once
// The object-storage kind of a connection's client: an object store presented as a database.
#include <memory>
#include <optional>
#include <string>

#include "database/s3/object_storage_backend.hpp"
#include "database/client_kind.hpp"

namespace tessaline::database::s3 {

std::shared_ptr<const KindClient> make_client_kind(std::shared_ptr<const ObjectStorageBackend> store);

//! The kind's registration: the object store of the connection; opens no connection.
utils::Result<std::shared_ptr<const KindClient>> make_client_kind(const utils::ConnectionConfig& config);

//! "bucket_{bucket}"
TreeNode make_storage_bucket_node(const std::string& parent_id, const std::string& bucket,
                                  const std::optional<utils::UtcTime>& creation_date);
//! "folder_{bucket}_{prefix less its trailing slashes}"
TreeNode make_folder_node(const std::string& parent_id, const std::string& bucket, const std::string& prefix);
//! "file_{bucket}_{key}", with the object's full key in its metadata.
TreeNode make_file_node(const std::string& parent_id, const std::string& bucket, const ObjectStoreEntry& entry);

}  // namespace tessaline::database::s3
