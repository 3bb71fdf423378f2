/*
 * Reports on and empties a list of pooled clients guarded by connections_mutex_, beside a copy of
 * the record that went through strip_connection_secrets first.
 */
#include "database/connections/pool.hpp"

#include <algorithm>
#include <mutex>

#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {

using utils::ConnectionConfig;

ConnectionPool::ConnectionPool(const ConnectionConfig& config) : config_(utils::strip_connection_secrets(config)) {}

PoolStats ConnectionPool::get_stats() const {
  // One lock covers both counts, so active cannot exceed total and the subtraction for idle cannot
  // wrap.
  std::shared_lock lock(connections_mutex_);
  PoolStats stats;
  stats.total_connections = connections_.size();
  stats.active_connections = static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) { return entry.in_use; }));
  stats.idle_connections = stats.total_connections - stats.active_connections;
  stats.available_permits = available_permits_;
  stats.max_connections = MAX_CONNECTIONS;
  return stats;
}

void ConnectionPool::close() {
  TESSALINE_LOG_INFO("关闭连接池");
  {
    // The block releases the lock before the last log line.
    std::unique_lock lock(connections_mutex_);
    connections_.clear();
  }
  TESSALINE_LOG_INFO("连接池已关闭");
}

}  // namespace tessaline::database
