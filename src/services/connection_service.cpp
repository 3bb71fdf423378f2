#include "services/connection_service.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client_backends.hpp"
#include "database/connection_http.hpp"
#include "database/model/query_result.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/persistence.hpp"
#include "utils/record_fields.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::services {

using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::DbType;
using utils::Error;
using utils::Json;

namespace {

std::vector<std::string> ids_of(const std::vector<ConnectionConfig>& configs) {
  std::vector<std::string> ids;
  ids.reserve(configs.size());
  for (const auto& config : configs) ids.push_back(config.id);
  return ids;
}

//! The outermost message of an error, as an outer text shows it.
std::string outer_text(const Error& error) {
  if (error.classified()) {
    std::string text(utils::error_kind_prefix(error.label()));
    if (error.label() != utils::ErrorKind::Timeout) text += error.message();
    return text;
  }
  return error.message();
}

Error save_failure(const Error& cause) { return Error(fmt::format("保存连接配置失败: {}", outer_text(cause)), cause); }

//! The `_internal` probe's steps wait at most this long each; a step that takes longer is left to
//! finish on its own (its request has its own time limit) and its outcome is dropped.
constexpr std::chrono::seconds PROBE_STEP_LIMIT{10};

template <class T>
std::optional<utils::Result<T>> within_limit(std::function<utils::Result<T>()> step) {
  auto promise = std::make_shared<std::promise<utils::Result<T>>>();
  auto future = promise->get_future();
  std::thread([promise, step = std::move(step)] {
    utils::install_thread_signal_stack();
    promise->set_value(step());
  }).detach();
  if (future.wait_for(PROBE_STEP_LIMIT) != std::future_status::ready) return std::nullopt;
  return future.get();
}

Json server_info(const ConnectionService& service, const std::string& id) {
  auto client = service.manager().get_connection(id);
  if (!client) return nullptr;
  if (client->influx_driver()) {
    auto diagnostics = client->execute_query("SHOW DIAGNOSTICS", std::nullopt, database::StatementLanguage::InfluxQL);
    if (!diagnostics) return nullptr;
    return Json{{"diagnostics", database::query_result_to_value(*diagnostics)}, {"type", "influxdb"}};
  }
  if (client->object_storage()) return Json{{"type", "object-storage"}};
  // The version the server reports, as InfluxDB's diagnostics are the server's own.
  auto locked = client->lock_iotdb();
  if (!locked) return nullptr;
  auto version = locked->server_version();
  if (!version) return nullptr;
  return Json{{"type", "iotdb"}, {"version", *version}};
}

Json time_value(const std::optional<utils::UtcTime>& time) {
  if (!time) return nullptr;
  return utils::format_rfc3339(*time);
}

}  // namespace

TESSALINE_RECORD(ConnectionStorage) {
  using R = ConnectionStorage;
  static const utils::RecordCodec codec{
      "ConnectionStorage",
      utils::field<&R::connections>("connections"),
      utils::field<&R::version>("version"),
      utils::field<&R::created_at>("created_at"),
      utils::field<&R::updated_at>("updated_at"),
  };
  return codec;
}

std::string quoted_id_list(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) text += ", ";
    text += Json(ids[index]).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "]";
  return text;
}

Json make_health_record(std::string_view connection_id, const ConnectionTestResult& result, utils::UtcTime now) {
  return Json{
      {"type", "connection_health_update"},
      {"connection_id", connection_id},
      {"health", utils::to_json_value(result)},
      {"timestamp", utils::format_rfc3339_offset(now)},
  };
}

database::s3::S3ClientConfig build_s3_client_config(const ConnectionConfig& plain) {
  database::s3::S3ClientConfig settings;
  settings.timeout = database::connection_request_timeout(plain);
  settings.connect_timeout = database::connection_connect_timeout(plain);
  auto non_empty = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (text && !text->empty()) return text;
    return std::nullopt;
  };
  const utils::S3Config* s3 = plain.driver_config && plain.driver_config->s3 ? &*plain.driver_config->s3 : nullptr;
  if (s3 == nullptr) {
    settings.endpoint = plain.host.empty() ? std::nullopt : std::optional<std::string>(plain.host);
    settings.region = "us-east-1";
    settings.access_key = plain.username.value_or("");
    settings.secret_key = plain.password.value_or("");
    settings.use_ssl = plain.ssl;
    settings.path_style = false;
    return settings;
  }
  settings.endpoint = non_empty(s3->endpoint);
  settings.region = non_empty(s3->region).value_or("us-east-1");
  settings.access_key = s3->access_key ? *s3->access_key : plain.username.value_or("");
  settings.secret_key = s3->secret_key ? *s3->secret_key : plain.password.value_or("");
  settings.use_ssl = s3->use_ssl.value_or(true);
  settings.path_style = s3->path_style.value_or(false);
  settings.session_token = non_empty(s3->session_token);
  settings.custom_domain = non_empty(s3->custom_domain);
  return settings;
}

