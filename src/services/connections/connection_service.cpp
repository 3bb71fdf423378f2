/*
 * Ties together the saved records in store_, the live clients in manager_, the pools in pools_ and
 * an object-storage registry that may be absent. Changes are saved through the store first, and
 * only then are clients and pools dropped or rebuilt to match. Connecting registers a client if
 * there is none, tests it, opens a pool and, for some database types, probes the _internal
 * database. change_mutex_ keeps create, update, delete and the plain replace-all from overlapping.
 * Records pass between the parts with encrypted secrets and are decrypted just before a client is
 * made from them.
 */
#include "services/connections/connection_service.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"
#include "services/connections/connection_texts.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/record_fields.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::services {

constexpr std::string_view LOG_TARGET = "Tessaline::services::connection_service";

using connection_detail::outer_text;
using connection_detail::save_failure;
using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::Error;
using utils::Json;

namespace {

//! The `_internal` probe's steps wait at most this long each; a step that takes longer is left to
//! finish on its own (its request has its own time limit) and its outcome is dropped.
constexpr std::chrono::seconds PROBE_STEP_LIMIT{10};

// Runs the step on a thread of its own and waits for it up to the limit. An empty optional means
// that time ran out; otherwise it holds the step's own result, which may itself be an error, so
// callers check two levels.
template <class T>
std::optional<utils::Result<T>> within_limit(std::function<utils::Result<T>()> step) {
  // Shared with the thread, which may still be running after this function has returned. For the
  // same reason a step must own what it uses and not refer to the caller's locals.
  auto promise = std::make_shared<std::promise<utils::Result<T>>>();
  auto future = promise->get_future();
  std::thread([promise, step = std::move(step)] {
    utils::install_thread_signal_stack();
    // The step has to report failure through its Result: an exception that leaves a detached
    // thread's function ends the process.
    promise->set_value(step());
  }).detach();
  // A future obtained from a promise does not wait in its destructor, so returning here really
  // leaves the slow step behind.
  if (future.wait_for(PROBE_STEP_LIMIT) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// A missing time becomes JSON null, so the key is still present in the output.
Json time_value(const std::optional<utils::UtcTime>& time) {
  if (!time) return nullptr;
  return utils::format_rfc3339(*time);
}

// Shared by the test, registration and connect paths, so a missing record gives the same text and
// key in each.
Error config_missing(std::string_view id) {
  return Error::not_found(fmt::format("连接配置不存在: {}", id))
      .with_key("connection_config_missing", {std::string(id)});
}

}  // namespace

// -- construction -----------------------------------------------------------------------------------

ConnectionService::ConnectionService(utils::Result<std::filesystem::path> storage_path,
                                     std::shared_ptr<const utils::EncryptionService> encryption,
                                     std::shared_ptr<database::ConnectionManager> manager)
    : store_(std::move(storage_path)),
      manager_(manager ? std::move(manager) : std::make_shared<database::ConnectionManager>()),
      encryption_(std::move(encryption)),
      monitor_(manager_) {}

std::shared_ptr<ConnectionService> ConnectionService::create(std::shared_ptr<const utils::EncryptionService> encryption,
                                                             std::shared_ptr<database::ConnectionManager> manager) {
  auto directory = utils::get_config_dir();
  // Just a starting value, since a Result must hold something; both branches below replace it.
  utils::Result<std::filesystem::path> path =
      std::unexpected(Error("无法获取系统配置目录", utils::ErrorKind::Io).with_key("config_dir_unavailable"));
  if (directory) {
    path = *directory / CONNECTIONS_FILE_NAME;
  } else {
    // A file in the working folder would be someone else's file, or a secret in the wrong place.
    TESSALINE_LOG_WARN("获取存储路径失败，连接配置不会被读取或保存: {}", directory.error().render());
    // The service is still built without a path. The error stays in the store and becomes the
    // cause when something needs the file.
    path = std::unexpected(std::move(directory).error());
  }
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(path), std::move(encryption), std::move(manager)));
}

std::shared_ptr<ConnectionService> ConnectionService::create_at(
    utils::Result<std::filesystem::path> storage_path, std::shared_ptr<const utils::EncryptionService> encryption,
    std::shared_ptr<database::ConnectionManager> manager) {
  // Takes the path as given, even one that holds an error, and does not consult the system's
  // config folder.
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(storage_path), std::move(encryption), std::move(manager)));
}

