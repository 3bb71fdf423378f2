/*
 * Imports a source into the database in two passes over the same pieces: a survey that settles
 * column kinds and finds bad rows, then conversion and writing. In both, workers handle pieces
 * while the calling thread reads the source and settles results oldest first, so counts, errors
 * and progress change on that thread alone. The second pass feeds two queues, conversions and then
 * writes, which share one byte count. A refusal or bad row is stored and stops further reading;
 * work in flight is settled before the result is returned. A small registry of flags lets a
 * running import be cancelled by id.
 */
#include "services/data_write/batch_write.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "services/data_write/destination.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::data_write {

namespace {
constexpr std::string_view LOG_TARGET = "Tessaline::commands::database";

// Counts matches that don't overlap. The needle must not be empty, since the search moves on by
// its length and would otherwise stay in place.
std::uint64_t count_of(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Reads the digits right after the last occurrence of the marker. No marker, no digit there or a
// number too large for 64 bits gives none, which callers must keep apart from a zero.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view marker) {
  auto at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = text.substr(at + marker.size());
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::uint64_t> partial_write_rejected(std::string_view error_text, std::uint64_t lines_sent) {
  if (error_text.find("partial write") == std::string_view::npos) return std::nullopt;
  // 1.x: one "unable to parse" per line it could not read, and the points it dropped otherwise.
  if (auto dropped = number_after(error_text, "dropped=")) {
    // Two "unable to parse" and "dropped=3" for 10 lines give 5 rejected. The cap at the lines
    // sent keeps the caller's subtraction from wrapping below zero.
    auto rejected = count_of(error_text, "unable to parse") + *dropped;
    return std::min(rejected, lines_sent);
  }
  // 2.x: "partial write error (N written)".
  if (auto written = number_after(error_text, "partial write error ("))
    return lines_sent - std::min(*written, lines_sent);
  // A partial write without a readable count gives none, and write_batch then leaves its written
  // count at 0.
  return std::nullopt;
}

// An answer from the server settles the matter, so it is looked for first. Otherwise the whole
// cause chain is searched, as the transport failure may sit beneath wrapping errors.
bool write_fate_unknown(const utils::Error& error) {
  if (error.peer_in_chain() != nullptr) return false;  // the server answered
  for (const auto* link = &error; link != nullptr; link = link->cause()) {
    const auto failure = utils::http_failure(*link);
    if (failure == utils::HttpFailure::TimedOut || failure == utils::HttpFailure::NotHttp) return true;
  }
  return false;
}

BatchOutcome write_batch(const database::DatabaseClient& client, std::string_view database, std::string_view body,
                         std::uint64_t lines, const database::LineWriteOptions& options) {
  // Starts from nothing written, so a failure without a usable partial count reports all lines as
  // not kept.
  BatchOutcome outcome{.lines = lines, .written = 0, .error = std::nullopt};
  auto written = client.write_line_protocol(database, body, options);
  if (written) {
    outcome.written = lines;
    return outcome;
  }
  // The counts are in the server's own words.
  if (const auto* peer = written.error().peer_in_chain())
    if (auto rejected = partial_write_rejected(peer->text, lines)) outcome.written = lines - *rejected;
  // The error is examined here before the next line moves it away.
  outcome.unknown = write_fate_unknown(written.error());
  outcome.error = std::move(written).error();
  return outcome;
}

namespace {

//! Text held by pieces being converted and bodies being written, past which no new piece is read
//! (one long row alone may go past it), so that an import stays within a bounded memory.
constexpr std::size_t IN_FLIGHT_BYTES = std::size_t{32} << 20;
//! A piece this large is converted with nothing else in flight.
constexpr std::size_t LARGE_PIECE_BYTES = std::size_t{4} << 20;

// An explicit count is taken as it is. Otherwise one processor is left free and the result held
// between 1 and 4: 8 processors give 4, 3 give 2, and an unknown count, reported as 0, gives 1.
std::size_t thread_count(std::size_t asked) {
  if (asked > 0) return asked;
  const auto processors = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 1, 1, 4);
}

utils::Error in_context(const ImportPlan& plan, utils::Error fault) {
  if (!plan.fault_in_context) return fault;
  return utils::Error::wrap("数据转换失败", std::move(fault)).with_key("import_conversion_failed");
}

}  // namespace

namespace {

//! How one pass keeps its pieces in flight.
struct PieceFeed {
  std::function<bool()> go_on;  //!< whether to read another piece
  std::function<bool()> full;   //!< too many pieces or bytes in flight for another
  std::function<void()> settle_oldest;
  std::function<void()> drain;  //!< settles everything in flight
  std::function<void(std::shared_ptr<Piece>)> start;
};

//! Hands the source's pieces to `feed` until it stops or the input ends; false when cancelled
//! (what is in flight is the caller's to drain). A piece that cannot be read drains and fails.
utils::Result<bool> feed_pieces(ImportSource& source, const std::atomic<bool>& cancelled, const PieceFeed& feed) {
  // The stop conditions are checked before each read, but a true result means only that feeding
  // ended without cancellation or a read error. The caller must look at its own state to learn
  // whether a fault or refusal stopped it.
  while (feed.go_on()) {
    if (cancelled.load()) return false;
    while (feed.full()) feed.settle_oldest();
    auto piece = source.next_piece();
    if (!piece) {
      // Work in flight is settled before the read error is returned, because the callers return at
      // once on an error and skip their own drain.
      feed.drain();
      return std::unexpected(std::move(piece).error());
    }
    if (!*piece) break;
    auto shared = std::make_shared<Piece>(std::move(**piece));
    // Everything earlier is settled before a large piece starts, so its text isn't added to a full
    // set of pieces. A piece of exactly 4 MiB doesn't trigger this.
    if (shared->text.size() > LARGE_PIECE_BYTES) feed.drain();
    feed.start(std::move(shared));
  }
  return true;
}

//! The failure of an import the server refused: the counts close the sentence, so the refusal
//! stands inside it; it travels under it too.
utils::Error refusal_error(const ImportSummary& summary, utils::Error refusal) {
  if (summary.imported > 0 || summary.rejected > 0 || summary.unknown > 0) {
    // The refusal is rendered into the sentence before it is moved in as the cause; the order
    // matters.
    auto text = fmt::format("写入数据失败: {}（已写入 {} 行，被拒绝 {} 行{}）", refusal.render(), summary.imported,
                            summary.rejected,
                            summary.unknown > 0 ? fmt::format("，结果未知 {} 行", summary.unknown) : std::string());
    std::vector<std::string> counts{std::to_string(summary.imported), std::to_string(summary.rejected)};
    // The third count is added only when some lines have an unknown fate, matching the optional
    // last part of the sentence.
    if (summary.unknown > 0) counts.push_back(std::to_string(summary.unknown));
    return utils::Error(std::move(text), std::move(refusal))
        .quiet_causes()
        .with_key("import_write_partly", std::move(counts));
  }
  return utils::Error::wrap("写入数据失败", std::move(refusal)).with_key("import_write_failed");
}

// Holds the state of one import. The client, source, plan, flag and callback are kept as
// references, so they must outlive the run and its workers. check() must succeed before write(),
// since it settles the kinds the conversion relies on.
class ImportRun {
 public:
  ImportRun(const database::DatabaseClient& client, ImportSource& source, const ImportPlan& plan,
            const std::atomic<bool>& cancelled, const std::function<void(const ImportProgress&)>& progress)
      : client_(client),
        source_(source),
        plan_(plan),
        cancelled_(cancelled),
        progress_(progress),
        threads_(thread_count(plan.threads)) {}

