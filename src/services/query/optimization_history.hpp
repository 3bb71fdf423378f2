#pragma once
// Optimizations the page has worked out, kept as opaque JSON values, newest first, in
// "optimization_history.json" across restarts.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/query/store_file.hpp"
#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::query {

inline constexpr std::string_view OPTIMIZATION_HISTORY_FILE = "optimization_history.json";
inline constexpr std::size_t MAX_OPTIMIZATION_HISTORY = 1000;

struct OptimizationHistoryEntry {
  std::string id{};
  utils::UtcTime timestamp{};
  std::string connection_id;
  std::string database;
  std::string original_query;
  std::string optimized_query;
  utils::Json optimization_result;
  utils::Json context;
  utils::Json performance;
  std::optional<utils::Json> user_feedback{};
  std::vector<std::string> tags;
  utils::Json metadata;
};
TESSALINE_RECORD(OptimizationHistoryEntry);

struct OptimizationHistoryFile {
  std::vector<OptimizationHistoryEntry> entries;
};
TESSALINE_RECORD(OptimizationHistoryFile);

//! The compact JSON array text of the entries, in the given order.
std::string serialize_optimization_history(const std::vector<OptimizationHistoryEntry>& entries);
//! Reads such a text ("[...]", white space around it allowed); fails with the reader's message.
utils::Result<std::vector<OptimizationHistoryEntry>> parse_optimization_history(std::string_view text);

//! The optimization history's shared state object (historyStorage of its commands).
class OptimizationHistoryStorage {
 public:
  explicit OptimizationHistoryStorage(std::shared_ptr<StoreFile> file = nullptr);

  //! The stored list's text, in stored order.
  utils::Result<std::pair<std::string, std::size_t>> take_out();
  utils::Status replace(std::vector<OptimizationHistoryEntry> entries);
  //! Puts the entry at the front and cuts the list back to 1000.
  utils::Status add(OptimizationHistoryEntry entry);
  utils::Result<std::vector<OptimizationHistoryEntry>> list(const std::optional<std::string>& connection_id,
                                                            std::uint64_t limit, std::uint64_t offset);
  utils::Result<bool> remove(const std::string& id);
  utils::Result<bool> set_feedback(const std::string& id, utils::Json feedback);
  utils::Status clear();

  using List = std::deque<OptimizationHistoryEntry>;
  utils::Guarded<List>& guarded_for_tests() { return entries_; }

 private:
  //! Runs `change` under the lock and saves; `change` answers whether it changed anything. A failed
  //! save puts the list back and fails with the save's reason.
  template <class Change>
  utils::Result<bool> change(Change&& change);

  utils::Guarded<List> entries_;
  std::shared_ptr<StoreFile> file_;
};

}  // namespace tessaline::services::query
