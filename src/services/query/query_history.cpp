/*
 * Keeps the history of executed statements as a capped deque in memory, backed by a saved snapshot
 * and an append-only journal. A push changes memory first, then marks a save as pending and waits
 * until its journal line has been handed to the file; a writer thread later replaces the journal
 * with a fresh snapshot. On start the snapshot is loaded and the journal lines it lacks are
 * replayed over it. Removals save a snapshot before they return. Without a file everything stays
 * in memory and no thread runs.
 */
#include "services/query/query_history.hpp"

#include <algorithm>
#include <set>

#include "utils/record_fields.hpp"

namespace tessaline::services::query {

using utils::field;
using utils::Omit;
using utils::Presence;
using utils::RecordCodec;

TESSALINE_RECORD(QueryHistoryEntry) {
  using R = QueryHistoryEntry;
  // These keys are the stored form of an entry, both in the snapshot and on each journal line, so
  // changing one affects histories already on disk.
  static const RecordCodec codec{"QueryHistoryEntry",
                                 field<&R::id>("id"),
                                 field<&R::query>("query"),
                                 field<&R::database>("database"),
                                 field<&R::connection_id>("connection_id"),
                                 field<&R::executed_at>("executed_at"),
                                 field<&R::duration>("duration"),
                                 field<&R::row_count>("row_count"),
                                 field<&R::success>("success"),
                                 field<&R::error>("error"),
                                 field<&R::failure, Presence::Optional, Omit::WhenAbsent>("failure")};
  return codec;
}

TESSALINE_RECORD(QueryHistoryFile) {
  using R = QueryHistoryFile;
  static const RecordCodec codec{"QueryHistoryFile", field<&R::entries>("entries")};
  return codec;
}

namespace {

//! The text cut after `limit` characters (UTF-8 sequences stay whole).
void cut_to_characters(std::string& text, std::size_t limit) {
  // Continuation bytes (10xxxxxx) are skipped, so only the first byte of each character counts and
  // the cut falls right before a character. With limit 2, "aéb" takes four bytes: 'a' and 'é'
  // count, then 'b' at index 3 is one too many and the text is resized to 3 bytes, "aé".
  std::size_t characters = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) {
      text.resize(index);
      return;
    }
  }
}

}  // namespace

QueryHistoryStorage::QueryHistoryStorage(std::shared_ptr<StoreFile> file, SaveFailure on_save_failure,
                                         std::chrono::milliseconds save_interval)
    : file_(std::move(file)), on_save_failure_(std::move(on_save_failure)), save_interval_(save_interval) {
  if (!file_) return;
  {
    auto entries = entries_.lock();
    if (auto loaded = file_->load<QueryHistoryFile>()) {
      auto& kept = loaded->entries;
      // A file written by hand may hold more than the cap: the latest entries stay.
      auto first = kept.size() > MAX_QUERY_HISTORY ? kept.end() - MAX_QUERY_HISTORY : kept.begin();
      (*entries)->assign(std::make_move_iterator(first), std::make_move_iterator(kept.end()));
    }
    // Runs even when no snapshot could be loaded, so the journal alone can restore entries.
    replay_journals(**entries);
  }
  // Started last, once the entries are complete; a replay that added something has already set
  // pending_, which the loop finds on its first wait.
  writer_ = std::thread([this] { writer_loop(); });
}

// Merges journal lines into the loaded entries by id. The set also takes in each id it accepts, so
// an entry present in the snapshot or twice in the journals is added once. After a merge the
// entries are sorted oldest first, because the cap drops from the front.
void QueryHistoryStorage::replay_journals(std::deque<QueryHistoryEntry>& entries) {
  const auto text = file_->read_journals();
  if (text.empty()) return;
  std::set<std::string> known;
  for (const auto& entry : entries) known.insert(entry.id);
  bool added = false;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A line cut short by a kill in the middle of its write reads as nothing.
    auto entry = utils::from_json_text<QueryHistoryEntry>(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (!entry || !known.insert(entry->id).second) continue;
    entries.push_back(std::move(*entry));
    added = true;
  }
  if (!added) return;
  std::ranges::stable_sort(entries,
                           [](const auto& left, const auto& right) { return left.executed_at < right.executed_at; });
  while (entries.size() > MAX_QUERY_HISTORY) entries.pop_front();
  // Set without writer_mutex_, which is fine only because the writer thread does not exist yet.
  pending_ = true;
}

// Stopping does not lose a pending change: the loop skips the rest of its interval, saves, and
// returns only when nothing is pending.
QueryHistoryStorage::~QueryHistoryStorage() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(writer_mutex_);
    stopping_ = true;
  }
  writer_wake_.notify_all();
  writer_.join();
}

void QueryHistoryStorage::changed() {
  if (!file_) return;
  {
    std::lock_guard lock(writer_mutex_);
    pending_ = true;
  }
  writer_wake_.notify_all();
}