void ConnectionService::attach_object_storage_registry(std::shared_ptr<database::s3::S3ClientRegistry> registry) {
  std::lock_guard lock(registry_mutex_);
  registry_ = std::move(registry);
}

std::shared_ptr<database::s3::S3ClientRegistry> ConnectionService::registry() const {
  std::lock_guard lock(registry_mutex_);
  // Returns a copy of the pointer, so the registry stays alive for the caller after the lock is
  // released. It is null until one has been attached, hence the check at each use.
  return registry_;
}

// -- stored records -----------------------------------------------------------------------------------

std::optional<ConnectionConfig> ConnectionService::get_connection(std::string_view id) const {
  return store_.get_connection(id);
}

std::vector<ConnectionConfig> ConnectionService::get_connections() const { return store_.get_connections(); }

// Counts the manager's clients, not the saved records, so a connection that was created but not
// yet used is missing from it.
std::size_t ConnectionService::get_connection_count() const { return manager_->connection_count(); }

std::vector<ConnectionConfig> ConnectionService::get_stored_connections() const {
  TESSALINE_LOG_DEBUG("获取所有连接配置");
  // These copies keep their stored secrets, unlike those of get_connections.
  auto copies = store_.get_stored_connections();
  TESSALINE_LOG_INFO("返回 {} 个连接配置", copies.size());
  return copies;
}

