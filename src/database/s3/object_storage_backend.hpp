#pragma once
// What the object-storage kind needs of its client (`s3_database_client` implements it): the
// buckets and one page of a bucket's objects, and a check of the credentials.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::utils {
struct ConnectionConfig;
}

namespace tessaline::database {

struct ObjectStoreBucket {
  std::string name;
  std::optional<utils::UtcTime> creation_date;
};

struct ObjectStoreEntry {
  std::string key;   //!< the full object key
  std::string name;  //!< the last "/"-separated segment of the key
  std::int64_t size = 0;
  utils::UtcTime last_modified;
  std::optional<std::string> etag;
  bool is_directory = false;
};

struct ObjectStoreListing {
  std::vector<ObjectStoreEntry> objects;
  std::vector<std::string> common_prefixes;
  bool is_truncated = false;
  std::optional<std::string> next_continuation_token;
  std::uint64_t key_count = 0;
};

struct ObjectListingRequest {
  std::string bucket;
  std::optional<std::string> prefix = {};
  std::optional<std::string> delimiter = {};
  std::optional<std::uint32_t> max_keys = {};
  std::optional<std::string> continuation_token = {};
};

//! The object store of one connection, presented as a database.
class ObjectStorageBackend {
 public:
  virtual ~ObjectStorageBackend() = default;
  virtual const std::string& connection_id() const = 0;
  //! The bucket of the connection's settings, when one is set.
  virtual const std::optional<std::string>& bucket() const = 0;
  virtual utils::Result<std::vector<ObjectStoreBucket>> list_buckets() const = 0;
  virtual utils::Result<ObjectStoreListing> list_objects(const ObjectListingRequest& request) const = 0;
  //! True when a request that needs the configured credentials succeeded.
  virtual utils::Result<bool> test_connection() const = 0;
};

//! The object store of a connection; opens no connection. Fails with "缺少S3配置信息" when the
//! connection has driver settings without their S3 part.
utils::Result<std::shared_ptr<const ObjectStorageBackend>> make_object_storage_backend(
    const utils::ConnectionConfig& config);

}  // namespace tessaline::database