  //! First pass: every row read and checked, each column's looks gathered, then the kinds settled.
  //! False when cancelled.
  utils::Result<bool> check() {
    struct Surveying {
      std::future<std::unique_ptr<PieceSurvey>> survey;
      std::size_t bytes = 0;
      std::uint64_t input_bytes = 0;
    };
    std::deque<Surveying> pending;
    std::size_t pending_bytes = 0;
    std::optional<RowFault> first;
    utils::Status merged;
    auto take_one = [&] {
      // Waits for the oldest survey even if a later one is ready, so merges happen in input order
      // and the first fault seen comes from the earliest piece.
      auto survey = pending.front().survey.get();
      pending_bytes -= pending.front().bytes;
      const auto input_bytes = pending.front().input_bytes;
      pending.pop_front();
      // After a failed merge the remaining surveys are still awaited and removed, but no longer
      // merged or reported.
      if (!merged) return;
      if (!first && survey->fault) first = survey->fault;
      merged = source_.merge(*survey);
      report("checking", input_bytes);
    };
    auto drain = [&] {
      while (!pending.empty()) take_one();
    };
    TESSALINE_ASSIGN_OR_RETURN(
        const bool fed,
        feed_pieces(source_, cancelled_,
                    PieceFeed{
                        .go_on = [&] { return merged && (plan_.skip_errors || !first); },
                        .full = [&] { return !pending.empty() && too_full(pending.size(), pending_bytes); },
                        .settle_oldest = take_one,
                        .drain = drain,
                        .start =
                            [&](std::shared_ptr<Piece> piece) {
                              // The size is counted before the worker starts and taken off when
                              // its survey is settled. The worker holds its own share of the
                              // piece, while this thread goes on reading and merging from the same
                              // source.
                              pending_bytes += piece->text.size();
                              pending.push_back(Surveying{
                                  std::async(std::launch::async, [this, piece] { return source_.survey(*piece); }),
                                  piece->text.size(), piece->input_bytes});
                            },
                    }));
    // Surveys still running when feeding stops must be merged before the kinds are settled, or
    // their rows would be missing from the decision.
    drain();
    if (!fed) return false;
    TESSALINE_RETURN_IF_ERROR(merged);
    const auto settled = source_.settle(lookup_field_kinds(client_, plan_.database, source_.measurements_seen()));
    if (!settled.empty() && (!first || settled.front().line < first->line)) first = settled.front();
    if (first && !plan_.skip_errors) return std::unexpected(in_context(plan_, std::move(first->error)));
    return true;
  }