// Saves the record under its id, replacing an existing one, and opens nothing: register_connection
// makes the client when it is first needed.
utils::Result<std::string> ConnectionService::create_connection(ConnectionConfig config) {
  TESSALINE_LOG_DEBUG("创建连接: {}", config.name);
  // Spans the whole change, so the record read here is still the current one when the merged
  // version is saved.
  std::lock_guard change(change_mutex_);
  auto stored = store_.stored_copy(config.id);
  if (stored) TESSALINE_LOG_WARN("连接 ID '{}' 已存在，将覆盖现有连接", config.id);
  auto now = utils::utc_now();
  // The caller's time comes first, then the stored one, then now: a replacement without a time,
  // for a record created at t1, keeps t1.
  if (!config.created_at) config.created_at = stored && stored->created_at ? stored->created_at : now;
  config.updated_at = now;
  // Replacing a stored connection keeps the secrets the new record leaves out.
  auto encrypted = stored ? utils::merge_connection_secrets(config, *stored, *encryption_)
                          : utils::encrypt_connection_secrets(config, *encryption_);
  if (!encrypted) return std::unexpected(std::move(encrypted).error());
  // Taken before the commit, whose change moves the record out of encrypted.
  auto id = encrypted->id;
  auto name = encrypted->name;
  // Memory and the clients change only once the file holds the change: a failed save leaves the
  // old connection, and its client, as they were.
  if (auto saved = store_.commit_change([&](auto& configs) { configs.insert_or_assign(id, std::move(*encrypted)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  // The manager would otherwise go on using a client with the replaced settings, because
  // register_connection does nothing when it finds one.
  if (stored) manager_->remove_connection(id);
  TESSALINE_LOG_INFO("连接 '{}' 创建成功（延迟初始化）", name);
  return id;
}

// Merges the incoming record with the stored one, saves it, and then rebuilds the client. The
// steps after the save do not undo it: if the new client cannot be added, the error is returned
// while the new settings stay stored.
utils::Status ConnectionService::update_connection(ConnectionConfig incoming) {
  TESSALINE_LOG_DEBUG("更新连接: {}", incoming.name);
  std::lock_guard change(change_mutex_);
  auto stored = store_.stored_copy(incoming.id);
  if (!stored)
    return std::unexpected(
        Error::not_found(fmt::format("连接 '{}' 不存在", incoming.id)).with_key("connection_missing", {incoming.id}));
  // Secrets missing from the incoming record are filled in from the stored one, so the page can
  // send an edit without them.
  TESSALINE_ASSIGN_OR_RETURN(auto config, utils::merge_connection_secrets(incoming, *stored, *encryption_));
  config.updated_at = utils::utc_now();
  // The page's form may leave the creation time out; the connection was still created then.
  if (!config.created_at) config.created_at = stored->created_at;
  // Until the file holds the change, the old record and its client keep serving.
  if (auto saved = store_.commit_change(
          [&](auto& configs) { configs.insert_or_assign(config.id, utils::clone_connection_config(config)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  // Removed before add_connection below, so that the old client does not stand in the way of the
  // new one under the same id.
  manager_->remove_connection(config.id);
  // The old type is taken from the copy read before the save, since the store already holds the
  // new record.
  bool was_object_storage = database::db_type_is_object_store(stored->db_type);
  bool is_object_storage = database::db_type_is_object_store(config.db_type);
  if (was_object_storage && !is_object_storage) {
    // No client of the old kind may outlive the change.
    pools_.close(config.id);
    if (auto objects = registry()) objects->remove_client(config.id);
  }
  // The decrypted copy is separate from config, which went to the store in encrypted form.
  TESSALINE_ASSIGN_OR_RETURN(auto plain, utils::decrypt_connection_secrets(config, *encryption_));
  if (auto added = manager_->add_connection(plain); !added)
    return std::unexpected(
        Error::wrap("添加新连接失败", std::move(added).error()).with_key("connection_add_new_failed"));
  if (is_object_storage) {
    // Without an attached registry the update still succeeds, and the client in the manager is the
    // only one.
    if (auto objects = registry()) {
      TESSALINE_LOG_INFO("更新全局 S3ClientManager 中的对象存储连接: {}", config.id);
      objects->add_client(config.id, database::s3::client_settings(plain));
      TESSALINE_LOG_INFO("对象存储连接已更新到全局 S3ClientManager: {}", config.id);
    }
  }
  TESSALINE_LOG_INFO("连接 '{}' 更新成功", config.name);
  return {};
}

// Deleting an unknown id succeeds with a warning and still clears anything live under that id, so
// it can be repeated without harm.
utils::Status ConnectionService::delete_connection(std::string_view id) {
  TESSALINE_LOG_INFO("🗑️  开始删除连接: {}", id);
  std::lock_guard change(change_mutex_);
  // This check affects the log only; the client is removed below whatever its state.
  if (auto status = manager_->get_status(id); status && status->status == ConnectionState::Connected)
    TESSALINE_LOG_WARN("连接 '{}' 处于已连接状态，将在删除时自动断开", id);
  bool erased = false;
  std::vector<std::string> remaining;
  TESSALINE_LOG_INFO("💾 开始保存更新后的配置到文件...");
  // The connection stays, client and all, until the file no longer holds it.
  auto saved = store_.commit_change([&](auto& configs) {
    // Both captured values describe the edited copy and are used only after the commit has
    // succeeded, when that copy is the current state.
    erased = configs.erase(std::string(id)) > 0;
    for (const auto& entry : configs) remaining.push_back(entry.first);
  });
  if (!saved) {
    TESSALINE_LOG_ERROR("❌ 保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  if (erased) {
    TESSALINE_LOG_INFO("✅ 已从内存配置中移除: {}", id);
    TESSALINE_LOG_INFO("📊 删除后内存中剩余连接数: {}", remaining.size());
    TESSALINE_LOG_INFO("📋 删除后剩余的连接ID列表: {}", quoted_id_list(remaining));
  } else {
    TESSALINE_LOG_WARN("⚠️  配置中未找到要删除的连接: {}", id);
  }
  manager_->remove_connection(id);
  TESSALINE_LOG_INFO("✅ 已从连接管理器移除: {}", id);
  // A deleted connection keeps no pool and no object-storage client with its keys.
  pools_.close(id);
  if (auto objects = registry()) objects->remove_client(id);
  TESSALINE_LOG_INFO("🎉 连接 '{}' 删除成功", id);
  return {};
}

// Turns the given plain records into the encrypted map that both forms of replace_all_connections
// save. It fills in the times in the caller's list as it goes, and the first record that cannot be
// encrypted ends it with an error.
utils::Result<ConnectionStore::Records> ConnectionService::encrypted_replacement(
    std::vector<ConnectionConfig>& plain) const {
  // Read once, so all records without a creation time get the same one.
  auto now = utils::utc_now();
  ConnectionStore::Records replacement;
  for (auto& config : plain) {
    TESSALINE_LOG_DEBUG("创建连接: {}", config.name);
    if (!config.created_at) config.created_at = now;
    config.updated_at = now;
    TESSALINE_ASSIGN_OR_RETURN(auto encrypted, utils::encrypt_connection_secrets(config, *encryption_));
    auto id = encrypted.id;
    // The id is a separate copy because the record is moved in the same call. Of two records with
    // one id the later stays: a, b, a gives two entries.
    replacement.insert_or_assign(std::move(id), std::move(encrypted));
  }
  return replacement;
}

// Must run after the new records are saved, so a failed replacement leaves the old clients
// working. It also covers ids that occur in the new list, because their clients carry the old
// settings.
void ConnectionService::drop_live(const ConnectionStore::Records& replaced) {
  // No client, pool or object-storage entry of a replaced connection outlives the change.
  for (const auto& entry : replaced) {
    manager_->remove_connection(entry.first);
    pools_.close(entry.first);
    if (auto objects = registry()) objects->remove_client(entry.first);
  }
}

utils::Status ConnectionService::replace_all_connections(std::vector<ConnectionConfig> plain) {
  TESSALINE_LOG_DEBUG("替换所有连接配置");
  // Done before the lock is taken: it needs nothing from the store, and a failure here has changed
  // nothing stored or live.
  TESSALINE_ASSIGN_OR_RETURN(auto replacement, encrypted_replacement(plain));
  std::lock_guard change(change_mutex_);
  ConnectionStore::Records previous;
  // The exchange places the new records in the copy to be saved and hands back the old ones for
  // drop_live.
  if (auto saved =
          store_.commit_change([&](auto& configs) { previous = std::exchange(configs, std::move(replacement)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  drop_live(previous);
  TESSALINE_LOG_INFO("所有连接配置已替换为 {} 个连接", plain.size());
  return {};
}

utils::Status ConnectionService::replace_all_connections(std::vector<ConnectionConfig> plain,
                                                         const ConnectionsFileWriter& write) {
  TESSALINE_LOG_DEBUG("替换所有连接配置");
  // Checked first, so no record is encrypted when there is no file to write to.
  if (!store_.path())
    return std::unexpected(Error::wrap("创建配置目录失败", store_.path().error()).with_key("config_dir_create_failed"));
  TESSALINE_ASSIGN_OR_RETURN(auto replacement, encrypted_replacement(plain));
  // The store uses the caller's writer and gives back the records it replaced; on an error the
  // function ends here and the live clients are kept.
  TESSALINE_ASSIGN_OR_RETURN(auto previous, store_.replace_through(std::move(replacement), write));
  drop_live(previous);
  TESSALINE_LOG_INFO("所有连接配置已替换为 {} 个连接", plain.size());
  return {};
}

// -- tests and statuses ---------------------------------------------------------------------------------

utils::Result<ConnectionTestResult> ConnectionService::test_connection(std::string_view id) {
  TESSALINE_LOG_INFO("🔍 测试连接: {}", id);
  // A registered connection is tested through the client that queries use, so the outcome speaks
  // for that client and not just for the saved settings.
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已在管理器中，直接测试");
    auto tested = manager_->test_connection(id);
    if (!tested)
      return std::unexpected(Error::wrap("连接测试失败", std::move(tested).error()).with_key("connection_test_failed"));
    return tested;
  }
  TESSALINE_LOG_DEBUG("连接不在管理器中，使用配置创建临时客户端测试");
  auto stored = store_.stored_copy(id);
  if (!stored) return std::unexpected(config_missing(id));
  TESSALINE_LOG_DEBUG("🔐 解密敏感字段用于连接测试");
  // The temporary client needs readable secrets. Neither the store nor the manager's list of
  // connections is changed by this path.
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
  // Taken before the ids. For saved ids a, b, c, with a connected, b in error and c unknown to the
  // manager, the entries are a, b and a disconnected c, and to_test is [0], so only a is tested
  // again.
  auto snapshot = manager_->get_all_statuses();
  // Only the ids are taken under the store's lock; the re-tests below run without it.
  auto ids = store_.ids();
  std::vector<ConnectionStatus> entries(ids.size());
  std::vector<std::size_t> to_test;
  for (std::size_t index = 0; index < ids.size(); ++index) {
    auto found = snapshot.find(ids[index]);
    if (found == snapshot.end()) {
      entries[index] = database::disconnected_status(ids[index]);
      continue;
    }
    entries[index] = found->second;
    if (found->second.status == ConnectionState::Connected) to_test.push_back(index);
  }
  // The slot counts through to_test, not through entries. As the indexes in to_test are distinct,
  // no two tests write to the same entry and no lock is needed.
  database::run_side_by_side(to_test.size(), 16, [&](std::size_t slot) {
    auto& entry = entries[to_test[slot]];
    auto tested = manager_->test_connection(entry.id);
    // No result at all means the test could not be carried out and gets a fixed text; a test that
    // ran and failed brings its own.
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
    // Copied because the entry is moved in the next statement, along with the id inside it.
    auto id = entry.id;
    by_id.insert_or_assign(std::move(id), std::move(entry));
  }
  return by_id;
}

std::unordered_map<std::string, ConnectionTestResult> ConnectionService::health_check_all() {
  TESSALINE_LOG_DEBUG("执行所有连接的健康检查");
  return manager_->health_check_all();
}

// -- registration, connecting, pools --------------------------------------------------------------------

utils::Status ConnectionService::register_connection(std::string_view id, bool with_registry) {
  // Makes repeated calls harmless, but also means that an existing client is returned to as it is:
  // neither the client nor its registry entry is refreshed here.
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已存在于管理器中: {}", id);
    return {};
  }
  auto stored = store_.stored_copy(id);
  if (!stored) return std::unexpected(config_missing(id));
  auto plain = utils::decrypt_connection_secrets(*stored, *encryption_);
  // Handled by hand rather than by the macro, so that the log names the connection.
  if (!plain) {
    TESSALINE_LOG_ERROR("解密连接敏感字段失败: {} - {}", id, plain.error().render());
    return std::unexpected(std::move(plain).error());
  }
  if (auto added = manager_->add_connection(*plain); !added)
    return std::unexpected(
        Error::wrap("添加连接到管理器失败", std::move(added).error()).with_key("connection_add_failed"));
  // connect_to_database passes false for with_registry, so an object-storage client enters the
  // registry here only when another caller asks for it.
  if (database::db_type_is_object_store(plain->db_type) && with_registry) {
    if (auto objects = registry()) {
      TESSALINE_LOG_INFO("注册对象存储连接到全局 S3ClientManager: {}", id);
      objects->add_client(std::string(id), database::s3::client_settings(*plain));
      TESSALINE_LOG_INFO("对象存储连接已注册到全局 S3ClientManager: {}", id);
    }
  }
  TESSALINE_LOG_INFO("连接建立成功: {}", id);
  return {};
}

// Goes through registration, test, pool and probe in that order, and an error in the first three
// ends it. A client registered on the way stays in the manager when the test fails, so the next
// attempt goes straight to the test.
utils::Status ConnectionService::connect_to_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("连接到数据库: {}", id);
  if (!manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接在管理器中不存在，尝试建立连接: {}", id);
    // Checked ahead of register_connection, which would report the same case, to give a text that
    // tells the user to check the saved configuration.
    if (!store_.stored_copy(id)) {
      TESSALINE_LOG_ERROR("连接配置不存在: {}", id);
      return std::unexpected(Error::not_found(fmt::format("连接 '{}' 不存在，请检查连接配置是否正确保存", id))
                                 .with_key("connection_missing_saved", {std::string(id)}));
    }
    TESSALINE_LOG_INFO("找到连接配置，尝试建立连接: {}", id);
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
  // Two kinds of failure are told apart: no test result at all is returned unchanged, while a
  // result without success is turned into an error below.
  TESSALINE_ASSIGN_OR_RETURN(auto tested, manager_->test_connection(id));
  if (!tested.success) {
    // The advice is the text; the error it was given for travels quietly under it.
    auto text = fmt::format("连接测试失败: {}", tested.error.value_or(""));
    // Without a cause, or with one that is merely internal, the error is reported as a connection
    // failure. A more telling cause is wrapped instead, so it stays available below the text.
    if (!tested.cause || tested.cause->kind() == utils::ErrorKind::Internal)
      return std::unexpected(Error(std::move(text), utils::ErrorKind::Connection).with_key("connection_test_failed"));
    return std::unexpected(
        Error::wrap(std::move(text), *tested.cause).quiet_causes().with_key("connection_test_failed"));
  }
  // Read now rather than before the test, since the record may have been changed or deleted while
  // the test ran.
  auto stored = store_.stored_copy(id);
  if (!stored) return std::unexpected(config_missing(id));
  pools_.open(id, *stored);
  if (database::db_type_may_keep_internal_database(stored->db_type)) {
    // Returns nothing, so whatever the probe finds, the connection counts as established.
    probe_internal_database(id);
  } else {
    TESSALINE_LOG_DEBUG("跳过 _internal 数据库检查，数据库类型: {}", utils::wire_name(stored->db_type));
  }
  TESSALINE_LOG_INFO("成功连接到数据库: {}", id);
  return {};
}

// Looks for a database named _internal and runs a check query on it, writing the outcome to the
// log only. It has two steps of at most 10 seconds each, so it can delay connecting by about 20
// seconds.
void ConnectionService::probe_internal_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("检查 _internal 数据库: {}", id);
  auto client = manager_->get_connection(id);
  if (!client) {
    TESSALINE_LOG_WARN("连接到 _internal 数据库失败: {}", "获取连接失败");
    return;
  }
  // The client is captured by value, because after a timeout the step goes on running when this
  // function has already returned.
  auto databases = within_limit<std::vector<std::string>>([client = *client] { return client.get_databases(); });
  if (!databases) {
    TESSALINE_LOG_WARN("获取数据库列表超时，跳过 _internal 数据库检查: {}", id);
    return;
  }
  // The outer level said that the step finished in time; this one says whether the server's answer
  // was a success.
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
  auto check = client->statements().internal_database_check();
  // Some clients have no statement for this check, and then there is nothing further to do.
  if (!check) return;
  // The statement is moved into the step for the same reason as the client is copied: both must
  // live as long as the thread.
  auto measurements = within_limit<database::QueryResult>([client = *client, check = std::move(*check)] {
    return client.execute_query(check.text, std::string_view("_internal"), check.language);
  });
  if (!measurements)
    TESSALINE_LOG_WARN("_internal 数据库查询超时，但不影响主连接");
  else if (!*measurements)
    TESSALINE_LOG_WARN("_internal 数据库查询失败，但不影响主连接: {}", outer_text(measurements->error()));
  else
    TESSALINE_LOG_INFO("_internal 数据库连接验证成功: {}", id);
}

// Takes down the pool, the client and the registry entry but leaves the saved record, so the
// connection can be opened again from it. Unlike delete_connection, it does not touch the store.
void ConnectionService::disconnect_from_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("断开数据库连接: {}", id);
  pools_.close(id);
  // Disconnected means unusable: no client stays behind for queries or object commands.
  manager_->disconnect_connection(id);
  if (auto objects = registry()) objects->remove_client(id);
  TESSALINE_LOG_INFO("成功断开数据库连接: {}", id);
}

// -- information --------------------------------------------------------------------------------------

std::optional<Json> ConnectionService::get_connection_info(std::string_view connection_id) const {
  std::string id(connection_id);
  // This comes without the secrets, so nothing built from it below can give them away.
  auto config = get_connection(id);
  if (!config) return std::nullopt;
  auto status = manager_->get_status(id);
  Json info = nullptr;
  // The server's identity is read only from a connected client; in any other state serverInfo
  // stays null.
  if (status && status->status == utils::ConnectionState::Connected)
    if (auto client = manager_->get_connection(id)) info = client->metrics().server_identity();
  // Missing values are written as null rather than left out, so the set of keys is the same for
  // each connection.
  return Json{
      {"createdAt", time_value(config->created_at)},
      {"dbType", utils::wire_name(config->db_type)},
      {"host", config->host},
      {"id", config->id},
      {"name", config->name},
      {"port", config->port},
      {"serverInfo", std::move(info)},
      {"status", status ? utils::connection_status_to_value(*status) : Json(nullptr)},
      {"updatedAt", time_value(config->updated_at)},
      {"username", config->username ? Json(*config->username) : Json(nullptr)},
  };
}

Json ConnectionService::debug_snapshot() {
  Json dump = Json::object();
  dump["connection_count"] = get_connection_count();
  // Uses the records without secrets, not get_stored_connections, because the dump is meant to be
  // looked at.
  dump["connections"] = utils::connection_config_to_value(get_connections());
  Json statuses = Json::object();
  // This is more than a read of memory: get_all_statuses tests the connected ones again, so the
  // dump can take as long as those tests do.
  for (const auto& [id, status] : get_all_statuses()) statuses[id] = utils::connection_status_to_value(status);
  dump["statuses"] = std::move(statuses);
  dump["timestamp"] = utils::format_rfc3339_offset(utils::utc_now());
  return dump;
}

}  // namespace tessaline::services
