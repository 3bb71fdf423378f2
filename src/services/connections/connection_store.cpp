/*
 * Keeps the saved connections in a map in memory and mirrors them in one JSON file. Two locks
 * divide the work: file_mutex_ is held for a whole save, change, replacement or load, while
 * configs_mutex_ covers just the moments the map is read or swapped, so readers do not wait for
 * the disk. It is always file_mutex_ first, then configs_mutex_. Changes go to the file before
 * they reach the map, so a failed write leaves memory as it was. The flag file_unloaded_ links
 * loading to saving: it blocks ordinary saves over a file whose content never reached memory.
 */
#include "services/connections/connection_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/connections/connection_texts.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/persistence.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services {

constexpr std::string_view LOG_TARGET = "Tessaline::services::connection_service";

using utils::ConnectionConfig;
using utils::Error;
using utils::Json;

namespace {

std::vector<std::string> ids_of(const std::vector<ConnectionConfig>& configs) {
  std::vector<std::string> ids;
  ids.reserve(configs.size());
  for (const auto& config : configs) ids.push_back(config.id);
  return ids;
}

//! The records oldest first (then by id): the map's own order moves with every load and save, and
//! the list, the file and the page's first order would move with it.
std::vector<const ConnectionConfig*> in_creation_order(const ConnectionStore::Records& configs) {
  // The pointers lead into the map passed in, so they hold only while that map is unchanged; for
  // configs_ this means the caller keeps configs_mutex_ locked.
  std::vector<const ConnectionConfig*> ordered;
  ordered.reserve(configs.size());
  for (const auto& entry : configs) ordered.push_back(&entry.second);
  // Equal creation times fall back to the id, so two records stamped alike, "b" and "a", still
  // come out as "a", "b" every time.
  std::ranges::sort(ordered, [](const ConnectionConfig* left, const ConnectionConfig* right) {
    return std::tie(left->created_at, left->id) < std::tie(right->created_at, right->id);
  });
  return ordered;
}

// The `copy` argument decides what becomes of the secrets: strip_connection_secrets for lists
// handed out, clone_connection_config for the file and exports.
template <class Copy>
std::vector<ConnectionConfig> copies_in_order(const ConnectionStore::Records& configs, Copy copy) {
  std::vector<ConnectionConfig> copies;
  copies.reserve(configs.size());
  for (const auto* config : in_creation_order(configs)) copies.push_back(copy(*config));
  return copies;
}

//! The file's content for `configs`, stamped now.
ConnectionStorage storage_of(const ConnectionStore::Records& configs) {
  ConnectionStorage storage;
  storage.connections = copies_in_order(configs, utils::clone_connection_config);
  storage.version = CONNECTION_STORAGE_VERSION;
  storage.created_at = utils::utc_now();
  storage.updated_at = utils::utc_now();
  return storage;
}

// A bare file name such as "connections.json" has an empty parent path, and then there is no
// directory to create.
utils::Status ensure_parent(const std::filesystem::path& path) {
  if (auto parent = path.parent_path(); !parent.empty())
    if (auto created = utils::ensure_private_dir(parent); !created)
      return std::unexpected(
          Error::wrap("创建配置目录失败", std::move(created).error()).with_key("config_dir_create_failed"));
  return {};
}

}  // namespace

// For log lines: the ids a and b give ["a", "b"], no ids give []. Dumping each id as JSON escapes
// quotes and line breaks inside it, and the replace handler substitutes invalid UTF-8, where the
// default handler would throw.
std::string quoted_id_list(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) text += ", ";
    text += Json(ids[index]).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "]";
  return text;
}

// Ties each field to its key in the JSON text. The keys are the file format: a renamed one would
// no longer match files already written. The codec is static, so it is built once, on first use.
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

// -- the file ----------------------------------------------------------------------------------------

utils::Status ConnectionStore::save_to_file() {
  // One save at a time, each with the snapshot of its own turn: a later change is never
  // overwritten by an earlier snapshot.
  std::lock_guard file_lock(file_mutex_);
  // Copied under a shared lock that ends before the write, so the slow disk work holds up no
  // reader.
  Records snapshot;
  {
    std::shared_lock lock(configs_mutex_);
    snapshot = configs_;
  }
  return write_file_locked(snapshot);
}

// The caller must hold file_mutex_. The records come as an argument rather than from configs_,
// which lets commit_change write a state that memory does not have yet.
utils::Status ConnectionStore::write_file_locked(const Records& configs) {
  if (!path_) {
    TESSALINE_LOG_ERROR("连接配置文件路径不可用: {}", path_.error().render());
    return std::unexpected(Error::wrap("创建配置目录失败", path_.error()).with_key("config_dir_create_failed"));
  }
  const auto& path = *path_;
  TESSALINE_LOG_INFO("📝 开始保存连接配置到文件: {}", utils::quoted_path(path));
  if (file_unloaded_) {
    // A file whose content memory does not hold (not loaded yet, or its load failed) is never
    // replaced; a missing one may be created.
    struct stat existing {};
    // Only "no such file" and "a parent is not a directory" count as missing. Another failure,
    // such as denied permission, means something may be there, so the save is refused.
    bool missing = ::stat(path.c_str(), &existing) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!missing)
      return std::unexpected(
          Error(fmt::format("连接配置文件 {} 未能成功加载，重新加载成功之前不会覆盖它", utils::quoted_path(path)),
                utils::ErrorKind::Refused)
              .with_key("connections_file_unloaded", {utils::quoted_path(path)}));
  }
  auto storage = storage_of(configs);
  TESSALINE_LOG_INFO("💾 准备保存 {} 个连接到文件", storage.connections.size());
  TESSALINE_LOG_INFO("📋 将要保存的连接ID列表: {}", quoted_id_list(ids_of(storage.connections)));
  TESSALINE_RETURN_IF_ERROR(ensure_parent(path));
  auto text = utils::to_indented_json_text(storage);
  TESSALINE_LOG_INFO("📦 序列化数据大小: {} bytes", text.size());
  if (auto written = utils::write_state_file(path, text); !written)
    return std::unexpected(
        Error::wrap("写入连接配置文件失败", std::move(written).error()).with_key("connections_file_write_failed"));
  // Cleared only after the write succeeded; from here on the file's content is known and later
  // saves may replace it.
  file_unloaded_ = false;
  TESSALINE_LOG_INFO("✅ 连接配置已成功保存到: {}", utils::quoted_path(path));
  struct stat info {};
  // For the log only; a failed look at the size does not fail the save.
  if (::stat(path.c_str(), &info) == 0) TESSALINE_LOG_INFO("✓ 文件大小验证: {} bytes", info.st_size);
  return {};
}

