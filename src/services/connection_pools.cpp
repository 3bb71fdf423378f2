/*
 * Turns a saved connection into a live one and back. register_connection decrypts the stored
 * record and hands it to the manager; connect_to_database calls it when the manager has no client,
 * then tests the client, puts a pool in pools_ and, for types that may keep one, looks for the
 * _internal database. disconnect_from_database takes the pool and the client away again, and
 * get_connection_pool_stats reads pools_ under a shared lock. Failures to register or connect come
 * back as errors with a message key, while the probe only logs.
 */
#include <chrono>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client_backends.hpp"
#include "database/connections/connection_http.hpp"
#include "services/connection_service.hpp"
#include "services/connection_service_internal.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::services {

using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::Error;
using utils::Json;

namespace {

using connection_detail::outer_text;

//! The `_internal` probe's steps wait at most this long each; a step that takes longer is left to
//! finish on its own (its request has its own time limit) and its outcome is dropped.
constexpr std::chrono::seconds PROBE_STEP_LIMIT{10};

// Runs `step` on a detached thread and waits for its outcome through a future. An empty optional
// means that the limit passed; a filled one holds the step's own result, which may still be an
// error, so callers check both levels. The step can outlive the call, so it must own what it uses
// instead of referring to the caller's locals.
template <class T>
std::optional<utils::Result<T>> within_limit(std::function<utils::Result<T>()> step) {
  // The promise is shared with the thread because a late step still sets its value after this
  // function has returned. The future of a promise, unlike one from std::async, does not block in
  // its destructor, so a timeout returns at once.
  auto promise = std::make_shared<std::promise<utils::Result<T>>>();
  auto future = promise->get_future();
  std::thread([promise, step = std::move(step)] {
    utils::install_thread_signal_stack();
    promise->set_value(step());
  }).detach();
  if (future.wait_for(PROBE_STEP_LIMIT) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace

// -- registration, connecting, pools --------------------------------------------------------------------

utils::Status ConnectionService::register_connection(std::string_view id, bool with_registry) {
  // A registered id succeeds here without its record being read again, and with_registry then has
  // no effect.
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已存在于管理器中: {}", id);
    return {};
  }
  auto stored = stored_copy(id);
  if (!stored)
    return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id))
                               .with_key("connection_config_missing", {std::string(id)}));
  // The decrypted record is a local copy for the manager and the registry; configs_ keeps the
  // encrypted form.
  auto plain = utils::decrypt_connection_secrets(*stored, *encryption_);
  if (!plain) {
    TESSALINE_LOG_ERROR("解密连接敏感字段失败: {} - {}", id, plain.error().render());
    return std::unexpected(std::move(plain).error());
  }
  if (auto added = manager_->add_connection(*plain); !added)
    return std::unexpected(
        Error::wrap("添加连接到管理器失败", std::move(added).error()).with_key("connection_add_failed"));
  if (database::db_type_is_object_store(plain->db_type) && with_registry) {
    if (auto objects = registry()) {
      TESSALINE_LOG_INFO("注册对象存储连接到全局 S3ClientManager: {}", id);
      objects->add_client(std::string(id), build_s3_client_config(*plain));
      TESSALINE_LOG_INFO("对象存储连接已注册到全局 S3ClientManager: {}", id);
    }
  }
  TESSALINE_LOG_INFO("连接建立成功: {}", id);
  return {};
}

utils::Status ConnectionService::connect_to_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("连接到数据库: {}", id);
  if (!manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接在管理器中不存在，尝试建立连接: {}", id);
    if (!stored_copy(id)) {
      TESSALINE_LOG_ERROR("连接配置不存在: {}", id);
      return std::unexpected(Error::not_found(fmt::format("连接 '{}' 不存在，请检查连接配置是否正确保存", id))
                                 .with_key("connection_missing_saved", {std::string(id)}));
    }
    TESSALINE_LOG_INFO("找到连接配置，尝试建立连接: {}", id);
    // Passing false leaves the object-storage registry as it is.
    if (auto registered = register_connection(id, false); !registered) {
      TESSALINE_LOG_ERROR("建立连接失败: {} - {}", id, registered.error().render());
      // As the save failure: the cause's text is named once, and the cause travels whole.
      auto text = fmt::format("连接 '{}' 建立失败: {}", id, outer_text(registered.error()));
      return std::unexpected(Error(std::move(text), std::move(registered).error())
                                 .with_key("connection_open_failed", {std::string(id)})
                                 .quiet_causes());
    }
    TESSALINE_LOG_INFO("连接建立成功: {}", id);
  }
  // New and existing clients both pass through this test, so a client kept from an earlier call
  // must answer again before it gets a pool.
  TESSALINE_ASSIGN_OR_RETURN(auto tested, manager_->test_connection(id));
  if (!tested.success) {
    // The advice is the text; the error it was given for travels quietly under it.
    auto text = fmt::format("连接测试失败: {}", tested.error.value_or(""));
    // Without a cause, or with one of kind Internal, the failure is reported as a plain Connection
    // error; any other cause is wrapped and stays reachable.
    if (!tested.cause || tested.cause->kind() == utils::ErrorKind::Internal)
      return std::unexpected(Error(std::move(text), utils::ErrorKind::Connection).with_key("connection_test_failed"));
    return std::unexpected(
        Error::wrap(std::move(text), *tested.cause).quiet_causes().with_key("connection_test_failed"));
  }
  // The record is looked up again because no lock on configs_ is held during the test, and it may
  // have been deleted meanwhile.
  auto stored = stored_copy(id);
  if (!stored)
    return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id))
                               .with_key("connection_config_missing", {std::string(id)}));
  auto pool = std::make_shared<database::ConnectionPool>(*stored);
  {
    std::unique_lock lock(pools_mutex_);
    // Connecting again replaces the pool of the same id. The pool is built before the lock is
    // taken, so readers of pools_ wait only for the swap.
    pools_.insert_or_assign(std::string(id), std::move(pool));
  }
  if (database::db_type_may_keep_internal_database(stored->db_type)) {
    probe_internal_database(id);
  } else {
    TESSALINE_LOG_DEBUG("跳过 _internal 数据库检查，数据库类型: {}", utils::wire_name(stored->db_type));
  }
  TESSALINE_LOG_INFO("成功连接到数据库: {}", id);
  return {};
}

