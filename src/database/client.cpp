/*
 * Forwards the calls on a connection to the one kind client it holds, which the factories build
 * from a driver or backend. Two methods do more than forward. `lock_iotdb` pairs the IoTDB client
 * with its held mutex in one handle, and `execute_query_streamed` passes to the sink whatever rows
 * the kind left in its result, so that a caller sees the same outcome whether the kind streams or
 * answers whole.
 */
#include "database/client.hpp"

#include <algorithm>
#include <mutex>

#include "database/influxdb/client_kind.hpp"
#include "database/iotdb/client_kind.hpp"
#include "database/s3/client_kind.hpp"

namespace tessaline::database {

using utils::Error;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

// Member order matters: `lock` is destroyed first and unlocks while `mutex` still keeps the mutex
// alive. Swapped, the last owner could free the mutex before it is unlocked.
struct DatabaseClient::LockedIoTDB::Guard {
  std::shared_ptr<std::mutex> mutex;
  std::unique_lock<std::mutex> lock;
};

// These are defaulted here and not in the header because destroying the `unique_ptr` needs the
// complete `Guard`.
DatabaseClient::LockedIoTDB::LockedIoTDB(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB& DatabaseClient::LockedIoTDB::operator=(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB::~LockedIoTDB() = default;

DatabaseClient DatabaseClient::from_influx(utils::ConnectionConfig config, influxdb::ConnectedDriver driver) {
  return DatabaseClient(influxdb::make_client_kind(std::move(config), std::move(driver)));
}
DatabaseClient DatabaseClient::from_iotdb(std::shared_ptr<IoTDBBackend> client) {
  return DatabaseClient(iotdb::make_client_kind(std::move(client)));
}
DatabaseClient DatabaseClient::from_object_storage(std::shared_ptr<const ObjectStorageBackend> client) {
  return DatabaseClient(s3::make_client_kind(std::move(client)));
}

std::shared_ptr<const influxdb::InfluxDriver> DatabaseClient::influx_driver() const { return kind_->influx_driver(); }
const utils::ConnectionConfig* DatabaseClient::influx_config() const { return kind_->influx_config(); }
const ObjectStorageBackend* DatabaseClient::object_storage() const { return kind_->object_storage(); }

DatabaseClient::LockedIoTDB DatabaseClient::lock_iotdb() const {
  LockedIoTDB locked;
  auto session = kind_->iotdb_session();
  // Both parts are required; a kind that lacks either yields a handle that tests false and holds
  // no lock.
  if (session.client && session.lock) {
    locked.guard_ = std::make_unique<LockedIoTDB::Guard>();
    locked.guard_->mutex = session.lock;
    // Blocks until the current holder lets go. The mutex is not recursive, so a thread must not
    // ask for a second handle to the same session while it holds one.
    locked.guard_->lock = std::unique_lock<std::mutex>(*session.lock);
    locked.client_ = session.client;
  }
  return locked;
}

StatementLanguage DatabaseClient::language_for(std::optional<StatementLanguage> requested) const {
  return kind_->language_for(requested);
}

Result<QueryResult> DatabaseClient::execute_query(std::string_view statement, std::optional<std::string_view> database,
                                                  std::optional<StatementLanguage> language) const {
  return kind_->execute_query(statement, database, language);
}

Result<QueryResult> DatabaseClient::execute_query_streamed(std::string_view statement,
                                                           std::optional<std::string_view> database,
                                                           const FirstSeriesSink& sink,
                                                           std::optional<StatementLanguage> language) const {
  // An answer from a kind that reads it whole stays whole: the page shows it as any other result.
  if (sink.for_answer() && !kind_->hands_rows_over()) return kind_->execute_query(statement, database, language);
  // An export's series go in order: what the kind did not hand over on the way follows the last
  // series it did.
  std::optional<std::size_t> handed;
  std::optional<FirstSeriesSink> counting;
  if (!sink.for_answer())
    counting.emplace(FirstSeriesSink::numbered([&](const Series& piece, std::size_t series) {
      // Noted before the sink runs. Taking the maximum keeps the mark from moving back if a piece
      // of an earlier series comes later.
      handed = std::max(handed.value_or(0), series);
      return sink(piece, series);
    }));
  // The wrapper refers to locals of this call, so it serves only while the call runs. The
  // leftovers below go to `sink` directly and leave `handed` as the kind's own streaming set it.
  const FirstSeriesSink& used = counting ? *counting : sink;
  Result<QueryResult> result = kind_->execute_query_streamed(statement, database, used, language);
  if (!result) return result;
  auto& items = result->results;
  auto let_go = [&](Series& series, std::size_t number) {
    if (!sink(series, number)) return false;
    // The count is of the rows the result holds, as for the rows handed over on the way.
    if (result->row_count) *result->row_count -= std::min<std::uint64_t>(*result->row_count, series.values.size());
    // Cleared only after the count above has used the size. That subtraction is capped because the
    // count is unsigned: 10 less 4 rows leaves 6, while 3 less 4 rows gives 0 instead of wrapping
    // round.
    series.values = Rows();
    return true;
  };
  if (sink.for_answer()) {
    // Whatever was not handed over on the way (a kind that answers whole) goes now, in one piece.
    if (!items.empty() && items.front().series && !items.front().series->empty()) {
      auto& first = items.front().series->front();
      if (!first.values.empty() && !let_go(first, 0))
        return std::unexpected(Error(std::string("读取已停止")).with_key("read_stopped"));
    }
    return result;
  }
  // Numbers run on across all items, and items without series take none, so they must match the
  // numbers the kind gave while streaming.
  std::size_t number = 0;
  for (auto& item : items) {
    if (!item.series) continue;
    for (auto& series : *item.series) {
      // With `handed` at 1 and four series, 0 and 1 go again only if they still hold rows, while 2
      // and 3 go even when empty, so that an export learns of a series without rows.
      const bool after = !handed || number > *handed;
      if ((after || !series.values.empty()) && !let_go(series, number))
        return std::unexpected(Error(std::string("读取已停止")).with_key("read_stopped"));
      ++number;
    }
  }
  return result;
}

Result<std::vector<std::string>> DatabaseClient::get_databases() const { return kind_->get_databases(); }

Result<std::vector<std::string>> DatabaseClient::get_measurements(std::string_view database) const {
  return kind_->get_measurements(database);
}

Result<std::vector<RetentionPolicy>> DatabaseClient::get_retention_policies(std::string_view database) const {
  return kind_->get_retention_policies(database);
}

Status DatabaseClient::write_line_protocol(std::string_view database, std::string_view line_protocol,
                                           const LineWriteOptions& options) const {
  return kind_->write_line_protocol(database, line_protocol, options);
}

Result<std::vector<TreeNode>> DatabaseClient::get_tree_nodes() const { return kind_->get_tree_nodes(); }

Result<std::vector<TreeNode>> DatabaseClient::get_tree_children(std::string_view parent_node_id,
                                                                std::string_view node_type,
                                                                const std::optional<Json>& metadata) const {
  return kind_->get_tree_children(parent_node_id, node_type, metadata);
}

Result<std::uint64_t> DatabaseClient::test_connection() const { return kind_->test_connection(); }

}  // namespace tessaline::database
