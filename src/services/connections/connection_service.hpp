#pragma once
// The saved connections of the user and everything live about them, behind one service: the
// stored records and their file (ConnectionStore), the connection manager with one client and one
// status per registered connection, the pools of connected connections (ConnectionPools), the
// object-storage registry kept in step, and the health monitor (HealthMonitor). One service exists
// per process; it is shared by every command that touches a database.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/connections/connection.hpp"
#include "database/model/object_store_registry.hpp"
#include "services/connections/connection_pools.hpp"
#include "services/connections/connection_store.hpp"
#include "services/connections/health_monitor.hpp"
#include "utils/config.hpp"
#include "utils/connection_status.hpp"
#include "utils/encryption.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::services {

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
  ConnectionService(const ConnectionService&) = delete;
  ConnectionService& operator=(const ConnectionService&) = delete;

  //! The resolved path, or the reason there is none.
  const utils::Result<std::filesystem::path>& storage_path() const { return store_.path(); }
  database::ConnectionManager& manager() const { return *manager_; }
  const std::shared_ptr<database::ConnectionManager>& shared_manager() const { return manager_; }
  const utils::EncryptionService& encryption() const { return *encryption_; }

  //! The object-storage registry that registration, updates and deletions keep in step.
  void attach_object_storage_registry(std::shared_ptr<database::s3::S3ClientRegistry> registry);

  // -- the connections file (see ConnectionStore) ----------------------------------------------
  utils::Status save_to_file() { return store_.save_to_file(); }
  utils::Status load_from_file() { return store_.load_from_file(); }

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
  using ConnectionsFileWriter = ConnectionStore::FileWriter;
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
  utils::Result<utils::Json> get_connection_pool_stats(std::string_view id) const { return pools_.stats(id); }

  // -- information ------------------------------------------------------------------------------
  //! The stored connection's fields (no secret), its status and, when it is connected, what its
  //! server tells about itself; nothing when it is not stored.
  std::optional<utils::Json> get_connection_info(std::string_view id) const;
  //! Count, records (no secret) and statuses (connected ones tested again), with the time.
  utils::Json debug_snapshot();

  // -- health monitor (see HealthMonitor) -------------------------------------------------------------
  utils::Status start_monitoring(std::uint64_t interval_seconds, HealthRecordSink sink) {
    return monitor_.start(interval_seconds, std::move(sink));
  }
  void stop_monitoring() { monitor_.stop(); }
  bool monitoring_active() const { return monitor_.active(); }

 private:
  ConnectionService(utils::Result<std::filesystem::path> storage_path,
                    std::shared_ptr<const utils::EncryptionService> encryption,
                    std::shared_ptr<database::ConnectionManager> manager);

  std::shared_ptr<database::s3::S3ClientRegistry> registry() const;
  //! Encrypts every record of `plain` for a replacement, stamped now.
  utils::Result<ConnectionStore::Records> encrypted_replacement(std::vector<utils::ConnectionConfig>& plain) const;
  //! Drops the clients, pools and object-storage entries of replaced connections.
  void drop_live(const ConnectionStore::Records& replaced);
  void probe_internal_database(std::string_view id);

  ConnectionStore store_;
  const std::shared_ptr<database::ConnectionManager> manager_;
  const std::shared_ptr<const utils::EncryptionService> encryption_;
  ConnectionPools pools_;

  //! One create, update, delete or replacement at a time, from its save to its clients.
  std::mutex change_mutex_;

  mutable std::mutex registry_mutex_;
  std::shared_ptr<database::s3::S3ClientRegistry> registry_;

  //! Last, so that it ends first.
  HealthMonitor monitor_;
};

}  // namespace tessaline::services
