#pragma once
// Writing converted lines in batches: one request per batch, with the server's count of the points
// it kept when it refuses part of a batch, an import's two passes (check, then write), progress and
// cancel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/client.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! What one batch write came to.
struct BatchOutcome {
  std::uint64_t lines = 0;    //!< lines sent
  std::uint64_t written = 0;  //!< lines the server kept
  std::optional<utils::Error> error;
};

//! Of a refused write's text, the number of points the server did not keep when it kept the rest
//! (a partial write: "unable to parse" lines plus "dropped=N"); none when it kept nothing.
std::optional<std::uint64_t> partial_write_rejected(std::string_view error_text, std::uint64_t lines_sent);

//! Sends one batch and reads a partial write.
BatchOutcome write_batch(const database::DatabaseClient& client, std::string_view database, std::string_view body,
                         std::uint64_t lines, const database::LineWriteOptions& options);

//! Where an import's lines come from; read twice when the import checks everything first.
class LineSource {
 public:
  struct Item {
    enum class Kind { Line, RowError, End } kind = Kind::End;
    std::string text;  //!< the line, or the row's error text
  };
  virtual ~LineSource() = default;
  //! The next item; an error here (unreadable or truncated input) ends the import.
  virtual utils::Result<Item> next() = 0;
  //! Back to the first row.
  virtual utils::Status rewind() = 0;
  virtual std::uint64_t bytes_read() const { return 0; }
  virtual std::uint64_t total_bytes() const { return 0; }
};

struct ImportPlan {
  std::string database;
  std::size_t batch_size = 1000;  //!< rows (lines and failed rows) per write
  bool skip_errors = false;
  database::LineWriteOptions write;
  //! A batch is sent early when its body would pass this (the servers' request limits).
  std::size_t max_batch_bytes = std::size_t{8} << 20;
  //! Batches sent before the oldest one's answer is awaited.
  std::size_t writes_in_flight = 3;
};

struct ImportProgress {
  std::string phase;  //!< "checking" or "writing"
  std::uint64_t processed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t imported = 0;
  std::uint64_t failed = 0;
};

struct ImportSummary {
  std::uint64_t imported = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> errors;  //!< the first ones, see MAX_REPORTED_ERRORS
  bool cancelled = false;
};
inline constexpr std::size_t MAX_REPORTED_ERRORS = 100;

//! Runs an import: without `skip_errors` every row is converted first and a failing one fails the
//! import with "数据转换失败: {}" before anything is written; then the lines go out in batches. A
//! refused batch fails it with "写入数据失败: {}" (skip mode: counted and logged). `cancelled` is
//! read after each batch; `progress` is called after each batch of either pass.
utils::Result<ImportSummary> run_import(const database::DatabaseClient& client, LineSource& source,
                                        const ImportPlan& plan, const std::atomic<bool>& cancelled,
                                        const std::function<void(const ImportProgress&)>& progress);

//! The imports running now, by the id the page gave them, so that the page can stop one.
class ImportJobs {
 public:
  //! The flag of a new import; an id already running gets a fresh flag of its own.
  std::shared_ptr<std::atomic<bool>> start(const std::string& id);
  void finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag);
  //! True when an import of that id was running.
  bool cancel(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

}  // namespace tessaline::services::data_write
