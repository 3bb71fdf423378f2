#pragma once
// The user's saved connections and their file "connections.json": the records with their secrets
// in stored form, and every change written to the file before memory takes it.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/config.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

//! The content of the connections file.
struct ConnectionStorage {
  std::vector<utils::ConnectionConfig> connections;
  std::string version;
  utils::UtcTime created_at;
  utils::UtcTime updated_at;
};
TESSALINE_RECORD(ConnectionStorage);

//! The version text every save writes.
inline constexpr std::string_view CONNECTION_STORAGE_VERSION = "1.0.0";
inline constexpr std::string_view CONNECTIONS_FILE_NAME = "connections.json";

//! ["a", "b"]: the id lists of the log records.
std::string quoted_id_list(const std::vector<std::string>& ids);

class ConnectionStore {
 public:
  //! Stored records by id, secrets in stored form.
  using Records = std::unordered_map<std::string, utils::ConnectionConfig>;
  //! Writes "connections.json" (its path and new text) together with other files.
  using FileWriter = std::function<utils::Status(const std::filesystem::path&, const std::string&)>;

  //! `path` is the file, or the reason there is none: then every load and save fails with it.
  explicit ConnectionStore(utils::Result<std::filesystem::path> path) : path_(std::move(path)) {}
  ConnectionStore(const ConnectionStore&) = delete;
  ConnectionStore& operator=(const ConnectionStore&) = delete;

  const utils::Result<std::filesystem::path>& path() const { return path_; }

  //! Rewrites the whole file from memory through the atomic writer (temporary file, fsync,
  //! rename; 0600 in a 0700 directory). Saves are serialised and each writes one snapshot taken
  //! under its turn. Refused while the file holds content that could not be loaded.
  utils::Status save_to_file();
  //! Replaces the records by the file's in one step; a missing file is success and changes
  //! nothing. Fails with "读取连接配置文件失败" or "解析连接配置文件失败" over the cause, leaving
  //! memory as it was; an unreadable file is set aside.
  utils::Status load_from_file();

  //! A copy with its secrets in stored form.
  std::optional<utils::ConnectionConfig> stored_copy(std::string_view id) const;
  //! A copy without secrets.
  std::optional<utils::ConnectionConfig> get_connection(std::string_view id) const;
  //! Copies without secrets, oldest first.
  std::vector<utils::ConnectionConfig> get_connections() const;
  //! Copies with their secrets in stored form, oldest first.
  std::vector<utils::ConnectionConfig> get_stored_connections() const;
  std::vector<std::string> ids() const;

  //! Applies `change` to a copy of the records, saves the copy, and only then makes it the records.
  utils::Status commit_change(const std::function<void(Records&)>& change);
  //! Writes `replacement` through `write` (which may replace other files with it, all or nothing)
  //! and only then makes it the records; the records it replaced. A failed write comes back as the
  //! save failure.
  utils::Result<Records> replace_through(Records replacement, const FileWriter& write);

 private:
  //! Writes the records to the file; the file lock is held.
  utils::Status write_file_locked(const Records& configs);

  const utils::Result<std::filesystem::path> path_;
  mutable std::shared_mutex configs_mutex_;
  Records configs_;
  //! One save or load at a time; also guards `file_unloaded_`.
  std::mutex file_mutex_;
  //! Whether memory may lack what the file holds: until a load (or a save) succeeds, and after a
  //! failed load. An existing file is then never overwritten.
  bool file_unloaded_ = true;
};

}  // namespace tessaline::services
