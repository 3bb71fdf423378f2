/*
 * Holds the saved queries in a guarded map by id and writes the whole map to the store file on
 * every change. Insert, update and remove take the lock and go through commit, which changes the
 * map, saves it, and puts the old record back when the save fails, so memory and file agree on
 * what was accepted. Listing reads only the map and matches searches against lower-cased copies
 * made when a record is stored. Without a file, saving succeeds at once and the queries live in
 * memory only.
 */
#include "services/query/saved_queries.hpp"

#include <algorithm>

#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::query {

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(SavedQuery) {
  using R = SavedQuery;
  static const RecordCodec codec{"SavedQuery",
                                 field<&R::id>("id"),
                                 field<&R::name>("name"),
                                 field<&R::description>("description"),
                                 field<&R::query>("query"),
                                 field<&R::database>("database"),
                                 field<&R::tags>("tags"),
                                 field<&R::created_at>("created_at"),
                                 field<&R::updated_at>("updated_at"),
                                 field<&R::favorite>("favorite")};
  return codec;
}

TESSALINE_RECORD(SavedQueriesFile) {
  using R = SavedQueriesFile;
  static const RecordCodec codec{"SavedQueriesFile", field<&R::queries>("queries")};
  return codec;
}

namespace {

// Loading, insert and update build their records here, which keeps the lower-cased copies in step
// with the query. The texts are read from `record.query` because the argument has been moved from
// by then.
SavedQueryStorage::Stored stored(SavedQuery query) {
  SavedQueryStorage::Stored record{.query = std::move(query)};
  record.lower_name = utils::to_lower_text(record.query.name);
  record.lower_query = utils::to_lower_text(record.query.query);
  if (record.query.description) record.lower_description = utils::to_lower_text(*record.query.description);
  return record;
}

// Expects `search` lower-cased already, as list does once per call. An empty search is found at
// position 0 of the name, so it matches every record.
bool saved_query_matches(const std::string& search, const SavedQueryStorage::Stored& record) {
  return record.lower_name.find(search) != std::string::npos || record.lower_query.find(search) != std::string::npos ||
         (record.lower_description && record.lower_description->find(search) != std::string::npos);
}

}  // namespace

SavedQueryStorage::SavedQueryStorage(std::shared_ptr<StoreFile> file) : file_(std::move(file)) {
  if (!file_) return;
  auto loaded = file_->load<SavedQueriesFile>();
  // A file that cannot be loaded leaves the map empty; the next successful change then writes the
  // file from that map.
  if (!loaded) return;
  auto queries = queries_.lock();
  for (auto& query : loaded->queries) {
    // Copied in its own statement, because the query is moved in the call below and argument order
    // is not fixed. Of two records with the same id the later one in the file stays.
    auto id = query.id;
    (*queries)->insert_or_assign(std::move(id), stored(std::move(query)));
  }
}

utils::Status SavedQueryStorage::save(const Map& queries) {
  if (!file_) return {};
  SavedQueriesFile content;
  content.queries.reserve(queries.size());
  for (const auto& [id, record] : queries) content.queries.push_back(record.query);
  // A stable file: the order of creation, then the id.
  std::ranges::sort(content.queries, [](const SavedQuery& left, const SavedQuery& right) {
    // The map has no order of its own, so without this sort the same content could be written
    // differently each time. The id settles equal creation times.
    return std::tie(left.created_at, left.id) < std::tie(right.created_at, right.id);
  });
  return file_->write(content);
}

// The caller must hold the lock until this returns: for a moment the map has a moved-from record,
// then a change that may still be undone.
utils::Status SavedQueryStorage::commit(Map& queries, const std::string& id, std::optional<Stored> next) {
  std::optional<Stored> previous;
  if (auto found = queries.find(id); found != queries.end()) previous = std::move(found->second);
  auto put = [&](std::optional<Stored> value) {
    if (value)
      queries.insert_or_assign(id, std::move(*value));
    else
      queries.erase(id);
  };
  put(std::move(next));
  // The change takes effect only once the file holds it.
  if (auto saved = save(queries); !saved) {
    // Undoes the three kinds of change alike: a new record is erased, as `previous` is empty,
    // while a replaced or removed one is put back whole.
    put(std::move(previous));
    return saved;
  }
  return {};
}

utils::Status SavedQueryStorage::insert(SavedQuery query) {
  auto queries = queries_.lock();
  if (!queries) return std::unexpected(std::move(queries).error());
  // The key must be copied before the query is moved into the record. An id already present is
  // replaced, not refused.
  auto id = query.id;
  return commit(**queries, id, stored(std::move(query)));
}

utils::Result<std::vector<SavedQuery>> SavedQueryStorage::list(const std::optional<std::vector<std::string>>& tags,
                                                               const std::optional<std::string>& search) {
  auto lower_search = search ? std::optional(utils::to_lower_text(*search)) : std::nullopt;
  std::vector<SavedQuery> found;
  {
    auto queries = queries_.lock();
    if (!queries) return std::unexpected(std::move(queries).error());
    for (const auto& [id, record] : **queries) {
      // One shared tag is enough: with tags "a" and "b" asked for, a query tagged only "b" stays.
      // An empty list, unlike an absent one, matches nothing, since none_of is true for an empty
      // range.
      if (tags && std::ranges::none_of(*tags, [&](const std::string& tag) {
            return std::ranges::find(record.query.tags, tag) != record.query.tags.end();
          }))
        continue;
      if (lower_search && !saved_query_matches(*lower_search, record)) continue;
      found.push_back(record.query);
    }
  }
  // Sorted after the lock is released, on copies. Records equal in both keys keep the map's order,
  // which is unspecified.
  std::ranges::stable_sort(found, [](const SavedQuery& left, const SavedQuery& right) {
    if (left.favorite != right.favorite) return left.favorite;
    return left.updated_at > right.updated_at;
  });
  return found;
}

utils::Result<bool> SavedQueryStorage::update(const std::string& id, SavedQueryChanges changes, utils::UtcTime now) {
  auto queries = queries_.lock();
  if (!queries) return std::unexpected(std::move(queries).error());
  auto found = (*queries)->find(id);
  if (found == (*queries)->end()) return false;
  // A copy is edited, not the stored record, so that commit still finds the old values in the map
  // to restore after a failed save.
  auto query = found->second.query;
  if (changes.name) query.name = std::move(*changes.name);
  if (changes.description) query.description = std::move(changes.description);
  if (changes.query) query.query = std::move(*changes.query);
  if (changes.database) query.database = std::move(changes.database);
  if (changes.tags) query.tags = std::move(*changes.tags);
  if (changes.favorite) query.favorite = *changes.favorite;
  query.updated_at = now;
  if (auto saved = commit(**queries, id, stored(std::move(query))); !saved)
    return std::unexpected(std::move(saved).error());
  return true;
}

utils::Result<bool> SavedQueryStorage::remove(const std::string& id) {
  auto queries = queries_.lock();
  if (!queries) return std::unexpected(std::move(queries).error());
  // Checked before commit, so that an unknown id does not cause a write of the file.
  if (!(*queries)->contains(id)) return false;
  if (auto saved = commit(**queries, id, std::nullopt); !saved) return std::unexpected(std::move(saved).error());
  return true;
}

}  // namespace tessaline::services::query
