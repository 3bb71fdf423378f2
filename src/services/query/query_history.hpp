#pragma once
// The history of statements run: at most 1000 entries, earliest first, kept in
// "query_history.json" across restarts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/query/store_file.hpp"
#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::query {

inline constexpr std::string_view QUERY_HISTORY_FILE = "query_history.json";
inline constexpr std::size_t MAX_QUERY_HISTORY = 1000;
//! An entry keeps at most this many characters of its statement.
inline constexpr std::size_t MAX_HISTORY_QUERY_CHARACTERS = 10000;
//! The history file is written at most once per this interval (and at the end); each entry is in
//! its journal before push answers.
inline constexpr std::chrono::milliseconds HISTORY_SAVE_INTERVAL{1000};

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
  //! The failure as a record (`failure_record`) beside its text; entries saved before it have none.
  std::optional<utils::Json> failure{};
};
TESSALINE_RECORD(QueryHistoryEntry);

//! The content of "query_history.json".
struct QueryHistoryFile {
  std::vector<QueryHistoryEntry> entries;
};
TESSALINE_RECORD(QueryHistoryFile);

//! The shared state objects historyStorage and queryHistoryStorage. Every operation fails with
//! the lock's text once an operation has failed while holding the lock. Changes never wait for the
//! file: one writer saves the latest content at most once per interval, and when the storage ends.
class QueryHistoryStorage {
 public:
  //! Told the reason when a save fails (the change stays in memory; the next one writes again).
  using SaveFailure = std::function<void(const utils::Error& reason)>;

  //! Without a file the history lives in memory only.
  explicit QueryHistoryStorage(std::shared_ptr<StoreFile> file = nullptr, SaveFailure on_save_failure = nullptr,
                               std::chrono::milliseconds save_interval = HISTORY_SAVE_INTERVAL);
  //! Writes what is not saved yet.
  ~QueryHistoryStorage();
  QueryHistoryStorage(const QueryHistoryStorage&) = delete;
  QueryHistoryStorage& operator=(const QueryHistoryStorage&) = delete;

  //! Appends the entry (its statement cut to MAX_HISTORY_QUERY_CHARACTERS), removing the earliest
  //! one at the cap, and answers once the entry is in the journal: entries pushed while another
  //! one's journal line is being written go together in the next write.
  utils::Status push(QueryHistoryEntry entry);
  //! Entries of the connection (all without one), newest first (stable), then paged.
  utils::Result<std::vector<QueryHistoryEntry>> list(const std::optional<std::string>& connection_id,
                                                     std::uint64_t limit, std::uint64_t offset);
  //! Whether an entry of that id was there (the first one is removed).
  utils::Result<bool> remove(const std::string& id);
  //! The number of entries removed.
  utils::Result<std::size_t> clear(const std::optional<std::string>& connection_id);
  //! Writes what is not saved yet, now, on the calling thread; answers once it is on disk, also
  //! when the background writer had begun that save.
  void flush();

  //! For tests: the lock, to break it the way a failing operation would.
  utils::Guarded<std::deque<QueryHistoryEntry>>& guarded_for_tests() { return entries_; }

 private:
  //! Tells the writer that the content changed.
  void changed();
  //! Writes `line` to the journal with those queued beside it; answers once it is written.
  void journal(std::string line);
  //! Entries of the journals that the loaded file does not hold, in time order, within the cap.
  void replay_journals(std::deque<QueryHistoryEntry>& entries);
  void writer_loop();
  //! Saves the current content; false when there is nothing to save or the save failed.
  void save_now();

  utils::Guarded<std::deque<QueryHistoryEntry>> entries_;
  std::shared_ptr<StoreFile> file_;
  SaveFailure on_save_failure_;
  std::chrono::milliseconds save_interval_;
  std::atomic<std::uint64_t> version_ = 0;

  std::mutex writer_mutex_;
  std::condition_variable writer_wake_;
  bool pending_ = false;
  bool stopping_ = false;
  //! The writer is saving; `writer_saved_` tells when it ends.
  bool saving_ = false;
  std::condition_variable writer_saved_;
  std::thread writer_;
  //! Journal lines waiting for the write in progress to end, and how far the writes have got.
  std::mutex journal_mutex_;
  std::condition_variable journal_written_;
  std::string journal_queue_;
  std::uint64_t journal_queued_ = 0;
  std::uint64_t journal_done_ = 0;
  bool journal_writing_ = false;
  //! One snapshot at a time: the background save, and the one of a removal or clearing.
  std::mutex snapshot_mutex_;
};

}  // namespace tessaline::services::query
