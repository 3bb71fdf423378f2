/*
 * Tests connections and reports their states. A connection known to the manager is tested through
 * its existing client, any other through a temporary one made from the decrypted stored record.
 * The status listing combines the manager's snapshot with the ids of the saved records, and tests
 * again those that claim to be connected.
 */
#include <mutex>

#include <fmt/format.h>

#include "services/connection_service.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"

namespace tessaline::services {

using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::DbType;
using utils::Error;
using utils::Json;

// -- tests and statuses ---------------------------------------------------------------------------------

utils::Result<ConnectionTestResult> ConnectionService::test_connection(std::string_view id) {
  TESSALINE_LOG_INFO("🔍 测试连接: {}", id);
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已在管理器中，直接测试");
    auto tested = manager_->test_connection(id);
    if (!tested)
      return std::unexpected(Error::wrap("连接测试失败", std::move(tested).error()).with_key("connection_test_failed"));
    return tested;
  }
  TESSALINE_LOG_DEBUG("连接不在管理器中，使用配置创建临时客户端测试");
  auto stored = stored_copy(id);
  if (!stored)
    return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id))
                               .with_key("connection_config_missing", {std::string(id)}));
  TESSALINE_LOG_DEBUG("🔐 解密敏感字段用于连接测试");
  // The stored record holds encrypted secrets, while the manager needs usable ones; the decrypted
  // copy lives only as long as this call.
  TESSALINE_ASSIGN_OR_RETURN(auto plain, utils::decrypt_connection_secrets(*stored, *encryption_));
  return manager_->test_new_connection(plain);
}

ConnectionTestResult ConnectionService::test_new_connection(const ConnectionConfig& plain) const {
  TESSALINE_LOG_INFO("🆕 测试新连接: {}", plain.name);
  if (!plain.password)
    TESSALINE_LOG_DEBUG("⚠️  未提供密码");
  else
    TESSALINE_LOG_DEBUG("✓ 密码已提供（应该是明文）");
  return manager_->test_new_connection(plain);
}

std::unordered_map<std::string, ConnectionStatus> ConnectionService::get_all_statuses() {
  auto snapshot = manager_->get_all_statuses();
  std::vector<std::string> ids;
  {
    // Only the ids are taken under the lock; the re-tests below run without it.
    std::shared_lock lock(configs_mutex_);
    ids.reserve(configs_.size());
    for (const auto& entry : configs_) ids.push_back(entry.first);
  }
  // One entry per id, sized beforehand, so that each re-test writes to its own element and needs
  // no lock.
  std::vector<ConnectionStatus> entries(ids.size());
  std::vector<std::size_t> to_test;
  for (std::size_t index = 0; index < ids.size(); ++index) {
    auto found = snapshot.find(ids[index]);
    // The saved ids decide what is listed: one the manager does not know is reported as
    // disconnected, and one known only to the manager is left out.
    if (found == snapshot.end()) {
      entries[index] = database::disconnected_status(ids[index]);
      continue;
    }
    entries[index] = found->second;
    if (found->second.status == ConnectionState::Connected) to_test.push_back(index);
  }
  database::run_side_by_side(to_test.size(), 16, [&](std::size_t slot) {
    auto& entry = entries[to_test[slot]];
    auto tested = manager_->test_connection(entry.id);
    // A test that could not be carried out gets a fixed text; one that ran and failed passes on
    // its own error. A success leaves the entry as it was.
    if (!tested) {
      entry.status = ConnectionState::Error;
      entry.error = "连接测试失败";
    } else if (!tested->success) {
      entry.status = ConnectionState::Error;
      entry.error = tested->error;
    }
  });
  std::unordered_map<std::string, ConnectionStatus> by_id;
  for (auto& entry : entries) {
    // Copied first, because the entry that holds the id is moved in the next call.
    auto id = entry.id;
    by_id.insert_or_assign(std::move(id), std::move(entry));
  }
  return by_id;
}

std::unordered_map<std::string, ConnectionTestResult> ConnectionService::health_check_all() {
  TESSALINE_LOG_DEBUG("执行所有连接的健康检查");
  return manager_->health_check_all();
}

}  // namespace tessaline::services