void QueryHistoryStorage::writer_loop() {
  auto last_save = std::chrono::steady_clock::time_point{};
  std::unique_lock lock(writer_mutex_);
  for (;;) {
    writer_wake_.wait(lock, [&] { return pending_ || stopping_; });
    // Reached with nothing pending only when stopping, so this is the loop's one way out.
    if (!pending_) return;
    // A burst of statements is written once: the first change waits out the interval.
    writer_wake_.wait_until(lock, last_save + save_interval_, [&] { return stopping_; });
    pending_ = false;
    saving_ = true;
    // The mutex is released during the save so that changed() never waits for the disk. A change
    // made meanwhile sets pending_ again and gets its own round.
    lock.unlock();
    save_now();
    last_save = std::chrono::steady_clock::now();
    lock.lock();
    saving_ = false;
    writer_saved_.notify_all();
  }
}

// Returns once the changes pending at the call have been through a save attempt. If the writer has
// not taken them up, the caller clears pending_ and saves on its own thread instead of waiting out
// the interval.
void QueryHistoryStorage::flush() {
  if (!file_) return;
  {
    std::unique_lock lock(writer_mutex_);
    // A save the writer has begun holds what was pending: it has to end before this answers.
    if (!pending_) {
      writer_saved_.wait(lock, [&] { return !saving_; });
      return;
    }
    pending_ = false;
  }
  save_now();
}

void QueryHistoryStorage::save_now() {
  // Held from the rotation to the drop, so two savers cannot set aside or drop each other's
  // journal.
  std::lock_guard one(snapshot_mutex_);
  // Every line in the journal set aside is of an entry already in memory, so in this snapshot.
  file_->rotate_journal();
  std::uint64_t version = 0;
  QueryHistoryFile snapshot;
  {
    auto entries = entries_.lock();
    if (!entries) return;
    // Numbered under the same lock as the copy, so a higher version always means a later state.
    // The lock ends before the file is written, and pushes go on meanwhile.
    version = ++version_;
    snapshot.entries.assign((*entries)->begin(), (*entries)->end());
  }
  if (auto saved = file_->save(version, snapshot); !saved) {
    if (on_save_failure_) on_save_failure_(saved.error());
    // Leaving here skips the drop below: the journal set aside goes only once a snapshot holding
    // its entries is saved.
    return;
  }
  file_->drop_old_journal();
}

void QueryHistoryStorage::journal(std::string line) {
  std::unique_lock lock(journal_mutex_);
  journal_queue_ += line;
  const auto mine = ++journal_queued_;
  while (journal_done_ < mine) {
    if (journal_writing_) {
      journal_written_.wait(lock);
      continue;
    }
    // This caller writes what is queued, its own line and those that came while the last write ran.
    journal_writing_ = true;
    auto batch = std::move(journal_queue_);
    // A moved-from string has unspecified content, so it is emptied explicitly before others
    // append to it.
    journal_queue_.clear();
    const auto upto = journal_queued_;
    lock.unlock();
    auto written = file_->append_journal(batch);
    if (!written && on_save_failure_) on_save_failure_(written.error());
    lock.lock();
    // Advances after a failed write too, so waiting callers are released; the failure is reported
    // only through on_save_failure_.
    journal_done_ = upto;
    journal_writing_ = false;
    journal_written_.notify_all();
  }
}

utils::Status QueryHistoryStorage::push(QueryHistoryEntry entry) {
  cut_to_characters(entry.query, MAX_HISTORY_QUERY_CHARACTERS);
  std::string line;
  // Built after the cut and before the entry is moved away. Replay splits at the newline, which
  // therefore ends each record.
  if (file_) line = utils::to_json_text(entry) + "\n";
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    // Makes room first, so the deque never grows past the cap through a push.
    if ((*entries)->size() >= MAX_QUERY_HISTORY) (*entries)->pop_front();
    (*entries)->push_back(std::move(entry));
  }
  changed();
  // Comes after the entry is in memory: save_now relies on that order when it rotates the journal
  // and then takes its snapshot.
  if (file_) journal(std::move(line));
  return {};
}

utils::Result<std::vector<QueryHistoryEntry>> QueryHistoryStorage::list(const std::optional<std::string>& connection_id,
                                                                        std::uint64_t limit, std::uint64_t offset) {
  // Matching entries are copied under the lock; sorting newest first and paging work on the copy.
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
  // Offset is already below the size, so the subtraction cannot wrap, and a huge limit cannot
  // overflow as offset + limit could. With 5 entries, offset 2 and limit 2, 3 remain and entries 2
  // and 3 are returned; with limit 10 the page runs to the end.
  auto last = page.size() - offset > limit ? first + static_cast<std::ptrdiff_t>(limit) : page.end();
  return std::vector<QueryHistoryEntry>(std::make_move_iterator(first), std::make_move_iterator(last));
}

utils::Result<bool> QueryHistoryStorage::remove(const std::string& id) {
  {
    auto entries = entries_.lock();
    if (!entries) return std::unexpected(std::move(entries).error());
    auto found = std::ranges::find(**entries, id, &QueryHistoryEntry::id);
    // An unknown id answers false and causes no save.
    if (found == (*entries)->end()) return false;
    (*entries)->erase(found);
  }
  // Saved before the answer: the journal still holds the entry.
  if (file_) save_now();
  return true;
}

// Without a connection id the whole history goes; with one, only that connection's entries.
// Returns how many were removed.
utils::Result<std::size_t> QueryHistoryStorage::clear(const std::optional<std::string>& connection_id) {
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
  }
  if (file_) save_now();
  return removed;
}

}  // namespace tessaline::services::query
