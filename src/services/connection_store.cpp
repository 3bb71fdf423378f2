/*
 * Keeps the connection records in a map and in one JSON file, and carries changes to them on to
 * the live clients. A change is made on a copy of the map, the copy is written to the file, and
 * only after that does it become configs_, so a failed save alters nothing in memory. Where
 * several locks are held, they are taken in the order change_mutex_, file_mutex_, configs_mutex_.
 * New and changed records have their secrets encrypted before they reach the map, and decrypted
 * copies go to the manager and the object-storage registry. file_unloaded_ keeps ordinary saves
 * from replacing a file whose content was not loaded.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/connection_service.hpp"
#include "services/connection_service_internal.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/persistence.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services {

using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::DbType;
using utils::Error;
using utils::Json;

namespace {

using connection_detail::outer_text;

// The ids keep the order of the given records, so a logged list can be compared with the file
// entry by entry.
std::vector<std::string> ids_of(const std::vector<ConnectionConfig>& configs) {
  std::vector<std::string> ids;
  ids.reserve(configs.size());
  for (const auto& config : configs) ids.push_back(config.id);
  return ids;
}

// The text names the cause's own text, as the commands show it; the cause goes with it whole, for
// the page, but is not rendered a second time.
Error save_failure(const Error& cause) {
  // With a cause whose outermost message is "写入连接配置文件失败", the text becomes "保存连接配置失败: 写入连接配置文件失败".
  return Error(fmt::format("保存连接配置失败: {}", outer_text(cause)), cause)
      .with_key("save_connections_failed")
      .quiet_causes();
}

//! The records oldest first (then by id): the map's own order moves with every load and save, and
//! the list, the file and the page's first order would move with it.
std::vector<const ConnectionConfig*> in_creation_order(
    const std::unordered_map<std::string, ConnectionConfig>& configs) {
  // The pointers lead into the caller's map: it must outlive the result and stay unchanged while
  // the result is used, so callers passing configs_ hold its lock throughout.
  std::vector<const ConnectionConfig*> ordered;
  ordered.reserve(configs.size());
  for (const auto& entry : configs) ordered.push_back(&entry.second);
  // An empty creation time sorts before any set one. For example, (t1, "b"), (t1, "a") and (none,
  // "c") come out as c, a, b; the id settles ties, so the order is the same on each run.
  std::ranges::sort(ordered, [](const ConnectionConfig* left, const ConnectionConfig* right) {
    return std::tie(left->created_at, left->id) < std::tie(right->created_at, right->id);
  });
  return ordered;
}

}  // namespace

TESSALINE_RECORD(ConnectionStorage) {
  using R = ConnectionStorage;
  // The quoted names are the keys in the file, so changing one changes the stored format. The
  // codec is built once, on first use.
  static const utils::RecordCodec codec{
      "ConnectionStorage",
      utils::field<&R::connections>("connections"),
      utils::field<&R::version>("version"),
      utils::field<&R::created_at>("created_at"),
      utils::field<&R::updated_at>("updated_at"),
  };
  return codec;
}

// -- the connections file ---------------------------------------------------------------------------

utils::Status ConnectionService::save_to_file() {
  // One save at a time, each with the snapshot of its own turn: a later change is never
  // overwritten by an earlier snapshot.
  std::lock_guard file_lock(file_mutex_);
  std::unordered_map<std::string, ConnectionConfig> snapshot;
  {
    // The shared lock covers just the copy, so readers are not held up by the disk write that
    // follows.
    std::shared_lock lock(configs_mutex_);
    snapshot = configs_;
  }
  return write_file_locked(snapshot);
}

// The caller must hold file_mutex_, which guards both the file and file_unloaded_. The records
// come in as a parameter rather than from configs_, so that commit_change can write a state that
// memory does not have yet.
utils::Status ConnectionService::write_file_locked(const std::unordered_map<std::string, ConnectionConfig>& configs) {
  if (!storage_path_) {
    TESSALINE_LOG_ERROR("连接配置文件路径不可用: {}", storage_path_.error().render());
    return std::unexpected(Error::wrap("创建配置目录失败", storage_path_.error()).with_key("config_dir_create_failed"));
  }
  const auto& path = *storage_path_;
  TESSALINE_LOG_INFO("📝 开始保存连接配置到文件: {}", utils::quoted_path(path));
  if (file_unloaded_) {
    // A file whose content memory does not hold (not loaded yet, or its load failed) is never
    // replaced; a missing one may be created.
    struct stat existing {};
    // errno is looked at only after stat has failed. ENOENT and ENOTDIR mean that nothing is at
    // the path; any other error, such as EACCES, counts as an existing file and the save is
    // refused.
    bool missing = ::stat(path.c_str(), &existing) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!missing)
      return std::unexpected(
          Error(fmt::format("连接配置文件 {} 未能成功加载，重新加载成功之前不会覆盖它", utils::quoted_path(path)),
                utils::ErrorKind::Refused)
              .with_key("connections_file_unloaded", {utils::quoted_path(path)}));
  }
  ConnectionStorage storage;
  storage.connections.reserve(configs.size());
  // Records are cloned, not moved, because the caller still needs the map: commit_change makes it
  // the new configs_ after the write.
  for (const auto* config : in_creation_order(configs))
    storage.connections.push_back(utils::clone_connection_config(*config));
  TESSALINE_LOG_INFO("💾 准备保存 {} 个连接到文件", storage.connections.size());
  TESSALINE_LOG_INFO("📋 将要保存的连接ID列表: {}", quoted_id_list(ids_of(storage.connections)));
  storage.version = CONNECTION_STORAGE_VERSION;
  storage.created_at = utils::utc_now();
  storage.updated_at = utils::utc_now();
  // The folder has to exist before the file can be written. A bare file name has an empty parent
  // path and skips this step.
  if (auto parent = path.parent_path(); !parent.empty())
    if (auto created = utils::ensure_private_dir(parent); !created)
      return std::unexpected(
          Error::wrap("创建配置目录失败", std::move(created).error()).with_key("config_dir_create_failed"));
  auto text = utils::to_indented_json_text(storage);
  TESSALINE_LOG_INFO("📦 序列化数据大小: {} bytes", text.size());
  // On failure file_unloaded_ keeps its value and the error goes back to commit_change, which then
  // leaves configs_ alone.
  if (auto written = utils::write_state_file(path, text); !written)
    return std::unexpected(
        Error::wrap("写入连接配置文件失败", std::move(written).error()).with_key("connections_file_write_failed"));
  // The file now holds exactly the records passed in, so there is no unknown content left to
  // protect and later saves may replace it.
  file_unloaded_ = false;
  TESSALINE_LOG_INFO("✅ 连接配置已成功保存到: {}", utils::quoted_path(path));
  struct stat info {};
  // This stat serves the log alone; if it fails, the save still counts as done.
  if (::stat(path.c_str(), &info) == 0) TESSALINE_LOG_INFO("✓ 文件大小验证: {} bytes", info.st_size);
  return {};
}

// Runs the given change on a copy of the records, writes the copy and swaps it into configs_.
// Create, update, delete and the plain replace-all go through here, which gives them the same
// rule: the file first, then memory.
utils::Status ConnectionService::commit_change(
    const std::function<void(std::unordered_map<std::string, ConnectionConfig>&)>& change) {
  // Held from the copy to the swap. If two commits could start from the same map, the second would
  // write back a state without the first one's change.
  std::lock_guard file_lock(file_mutex_);
  std::unordered_map<std::string, ConnectionConfig> next;
  {
    std::shared_lock lock(configs_mutex_);
    next = configs_;
  }
  // The change runs before the write, so whatever it stores in captured variables is set even when
  // the save then fails; callers check the result before they rely on those values.
  change(next);
  // Returning here leaves configs_ as it was, and the edited copy is dropped.
  TESSALINE_RETURN_IF_ERROR(write_file_locked(next));
  // The exclusive lock is needed just for the move, so readers wait for a swap and not for the
  // disk.
  std::unique_lock lock(configs_mutex_);
  configs_ = std::move(next);
  return {};
}

// Replaces the records in memory with those of the file. A missing file is a success that leaves
// memory as it is; a file that cannot be read or parsed is an error that also leaves memory as it
// is, and file_unloaded_ records whether saving may go on.
utils::Status ConnectionService::load_from_file() {
  if (!storage_path_)
    return std::unexpected(
        Error::wrap("读取连接配置文件失败", storage_path_.error()).with_key("connections_file_read_failed"));
  const auto& path = *storage_path_;
  TESSALINE_LOG_INFO("📂 开始从文件加载连接配置: {}", utils::quoted_path(path));
  // Taken before the first look at the file, so no save can replace it between the stat and the
  // read, and file_unloaded_ changes together with what it describes.
  std::lock_guard file_lock(file_mutex_);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // errno is copied at once, since the calls below may overwrite it.
    int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) {
      TESSALINE_LOG_INFO("⚠️  连接配置文件不存在，跳过加载");
      // With no file there is no content to lose, so the next save may create one.
      file_unloaded_ = false;
      return {};
    }
    // Something is there that cannot be looked at: it is not missing, so it must not be replaced.
    file_unloaded_ = true;
    return std::unexpected(
        Error::wrap("读取连接配置文件失败", utils::os_error(error_number)).with_key("connections_file_read_failed"));
  }
  TESSALINE_LOG_INFO("📄 配置文件大小: {} bytes", info.st_size);
  // A file that cannot be read is set aside rather than left to lock every save out: the user
  // starts with no connections, can save new ones at once, and keeps the old file to recover.
  auto unreadable = [&](Error failure) -> utils::Status {
    // Once the file has been set aside the path is free and saves may proceed. If that fails, the
    // file is still in place and saves stay refused until a load succeeds. The text is taken from
    // the failure before it is moved into the result.
    if (utils::set_aside_unreadable(path, failure.chain_text()))
      file_unloaded_ = false;
    else
      file_unloaded_ = true;
    return std::unexpected(std::move(failure));
  };
  auto text = utils::read_state_file(path);
  if (!text)
    return unreadable(
        Error::wrap("读取连接配置文件失败", std::move(text).error()).with_key("connections_file_read_failed"));
  TESSALINE_LOG_INFO("📖 读取到 {} bytes 的配置数据", text->size());
  // The whole text is parsed before configs_ is touched, so a broken file cannot empty the list in
  // memory.
  auto storage = utils::from_json_text<ConnectionStorage>(*text);
  if (!storage)
    return unreadable(
        Error::wrap("解析连接配置文件失败", std::move(storage).error()).with_key("connections_file_parse_failed"));
  TESSALINE_LOG_INFO("📦 从文件解析出 {} 个连接配置", storage->connections.size());
  // This has to come before the loop below, which moves the records out of storage.
  TESSALINE_LOG_INFO("📋 加载的连接ID列表: {}", quoted_id_list(ids_of(storage->connections)));
  std::size_t loaded = 0;
  std::vector<std::string> ids_now;
  {
    // One replacement, so that no reader and no save ever sees a half-loaded list.
    std::unique_lock lock(configs_mutex_);
    if (!configs_.empty()) TESSALINE_LOG_INFO("🗑️  清空了 {} 个旧的内存配置", configs_.size());
    configs_.clear();
    for (auto& config : storage->connections) {
      // The id is copied first because the record it belongs to is moved in the next statement. If
      // an id occurs twice, the later record wins: ids a, b, a give loaded = 3 but two entries in
      // the map.
      auto id = config.id;
      configs_.insert_or_assign(id, std::move(config));
      TESSALINE_LOG_DEBUG("连接配置加载成功（未建立连接）: {}", id);
      ++loaded;
    }
    for (const auto& entry : configs_) ids_now.push_back(entry.first);
  }
  // Cleared only now that memory holds the file's content; from here on a save writes back what
  // was read, plus later changes.
  file_unloaded_ = false;
  TESSALINE_LOG_INFO("✅ 成功加载 {} 个连接配置到内存", loaded);
  TESSALINE_LOG_INFO("✓ 内存中当前连接数: {}", ids_now.size());
  TESSALINE_LOG_INFO("✓ 内存中的连接ID列表: {}", quoted_id_list(ids_now));
  return {};
}

// -- stored records -----------------------------------------------------------------------------------

std::optional<ConnectionConfig> ConnectionService::get_connection(std::string_view id) const {
  // The lock is held until the copy is made, so the record cannot be replaced or erased while it
  // is read.
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::strip_connection_secrets(found->second);
}

std::vector<ConnectionConfig> ConnectionService::get_connections() const {
  // Held through the loop, because the ordered list consists of pointers into configs_. What is
  // returned are copies without the secrets, which stay valid after the lock is gone.
  std::shared_lock lock(configs_mutex_);
  std::vector<ConnectionConfig> copies;
  copies.reserve(configs_.size());
  for (const auto* config : in_creation_order(configs_)) copies.push_back(utils::strip_connection_secrets(*config));
  return copies;
}

// This counts the manager's connections, not the saved records: a connection that was created but
// not yet added to the manager is not included.
std::size_t ConnectionService::get_connection_count() const { return manager_->connection_count(); }

// Saves a new record, or replaces the one with the same id, and returns the id. No client is
// opened here; one is made later from the stored record.
utils::Result<std::string> ConnectionService::create_connection(ConnectionConfig config) {
  TESSALINE_LOG_DEBUG("创建连接: {}", config.name);
  // Held from reading the old record to dropping its client, so no other create, update or delete
  // can change the record that the merge below is based on.
  std::lock_guard change(change_mutex_);
  auto stored = stored_copy(config.id);
  if (stored) TESSALINE_LOG_WARN("连接 ID '{}' 已存在，将覆盖现有连接", config.id);
  auto now = utils::utc_now();
  // A time given by the caller wins, then the stored record's, then now. Replacing a record
  // created at t1 with one that has no time therefore keeps t1.
  if (!config.created_at) config.created_at = stored && stored->created_at ? stored->created_at : now;
  config.updated_at = now;
  // Replacing a stored connection keeps the secrets the new record leaves out.
  auto encrypted = stored ? utils::merge_connection_secrets(config, *stored, *encryption_)
                          : utils::encrypt_connection_secrets(config, *encryption_);
  if (!encrypted) return std::unexpected(std::move(encrypted).error());
  // Id and name are copied out here because the change below moves the record away, and both are
  // used after it.
  auto id = encrypted->id;
  auto name = encrypted->name;
  // Memory and the clients change only once the file holds the change: a failed save leaves the
  // old connection, and its client, as they were.
  if (auto saved = commit_change([&](auto& configs) { configs.insert_or_assign(id, std::move(*encrypted)); }); !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  // The old client was built from the replaced settings, so it must go. A new id has no earlier
  // record and skips this.
  if (stored) manager_->remove_connection(id);
  TESSALINE_LOG_INFO("连接 '{}' 创建成功（延迟初始化）", name);
  return id;
}

// Having no pool is a normal case and does nothing. The lock spans the search, the close and the
// erase, so two callers cannot both close the same pool.
void ConnectionService::remove_pool(std::string_view id) {
  std::unique_lock lock(pools_mutex_);
  auto found = pools_.find(std::string(id));
  if (found == pools_.end()) return;
  found->second->close();
  pools_.erase(found);
}

// Unlike create_connection, this requires a stored record, and it puts a new client into the
// manager right away instead of leaving that for later.
utils::Status ConnectionService::update_connection(ConnectionConfig incoming) {
  TESSALINE_LOG_DEBUG("更新连接: {}", incoming.name);
  std::lock_guard change(change_mutex_);
  auto stored = stored_copy(incoming.id);
  if (!stored)
    return std::unexpected(
        Error::not_found(fmt::format("连接 '{}' 不存在", incoming.id)).with_key("connection_missing", {incoming.id}));
  // Secrets that the incoming record leaves out are taken from the stored one, so an edit need not
  // send them again.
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
  // The client with the old settings has to leave the manager before the new one is added under
  // the same id below.
  manager_->remove_connection(config.id);
  bool was_object_storage = database::db_type_is_object_store(stored->db_type);
  bool is_object_storage = database::db_type_is_object_store(config.db_type);
  // Only a change away from object storage comes here. Between two object-storage types the
  // registry entry is set again further down.
  if (was_object_storage && !is_object_storage) {
    // No client of the old kind may outlive the change.
    remove_pool(config.id);
    if (auto objects = registry()) objects->remove_client(config.id);
  }
  // The file and memory already hold the new record at this point, so an error from here on
  // concerns the live client and does not undo the save. Only this local copy is decrypted; config
  // stays encrypted.
  TESSALINE_ASSIGN_OR_RETURN(auto plain, utils::decrypt_connection_secrets(config, *encryption_));
  if (auto added = manager_->add_connection(plain); !added)
    return std::unexpected(
        Error::wrap("添加新连接失败", std::move(added).error()).with_key("connection_add_new_failed"));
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

// Erases the record, saves, and then removes whatever is live under the id. An unknown id is no
// error: it is logged, and the clean-up still runs.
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

// Returns whole copies with their secrets still encrypted, whereas get_connections strips them.
std::vector<ConnectionConfig> ConnectionService::get_stored_connections() const {
  TESSALINE_LOG_DEBUG("获取所有连接配置");
  std::vector<ConnectionConfig> copies;
  {
    std::shared_lock lock(configs_mutex_);
    copies.reserve(configs_.size());
    for (const auto* config : in_creation_order(configs_)) copies.push_back(utils::clone_connection_config(*config));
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
    // Encryption is finished for the whole list before anything is saved, so one failing record
    // leaves the old connections in place.
    TESSALINE_ASSIGN_OR_RETURN(auto encrypted, utils::encrypt_connection_secrets(config, *encryption_));
    auto id = encrypted.id;
    replacement.insert_or_assign(std::move(id), std::move(encrypted));
  }
  std::lock_guard change(change_mutex_);
  std::unordered_map<std::string, ConnectionConfig> previous;
  // The exchange puts the new records into the copy to be written and keeps the old ones, whose
  // ids tell which clients to drop.
  if (auto saved = commit_change([&](auto& configs) { previous = std::exchange(configs, std::move(replacement)); });
      !saved) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", saved.error().render());
    return std::unexpected(save_failure(saved.error()));
  }
  // No client, pool or object-storage entry of a replaced connection outlives the change.
  for (const auto& entry : previous) {
    // Ids that also occur in the new list are dropped too, since their clients were built with the
    // old settings.
    manager_->remove_connection(entry.first);
    remove_pool(entry.first);
    if (auto objects = registry()) objects->remove_client(entry.first);
  }
  TESSALINE_LOG_INFO("所有连接配置已替换为 {} 个连接", plain.size());
  return {};
}

// Here the caller's function puts the text into the file, in place of write_file_locked.
// file_unloaded_ is not consulted on this path, so the file is replaced whether or not it had been
// loaded.
utils::Status ConnectionService::replace_all_connections(std::vector<ConnectionConfig> plain,
                                                         const ConnectionsFileWriter& write) {
  TESSALINE_LOG_DEBUG("替换所有连接配置");
  if (!storage_path_)
    return std::unexpected(Error::wrap("创建配置目录失败", storage_path_.error()).with_key("config_dir_create_failed"));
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
  // Cloned because the same records become configs_ once the file is written.
  for (const auto& entry : replacement) storage.connections.push_back(utils::clone_connection_config(entry.second));
  storage.version = CONNECTION_STORAGE_VERSION;
  storage.created_at = now;
  storage.updated_at = now;
  // Held over both the write and the swap, so no load or save can see the new file together with
  // the old records.
  std::lock_guard file_lock(file_mutex_);
  if (auto parent = storage_path_->parent_path(); !parent.empty())
    if (auto created = utils::ensure_private_dir(parent); !created)
      return std::unexpected(
          Error::wrap("创建配置目录失败", std::move(created).error()).with_key("config_dir_create_failed"));
  // A failed write returns before the flag, the records or any client have changed.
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

}  // namespace tessaline::services