// A failure here is logged and ends the probe without changing the outcome of connect_to_database.
// The caller does wait for it: two steps of at most 10 seconds each can delay a connect by about
// 20 seconds.
void ConnectionService::probe_internal_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("检查 _internal 数据库: {}", id);
  auto client = manager_->get_connection(id);
  if (!client) {
    TESSALINE_LOG_WARN("连接到 _internal 数据库失败: {}", "获取连接失败");
    return;
  }
  // The step gets its own copy of the client, since it may still be running after this method has
  // returned.
  auto databases = within_limit<std::vector<std::string>>([client = *client] { return client.get_databases(); });
  if (!databases) {
    TESSALINE_LOG_WARN("获取数据库列表超时，跳过 _internal 数据库检查: {}", id);
    return;
  }
  if (!*databases) {
    TESSALINE_LOG_WARN("获取数据库列表失败，无法检查 _internal 数据库: {}", outer_text(databases->error()));
    return;
  }
  TESSALINE_LOG_DEBUG("成功获取数据库列表，共 {} 个数据库", (*databases)->size());
  bool found = std::find((*databases)->begin(), (*databases)->end(), "_internal") != (*databases)->end();
  if (!found) {
    TESSALINE_LOG_DEBUG("未发现 _internal 数据库，可能是较旧版本的 InfluxDB: {}", id);
    return;
  }
  TESSALINE_LOG_INFO("发现 _internal 数据库，用于监控数据收集: {}", id);
  auto measurements = within_limit<database::QueryResult>([client = *client] {
    return client.execute_query("SHOW MEASUREMENTS", std::string_view("_internal"),
                                database::StatementLanguage::InfluxQL);
  });
  if (!measurements)
    TESSALINE_LOG_WARN("_internal 数据库查询超时，但不影响主连接");
  else if (!*measurements)
    TESSALINE_LOG_WARN("_internal 数据库查询失败，但不影响主连接: {}", outer_text(measurements->error()));
  else
    TESSALINE_LOG_INFO("_internal 数据库连接验证成功: {}", id);
}

void ConnectionService::disconnect_from_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("断开数据库连接: {}", id);
  // The record in configs_ is not touched, so a later connect_to_database can build the client
  // from it again.
  remove_pool(id);
  // Disconnected means unusable: no client stays behind for queries or object commands.
  manager_->disconnect_connection(id);
  if (auto objects = registry()) objects->remove_client(id);
  TESSALINE_LOG_INFO("成功断开数据库连接: {}", id);
}

utils::Result<Json> ConnectionService::get_connection_pool_stats(std::string_view id) const {
  TESSALINE_LOG_DEBUG("获取连接池统计信息: {}", id);
  std::shared_lock lock(pools_mutex_);
  auto found = pools_.find(std::string(id));
  // A connection without a pool, even a stored one, is an error here and not a set of zero
  // figures.
  if (found == pools_.end())
    return std::unexpected(
        Error::not_found(fmt::format("连接池不存在: {}", id)).with_key("connection_pool_missing", {std::string(id)}));
  auto stats = found->second->get_stats();
  return Json{
      {"connection_id", id},
      {"total_connections", stats.total_connections},
      {"active_connections", stats.active_connections},
      {"idle_connections", stats.idle_connections},
      {"available_permits", stats.available_permits},
      {"max_connections", stats.max_connections},
  };
}

}  // namespace tessaline::services
