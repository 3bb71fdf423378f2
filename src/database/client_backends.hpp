#pragma once
// What the connection client needs of the IoTDB and object-storage clients.
// Each kind's client implements its interface; the client facade sees only these.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/line_write.hpp"
#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"
#include "database/model/tree_node.hpp"
#include "utils/error.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::utils {
struct ConnectionConfig;
}

namespace tessaline::database {

//! The IoTDB client of one connection. Not safe for concurrent use: the facade holds its lock.
class IoTDBBackend {
 public:
  virtual ~IoTDBBackend() = default;
  virtual const std::string& host() const = 0;
  virtual std::uint16_t port() const = 0;
  //! Keeps a live session or opens one.
  virtual utils::Status connect() = 0;
  //! Whether a session is open.
  virtual bool has_session() const = 0;
  //! Runs a statement on the open session and drops its answer.
  virtual utils::Status execute_statement(std::string_view statement) = 0;
  virtual utils::Result<QueryResult> execute_query(std::string_view statement) = 0;
  //! As `execute_query`, the rows handed to `sink` fetch by fetch instead of kept.
  virtual utils::Result<QueryResult> execute_query_streamed(std::string_view statement,
                                                            const FirstSeriesSink& sink) = 0;
  virtual utils::Result<std::vector<std::string>> get_storage_groups() = 0;
  virtual utils::Result<std::vector<std::string>> get_devices(std::string_view storage_group) = 0;
  virtual utils::Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id,
                                                                 std::string_view node_type,
                                                                 const std::optional<nlohmann::json>& metadata) = 0;
  //! The measurement names directly below a device.
  virtual utils::Result<std::vector<std::string>> get_timeseries(std::string_view device_path) = 0;
  //! The version the server reports of itself (its SHOW VERSION).
  virtual utils::Result<std::string> server_version() {
    return std::unexpected(
        utils::Error("IoTDB 服务器版本不可用", utils::ErrorKind::Unsupported).with_key("iotdb_version_unavailable"));
  }
};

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

//! An organisation or bucket named by its id, or by its exact name (within an organisation when
//! one is given).
struct AdminTarget {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> organization;
};

//! The IoTDB client of a connection; opens no connection.
utils::Result<std::shared_ptr<IoTDBBackend>> make_iotdb_backend(const utils::ConnectionConfig& config);
//! The object store of a connection; opens no connection. Fails with "缺少S3配置信息" when the
//! connection has driver settings without their S3 part.
utils::Result<std::shared_ptr<const ObjectStorageBackend>> make_object_storage_backend(
    const utils::ConnectionConfig& config);

}  // namespace tessaline::database