// -- construction -----------------------------------------------------------------------------------

struct ConnectionService::Monitor {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

ConnectionService::ConnectionService(utils::Result<std::filesystem::path> storage_path,
                                     std::shared_ptr<const utils::EncryptionService> encryption,
                                     std::shared_ptr<database::ConnectionManager> manager)
    : storage_path_(std::move(storage_path)),
      manager_(manager ? std::move(manager) : std::make_shared<database::ConnectionManager>()),
      encryption_(std::move(encryption)) {}

std::shared_ptr<ConnectionService> ConnectionService::create(std::shared_ptr<const utils::EncryptionService> encryption,
                                                             std::shared_ptr<database::ConnectionManager> manager) {
  auto directory = utils::get_config_dir();
  utils::Result<std::filesystem::path> path = std::unexpected(Error("无法获取系统配置目录"));
  if (directory) {
    path = *directory / CONNECTIONS_FILE_NAME;
  } else {
    // A file in the working folder would be someone else's file, or a secret in the wrong place.
    TESSALINE_LOG_WARN("获取存储路径失败，连接配置不会被读取或保存: {}", directory.error().render());
    path = std::unexpected(std::move(directory).error());
  }
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(path), std::move(encryption), std::move(manager)));
}

std::shared_ptr<ConnectionService> ConnectionService::create_at(
    utils::Result<std::filesystem::path> storage_path, std::shared_ptr<const utils::EncryptionService> encryption,
    std::shared_ptr<database::ConnectionManager> manager) {
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(storage_path), std::move(encryption), std::move(manager)));
}

ConnectionService::~ConnectionService() { end_monitor(); }

void ConnectionService::attach_object_storage_registry(std::shared_ptr<database::s3::S3ClientRegistry> registry) {
  std::lock_guard lock(registry_mutex_);
  registry_ = std::move(registry);
}

std::shared_ptr<database::s3::S3ClientRegistry> ConnectionService::registry() const {
  std::lock_guard lock(registry_mutex_);
  return registry_;
}

std::optional<ConnectionConfig> ConnectionService::stored_copy(std::string_view id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::clone_connection_config(found->second);
}

// -- the connections file ---------------------------------------------------------------------------

utils::Status ConnectionService::save_to_file() {
  // One save at a time, each with the snapshot of its own turn: a later change is never
  // overwritten by an earlier snapshot.
  std::lock_guard file_lock(file_mutex_);
  std::unordered_map<std::string, ConnectionConfig> snapshot;
  {
    std::shared_lock lock(configs_mutex_);
    snapshot = configs_;
  }
  return write_file_locked(snapshot);
}