// Applies `change` to a copy, writes the copy, then makes it the current map. Holding file_mutex_
// from the copy to the swap keeps other writers out, so none of their changes can be lost in
// between.
utils::Status ConnectionStore::commit_change(const std::function<void(Records&)>& change) {
  std::lock_guard file_lock(file_mutex_);
  Records next;
  {
    std::shared_lock lock(configs_mutex_);
    next = configs_;
  }
  change(next);
  // An error returns here, before configs_ is touched.
  TESSALINE_RETURN_IF_ERROR(write_file_locked(next));
  std::unique_lock lock(configs_mutex_);
  configs_ = std::move(next);
  return {};
}

// Returns the records that were replaced, so the caller can still clean up after them. `write`
// runs with file_mutex_ held, so other saves and loads wait until it returns.
utils::Result<ConnectionStore::Records> ConnectionStore::replace_through(Records replacement, const FileWriter& write) {
  if (!path_)
    return std::unexpected(Error::wrap("创建配置目录失败", path_.error()).with_key("config_dir_create_failed"));
  auto storage = storage_of(replacement);
  std::lock_guard file_lock(file_mutex_);
  TESSALINE_RETURN_IF_ERROR(ensure_parent(*path_));
  if (auto written = write(*path_, utils::to_indented_json_text(storage)); !written) {
    TESSALINE_LOG_ERROR("保存连接配置到文件失败: {}", written.error().render());
    return std::unexpected(connection_detail::save_failure(written.error()));
  }
  file_unloaded_ = false;
  std::unique_lock lock(configs_mutex_);
  return std::exchange(configs_, std::move(replacement));
}

// A missing file counts as success and leaves the map alone; every failure also leaves the map as
// it was.
utils::Status ConnectionStore::load_from_file() {
  if (!path_)
    return std::unexpected(Error::wrap("读取连接配置文件失败", path_.error()).with_key("connections_file_read_failed"));
  const auto& path = *path_;
  TESSALINE_LOG_INFO("📂 开始从文件加载连接配置: {}", utils::quoted_path(path));
  std::lock_guard file_lock(file_mutex_);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Kept at once, since later calls, logging included, may overwrite errno.
    int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) {
      TESSALINE_LOG_INFO("⚠️  连接配置文件不存在，跳过加载");
      // With no file there is no unseen content to protect, so the first save may create it.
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
    // If setting aside works, the path is free and saves go ahead; if not, the flag stays set and
    // write_file_locked refuses while the file is there.
    file_unloaded_ = !utils::set_aside_unreadable(path, failure.chain_text());
    return std::unexpected(std::move(failure));
  };
  auto text = utils::read_state_file(path);
  if (!text)
    return unreadable(
        Error::wrap("读取连接配置文件失败", std::move(text).error()).with_key("connections_file_read_failed"));
  TESSALINE_LOG_INFO("📖 读取到 {} bytes 的配置数据", text->size());
  auto storage = utils::from_json_text<ConnectionStorage>(*text);
  if (!storage)
    return unreadable(
        Error::wrap("解析连接配置文件失败", std::move(storage).error()).with_key("connections_file_parse_failed"));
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
      // Copied first, because the move below empties config and the id is still needed as key and
      // for the log.
      auto id = config.id;
      configs_.insert_or_assign(id, std::move(config));
      TESSALINE_LOG_DEBUG("连接配置加载成功（未建立连接）: {}", id);
      // Counts records read, not entries kept: ids a, b, a give 3 here but 2 in ids_now, with the
      // later a winning.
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

// -- the records --------------------------------------------------------------------------------------

std::optional<ConnectionConfig> ConnectionStore::stored_copy(std::string_view id) const {
  // Cloned while the lock is held, with the secrets left in stored form, unlike get_connection,
  // which strips them.
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::clone_connection_config(found->second);
}

std::optional<ConnectionConfig> ConnectionStore::get_connection(std::string_view id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::strip_connection_secrets(found->second);
}

std::vector<ConnectionConfig> ConnectionStore::get_connections() const {
  std::shared_lock lock(configs_mutex_);
  return copies_in_order(configs_, utils::strip_connection_secrets);
}

std::vector<ConnectionConfig> ConnectionStore::get_stored_connections() const {
  std::shared_lock lock(configs_mutex_);
  return copies_in_order(configs_, utils::clone_connection_config);
}

// In the map's own order, not by creation as the record lists are.
std::vector<std::string> ConnectionStore::ids() const {
  std::shared_lock lock(configs_mutex_);
  std::vector<std::string> ids;
  ids.reserve(configs_.size());
  for (const auto& entry : configs_) ids.push_back(entry.first);
  return ids;
}

}  // namespace tessaline::services