  //! Second pass: pieces converted on several threads, written in order with a few writes in flight.
  utils::Status write() {
    // The survey consumed the input, so the source goes back to its start before the rows are read
    // again.
    TESSALINE_RETURN_IF_ERROR(source_.rewind());
    // Conversions go first because settling one may queue a write; in the other order those writes
    // would be left waiting.
    auto drain = [&] {
      while (!converting_.empty()) settle_conversion();
      while (!writing_.empty()) settle_write();
    };
    TESSALINE_ASSIGN_OR_RETURN(
        const bool fed,
        feed_pieces(source_, cancelled_,
                    PieceFeed{
                        .go_on = [&] { return !refusal_ && !row_failure_; },
                        .full = [&] { return !converting_.empty() && too_full(converting_.size(), held_bytes_); },
                        .settle_oldest = [&] { settle_conversion(); },
                        .drain = drain,
                        .start =
                            [&](std::shared_ptr<Piece> piece) {
                              held_bytes_ += piece->text.size();
                              converting_.push_back(Converting{std::async(std::launch::async,
                                                                          [this, piece] {
                                                                            Batch batch{source_.convert(*piece), {}};
                                                                            // Keys are needed only to compare writes that
                                                                            // overlap. With one write at a time, each is settled
                                                                            // before the next is sent, and the work is saved.
                                                                            if (plan_.writes_in_flight > 1)
                                                                              batch.keys = timed_point_keys(
                                                                                  batch.converted.body);
                                                                            return batch;
                                                                          }),
                                                               piece->text.size(), piece->input_bytes});
                            },
                    }));
    // Cancelling stops the reading, not the work already taken: the drain below still converts and
    // sends those pieces, so the summary counts them.
    if (!fed) summary_.cancelled = true;
    drain();
    // A bad row takes precedence if a write still in flight was also refused during the drain.
    if (row_failure_) return std::unexpected(in_context(plan_, std::move(*row_failure_)));
    if (refusal_) return std::unexpected(refusal_error(summary_, std::move(*refusal_)));
    return {};
  }

