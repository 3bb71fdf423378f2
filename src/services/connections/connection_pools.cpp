/*
 * Holds connection pools by connection id behind one shared lock. Opening and closing take the
 * lock exclusively, while reading the figures shares it.
 */
#include "services/connections/connection_pools.hpp"

#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/logger.hpp"

namespace tessaline::services {

constexpr std::string_view LOG_TARGET = "Tessaline::services::connection_service";

void ConnectionPools::open(std::string_view id, const utils::ConnectionConfig& stored) {
  // Built before the lock is taken, so other connections' pools stay reachable in the meantime.
  auto pool = std::make_shared<database::ConnectionPool>(stored);
  std::unique_lock lock(mutex_);
  pools_.insert_or_assign(std::string(id), std::move(pool));
}

void ConnectionPools::close(std::string_view id) {
  std::unique_lock lock(mutex_);
  auto found = pools_.find(std::string(id));
  if (found == pools_.end()) return;
  // Closed while still in the map and under the lock, so stats cannot meet a half-closed pool.
  found->second->close();
  pools_.erase(found);
}

utils::Result<utils::Json> ConnectionPools::stats(std::string_view id) const {
  TESSALINE_LOG_DEBUG("获取连接池统计信息: {}", id);
  std::shared_lock lock(mutex_);
  auto found = pools_.find(std::string(id));
  if (found == pools_.end())
    return std::unexpected(utils::Error::not_found(fmt::format("连接池不存在: {}", id))
                               .with_key("connection_pool_missing", {std::string(id)}));
  // The shared lock is still held here, so close cannot drop the pool while it is being read.
  auto stats = found->second->get_stats();
  return utils::Json{
      {"connection_id", id},
      {"total_connections", stats.total_connections},
      {"active_connections", stats.active_connections},
      {"idle_connections", stats.idle_connections},
      {"available_permits", stats.available_permits},
      {"max_connections", stats.max_connections},
  };
}

}  // namespace tessaline::services
