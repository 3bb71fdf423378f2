#pragma once
// The history of statements run: at most 1000 entries, earliest first, kept in
// "query_history.json" across restarts.
#include <atomic>
#include <cstdint>
#include <utility>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/query/store_file.hpp"
#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::query {

inline constexpr std::string_view QUERY_HISTORY_FILE = "query_history.json";
inline constexpr std::size_t MAX_QUERY_HISTORY = 1000;

struct QueryHistoryEntry {
  std::string id{};
  std::string query;
  std::string database;
  std::string connection_id;
  utils::UtcTime executed_at{};
  std::uint64_t duration = 0;
  std::uint64_t row_count = 0;
  bool success = false;
  std::optional<std::string> error;
};
TESSALINE_RECORD(QueryHistoryEntry);

//! The content of "query_history.json".
struct QueryHistoryFile {
  std::vector<QueryHistoryEntry> entries;
};
TESSALINE_RECORD(QueryHistoryFile);

//! The shared state objects historyStorage and queryHistoryStorage. Every operation fails with
//! the lock's text once an operation has failed while holding the lock.
class QueryHistoryStorage {
 public:
  //! Without a file the history lives in memory only.
  explicit QueryHistoryStorage(std::shared_ptr<StoreFile> file = nullptr);

  //! Appends the entry, removing the earliest one at the cap.
  std::expected<void, std::string> push(QueryHistoryEntry entry);
  //! Entries of the connection (all without one), newest first (stable), then paged.
  std::expected<std::vector<QueryHistoryEntry>, std::string> list(const std::optional<std::string>& connection_id,
                                                                  std::uint64_t limit, std::uint64_t offset);
  //! Whether an entry of that id was there (the first one is removed).
  std::expected<bool, std::string> remove(const std::string& id);
  //! The number of entries removed.
  std::expected<std::size_t, std::string> clear(const std::optional<std::string>& connection_id);

  //! For tests: the lock, to break it the way a failing operation would.
  utils::Guarded<std::deque<QueryHistoryEntry>>& guarded_for_tests() { return entries_; }

 private:
  //! Called under the lock: the numbered snapshot to save once the lock is released.
  std::optional<std::pair<std::uint64_t, QueryHistoryFile>> snapshot(const std::deque<QueryHistoryEntry>& entries);
  void save(std::optional<std::pair<std::uint64_t, QueryHistoryFile>> snapshot);

  utils::Guarded<std::deque<QueryHistoryEntry>> entries_;
  std::shared_ptr<StoreFile> file_;
  std::atomic<std::uint64_t> version_ = 0;
};

}  // namespace tessaline::services::query
