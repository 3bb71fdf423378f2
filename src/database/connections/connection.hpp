#pragma once
// The live side of every registered connection: one client and one status per connection id.
// Commands take a connection's client here; tests and health checks run through it. Configurations
// arrive with plain-text secrets; nothing here reads the connections file or decrypts.
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/client.hpp"
#include "utils/config.hpp"
#include "utils/connection_status.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

//! How the manager builds clients; tests replace them.
struct ClientBuilders {
  using Builder = std::function<utils::Result<DatabaseClient>(const utils::ConnectionConfig& plain)>;
  //! The factory of every kind; may contact the server (InfluxDB version detection).
  Builder unified;

  static ClientBuilders standard();
};

//! The advice for a failed test, from what failed (the server's status, the kind, how the
//! connection failed); else the first line of the failure's text.
std::string classify_connection_error(const utils::Error& error);

//! A test that ran and failed, with its advice.
utils::ConnectionTestResult failed_test(std::string error);
//! A test that failed with `error`: the advice for it, and its record for the page.
utils::ConnectionTestResult failed_test(const utils::Error& error);
//! The status of a connection that has just been registered: "disconnected", nothing else known.
utils::ConnectionStatus disconnected_status(std::string id);

//! The text a database error shows where it is put into another text: its outermost message.
std::string error_display_text(const utils::Error& error);

class ConnectionManager {
 public:
  explicit ConnectionManager(ClientBuilders builders = ClientBuilders::standard());
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  //! Builds the client with the factory and stores it with a
  //! fresh "disconnected" status, replacing what the id had. Fails with "创建数据库客户端失败"
  //! over the cause; nothing is stored then.
  utils::Status add_connection(const utils::ConnectionConfig& plain);
  //! The id's client; "连接 '{}' 不存在" when it has none.
  utils::Result<DatabaseClient> get_connection(std::string_view id) const;
  bool has_connection(std::string_view id) const;
  std::optional<utils::ConnectionStatus> get_status(std::string_view id) const;
  std::unordered_map<std::string, utils::ConnectionStatus> get_all_statuses() const;
  std::size_t connection_count() const;

  //! Tests the registered client and records the outcome in its status; a failed test is a
  //! result. Fails only with get_connection's error.
  utils::Result<utils::ConnectionTestResult> test_connection(std::string_view id);
  //! Every registered connection, tested side by side so that one slow server holds up no other.
  std::unordered_map<std::string, utils::ConnectionTestResult> health_check_all();
  //! Drops the client and the status; holders of the client keep a working handle.
  void remove_connection(std::string_view id);
  //! Drops the client and keeps a status "disconnected" (error and latency cleared).
  void disconnect_connection(std::string_view id);
  //! A temporary client for a configuration that is not registered; never fails, changes no map.
  utils::ConnectionTestResult test_new_connection(const utils::ConnectionConfig& plain) const;
  //! A client for a configuration that is not registered (a connection being edited); changes no map.
  utils::Result<DatabaseClient> unregistered_client(const utils::ConnectionConfig& plain) const;

 private:
  void update_status(std::string_view id, utils::ConnectionState state, std::optional<std::string> error,
                     std::optional<std::uint64_t> latency);
  utils::Result<DatabaseClient> build_client(const utils::ConnectionConfig& plain) const;

  ClientBuilders builders_;
  mutable std::shared_mutex clients_mutex_;
  std::unordered_map<std::string, DatabaseClient> clients_;
  mutable std::shared_mutex statuses_mutex_;
  std::unordered_map<std::string, utils::ConnectionStatus> statuses_;
};

//! Runs `work(index)` for 0 .. count-1 on up to `max_parallel` threads and waits for all.
void run_side_by_side(std::size_t count, std::size_t max_parallel, const std::function<void(std::size_t)>& work);

}  // namespace tessaline::database
