#include "services/query/query_history.hpp"

#include <algorithm>

#include "utils/record_fields.hpp"

namespace tessaline::services::query {

using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(QueryHistoryEntry) {
  using R = QueryHistoryEntry;
  static const RecordCodec codec{"QueryHistoryEntry",
                                 field<&R::id>("id"),
                                 field<&R::query>("query"),
                                 field<&R::database>("database"),
                                 field<&R::connection_id>("connection_id"),
                                 field<&R::executed_at>("executed_at"),
                                 field<&R::duration>("duration"),
                                 field<&R::row_count>("row_count"),
                                 field<&R::success>("success"),
                                 field<&R::error>("error")};
  return codec;
}

TESSALINE_RECORD(QueryHistoryFile) {
  using R = QueryHistoryFile;
  static const RecordCodec codec{"QueryHistoryFile", field<&R::entries>("entries")};
  return codec;
}

QueryHistoryStorage::QueryHistoryStorage(std::shared_ptr<StoreFile> file) : file_(std::move(file)) {
  if (!file_) return;
  auto loaded = file_->load<QueryHistoryFile>();
  if (!loaded) return;
  auto entries = entries_.lock();
  auto& kept = loaded->entries;
  // A file written by hand may hold more than the cap: the latest entries stay.
  auto first = kept.size() > MAX_QUERY_HISTORY ? kept.end() - MAX_QUERY_HISTORY : kept.begin();
  (*entries)->assign(std::make_move_iterator(first), std::make_move_iterator(kept.end()));
}

std::optional<std::pair<std::uint64_t, QueryHistoryFile>> QueryHistoryStorage::snapshot(
    const std::deque<QueryHistoryEntry>& entries) {
  if (!file_) return std::nullopt;
  return std::pair{++version_, QueryHistoryFile{.entries = {entries.begin(), entries.end()}}};
}

void QueryHistoryStorage::save(std::optional<std::pair<std::uint64_t, QueryHistoryFile>> snapshot) {
  if (snapshot) file_->save(snapshot->first, snapshot->second);
}

std::expected<void, std::string> QueryHistoryStorage::push(QueryHistoryEntry entry) {
  std::optional<std::pair<std::uint64_t, QueryHistoryFile>> saved;
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    if ((*entries)->size() >= MAX_QUERY_HISTORY) (*entries)->pop_front();
    (*entries)->push_back(std::move(entry));
    saved = snapshot(**entries);
  }
  save(std::move(saved));
  return {};
}

std::expected<std::vector<QueryHistoryEntry>, std::string> QueryHistoryStorage::list(
    const std::optional<std::string>& connection_id, std::uint64_t limit, std::uint64_t offset) {
  std::vector<QueryHistoryEntry> page;
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    for (const auto& entry : **entries)
      if (!connection_id || entry.connection_id == *connection_id) page.push_back(entry);
  }
  std::ranges::stable_sort(page,
                           [](const auto& left, const auto& right) { return left.executed_at > right.executed_at; });
  if (limit == 0 || offset >= page.size()) return std::vector<QueryHistoryEntry>{};
  auto first = page.begin() + static_cast<std::ptrdiff_t>(offset);
  auto last = page.size() - offset > limit ? first + static_cast<std::ptrdiff_t>(limit) : page.end();
  return std::vector<QueryHistoryEntry>(std::make_move_iterator(first), std::make_move_iterator(last));
}

std::expected<bool, std::string> QueryHistoryStorage::remove(const std::string& id) {
  std::optional<std::pair<std::uint64_t, QueryHistoryFile>> saved;
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    auto found = std::ranges::find(**entries, id, &QueryHistoryEntry::id);
    if (found == (*entries)->end()) return false;
    (*entries)->erase(found);
    saved = snapshot(**entries);
  }
  save(std::move(saved));
  return true;
}

std::expected<std::size_t, std::string> QueryHistoryStorage::clear(const std::optional<std::string>& connection_id) {
  std::optional<std::pair<std::uint64_t, QueryHistoryFile>> saved;
  std::size_t removed = 0;
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    auto before = (*entries)->size();
    if (connection_id)
      std::erase_if(**entries, [&](const auto& entry) { return entry.connection_id == *connection_id; });
    else
      (*entries)->clear();
    removed = before - (*entries)->size();
    saved = snapshot(**entries);
  }
  save(std::move(saved));
  return removed;
}

}  // namespace tessaline::services::query
