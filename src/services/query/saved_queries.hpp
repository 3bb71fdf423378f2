#pragma once
// Statements the user keeps under a name, with tags and favourites, kept in "saved_queries.json"
// across restarts.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/query/store_file.hpp"
#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services::query {

inline constexpr std::string_view SAVED_QUERIES_FILE = "saved_queries.json";

struct SavedQuery {
  std::string id{};
  std::string name;
  std::optional<std::string> description;
  std::string query;
  std::optional<std::string> database;
  std::vector<std::string> tags;
  utils::UtcTime created_at{};
  utils::UtcTime updated_at{};
  bool favorite = false;
};
TESSALINE_RECORD(SavedQuery);

struct SavedQueriesFile {
  std::vector<SavedQuery> queries;
};
TESSALINE_RECORD(SavedQueriesFile);

//! The fields an update replaces; absent ones keep their value.
struct SavedQueryChanges {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> query;
  std::optional<std::string> database;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> favorite;
};

//! The shared state object savedQueryStorage.
class SavedQueryStorage {
 public:
  explicit SavedQueryStorage(std::shared_ptr<StoreFile> file = nullptr);

  utils::Status insert(SavedQuery query);
  //! Favourites first, then newest `updated_at` first.
  utils::Result<std::vector<SavedQuery>> list(const std::optional<std::vector<std::string>>& tags,
                                              const std::optional<std::string>& search);
  //! False when no query has the id.
  utils::Result<bool> update(const std::string& id, SavedQueryChanges changes, utils::UtcTime now);
  utils::Result<bool> remove(const std::string& id);

  struct Stored {
    SavedQuery query;
    // Lower-cased once on write, so that a search does not map every record again.
    std::string lower_name{};
    std::string lower_query{};
    std::optional<std::string> lower_description{};
  };
  using Map = std::unordered_map<std::string, Stored>;
  utils::Guarded<Map>& guarded_for_tests() { return queries_; }

 private:
  utils::Status save(const Map& queries);
  //! Under the lock: puts `next` under `id` (nullopt removes it) and saves; a failed save puts the
  //! old record back and fails with the save's reason.
  utils::Status commit(Map& queries, const std::string& id, std::optional<Stored> next);

  utils::Guarded<Map> queries_;
  std::shared_ptr<StoreFile> file_;
};

}  // namespace tessaline::services::query
