#pragma once
// Writing an import: one request per batch, with the server's count of the points it kept when it
// refuses part of a batch; an import's two passes (check and type, then convert and write) over
// pieces converted on several threads and taken in order; progress and cancel.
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
#include "services/data_write/formats.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_write {

//! What one batch write came to.
struct BatchOutcome {
  std::uint64_t lines = 0;    //!< lines sent
  std::uint64_t written = 0;  //!< lines the server kept
  std::optional<utils::Error> error;
  //! The request went out and no answer came (a reset, a close, a timeout): the server may have
  //! kept the lines or not.
  bool unknown = false;
};

//! Whether a failed write's request may have reached the server and been kept: the connection was
//! closed, reset or timed out without an answer (a refused connection sent nothing).
bool write_fate_unknown(const utils::Error& error);

//! Of a refused write's server words, the number of points the server did not keep when it kept the rest
//! (a partial write: "unable to parse" lines plus "dropped=N"); none when it kept nothing.
std::optional<std::uint64_t> partial_write_rejected(std::string_view error_text, std::uint64_t lines_sent);

//! Sends one batch and reads a partial write.
BatchOutcome write_batch(const database::DatabaseClient& client, std::string_view database, std::string_view body,
                         std::uint64_t lines, const database::LineWriteOptions& options);

struct ImportPlan {
  std::string database;
  //! Rows that cannot be written are counted, listed and left out, instead of failing the import
  //! before anything is written.
  bool skip_errors = false;
  //! Whether a write the server refuses ends the import, or is counted and the next one sent.
  bool stop_on_refusal = true;
  database::LineWriteOptions write;
  //! Batches sent before the oldest one's answer is awaited.
  std::size_t writes_in_flight = 3;
  //! Pieces converted at once; 0: by the machine's processors, at most 4.
  std::size_t threads = 0;
  //! Whether a bad row that fails the import is put after "数据转换失败: "; else it stands alone.
  bool fault_in_context = true;
};

struct ImportProgress {
  std::string phase;  //!< "checking" or "writing"
  std::uint64_t processed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t imported = 0;
  std::uint64_t failed = 0;
};

//! A row left out or a write refused: the row's line (0 for a write) and why, as an error whose text
//! is the one in `ImportSummary::errors`.
struct ImportFault {
  std::uint64_t line = 0;
  utils::Error error;
};

struct ImportSummary {
  std::uint64_t imported = 0;              //!< points the server kept
  std::uint64_t failed = 0;                //!< rows left out (skip mode), points refused and points unknown
  std::uint64_t rejected = 0;              //!< of those, refused by the server
  std::uint64_t unknown = 0;               //!< sent without an answer: kept or not, the server knows
  std::vector<std::string> errors;         //!< rows' and writes' texts, the first MAX_REPORTED_ERRORS
  std::vector<ImportFault> faults;         //!< the same, as errors
  std::vector<utils::Error> write_errors;  //!< each refused write, in order
  bool cancelled = false;
};
inline constexpr std::size_t MAX_REPORTED_ERRORS = 100;

//! Runs an import in two passes. The first reads every row and settles each column's type by what
//! the destination holds (asked once) and what the rows show; without `skip_errors` a row that
//! cannot be written fails the import with "数据转换失败: {}" (naming its line) before anything is
//! written. The second converts and writes the rows in batches (a piece of rows per batch). A
//! refused write fails the import with "写入数据失败: {}" (saying what was written before and how
//! many the server refused) when `stop_on_refusal`. `cancelled` is read between pieces; `progress`
//! is called after each piece of either pass.
utils::Result<ImportSummary> run_import(const database::DatabaseClient& client, ImportSource& source,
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
