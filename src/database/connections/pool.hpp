#pragma once
// The pool record of a connected connection. It lends nothing: its statistics report its fixed
// capacity. It keeps the connection's record without any secret.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "database/client.hpp"
#include "utils/config.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::database {

struct PooledConnection {
  DatabaseClient client;
  bool in_use = false;
};

struct PoolStats {
  std::size_t total_connections = 0;
  std::size_t active_connections = 0;
  std::size_t idle_connections = 0;
  std::size_t available_permits = 0;
  std::size_t max_connections = 0;
};

class ConnectionPool {
 public:
  static constexpr std::size_t MAX_CONNECTIONS = 10;
  static constexpr std::size_t MIN_CONNECTIONS = 1;
  static constexpr std::uint64_t CONNECTION_TIMEOUT_SECONDS = 30;
  static constexpr std::uint64_t IDLE_TIMEOUT_SECONDS = 300;
  static constexpr std::uint64_t MAX_LIFETIME_SECONDS = 3600;

  //! Keeps a copy of `config` with every secret removed.
  explicit ConnectionPool(const utils::ConnectionConfig& config);

  const utils::ConnectionConfig& config() const { return config_; }
  PoolStats get_stats() const;
  //! Releases every entry's client.
  void close();

 private:
  utils::ConnectionConfig config_;
  mutable std::shared_mutex connections_mutex_;
  std::vector<PooledConnection> connections_;
  std::size_t available_permits_ = MAX_CONNECTIONS;
};

}  // namespace tessaline::database
