#pragma once
// The state file of one of the query service's stores (the user's history, saved queries and
// optimizations survive a restart). A store changes in memory under its own lock and hands a
// numbered snapshot here afterwards; snapshots are written in number order and an older one that
// arrives late is skipped, so the file always ends up with the newest content.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/settings/settings_file.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::query {

class StoreFile {
 public:
  //! The largest state file a store writes; what is more is refused as too large.
  static constexpr std::size_t DEFAULT_SIZE_LIMIT = 64u << 20;

  StoreFile(std::shared_ptr<settings::PersistenceStorage> persistence, std::string file_name,
            std::size_t size_limit = DEFAULT_SIZE_LIMIT)
      : persistence_(std::move(persistence)), file_name_(std::move(file_name)), size_limit_(size_limit) {}

  const std::string& file_name() const { return file_name_; }

  //! The saved record; nullopt when there is none. An unreadable file is set aside as "<name>.bak"
  //! (so that the next save cannot destroy it) and reported.
  template <class R>
  std::optional<R> load() {
    auto manager = persistence_->lock();
    if (!manager) return std::nullopt;
    auto path = (*manager)->config_dir() / file_name_;
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;
    auto loaded = (*manager)->template load_config<R>(file_name_);
    if (loaded) return std::move(*loaded);
    move_aside(path, loaded.error().chain_text());
    return std::nullopt;
  }

  //! Writes the record now, for a change that takes effect only once it is saved. Fails with
  //! "保存{file}失败: {reason}" ("文件超过大小上限 ..." for a record larger than the limit).
  template <class R>
  utils::Status write(const R& record) {
    std::lock_guard order(save_mutex_);
    auto manager = persistence_->lock();
    if (!manager) return std::unexpected(failure(std::move(manager).error()));
    auto text = utils::to_indented_json_text(record);
    if (text.size() > size_limit_) return std::unexpected(failure(too_large(text.size())));
    if (auto saved = (*manager)->save_text_of(file_name_, text); !saved)
      return std::unexpected(failure(std::move(saved).error()));
    ++written_version_;
    return {};
  }

  //! Writes snapshot number `version` unless a later one has been written already; a failure is
  //! logged and answered as the lower error.
  template <class R>
  utils::Status save(std::uint64_t version, const R& record) {
    std::lock_guard order(save_mutex_);
    if (version <= written_version_) return {};
    auto manager = persistence_->lock();
    if (!manager) {
      TESSALINE_LOG_ERROR("保存{}失败: {}", file_name_, manager.error());
      return std::unexpected(std::move(manager).error());
    }
    if (auto saved = (*manager)->save_config(file_name_, record); !saved) {
      // Memory stays the truth for this run; the next change writes everything again. No command
      // fails for it (the save is a side effect): the caller tells the user through a notification.
      TESSALINE_LOG_ERROR("保存{}失败: {}", file_name_, saved.error().chain_text());
      return std::unexpected(std::move(saved).error());
    }
    written_version_ = version;
    return {};
  }

  // The journal beside the file ("<file>.journal"): changes appended as they are made, so that one
  // made since the last save survives a kill; a save folds it into the file. Before a snapshot is
  // taken the journal is set aside ("<file>.journal.old") and a new one begun; once the snapshot
  // is saved the old one goes.
  //! Appends `lines` (each ending in "\n") to the journal.
  utils::Status append_journal(std::string_view lines);
  //! Sets the current journal aside (onto one set aside before and not yet dropped).
  void rotate_journal();
  void drop_old_journal();
  //! The old journal's lines, then the current one's.
  std::string read_journals();

 private:
  std::optional<std::filesystem::path> journal_path(std::string_view suffix);
  void move_aside(const std::filesystem::path& path, const std::string& reason);
  //! "保存{file}失败" over `reason`, logged.
  utils::Error failure(utils::Error reason) const;
  utils::Error too_large(std::size_t size) const;

  std::shared_ptr<settings::PersistenceStorage> persistence_;
  std::string file_name_;
  std::size_t size_limit_;
  std::mutex save_mutex_;
  std::uint64_t written_version_ = 0;
  std::mutex journal_mutex_;
};

}  // namespace tessaline::services::query
