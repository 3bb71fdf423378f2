#pragma once
// The saved connections of the user and everything live about them: the stored records (secrets
// encrypted) and their file "connections.json", the connection manager with one client and one
// status per registered connection, the pools of connected connections, and the health monitor.
// One service exists per process; it is shared by every command that touches a database.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "database/connections/connection.hpp"
#include "database/connections/pool.hpp"
#include "database/model/object_store_registry.hpp"
#include "utils/config.hpp"
#include "utils/connection_status.hpp"
#include "utils/encryption.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

//! The content of the connections file.
struct ConnectionStorage {
  std::vector<utils::ConnectionConfig> connections;
  std::string version;
  utils::UtcTime created_at;
  utils::UtcTime updated_at;
};
TESSALINE_RECORD(ConnectionStorage);

//! The version text every save writes.
inline constexpr std::string_view CONNECTION_STORAGE_VERSION = "1.0.0";
inline constexpr std::string_view CONNECTIONS_FILE_NAME = "connections.json";

//! Health-monitor intervals outside this range are refused: zero would spin, and a period beyond a
//! day is no monitoring.
inline constexpr std::uint64_t MIN_MONITOR_INTERVAL_SECONDS = 1;
inline constexpr std::uint64_t MAX_MONITOR_INTERVAL_SECONDS = 86'400;
inline constexpr std::uint64_t DEFAULT_MONITOR_INTERVAL_SECONDS = 30;

//! Receives every health record of the monitor (the page's "connection_health_update" event).
using HealthRecordSink = std::function<void(const utils::Json& record)>;

//! The health record of one tested connection: "type", "connection_id", "health" (the test
//! result) and "timestamp" (RFC 3339 with the offset written +00:00).
utils::Json make_health_record(std::string_view connection_id, const utils::ConnectionTestResult& result,
                               utils::UtcTime now);

//! ["a", "b"]: the id lists of the log records.
std::string quoted_id_list(const std::vector<std::string>& ids);

//! The object-storage client settings of a decrypted connection: its "s3" record when it has
//! one, else its host, user name, password and TLS switch.
database::s3::S3ClientConfig build_s3_client_config(const utils::ConnectionConfig& plain);

class ConnectionService : public std::enable_shared_from_this<ConnectionService> {
 public:
  //! The storage path is the configuration directory's "connections.json"; when that directory
  //! cannot be resolved the service keeps the reason and every load and save fails with it (no
  //! file in the working folder is ever used instead).
  static std::shared_ptr<ConnectionService> create(std::shared_ptr<const utils::EncryptionService> encryption,
                                                   std::shared_ptr<database::ConnectionManager> manager = nullptr);
  //! The same with a given path, or the reason there is none (tests).
  static std::shared_ptr<ConnectionService> create_at(utils::Result<std::filesystem::path> storage_path,
                                                      std::shared_ptr<const utils::EncryptionService> encryption,
                                                      std::shared_ptr<database::ConnectionManager> manager = nullptr);
  ~ConnectionService();
  ConnectionService(const ConnectionService&) = delete;
  ConnectionService& operator=(const ConnectionService&) = delete;

  //! The resolved path, or the reason there is none.
  const utils::Result<std::filesystem::path>& storage_path() const { return storage_path_; }
  database::ConnectionManager& manager() const { return *manager_; }
  const std::shared_ptr<database::ConnectionManager>& shared_manager() const { return manager_; }
  const utils::EncryptionService& encryption() const { return *encryption_; }

  //! The object-storage registry that registration, updates and deletions keep in step.
  void attach_object_storage_registry(std::shared_ptr<database::s3::S3ClientRegistry> registry);

  // -- the connections file ------------------------------------------------------------------
  //! Rewrites the whole file from memory through the atomic writer (temporary file, fsync,
  //! rename; 0600 in a 0700 directory). Saves are serialised and each writes one snapshot taken
  //! under its turn, so the file always holds the latest saved state. Refused while the file
  //! holds content that could not be loaded.
  utils::Status save_to_file();
  //! Replaces the stored records by the file's in one step; a missing file is success and changes
  //! nothing. Fails with "读取连接配置文件失败" or "解析连接配置文件失败" over the cause, leaving
  //! memory as it was.
  utils::Status load_from_file();

