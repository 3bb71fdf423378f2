/*
 * Prepares the statement of an export and streams its answer into a SeriesWriter. A statement is
 * either the user's, checked by check_export_statement, or built by table_statement; run_export
 * does not check it again, so the check has to come first. run_export cuts a text of several
 * statements apart and sends them one by one through run_one, whose sink passes each piece to the
 * writer as it arrives. Query failures and writer failures travel in separate fields of ExportRun.
 * Neither function calls the writer's finish, which is left to the caller once it has looked at
 * both.
 */
#include "services/data_export/export_run.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "database/statement_readers.hpp"
#include "services/query/query_execution.hpp"

namespace tessaline::services::data_export {

utils::Result<ExportSettings> export_settings(settings::SettingsStorage& storage) {
  auto locked = storage.lock();
  if (!locked)
    return std::unexpected(utils::Error("获取设置锁失败", std::move(locked).error()).with_key("settings_lock_failed"));
  return ExportSettings{query::statement_switches(**locked), (*locked)->general.language};
}

database::StatementLanguage export_language(const database::DatabaseClient& client,
                                            const std::optional<std::string>& requested) {
  return client.language_for(requested ? database::parse_statement_language(*requested) : std::nullopt);
}

utils::Status check_export_statement(std::string_view statement, database::StatementLanguage language,
                                     const query::StatementSwitches& switches, bool single) {
  // The dialect follows from the language the statement will be sent in, so the check reads the
  // text by the same rules as that language. The refusal's own error is kept as the cause.
  if (auto safe = query::validate_read_statement(statement, switches, query::dialect_of_language(language), single);
      !safe)
    return std::unexpected(utils::Error::wrap(utils::ErrorKind::InvalidInput, "查询验证失败", std::move(safe).error())
                               .with_key("query_refused"));
  return {};
}

// Without a language of its own the client is refused as object storage. Flux takes the names as
// string literals, since they are compared as values there, while the SQL-like languages need a
// quoted table name, which can fail. A limit of 100 becomes "|> limit(n: 100)" in Flux and "LIMIT
// 100" elsewhere.
utils::Result<TableStatement> table_statement(const database::DatabaseClient& client, std::string_view database,
                                              std::string_view table, std::optional<std::uint32_t> limit) {
  using database::StatementLanguage;
  const auto language = client.own_language();
  if (!language)
    return std::unexpected(utils::Error::unsupported("此操作暂不支持对象存储").with_key("export_object_store"));
  const auto& reader = database::statement_reader(*language);
  if (*language == StatementLanguage::Flux)
    return TableStatement{
        // Flux reads a bucket only within a time range; a start of 0 is the Unix epoch.
        fmt::format("from(bucket: {})\n  |> range(start: 0)\n  |> filter(fn: (r) => r._measurement == {})\n"
                    "  |> sort(columns: [\"_time\"], desc: true){}",
                    reader.literal(database), reader.literal(table),
                    limit ? fmt::format("\n  |> limit(n: {})", *limit) : std::string()),
        StatementLanguage::Flux};
  TESSALINE_ASSIGN_OR_RETURN(auto from, reader.table_name(database, table));
  return TableStatement{
      fmt::format("SELECT * FROM {} ORDER BY time DESC{}", from, limit ? fmt::format(" LIMIT {}", *limit) : ""),
      *language};
}

namespace {

//! The lead column that tells which statement of several a row came from (1 for the first).
constexpr std::string_view STATEMENT_COLUMN = "statement";

//! A statement's pieces handed on as its own: numbered after the series of the statements before
//! it, and each series tagged with the statement's number.
class StatementPieces final : public SeriesWriter {
 public:
  explicit StatementPieces(SeriesWriter& inner) : inner_(inner) {}
  // Has to be called before the first rows of each statement. next_ is one past the highest series
  // number handed on so far: after a first statement with series 0 and 1 it is 2, so series 0 of
  // the second statement goes on as 2. A statement without rows uses up no numbers.
  void next_statement(std::size_t number) {
    number_ = std::to_string(number);
    offset_ = next_;
  }
  utils::Status rows(const database::Series& piece, std::size_t series) override {
    // A series comes in several pieces, so its number repeats; max keeps next_ from falling back.
    next_ = std::max(next_, offset_ + series + 1);
    if (!inner_.flat()) {
      auto done = inner_.rows(piece, offset_ + series);
      rows_written_ = inner_.rows_written();
      return done;
    }
    // The piece is const, so the tag goes on a copy. A tag already called "statement" is
    // overwritten in it.
    database::Series tagged{piece.name, piece.columns, piece.values, piece.tags};
    if (!tagged.tags) tagged.tags.emplace();
    (*tagged.tags)[std::string(STATEMENT_COLUMN)] = number_;
    auto done = inner_.rows(tagged, offset_ + series);
    // Copied before the status is returned, so the count is current after a failed write too.
    rows_written_ = inner_.rows_written();
    return done;
  }
  utils::Result<std::uint64_t> finish(const database::QueryResult& result) override { return inner_.finish(result); }

