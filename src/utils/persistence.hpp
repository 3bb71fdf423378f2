#pragma once
// JSON state files in the configuration directory. A save writes the indented text to a temporary
// file beside the state file ("app_settings.json" through "app_settings.tmp"), flushes it to disk,
// renames it over the state file and flushes the directory, so that after a crash or a power loss
// the file holds the old or the new complete content. Files are created 0600, directories 0700.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::utils {

//! The state file's path with its extension replaced by "tmp" (a point and "tmp" when it has none).
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

//! Writes `text` as the file at `path` through its temporary file. Fails with
//! "写入临时配置文件失败: {temporary path}" or "重命名配置文件失败: {path}" over the I/O error;
//! a failed rename leaves the temporary file and the old state file as they were. A directory that
//! cannot be flushed after the rename is only warned about: the file already holds the new text.
//! Saves of the whole program are serialised, so two writers never share a temporary file.
std::expected<void, Error> write_state_file(const std::filesystem::path& path, std::string_view text);

//! The UTF-8 text of a state file. Fails with "配置文件不存在: {path}" when the file's metadata
//! cannot be read, or with "读取配置文件失败: {path}" over the I/O or UTF-8 error.
std::expected<std::string, Error> read_state_file(const std::filesystem::path& path);

//! Moves a state file that cannot be read out of the way of the next save, as "<name>.bak"; a copy
//! already there is kept under the first free numbered name ("<name>.bak.1", ".2", ...). Logs the
//! reason and where the copy is, and posts a notice saying so. Answers the copy's path.
std::expected<std::filesystem::path, Error> set_aside_unreadable(const std::filesystem::path& path,
                                                                 std::string_view reason);

//! "解析配置文件失败: {path}" over the reader's error.
Error parse_failure(const std::filesystem::path& path, Error reader_error);

//! Several state files replaced together: every new text is written to its temporary file first,
//! then each temporary file is renamed over its target. When any step fails, the files already
//! replaced get their old content back (or are removed when they did not exist), the temporary
//! files are removed, and the failure is answered: the files are as they were before.
class StateFileTransaction {
 public:
  enum class Step { ReadOld, WriteTemporary, Rename };

  void stage(std::filesystem::path path, std::string text);
  std::expected<void, Error> commit();

  //! For tests: answers true to make that step fail for that file as the system would.
  static inline bool (*fail_for_tests)(Step step, const std::filesystem::path& path) = nullptr;

 private:
  struct Staged {
    std::filesystem::path path;
    std::string text;
    std::optional<std::string> old_text;
  };
  std::vector<Staged> staged_;
};

class PersistenceManager {
 public:
  //! Resolves the configuration directory and creates it ("无法获取系统配置目录",
  //! "创建配置目录失败"); an existing directory is left as it is.
  static std::expected<PersistenceManager, Error> create();

  const std::filesystem::path& config_dir() const { return config_dir_; }

  //! Saves a record (or a JSON value) as the named state file, indented. Logs the target path
  //! (debug) before and the file name (info) after a successful write.
  template <class T>
  std::expected<void, Error> save_config(std::string_view file_name, const T& value) const {
    return save_text(file_name, to_indented_json_text(value));
  }
  //! Saves text already written as the named state file, logged as save_config does.
  std::expected<void, Error> save_text_of(std::string_view file_name, std::string_view text) const {
    return save_text(file_name, text);
  }

  //! Loads the named state file as a record of type R (or as a JSON value). Logs the path (debug)
  //! before and the file name (info) after a successful read.
  template <class R>
  std::expected<R, Error> load_config(std::string_view file_name) const {
    auto text = load_text(file_name);
    if (!text) return std::unexpected(std::move(text).error());
    Result<R> value;
    if constexpr (Record<R>)
      value = from_json_text<R>(*text);
    else
      value = json_from_text(*text);
    if (!value) return std::unexpected(parse_failure(config_dir_ / file_name, std::move(value).error()));
    log_loaded(file_name);
    return std::move(*value);
  }

 private:
  std::expected<void, Error> save_text(std::string_view file_name, std::string_view text) const;
  std::expected<std::string, Error> load_text(std::string_view file_name) const;
  static void log_loaded(std::string_view file_name);

  explicit PersistenceManager(std::filesystem::path config_dir) : config_dir_(std::move(config_dir)) {}

  std::filesystem::path config_dir_;
};

}  // namespace tessaline::utils