utils::Status ConnectionService::write_file_locked(const std::unordered_map<std::string, ConnectionConfig>& configs) {
  if (!storage_path_) {
    TESSALINE_LOG_ERROR("连接配置文件路径不可用: {}", storage_path_.error().render());
    return std::unexpected(Error("创建配置目录失败", storage_path_.error()));
  }
  const auto& path = *storage_path_;
  TESSALINE_LOG_INFO("📝 开始保存连接配置到文件: {}", utils::quoted_path(path));
  if (file_unloaded_) {
    // A file whose content memory does not hold (not loaded yet, or its load failed) is never
    // replaced; a missing one may be created.
    struct stat existing {};
    bool missing = ::stat(path.c_str(), &existing) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!missing)
      return std::unexpected(
          Error(fmt::format("连接配置文件 {} 未能成功加载，重新加载成功之前不会覆盖它", utils::quoted_path(path))));
  }
  ConnectionStorage storage;
  storage.connections.reserve(configs.size());
  for (const auto& entry : configs) storage.connections.push_back(utils::clone_connection_config(entry.second));
  TESSALINE_LOG_INFO("💾 准备保存 {} 个连接到文件", storage.connections.size());
  TESSALINE_LOG_INFO("📋 将要保存的连接ID列表: {}", quoted_id_list(ids_of(storage.connections)));
  storage.version = CONNECTION_STORAGE_VERSION;
  storage.created_at = utils::utc_now();
  storage.updated_at = utils::utc_now();
  if (auto parent = path.parent_path(); !parent.empty())
    if (auto created = utils::ensure_private_dir(parent); !created)
      return std::unexpected(Error("创建配置目录失败", std::move(created).error()));
  auto text = utils::to_indented_json_text(storage);
  TESSALINE_LOG_INFO("📦 序列化数据大小: {} bytes", text.size());
  if (auto written = utils::write_state_file(path, text); !written)
    return std::unexpected(Error("写入连接配置文件失败", std::move(written).error()));
  file_unloaded_ = false;
  TESSALINE_LOG_INFO("✅ 连接配置已成功保存到: {}", utils::quoted_path(path));
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) TESSALINE_LOG_INFO("✓ 文件大小验证: {} bytes", info.st_size);
  return {};
}

utils::Status ConnectionService::commit_change(
    const std::function<void(std::unordered_map<std::string, ConnectionConfig>&)>& change) {
  std::lock_guard file_lock(file_mutex_);
  std::unordered_map<std::string, ConnectionConfig> next;
  {
    std::shared_lock lock(configs_mutex_);
    next = configs_;
  }
  change(next);
  TESSALINE_RETURN_IF_ERROR(write_file_locked(next));
  std::unique_lock lock(configs_mutex_);
  configs_ = std::move(next);
  return {};
}

utils::Status ConnectionService::load_from_file() {
  if (!storage_path_) return std::unexpected(Error("读取连接配置文件失败", storage_path_.error()));
  const auto& path = *storage_path_;
  TESSALINE_LOG_INFO("📂 开始从文件加载连接配置: {}", utils::quoted_path(path));
  std::lock_guard file_lock(file_mutex_);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) {
      TESSALINE_LOG_INFO("⚠️  连接配置文件不存在，跳过加载");
      file_unloaded_ = false;
      return {};
    }
    // Something is there that cannot be looked at: it is not missing, so it must not be replaced.
    file_unloaded_ = true;
    return std::unexpected(Error("读取连接配置文件失败", utils::os_error(error_number)));
  }
  TESSALINE_LOG_INFO("📄 配置文件大小: {} bytes", info.st_size);
  // A file that cannot be read is set aside rather than left to lock every save out: the user
  // starts with no connections, can save new ones at once, and keeps the old file to recover.
  auto unreadable = [&](Error failure) -> utils::Status {
    if (utils::set_aside_unreadable(path, failure.chain_text()))
      file_unloaded_ = false;
    else
      file_unloaded_ = true;
    return std::unexpected(std::move(failure));
  };
  auto text = utils::read_state_file(path);
  if (!text) return unreadable(Error("读取连接配置文件失败", std::move(text).error()));
  TESSALINE_LOG_INFO("📖 读取到 {} bytes 的配置数据", text->size());
  auto storage = utils::from_json_text<ConnectionStorage>(*text);
  if (!storage) return unreadable(Error("解析连接配置文件失败", Error(std::move(storage).error())));
  TESSALINE_LOG_INFO("📦 从文件解析出 {} 个连接配置", storage->connections.size());
  TESSALINE_LOG_INFO("📋 加载的连接ID列表: {}", quoted_id_list(ids_of(storage->connections)));
  std::size_t loaded = 0;
  std::vector<std::string> ids_now;
  {
    // One replacement, so that no reader and no save ever sees a half-loaded list.
    std::unique_lock lock(configs_mutex_);
    if (!configs_.empty()) TESSALINE_LOG_INFO("🗑️  清空了 {} 个旧的内存配置", configs_.size());
    configs_.clear();
    for (auto& config : storage->connections) {
      auto id = config.id;
      configs_.insert_or_assign(id, std::move(config));
      TESSALINE_LOG_DEBUG("连接配置加载成功（未建立连接）: {}", id);
      ++loaded;
    }
    for (const auto& entry : configs_) ids_now.push_back(entry.first);
  }
  file_unloaded_ = false;
  TESSALINE_LOG_INFO("✅ 成功加载 {} 个连接配置到内存", loaded);
  TESSALINE_LOG_INFO("✓ 内存中当前连接数: {}", ids_now.size());
  TESSALINE_LOG_INFO("✓ 内存中的连接ID列表: {}", quoted_id_list(ids_now));
  return {};
}