 private:
  SeriesWriter& inner_;
  std::string number_;
  std::size_t offset_ = 0, next_ = 0;
};

// Sends one statement and gathers both outcomes. The sink answers false once a write has failed,
// which ends the stream, and run.written keeps that first failure because the writer is not called
// again.
ExportRun run_one(const database::DatabaseClient& client, std::string_view statement,
                  std::optional<std::string_view> database, database::StatementLanguage language, SeriesWriter& writer,
                  const ExportControl& control) {
  ExportRun run{.result = std::unexpected(utils::Error(std::string("未执行"))), .written = {}};
  const auto sink = database::FirstSeriesSink::numbered([&](const database::Series& piece, std::size_t series) {
    // After a failed write the query stops: nothing more would be written.
    if (run.written) run.written = writer.rows(piece, series);
    return run.written.has_value();
  });
  control.report("querying", 0);
  run.result = client.execute_query_streamed(statement, database, sink, language);
  // A cancel may end the query without the writer noticing. It is then recorded as the writer's
  // outcome, unless a write had already failed.
  if (run.written && control.stopped()) run.written = std::unexpected(utils::Error(std::string(CANCELLED_TEXT)));
  if (run.result) {
    for (const auto& item : run.result->results)
      if (item.error) {
        // The first error inside an answer makes the whole run a failure. The assignment destroys
        // the results being looped over, so the break has to follow at once.
        run.result = std::unexpected(utils::Error(*item.error, utils::ErrorKind::Query));
        break;
      }
  }
  return run;
}

}  // namespace

ExportRun run_export(const database::DatabaseClient& client, std::string_view statement,
                     std::optional<std::string_view> database, database::StatementLanguage language,
                     SeriesWriter& writer, const ExportControl& control) {
  const auto dialect = query::dialect_of_language(language);
  // A Flux answer's series are named by their result (yield), not by a measurement.
  if (dialect == query::StatementDialect::Flux) {
    // Flux goes out whole and is not split into statements; the name column has to be set before
    // the first rows arrive.
    writer.name_series_by("result");
    return run_one(client, statement, database, language, writer, control);
  }
  const auto tokens = query::lex_statement(statement, dialect);
  const auto statements = database::split_statements(tokens);
  // A single statement is sent exactly as it was given, and its rows get no statement tag.
  if (statements.size() <= 1) return run_one(client, statement, database, language, writer, control);
  // Several statements run one after the other, each row under the number of its statement.
  StatementPieces pieces(writer);
  ExportRun combined{.result = database::QueryResult{}, .written = {}};
  for (std::size_t index = 0; index < statements.size(); ++index) {
    const auto& first = statements[index].front();
    const auto& last = statements[index].back();
    const auto begin = first.offset_in(statement);
    // The text runs from the first token to the end of the last. In "SELECT 1; SELECT 2" the
    // second statement starts at 10 and its last token, one character long, at 17, so 17 + 1 - 10
    // = 8 characters are taken: "SELECT 2". Each statement must hold at least one token for front
    // and back.
    const auto text = statement.substr(begin, last.offset_in(statement) + last.text.size() - begin);
    pieces.next_statement(index + 1);
    auto run = run_one(client, text, database, language, pieces, control);
    combined.written = std::move(run.written);
    // A failed query replaces the results gathered so far, though rows of earlier statements have
    // already reached the writer.
    if (!run.result) {
      combined.result = std::move(run.result);
      return combined;
    }
    auto& results = combined.result->results;
    std::ranges::move(run.result->results, std::back_inserter(results));
    // Statements without a count add nothing; counts of 5 and 7 add up to 12.
    if (run.result->row_count)
      combined.result->row_count = combined.result->row_count.value_or(0) + *run.result->row_count;
    // Checked after the results are merged, so that they include the statement during which
    // writing stopped; no further statement is sent.
    if (!combined.written) return combined;
  }
  return combined;
}

}  // namespace tessaline::services::data_export