  ImportSummary& summary() { return summary_; }

 private:
  //! A piece converted, with the keys of its timed points when writes overlap.
  struct Batch {
    Converted converted;
    std::vector<std::uint64_t> keys;
  };
  struct Converting {
    std::future<Batch> converted;
    std::size_t bytes = 0;
    std::uint64_t input_bytes = 0;
  };
  struct Writing {
    std::future<BatchOutcome> outcome;
    std::shared_ptr<std::string> body;  // the request's body lives until its write ends
    std::uint64_t input_bytes = 0;
    std::vector<std::uint64_t> keys;
  };

  //! Whether a write in flight holds a point of the same series and time as `keys`.
  bool overlaps_in_flight(const std::vector<std::uint64_t>& keys) const {
    if (keys.empty()) return false;
    return std::ranges::any_of(writing_, [&](const Writing& write) {
      auto mine = keys.begin();
      auto theirs = write.keys.begin();
      while (mine != keys.end() && theirs != write.keys.end()) {
        if (*mine == *theirs) return true;
        if (*mine < *theirs)
          ++mine;
        else
          ++theirs;
      }
      return false;
    });
  }

  // The byte limit is 32 less 4 MiB, so below 28 MiB there is still room for one ordinary piece.
  // Callers also check that their queue isn't empty, since settling takes its front.
  bool too_full(std::size_t pieces, std::size_t bytes) const {
    return pieces >= threads_ || bytes > IN_FLIGHT_BYTES - LARGE_PIECE_BYTES;
  }

  void report(std::string_view phase, std::uint64_t processed) const {
    if (progress_)
      progress_(
          ImportProgress{std::string(phase), processed, source_.total_bytes(), summary_.imported, summary_.failed});
  }

  void note_error(std::uint64_t line, utils::Error error) {
    // Past the limit, errors are still counted by the callers but no longer listed. Both lists
    // grow together, so an index means the same error in each; the text is rendered before the
    // error is moved.
    if (summary_.errors.size() >= MAX_REPORTED_ERRORS) return;
    summary_.errors.push_back(error.render());
    summary_.faults.push_back(ImportFault{line, std::move(error)});
  }

  // Waits for the oldest write and adds its result to the summary. At least one write must be in
  // flight.
  void settle_write() {
    auto outcome = writing_.front().outcome.get();
    // Takes off exactly what settle_conversion added for this body; the two must change together,
    // or the memory limit drifts.
    held_bytes_ -= writing_.front().body->size() * 2;
    const auto input_bytes = writing_.front().input_bytes;
    writing_.pop_front();
    summary_.imported += outcome.written;
    if (!outcome.error) {
      TESSALINE_LOG_INFO("成功导入 {} 行数据", outcome.lines);
    } else {
      // With 10 lines sent and 7 kept, 3 go to either the unknown or the rejected count, and to
      // the failed total in both cases.
      const auto refused = outcome.lines - outcome.written;
      (outcome.unknown ? summary_.unknown : summary_.rejected) += refused;
      summary_.failed += refused;
      // Copied, not moved, because the error is used again below, either as the refusal that ends
      // the import or as a listed fault.
      summary_.write_errors.push_back(*outcome.error);
      // Skip mode wins over stop_on_refusal: with both set, a refused batch is listed and the
      // import goes on.
      if (plan_.stop_on_refusal && !plan_.skip_errors) {
        if (!refusal_) refusal_ = std::move(*outcome.error);
      } else {
        TESSALINE_LOG_ERROR("跳过错误批次: {}", *outcome.error);
        note_error(0, std::move(*outcome.error));
      }
    }
    report("writing", input_bytes);
  }