// -- stored records -----------------------------------------------------------------------------------

std::optional<ConnectionConfig> ConnectionService::get_connection(std::string_view id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::strip_connection_secrets(found->second);
}

std::vector<ConnectionConfig> ConnectionService::get_connections() const {
  std::shared_lock lock(configs_mutex_);
  std::vector<ConnectionConfig> copies;
  copies.reserve(configs_.size());
  for (const auto& entry : configs_) copies.push_back(utils::strip_connection_secrets(entry.second));
  return copies;
}

std::size_t ConnectionService::get_connection_count() const { return manager_->connection_count(); }

utils::Result<std::string> ConnectionService::create_connection(ConnectionConfig config) {
  TESSALINE_LOG_DEBUG("创建连接: {}", config.name);
  std::lock_guard change(change_mutex_);
  auto stored = stored_copy(config.id);
  if (stored) TESSALINE_LOG_WARN("连接 ID '{}' 已存在，将覆盖现有连接", config.id);
  auto now = utils::utc_now();
  if (!config.created_at) config.created_at = stored && stored->created_at ? stored->created_at : now;
  config.updated_at = now;
  // Replacing a stored connection keeps the secrets the new record leaves out.
  auto encrypted = stored ? utils::merge_connection_secrets(config, *stored, *encryption_)
                          : utils::encrypt_connection_secrets(config, *encryption_);
  if (!encrypted) return std::unexpected(std::move(encrypted).error());
  auto id = encrypted->id;
  auto name = encrypted->name;
  // Memory and the clients change only once the file holds the change: a failed save leaves the
  // old connection, and its client, as they were.
  if (auto saved = commit_change([&](auto& configs) { configs.insert_or_assign(id, std::move(*encrypted)); }); !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  if (stored) manager_->remove_connection(id);
  TESSALINE_LOG_INFO("连接 '{}' 创建成功（延迟初始化）", name);
  return id;
}

void ConnectionService::remove_pool(std::string_view id) {
  std::unique_lock lock(pools_mutex_);
  auto found = pools_.find(std::string(id));
  if (found == pools_.end()) return;
  found->second->close();
  pools_.erase(found);
}

utils::Status ConnectionService::update_connection(ConnectionConfig incoming) {
  TESSALINE_LOG_DEBUG("更新连接: {}", incoming.name);
  std::lock_guard change(change_mutex_);
  auto stored = stored_copy(incoming.id);
  if (!stored) return std::unexpected(Error::not_found(fmt::format("连接 '{}' 不存在", incoming.id)));
  TESSALINE_ASSIGN_OR_RETURN(auto config, utils::merge_connection_secrets(incoming, *stored, *encryption_));
  config.updated_at = utils::utc_now();
  // The page's form may leave the creation time out; the connection was still created then.
  if (!config.created_at) config.created_at = stored->created_at;
  // Until the file holds the change, the old record and its client keep serving.
  if (auto saved = commit_change(
          [&](auto& configs) { configs.insert_or_assign(config.id, utils::clone_connection_config(config)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  manager_->remove_connection(config.id);
  bool was_object_storage = stored->db_type == DbType::ObjectStorage;
  bool is_object_storage = config.db_type == DbType::ObjectStorage;
  if (was_object_storage && !is_object_storage) {
    // No client of the old kind may outlive the change.
    remove_pool(config.id);
    if (auto objects = registry()) objects->remove_client(config.id);
  }
  TESSALINE_ASSIGN_OR_RETURN(auto plain, utils::decrypt_connection_secrets(config, *encryption_));
  if (auto added = manager_->add_connection(plain); !added)
    return std::unexpected(Error("添加新连接失败", std::move(added).error()));
  if (is_object_storage) {
    if (auto objects = registry()) {
      TESSALINE_LOG_INFO("更新全局 S3ClientManager 中的对象存储连接: {}", config.id);
      objects->add_client(config.id, build_s3_client_config(plain));
      TESSALINE_LOG_INFO("对象存储连接已更新到全局 S3ClientManager: {}", config.id);
    }
  }
  TESSALINE_LOG_INFO("连接 '{}' 更新成功", config.name);
  return {};
}

utils::Status ConnectionService::delete_connection(std::string_view id) {
  TESSALINE_LOG_INFO("🗑️  开始删除连接: {}", id);
  std::lock_guard change(change_mutex_);
  if (auto status = manager_->get_status(id); status && status->status == ConnectionState::Connected)
    TESSALINE_LOG_WARN("连接 '{}' 处于已连接状态，将在删除时自动断开", id);
  bool erased = false;
  std::vector<std::string> remaining;
  TESSALINE_LOG_INFO("💾 开始保存更新后的配置到文件...");
  // The connection stays, client and all, until the file no longer holds it.
  auto saved = commit_change([&](auto& configs) {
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
  remove_pool(id);
  if (auto objects = registry()) objects->remove_client(id);
  TESSALINE_LOG_INFO("🎉 连接 '{}' 删除成功", id);
  return {};
}

std::vector<ConnectionConfig> ConnectionService::get_stored_connections() const {
  TESSALINE_LOG_DEBUG("获取所有连接配置");
  std::vector<ConnectionConfig> copies;
  {
    std::shared_lock lock(configs_mutex_);
    copies.reserve(configs_.size());
    for (const auto& entry : configs_) copies.push_back(utils::clone_connection_config(entry.second));
  }
  TESSALINE_LOG_INFO("返回 {} 个连接配置", copies.size());
  return copies;
}

utils::Status ConnectionService::replace_all_connections(std::vector<ConnectionConfig> plain) {
  TESSALINE_LOG_DEBUG("替换所有连接配置");
  auto now = utils::utc_now();
  std::unordered_map<std::string, ConnectionConfig> replacement;
  for (auto& config : plain) {
    TESSALINE_LOG_DEBUG("创建连接: {}", config.name);
    if (!config.created_at) config.created_at = now;
    config.updated_at = now;
    TESSALINE_ASSIGN_OR_RETURN(auto encrypted, utils::encrypt_connection_secrets(config, *encryption_));
    auto id = encrypted.id;
    replacement.insert_or_assign(std::move(id), std::move(encrypted));
  }
  std::lock_guard change(change_mutex_);
  std::unordered_map<std::string, ConnectionConfig> previous;
  if (auto saved = commit_change([&](auto& configs) { previous = std::exchange(configs, std::move(replacement)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  // No client, pool or object-storage entry of a replaced connection outlives the change.
  for (const auto& entry : previous) {
    manager_->remove_connection(entry.first);
    remove_pool(entry.first);
    if (auto objects = registry()) objects->remove_client(entry.first);
  }
  TESSALINE_LOG_INFO("所有连接配置已替换为 {} 个连接", plain.size());
  return {};
}

utils::Status ConnectionService::replace_all_connections(std::vector<ConnectionConfig> plain,
                                                         const ConnectionsFileWriter& write) {
  TESSALINE_LOG_DEBUG("替换所有连接配置");
  if (!storage_path_) return std::unexpected(Error("创建配置目录失败", storage_path_.error()));
  auto now = utils::utc_now();
  std::unordered_map<std::string, ConnectionConfig> replacement;
  for (auto& config : plain) {
    if (!config.created_at) config.created_at = now;
    config.updated_at = now;
    TESSALINE_ASSIGN_OR_RETURN(auto encrypted, utils::encrypt_connection_secrets(config, *encryption_));
    auto id = encrypted.id;
    replacement.insert_or_assign(std::move(id), std::move(encrypted));
  }
  ConnectionStorage storage;
  storage.connections.reserve(replacement.size());
  for (const auto& entry : replacement) storage.connections.push_back(utils::clone_connection_config(entry.second));
  storage.version = CONNECTION_STORAGE_VERSION;
  storage.created_at = now;
  storage.updated_at = now;
  std::lock_guard file_lock(file_mutex_);
  if (auto parent = storage_path_->parent_path(); !parent.empty())
    if (auto created = utils::ensure_private_dir(parent); !created)
      return std::unexpected(Error("创建配置目录失败", std::move(created).error()));
  if (auto written = write(*storage_path_, utils::to_indented_json_text(storage)); !written) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", written.error().render());
    return std::unexpected(save_failure(written.error()));
  }
  file_unloaded_ = false;
  std::unordered_map<std::string, ConnectionConfig> previous;
  {
    std::unique_lock lock(configs_mutex_);
    previous = std::exchange(configs_, std::move(replacement));
  }
  // No client, pool or object-storage entry of a replaced connection outlives the change.
  for (const auto& entry : previous) {
    manager_->remove_connection(entry.first);
    remove_pool(entry.first);
    if (auto objects = registry()) objects->remove_client(entry.first);
  }
  TESSALINE_LOG_INFO("所有连接配置已替换为 {} 个连接", plain.size());
  return {};
}

// -- tests and statuses ---------------------------------------------------------------------------------

utils::Result<ConnectionTestResult> ConnectionService::test_connection(std::string_view id) {
  TESSALINE_LOG_INFO("🔍 测试连接: {}", id);
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已在管理器中，直接测试");
    auto tested = manager_->test_connection(id);
    if (!tested) return std::unexpected(Error("连接测试失败", std::move(tested).error()));
    return tested;
  }
  TESSALINE_LOG_DEBUG("连接不在管理器中，使用配置创建临时客户端测试");
  auto stored = stored_copy(id);
  if (!stored) return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id)));
  TESSALINE_LOG_DEBUG("🔐 解密敏感字段用于连接测试");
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
  database::run_side_by_side(to_test.size(), 16, [&](std::size_t slot) {
    auto& entry = entries[to_test[slot]];
    auto tested = manager_->test_connection(entry.id);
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
  if (manager_->has_connection(id)) {
    TESSALINE_LOG_DEBUG("连接已存在于管理器中: {}", id);
    return {};
  }
  auto stored = stored_copy(id);
  if (!stored) return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id)));
  auto plain = utils::decrypt_connection_secrets(*stored, *encryption_);
  if (!plain) {
    TESSALINE_LOG_ERROR("解密连接敏感字段失败: {} - {}", id, plain.error().render());
    return std::unexpected(std::move(plain).error());
  }
  if (auto added = manager_->add_connection(*plain); !added)
    return std::unexpected(Error("添加连接到管理器失败", std::move(added).error()));
  if (plain->db_type == DbType::ObjectStorage && with_registry) {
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
      return std::unexpected(Error::not_found(fmt::format("连接 '{}' 不存在，请检查连接配置是否正确保存", id)));
    }
    TESSALINE_LOG_INFO("找到连接配置，尝试建立连接: {}", id);
    if (auto registered = register_connection(id, false); !registered) {
      auto text = outer_text(registered.error());
      TESSALINE_LOG_ERROR("建立连接失败: {} - {}", id, registered.error().render());
      return std::unexpected(Error(fmt::format("连接 '{}' 建立失败: {}", id, text), std::move(registered).error()));
    }
    TESSALINE_LOG_INFO("连接建立成功: {}", id);
  }
  TESSALINE_ASSIGN_OR_RETURN(auto tested, manager_->test_connection(id));
  if (!tested.success) {
    // The advice is the text; the error it was given for travels quietly under it.
    auto text = fmt::format("连接测试失败: {}", tested.error.value_or(""));
    if (!tested.cause || tested.cause->kind() == utils::ErrorKind::Internal)
      return std::unexpected(Error(std::move(text), utils::ErrorKind::Connection));
    return std::unexpected(
        Error::wrap(std::move(text), *tested.cause).quiet_causes().with_key("connection_test_failed"));
  }
  auto stored = stored_copy(id);
  if (!stored) return std::unexpected(Error::not_found(fmt::format("连接配置不存在: {}", id)));
  auto pool = std::make_shared<database::ConnectionPool>(*stored);
  {
    std::unique_lock lock(pools_mutex_);
    pools_.insert_or_assign(std::string(id), std::move(pool));
  }
  if (stored->db_type == DbType::InfluxDb) {
    probe_internal_database(id);
  } else {
    TESSALINE_LOG_DEBUG("跳过 _internal 数据库检查，数据库类型: {}", utils::wire_name(stored->db_type));
  }
  TESSALINE_LOG_INFO("成功连接到数据库: {}", id);
  return {};
}

void ConnectionService::probe_internal_database(std::string_view id) {
  TESSALINE_LOG_DEBUG("检查 _internal 数据库: {}", id);
  auto client = manager_->get_connection(id);
  if (!client) {
    TESSALINE_LOG_WARN("连接到 _internal 数据库失败: {}", "获取连接失败");
    return;
  }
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
  if (found == pools_.end()) return std::unexpected(Error::not_found(fmt::format("连接池不存在: {}", id)));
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

// -- information --------------------------------------------------------------------------------------

std::optional<Json> ConnectionService::get_connection_info(std::string_view connection_id) const {
  std::string id(connection_id);
  auto config = get_connection(id);
  if (!config) return std::nullopt;
  auto status = manager_->get_status(id);
  Json info = nullptr;
  if (status && status->status == utils::ConnectionState::Connected) info = server_info(*this, id);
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
  dump["connections"] = utils::connection_config_to_value(get_connections());
  Json statuses = Json::object();
  for (const auto& [id, status] : get_all_statuses()) statuses[id] = utils::connection_status_to_value(status);
  dump["statuses"] = std::move(statuses);
  dump["timestamp"] = utils::format_rfc3339_offset(utils::utc_now());
  return dump;
}

// -- health monitor -----------------------------------------------------------------------------------------

utils::Status ConnectionService::start_monitoring(std::uint64_t interval_seconds, HealthRecordSink sink) {
  TESSALINE_LOG_DEBUG("启动健康监控，间隔: {}秒", interval_seconds);
  if (interval_seconds < MIN_MONITOR_INTERVAL_SECONDS || interval_seconds > MAX_MONITOR_INTERVAL_SECONDS)
    return std::unexpected(
        Error::invalid_input(fmt::format("健康监控间隔必须在 {} 到 {} 秒之间: {}", MIN_MONITOR_INTERVAL_SECONDS,
                                         MAX_MONITOR_INTERVAL_SECONDS, interval_seconds)));
  std::lock_guard serial(monitor_mutex_);
  if (monitoring_active_.exchange(true)) {
    TESSALINE_LOG_WARN("健康监控已经在运行");
    return {};
  }
  auto monitor = std::make_unique<Monitor>();
  Monitor* state = monitor.get();
  // The task holds the manager, not the service, so that the service can end it on destruction.
  monitor->thread = std::thread(
      [state, manager = manager_, interval = std::chrono::seconds(interval_seconds), sink = std::move(sink)] {
        utils::install_thread_signal_stack();
        auto next_tick = std::chrono::steady_clock::now();
        for (;;) {
          {
            std::unique_lock lock(state->mutex);
            // Ticks that a long pass let slip by fire at once, one after another.
            if (state->wake.wait_until(lock, next_tick, [state] { return state->stop; })) return;
          }
          next_tick += interval;
          auto results = manager->health_check_all();
          for (const auto& [connection_id, result] : results) {
            {
              std::lock_guard lock(state->mutex);
              if (state->stop) return;
            }
            auto record = make_health_record(connection_id, result, utils::utc_now());
            TESSALINE_LOG_DEBUG("健康检查事件: {}", record.dump(-1, ' ', false, Json::error_handler_t::replace));
            if (sink) sink(record);
          }
        }
      });
  monitor_ = std::move(monitor);
  TESSALINE_LOG_INFO("健康监控已启动");
  return {};
}

void ConnectionService::stop_monitoring() {
  TESSALINE_LOG_DEBUG("停止健康监控");
  end_monitor();
  TESSALINE_LOG_INFO("健康监控已停止");
}

void ConnectionService::end_monitor() {
  std::lock_guard serial(monitor_mutex_);
  monitoring_active_.store(false);
  if (monitor_) {
    {
      std::lock_guard lock(monitor_->mutex);
      monitor_->stop = true;
    }
    monitor_->wake.notify_all();
    // A test in flight ends within its own time limit; nothing of the task outlives the stop.
    if (monitor_->thread.joinable()) monitor_->thread.join();
    monitor_.reset();
  }
}

}  // namespace tessaline::services
