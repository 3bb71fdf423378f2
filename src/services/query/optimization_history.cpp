/*
 * Keeps the optimization history in memory and mirrors it to a store file, when one was given.
 * Reads and changes go through one guarded list; the changing methods hand a small function to
 * `change`, which holds the lock while it edits, saves and, if the save fails, restores. The two
 * record codecs at the top define the JSON form that the file and the text functions use. New
 * entries go to the front, while `list` orders its answer by timestamp.
 */
#include "services/query/optimization_history.hpp"

#include <algorithm>

#include "utils/record_fields.hpp"

namespace tessaline::services::query {

using utils::field;
using utils::Json;
using utils::RecordCodec;

// Ties the members to their JSON names. Text written earlier is read back by these names, so
// renaming one affects stored histories as well as new ones. The codec is static and so is built
// once, on first use.
TESSALINE_RECORD(OptimizationHistoryEntry) {
  using R = OptimizationHistoryEntry;
  static const RecordCodec codec{"OptimizationHistoryEntry",
                                 field<&R::id>("id"),
                                 field<&R::timestamp>("timestamp"),
                                 field<&R::connection_id>("connection_id"),
                                 field<&R::database>("database"),
                                 field<&R::original_query>("original_query"),
                                 field<&R::optimized_query>("optimized_query"),
                                 field<&R::optimization_result>("optimization_result"),
                                 field<&R::context>("context"),
                                 field<&R::performance>("performance"),
                                 field<&R::user_feedback>("user_feedback"),
                                 field<&R::tags>("tags"),
                                 field<&R::metadata>("metadata")};
  return codec;
}

TESSALINE_RECORD(OptimizationHistoryFile) {
  using R = OptimizationHistoryFile;
  static const RecordCodec codec{"OptimizationHistoryFile", field<&R::entries>("entries")};
  return codec;
}

// An empty list gives "[]". The size test puts a comma before every entry but the first, since
// only then does the text hold just the bracket.
std::string serialize_optimization_history(const std::vector<OptimizationHistoryEntry>& entries) {
  std::string text = "[";
  for (const auto& entry : entries) {
    if (text.size() > 1) text.push_back(',');
    text += utils::to_json_text(entry);
  }
  text.push_back(']');
  return text;
}

utils::Result<std::vector<OptimizationHistoryEntry>> parse_optimization_history(std::string_view text) {
  auto parsed = utils::from_json_text_as<std::vector<OptimizationHistoryEntry>>(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return std::move(*parsed);
}

// Without a file, or when loading fails, the history starts empty and construction still succeeds.
OptimizationHistoryStorage::OptimizationHistoryStorage(std::shared_ptr<StoreFile> file) : file_(std::move(file)) {
  if (!file_) return;
  auto loaded = file_->load<OptimizationHistoryFile>();
  if (!loaded) return;
  auto entries = entries_.lock();
  (*entries)->assign(std::make_move_iterator(loaded->entries.begin()), std::make_move_iterator(loaded->entries.end()));
}

// The lock is held across edit, save and restore, so no other user of the list sees a change that
// is later undone. False means the function changed nothing, and then the file is not written.
template <class Change>
utils::Result<bool> OptimizationHistoryStorage::change(Change&& change) {
  auto entries = entries_.lock();
  if (!entries) return std::unexpected(std::move(entries).error());
  // Without a file the history lives in memory only, and there is no save that could fail.
  if (!file_) return change(**entries);
  // The change takes effect only once the file holds it.
  List previous = **entries;
  if (!change(**entries)) return false;
  if (auto saved = file_->write(OptimizationHistoryFile{.entries = {(*entries)->begin(), (*entries)->end()}}); !saved) {
    **entries = std::move(previous);
    return std::unexpected(std::move(saved).error());
  }
  return true;
}

// Builds the text and the count under one lock, so the two agree. The stored list is left as it
// is.
utils::Result<std::pair<std::string, std::size_t>> OptimizationHistoryStorage::take_out() {
  auto entries = entries_.lock();
  if (!entries) return std::unexpected(std::move(entries).error());
  std::string text = "[";
  for (const auto& entry : **entries) {
    if (text.size() > 1) text.push_back(',');
    text += utils::to_json_text(entry);
  }
  text.push_back(']');
  return std::pair{std::move(text), (*entries)->size()};
}

utils::Status OptimizationHistoryStorage::replace(std::vector<OptimizationHistoryEntry> replacement) {
  auto changed = change([&](List& entries) {
    entries.assign(std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed).error());
  return {};
}

utils::Status OptimizationHistoryStorage::add(OptimizationHistoryEntry entry) {
  auto changed = change([&](List& entries) {
    entries.push_front(std::move(entry));
    // With 1000 entries stored, the push makes 1001 and the resize drops the one at the back, the
    // one added longest ago.
    if (entries.size() > MAX_OPTIMIZATION_HISTORY) entries.resize(MAX_OPTIMIZATION_HISTORY);
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed).error());
  return {};
}

// Copies the matching entries under the lock, then sorts and cuts the page after releasing it, so
// a long sort does not hold up other callers. Without a connection id, entries of every connection
// match.
utils::Result<std::vector<OptimizationHistoryEntry>> OptimizationHistoryStorage::list(
    const std::optional<std::string>& connection_id, std::uint64_t limit, std::uint64_t offset) {
  std::vector<OptimizationHistoryEntry> page;
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    for (const auto& entry : **entries)
      if (!connection_id || entry.connection_id == *connection_id) page.push_back(entry);
  }
  // A stable sort keeps entries with equal timestamps in stored order, so pages do not shuffle
  // them between calls.
  std::ranges::stable_sort(page, [](const auto& left, const auto& right) { return left.timestamp > right.timestamp; });
  if (limit == 0 || offset >= page.size()) return std::vector<OptimizationHistoryEntry>{};
  auto first = page.begin() + static_cast<std::ptrdiff_t>(offset);
  // Comparing the remainder with the limit avoids adding offset and limit, which could overflow.
  // With 25 matches, offset 20 and limit 10, the remainder 5 is not above 10, so the page runs to
  // the end and holds 5 entries.
  auto last = page.size() - offset > limit ? first + static_cast<std::ptrdiff_t>(limit) : page.end();
  return std::vector<OptimizationHistoryEntry>(std::make_move_iterator(first), std::make_move_iterator(last));
}

// Erases the first entry with this id. An unknown id answers false and leaves the file unwritten.
utils::Result<bool> OptimizationHistoryStorage::remove(const std::string& id) {
  return change([&](List& entries) {
    auto found = std::ranges::find(entries, id, &OptimizationHistoryEntry::id);
    if (found == entries.end()) return false;
    entries.erase(found);
    return true;
  });
}

// Replaces feedback given earlier. The JSON value is moved only once the entry is found, and an
// unknown id answers false.
utils::Result<bool> OptimizationHistoryStorage::set_feedback(const std::string& id, Json feedback) {
  return change([&](List& entries) {
    auto found = std::ranges::find(entries, id, &OptimizationHistoryEntry::id);
    if (found == entries.end()) return false;
    found->user_feedback = std::move(feedback);
    return true;
  });
}

utils::Status OptimizationHistoryStorage::clear() {
  auto changed = change([](List& entries) {
    entries.clear();
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed).error());
  return {};
}

}  // namespace tessaline::services::query