  // -- stored records (secrets removed from every copy handed out) -----------------------------
  std::optional<utils::ConnectionConfig> get_connection(std::string_view id) const;
  std::vector<utils::ConnectionConfig> get_connections() const;
  //! Connections with a client in the manager, not stored ones.
  std::size_t get_connection_count() const;
  //! Stores a record given with plain secrets (an existing id keeps the secrets the record leaves
  //! out) and saves; the id.
  utils::Result<std::string> create_connection(utils::ConnectionConfig config);
  //! Replaces a stored record, saves and registers it anew.
  utils::Status update_connection(utils::ConnectionConfig incoming);
  //! Removes the record, its client, pool and object-storage entry, and saves.
  utils::Status delete_connection(std::string_view id);
  //! Copies of every stored record with its secrets in stored form, for a settings export.
  std::vector<utils::ConnectionConfig> get_stored_connections() const;
  //! Replaces every stored connection by `plain` (secrets in plain text; a later equal id wins),
  //! in one step: all are encrypted first, then the file is saved, and only then are the old
  //! connections' clients and pools dropped. Any failure leaves the stored connections and the
  //! file as they were.
  utils::Status replace_all_connections(std::vector<utils::ConnectionConfig> plain);
  //! Writes "connections.json" (its path and new text) together with other files.
  using ConnectionsFileWriter = std::function<utils::Status(const std::filesystem::path&, const std::string&)>;
  //! The same replacement, with the file written by `write` (which may replace other files with it,
  //! all or nothing); memory changes only once `write` succeeded.
  utils::Status replace_all_connections(std::vector<utils::ConnectionConfig> plain, const ConnectionsFileWriter& write);

  // -- tests and statuses ----------------------------------------------------------------------
  //! Through the registered client, or a temporary one built from the stored record.
  utils::Result<utils::ConnectionTestResult> test_connection(std::string_view id);
  //! A record the page has not stored, with plain secrets; nothing is stored or registered.
  utils::ConnectionTestResult test_new_connection(const utils::ConnectionConfig& plain) const;
  //! One entry per stored record; connected ones are tested again, side by side.
  std::unordered_map<std::string, utils::ConnectionStatus> get_all_statuses();
  std::unordered_map<std::string, utils::ConnectionTestResult> health_check_all();

  // -- registration, connecting, pools -----------------------------------------------------------
  //! Builds the client of a stored connection in the manager; with `with_registry`, an
  //! object-storage connection is also entered in the attached registry.
  utils::Status register_connection(std::string_view id, bool with_registry);
  utils::Status connect_to_database(std::string_view id);
  //! Drops the pool and the client; the status becomes "disconnected".
  void disconnect_from_database(std::string_view id);
  utils::Result<utils::Json> get_connection_pool_stats(std::string_view id) const;

  // -- information ------------------------------------------------------------------------------
  //! The stored connection's fields (no secret), its status and, when it is connected, what its
  //! server tells about itself (InfluxDB: SHOW DIAGNOSTICS); nothing when it is not stored.
  std::optional<utils::Json> get_connection_info(std::string_view id) const;
  //! Count, records (no secret) and statuses (connected ones tested again), with the time.
  utils::Json debug_snapshot();

  // -- health monitor ------------------------------------------------------------------------------
  //! Starts the monitor unless it runs (then a warning only). Refuses an interval outside
  //! MIN_MONITOR_INTERVAL_SECONDS .. MAX_MONITOR_INTERVAL_SECONDS.
  utils::Status start_monitoring(std::uint64_t interval_seconds, HealthRecordSink sink);
  //! Stops the monitor and waits until its task has ended; harmless when none runs.
  void stop_monitoring();
  bool monitoring_active() const { return monitoring_active_.load(); }

 private:
  ConnectionService(utils::Result<std::filesystem::path> storage_path,
                    std::shared_ptr<const utils::EncryptionService> encryption,
                    std::shared_ptr<database::ConnectionManager> manager);

  std::optional<utils::ConnectionConfig> stored_copy(std::string_view id) const;
  //! Writes the records to the file; the file lock is held.
  utils::Status write_file_locked(const std::unordered_map<std::string, utils::ConnectionConfig>& configs);
  //! Applies `change` to a copy of the records, saves the copy, and only then makes it the records.
  utils::Status commit_change(
      const std::function<void(std::unordered_map<std::string, utils::ConnectionConfig>&)>& change);
  std::shared_ptr<database::s3::S3ClientRegistry> registry() const;
  void remove_pool(std::string_view id);
  void probe_internal_database(std::string_view id);
  void end_monitor();

  struct Monitor;

  const utils::Result<std::filesystem::path> storage_path_;
  const std::shared_ptr<database::ConnectionManager> manager_;
  const std::shared_ptr<const utils::EncryptionService> encryption_;

  mutable std::shared_mutex configs_mutex_;
  std::unordered_map<std::string, utils::ConnectionConfig> configs_;

  mutable std::shared_mutex pools_mutex_;
  std::unordered_map<std::string, std::shared_ptr<database::ConnectionPool>> pools_;

  //! One create, update, delete or replacement at a time, from its save to its clients.
  std::mutex change_mutex_;
  //! One save or load at a time; also guards `file_unloaded_`.
  std::mutex file_mutex_;
  //! Whether memory may lack what the file holds: until a load (or a save) succeeds, and after a
  //! failed load. An existing file is then never overwritten.
  bool file_unloaded_ = true;

  mutable std::mutex registry_mutex_;
  std::shared_ptr<database::s3::S3ClientRegistry> registry_;

  std::atomic<bool> monitoring_active_{false};
  //! Serialises start and stop; holds the running monitor.
  std::mutex monitor_mutex_;
  std::unique_ptr<Monitor> monitor_;
};

}  // namespace tessaline::services
