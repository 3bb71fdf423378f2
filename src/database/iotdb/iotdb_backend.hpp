#pragma once
// What the IoTDB kind needs of its session client (`iotdb_official_client` implements it); the
// kind's capabilities run over this and nothing else of the session.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "database/model/tree_node.hpp"
#include "utils/error.hpp"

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

//! The IoTDB client of a connection; opens no connection.
utils::Result<std::shared_ptr<IoTDBBackend>> make_iotdb_backend(const utils::ConnectionConfig& config);
}  // namespace tessaline::database