  // Takes the oldest conversion, records its bad rows and sends its lines as one write, first
  // waiting for earlier writes where needed. At least one conversion must be queued.
  void settle_conversion() {
    auto [converted, keys] = converting_.front().converted.get();
    held_bytes_ -= converting_.front().bytes;
    const auto input_bytes = converting_.front().input_bytes;
    converting_.pop_front();
    // Once the import has failed, later conversions are only taken off the queue, so nothing more
    // is sent.
    if (refusal_ || row_failure_) return;
    for (auto& fault : converted.faults) {
      if (!plan_.skip_errors) {
        row_failure_ = std::move(fault.error);
        return;
      }
      ++summary_.failed;
      TESSALINE_LOG_ERROR("跳过错误行: {}", fault.error);
      note_error(fault.line, std::move(fault.error));
    }
    // A piece without any lines to send still reports its progress.
    if (converted.lines == 0) {
      report("writing", input_bytes);
      return;
    }
    // A point written again later in the file must reach the server after the earlier one.
    while (writing_.size() >= std::max<std::size_t>(plan_.writes_in_flight, 1) || overlaps_in_flight(keys))
      settle_write();
    // Waiting above may have settled a refused write, in which case this batch must not follow it.
    if (refusal_) return;
    auto body = std::make_shared<std::string>(std::move(converted.body));
    // From here the body is counted at twice its size, in place of the piece's text taken off
    // above, until its write is settled.
    held_bytes_ += body->size() * 2;
    const auto lines = converted.lines;
    writing_.push_back(Writing{
        std::async(std::launch::async,
                   [this, body, lines] { return write_batch(client_, plan_.database, *body, lines, plan_.write); }),
        body, input_bytes, std::move(keys)});
  }

  const database::DatabaseClient& client_;
  ImportSource& source_;
  const ImportPlan& plan_;
  const std::atomic<bool>& cancelled_;
  const std::function<void(const ImportProgress&)>& progress_;
  const std::size_t threads_;
  ImportSummary summary_;
  std::deque<Converting> converting_;
  std::deque<Writing> writing_;
  std::size_t held_bytes_ = 0;
  std::optional<utils::Error> refusal_;      // the first refused write, when it ends the import
  std::optional<utils::Error> row_failure_;  // a bad row outside skip mode (the input changed)
};

}  // namespace

utils::Result<ImportSummary> run_import(const database::DatabaseClient& client, ImportSource& source,
                                        const ImportPlan& plan, const std::atomic<bool>& cancelled,
                                        const std::function<void(const ImportProgress&)>& progress) {
  // A source that names its measurement learns what the destination holds before the first row is
  // checked.
  if (auto measurement = source.measurement())
    source.use_destination(lookup_destination(client, plan.database, *measurement));
  ImportRun run(client, source, plan, cancelled, progress);
  TESSALINE_ASSIGN_OR_RETURN(const bool checked, run.check());
  // Cancelled during the check, the import returns a summary with no rows written rather than an
  // error.
  if (!checked) {
    run.summary().cancelled = true;
    return std::move(run.summary());
  }
  TESSALINE_RETURN_IF_ERROR(run.write());
  auto& summary = run.summary();
  if (summary.cancelled) return std::move(summary);
  TESSALINE_LOG_INFO("数据导入完成: 成功 {} 行, 错误 {} 行", summary.imported, summary.failed);
  return std::move(summary);
}

std::shared_ptr<std::atomic<bool>> ImportJobs::start(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Replaces the entry of an id already running; the earlier import keeps its own flag, but
  // cancel() now reaches only the new one.
  running_[id] = flag;
  return flag;
}

void ImportJobs::finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  // The flag is compared as well as the id, so an earlier import that ends late doesn't remove the
  // entry of a newer one started under the same id.
  if (found != running_.end() && found->second == flag) running_.erase(found);
}

bool ImportJobs::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found == running_.end()) return false;
  // Only raises the flag and returns without waiting; the import sees it before reading its next
  // piece.
  found->second->store(true);
  return true;
}

}  // namespace tessaline::services::data_write
