#pragma once
// The road of a statement from the editor to a database: the guard with the statement
// controller's switches, the connection's client, the path by the statement's kind (a query, an
// INSERT written as line protocol, a DELETE with syntax help), the per-source statistics and the
// history entry. Batches run the same guard and paths one statement after another.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/query_result.hpp"
#include "utils/error.hpp"
#include "utils/json_decode.hpp"
#include "services/query/statement_guard.hpp"

namespace tessaline::services {
class PerformanceStats;
}

namespace tessaline::services::settings {
struct AppSettings;
}

namespace tessaline::services::query {

class QueryHistoryStorage;

//! The argument of execute_query; "connectionId" is read as connection_id.
struct QueryRequest {
  std::string connection_id;
  std::optional<std::string> database;
  std::string query;
  std::optional<std::uint64_t> timeout;  //!< accepted; the connection's own limit applies
  //! The editor's language ("influxql", "flux", "sql"); the connection decides where it may.
  std::optional<std::string> language;
  //! False for the statements a screen sends for itself (listings, pages, figures): they are
  //! neither kept in the history nor counted in the per-source statistics.
  bool recorded = true;
};

//! What the statement paths need of one connection's client.
class StatementClient {
 public:
  virtual ~StatementClient() = default;
  //! Whether the server runs an INSERT statement as it is (IoTDB); otherwise it goes as line protocol.
  virtual bool runs_insert_statements() const = 0;
  //! The language the connection sends a user's statement in (never read off the text).
  virtual database::StatementLanguage language_for(std::optional<database::StatementLanguage> requested) const = 0;
  //! Runs the statement in that language within the connection's query time limit.
  virtual utils::Result<database::QueryResult> execute_query(std::string_view statement,
                                                             const std::optional<std::string>& database,
                                                             database::StatementLanguage language) const = 0;
  //! As execute_query, with the first series' rows handed to `sink` as they arrive instead of
  //! kept (see FirstSeriesSink); a kind that reads its answer whole keeps them.
  virtual utils::Result<database::QueryResult> execute_query_streamed(std::string_view statement,
                                                                      const std::optional<std::string>& database,
                                                                      database::StatementLanguage language,
                                                                      const database::FirstSeriesSink& sink) const = 0;
  virtual utils::Status write_line_protocol(std::string_view database, std::string_view lines) const = 0;
};

//! The connection's client, or the manager's error ("连接 '{}' 不存在").
using ClientLookup = std::function<utils::Result<std::shared_ptr<const StatementClient>>(std::string_view id)>;

//! The three switches the guard reads, copied out of the settings.
StatementSwitches statement_switches(const settings::AppSettings& settings);

//! How a statement of a language is read (its quotes, comments and separators).
StatementDialect dialect_of_language(database::StatementLanguage language);

utils::Result<database::QueryResult> execute_insert_statement(const StatementClient& client,
                                                              const QueryRequest& request);
utils::Result<database::QueryResult> execute_delete_statement(const StatementClient& client,
                                                              const QueryRequest& request);

//! Where execute_query counts and records its statements.
struct QueryBookkeeping {
  PerformanceStats& stats;
  QueryHistoryStorage& history;
  //! Where a query's first series goes as it arrives (the answer streamed); null keeps it.
  const database::FirstSeriesSink* sink = nullptr;
};

//! One statement after the switches were copied (steps after the settings lock).
utils::Result<database::QueryResult> run_query(const QueryRequest& request, const StatementSwitches& switches,
                                               const ClientLookup& lookup, QueryBookkeeping bookkeeping);

//! The statements of a batch request (a loose JSON value), in order, stopping at the first failure.
utils::Result<std::vector<database::QueryResult>> run_batch(const utils::Json& request,
                                                            const StatementSwitches& switches,
                                                            const ClientLookup& lookup);

//! Where a batch's results go as each statement completes, instead of all being kept.
struct BatchAnswers {
  //! Before each statement: where a query's first series goes as it arrives (null keeps it).
  std::function<const database::FirstSeriesSink*()> begin;
  std::function<void(database::QueryResult&&)> take;
};

//! As run_batch, each result handed to `answers` as it completes.
utils::Status run_batch(const utils::Json& request, const StatementSwitches& switches, const ClientLookup& lookup,
                        const BatchAnswers& answers);

}  // namespace tessaline::services::query

namespace tessaline::utils {
template <>
struct Decoder<services::query::QueryRequest> {
  static constexpr std::string_view expecting() { return "struct QueryRequest"; }
  static Result<services::query::QueryRequest> decode(const Json& value);
};
}  // namespace tessaline::utils
