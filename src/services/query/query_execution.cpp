/*
 * Runs single statements and batches against a connection's client. A request is paired with the
 * language its connection uses, checked by the safety guard, sorted by statement kind and sent
 * down the insert, delete or query path. StatementRun carries the language and the secrets to mask
 * along these paths, so that logs and errors show the masked text. A single run also feeds the
 * statistics and the history, unless the request opts out; a batch does neither and stops at its
 * first failure. The end of the code decodes a query request from JSON.
 */
#include "services/query/query_execution.hpp"

#include <chrono>

#include <fmt/format.h>

#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"
#include "utils/uuid.hpp"

namespace tessaline::services::query {

// The paths run inside the query commands, whose records they are.
constexpr std::string_view LOG_TARGET = "Tessaline::commands::query";

using database::QueryResult;
using database::StatementLanguage;

namespace {

using Clock = std::chrono::steady_clock;

// Cuts fractions off, so 0.9 ms counts as 0. The steady clock keeps the measure unaffected by
// changes to the system time.
std::uint64_t elapsed_ms(Clock::time_point start) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

//! The text an error shows inside another text: its whole chain, so that the server's own words
//! (the cause of "解析查询结果失败") reach the user.
std::string outer_text(const utils::Error& error) { return error.render(); }

//! The language of a request's "language" text, when it names one.
std::optional<StatementLanguage> requested_language(const std::optional<std::string>& name) {
  // No name leaves the choice of language to the client's language_for.
  if (!name) return std::nullopt;
  return database::parse_statement_language(*name);
}

// Picks the hint by searching the error text, case included, for "unable to parse" or "invalid".
// delete_statement tests the same two words to choose the error key, so both places must change
// together. The error is quoted as given, so it has to be masked before it gets here.
std::string delete_failure(const std::string& error) {
  if (error.find("unable to parse") != std::string::npos || error.find("invalid") != std::string::npos)
    return fmt::format(
        "DELETE语句语法错误: {}\n\n提示：InfluxDB DELETE 语法：\n1. DELETE FROM <measurement> WHERE "
        "<tag_key>='<tag_value>'\n2. DELETE FROM <measurement> WHERE time >= '<start_time>' AND time <= "
        "'<end_time>'\n3. DELETE FROM <measurement> WHERE <tag_key>='<tag_value>' AND time >= "
        "'<start_time>'\n\n⚠️ 注意：WHERE 条件只能使用 tags 和 time，不能使用 fields！",
        error);
  return fmt::format(
      "DELETE执行失败\n\n可能的原因：\n1. WHERE 条件使用了 field（只能使用 tag 和 time）\n2. 语法错误\n3. "
      "数据库连接问题\n\n错误详情: {}",
      error);
}

}  // namespace

// Chooses the dialect in which the guard, the redaction and the type detection read a text. A
// language without a case of its own is read as InfluxQL.
StatementDialect dialect_of_language(StatementLanguage language) {
  switch (language) {
    case StatementLanguage::Flux:
      return StatementDialect::Flux;
    case StatementLanguage::SQL:
      return StatementDialect::Sql;
    case StatementLanguage::IoTDBSql:
      return StatementDialect::IoTDB;
    default:
      return StatementDialect::InfluxQL;
  }
}

// Copies the three switches out of the settings, so the guard works on fixed values and needs no
// access to the settings themselves.
StatementSwitches statement_switches(const settings::AppSettings& settings) {
  const auto& controller = settings.security.controller;
  return StatementSwitches{.allow_delete_statements = controller.allow_delete_statements,
                           .allow_drop_statements = controller.allow_drop_statements,
                           .allow_dangerous_operations = controller.allow_dangerous_operations};
}

namespace {

//! One statement on its way: the language the connection sends it in, and its logged form with
//! the secrets it masks (a server that echoes one in its error text gets it masked there too).
struct StatementRun {
  // Client and request are held by reference, so both must outlive the run.
  const StatementClient& client;
  const QueryRequest& request;
  // Must stay declared before `redacted`: members are initialised in declaration order, and the
  // redaction reads the language to choose its dialect.
  StatementLanguage language;
  database::RedactedStatement redacted;

  StatementRun(const StatementClient& client, const QueryRequest& request)
      : client(client),
        request(request),
        language(client.language_for(requested_language(request.language))),
        redacted(redact_statement(request.query, dialect_of_language(language))) {}

  StatementDialect dialect() const { return dialect_of_language(language); }
  std::string masked(std::string_view text) const { return database::redact_known_secrets(text, redacted.secrets); }
  //! A failure as it is logged, kept and answered: one text, masked whole (a lower error's text
  //! is part of it, so no cause is kept beside it where a secret could stay unmasked).
  std::unexpected<utils::Error> fail(std::string_view text, utils::ErrorKind kind = utils::ErrorKind::Internal,
                                     std::string key = {}) const {
    // Masking comes before both the log line and the error, so the two carry the same text.
    auto safe = masked(text);
    TESSALINE_LOG_ERROR("{}", safe);
    return std::unexpected(utils::Error(std::move(safe), kind).with_key(std::move(key)));
  }
  //! "{lead}: {cause}", every text of it masked, the cause kept with its kind and what the
  //! server said; `key` names the lead for the page.
  std::unexpected<utils::Error> fail(std::string_view lead, const utils::Error& cause, std::string key,
                                     std::vector<std::string> args = {}) const {
    // The lead is masked on its own and the cause through with_texts, which passes its texts to
    // the same masking. Wrapping the cause unmasked would let a statement's secret echoed by the
    // server reach the log and the page.
    auto failure = utils::Error::wrap(masked(lead), cause.with_texts([this](std::string_view text) {
                     return masked(text);
                   })).with_key(std::move(key), std::move(args));
    TESSALINE_LOG_ERROR("{}", failure.render());
    return std::unexpected(std::move(failure));
  }
};

// Takes one of two routes. A client that runs INSERT itself gets the original statement; for the
// others the statement is converted to line protocol and written, and the answer is put together
// here because a write returns no rows.
utils::Result<QueryResult> insert_statement(const StatementRun& run) {
  const auto& logged = run.redacted.text;
  const auto& request = run.request;
  TESSALINE_LOG_DEBUG("处理INSERT语句: {}", logged);
  auto start = Clock::now();
  if (run.client.runs_insert_statements()) {
    TESSALINE_LOG_DEBUG("IoTDB INSERT语句，直接执行SQL: {}", logged);
    auto result = run.client.execute_query(request.query, request.database, run.language);
    if (!result) return run.fail("IoTDB INSERT语句执行失败", result.error(), "write_failed");
    // Replaces whatever time the client reported with the one measured around this whole path.
    result->execution_time = elapsed_ms(start);
    TESSALINE_LOG_INFO("IoTDB INSERT语句执行成功，耗时: {}ms", *result->execution_time);
    return std::move(*result);
  }
  TESSALINE_LOG_DEBUG("InfluxDB INSERT语句，转换为Line Protocol格式");
  // Conversion comes before the database check, so a malformed statement is reported as such even
  // when the database is missing too.
  auto lines = convert_insert_statement(request.query);
  if (!lines) return run.fail("INSERT语句解析失败", lines.error(), "insert_parse_failed");
  if (!request.database)
    return run.fail("INSERT操作需要指定数据库", utils::ErrorKind::InvalidInput, "insert_needs_database");
  if (auto written = run.client.write_line_protocol(*request.database, lines->lines); !written)
    return run.fail("InfluxDB INSERT执行失败", written.error(), "write_failed");
  auto ms = elapsed_ms(start);
  TESSALINE_LOG_INFO("InfluxDB INSERT执行成功，写入 {} 个数据点，耗时: {}ms", lines->points, ms);
  QueryResult result;
  // The answer has the shape of a query answer without rows: one empty result item, with data and
  // columns present but empty. The row count is the number of points written, so an INSERT that
  // converts to 3 points reports 3.
  result.results.push_back(database::QueryResultItem{});
  result.execution_time = ms;
  result.row_count = lines->points;
  result.sql_type = "INSERT";
  result.data = database::Rows{};
  result.columns.emplace();
  return result;
}

// Sends the statement and folds two kinds of failure into one: a request that failed and an answer
// whose first result holds an error. Both get the same hint text and the same keys.
utils::Result<QueryResult> delete_statement(const StatementRun& run) {
  const auto& request = run.request;
  TESSALINE_LOG_INFO("🗑️ 开始执行DELETE语句");
  TESSALINE_LOG_DEBUG("DELETE SQL: {}", run.redacted.text);
  TESSALINE_LOG_DEBUG("数据库: {}", request.database ? *request.database : std::string("None"));
  if (!request.database)
    return run.fail("DELETE操作需要指定数据库", utils::ErrorKind::InvalidInput, "delete_needs_database");
  auto start = Clock::now();
  auto result = run.client.execute_query(request.query, request.database, run.language);
  // Filled from either source of failure; staying empty is what marks the deletion as accepted.
  std::optional<std::string> failure;
  if (!result) {
    failure = outer_text(result.error());
  } else if (!result->results.empty() && result->results.front().error) {
    // An error inside the answer is the server refusing the statement, not a deletion.
    failure = *result->results.front().error;
  }
  if (failure) {
    // The raw server text is not used past this point; the log, the hint and the key's argument
    // take the masked one.
    auto safe = run.masked(*failure);
    TESSALINE_LOG_ERROR("❌ DELETE执行失败: {}", safe);
    // Decides the key only. It repeats the search made in delete_failure, so that the key and the
    // hint shown agree.
    const bool syntax = safe.find("unable to parse") != std::string::npos || safe.find("invalid") != std::string::npos;
    // The hint's text holds the failure's whole text; a failed request keeps its kind and cause.
    auto refused = result ? utils::Error(delete_failure(safe), utils::ErrorKind::Query)
                          : utils::Error(delete_failure(safe), result.error().with_texts([&](std::string_view text) {
                              // Only a failed request has an error to carry on. Its texts are
                              // masked again here because they are kept beside the hint; a refusal
                              // inside an answer has no such error and gets the kind Query
                              // instead.
                              return run.masked(text);
                            })).quiet_causes();
    return std::unexpected(std::move(refused).with_key(syntax ? "delete_syntax_error" : "delete_failed", {safe}));
  }
  result->execution_time = elapsed_ms(start);
  result->sql_type = "DELETE";
  TESSALINE_LOG_INFO("✅ DELETE执行成功，耗时: {}ms", *result->execution_time);
  // An answer with series goes back with the row count the client gave it; without series the
  // count is set to 0 below.
  if (!result->results.empty() && result->results.front().series) {
    TESSALINE_LOG_INFO("📊 DELETE返回了 {} 个series", result->results.front().series->size());
    return std::move(*result);
  }
  result->row_count = 0;
  TESSALINE_LOG_INFO("ℹ️ DELETE操作已执行（InfluxDB不返回删除的行数）");
  return std::move(*result);
}

}  // namespace

// The temporary run lives until the call returns, which is long enough for the references it
// holds. The safety guard is not consulted on this route, so a caller that needs it must ask
// first.
utils::Result<QueryResult> execute_insert_statement(const StatementClient& client, const QueryRequest& request) {
  return insert_statement(StatementRun(client, request));
}

// Like the insert entry point, this goes straight to the statement path, without guard, statistics
// or history.
utils::Result<QueryResult> execute_delete_statement(const StatementClient& client, const QueryRequest& request) {
  return delete_statement(StatementRun(client, request));
}

namespace {

//! A query statement, its first series handed to `sink` as it arrives when there is one.
utils::Result<QueryResult> query_statement(const StatementClient& client, std::string_view statement,
                                           const std::optional<std::string>& database,
                                           database::StatementLanguage language,
                                           const database::FirstSeriesSink* sink) {
  // Without a sink the rows stay in the result and its count needs no correction.
  if (sink == nullptr) return client.execute_query(statement, database, language);
  // Rows handed to the sink are not in the result; its count still includes them.
  std::uint64_t handed = 0;
  // The wrapper must match the sink's own way of taking pieces: one that keeps them is given them
  // by move, the other only looks at them. The rows are counted before the call, since a moved
  // piece may be empty afterwards.
  auto counted = sink->keeps_pieces() ? database::FirstSeriesSink(
                                            [&](database::Series&& piece) {
                                              handed += piece.values.size();
                                              return (*sink)(std::move(piece));
                                            },
                                            sink->use())
                                      : database::FirstSeriesSink(
                                            [&](const database::Series& piece) {
                                              handed += piece.values.size();
                                              return (*sink)(piece);
                                            },
                                            sink->use());
  // Rows that arrive as text take a separate callback and need their own count. It is set only
  // when the sink accepts texts, so the wrapper offers no more than the sink does.
  if (sink->takes_texts())
    counted.with_texts([&](const database::Series& head, std::shared_ptr<const database::RowText> rows) {
      handed += rows->size();
      return sink->take_text(head, std::move(rows));
    });
  auto result = client.execute_query_streamed(statement, database, language, counted);
  // Pieces of 200, 200 and 100 rows with a reported count of 20 give 520. When nothing was handed
  // over, the client's count stays as it was, absent included.
  if (result && handed > 0) result->row_count = result->row_count.value_or(0) + handed;
  return result;
}

}  // namespace

// Looks up the connection, asks the guard, runs the statement by kind and then records the
// outcome. A missing connection or a refused text returns before the bookkeeping starts, so
// neither shows up in the statistics or the history.
utils::Result<QueryResult> run_query(const QueryRequest& request, const StatementSwitches& switches,
                                     const ClientLookup& lookup, QueryBookkeeping bookkeeping) {
  // The connection decides the language, and with it how the guard reads the text; a missing
  // connection is reported after the guard has spoken (read as InfluxQL, the strictest reading of
  // ";"), as a text refused by the guard is refused for every connection.
  auto client = lookup(request.connection_id);
  if (!client) {
    // If the guard refuses the text, that refusal is returned and the lookup's own error is
    // dropped.
    if (auto safe = validate_query_safety(request.query, switches, StatementDialect::InfluxQL); !safe) {
      auto refused = utils::Error("查询验证失败", std::move(safe).error()).with_key("query_refused");
      TESSALINE_LOG_ERROR("{}", refused);
      return std::unexpected(std::move(refused));
    }
    auto missing = utils::Error("获取连接失败", std::move(client).error()).with_key("connection_lookup_failed");
    TESSALINE_LOG_ERROR("{}", missing);
    return std::unexpected(std::move(missing));
  }
  // The run refers to the client held by the local `client`, which therefore has to stay in place
  // until the function ends.
  const StatementRun run(**client, request);
  if (auto safe = validate_query_safety(request.query, switches, run.dialect()); !safe)
    return run.fail("查询验证失败", safe.error(), "query_refused");
  // "default" is only a label for the statistics and the history. The statement itself is sent
  // with request.database, which may be absent.
  const std::string database = request.database.value_or("default");
  const std::string key = datasource_key(request.connection_id, database);
  // This start is matched by record_query_end below. No return lies between the two; a path added
  // here has to set `outcome` rather than return, or the query would stay counted as started.
  if (request.recorded) bookkeeping.stats.record_query_start(key, request.connection_id, database);
  auto start = Clock::now();
  auto kind = detect_sql_type(request.query, run.dialect());
  TESSALINE_LOG_DEBUG("检测到SQL语句类型: {}", sql_type_name(kind));

  utils::Result<QueryResult> outcome;
  // Each branch leaves its answer or its error in `outcome`, so failures are recorded in the same
  // way as successes.
  if (kind == SqlType::Insert) {
    outcome = insert_statement(run);
  } else if (kind == SqlType::Delete) {
    outcome = delete_statement(run);
  } else if (kind == SqlType::Update) {
    // Refused without contacting the server, yet still recorded as a failed statement, since the
    // refusal goes into `outcome`.
    outcome = std::unexpected(
        utils::Error::invalid_input("InfluxDB不支持UPDATE语句，请使用INSERT语句覆盖数据").with_key("influx_no_update"));
  } else {
    // A text of unknown kind is sent as a query, leaving the server to accept or refuse it.
    if (kind == SqlType::Unknown) TESSALINE_LOG_DEBUG("未知语句类型，尝试作为查询执行");
    auto result = query_statement(**client, request.query, request.database, run.language, bookkeeping.sink);
    if (result) {
      // Names the kind found here, replacing one the client may have set.
      result->sql_type = std::string(sql_type_name(kind));
      outcome = std::move(*result);
    } else {
      outcome = run.fail("查询执行失败", result.error(), "query_failed");
    }
  }

  auto ms = elapsed_ms(start);
  // An unrecorded request skips the end as well as the start, and the history too, so the counts
  // stay balanced.
  if (!request.recorded) return outcome;
  // The statistics keep fractions of a millisecond: most statements on a near server take less.
  bookkeeping.stats.record_query_end(key, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                                     outcome.has_value());
  // Statistics and history store the redacted text, not request.query, so that secrets in a
  // statement are not kept. A failed statement counts 0 rows.
  bookkeeping.stats.record_statement({request.connection_id, database, run.redacted.text,
                                      static_cast<std::uint64_t>(ms), outcome ? outcome->row_count.value_or(0) : 0,
                                      outcome.has_value()});
  // A failure is kept twice: as rendered text for reading and as a structured record. Both stay
  // empty on success.
  QueryHistoryEntry entry{
      .id = utils::new_uuid_v4(),
      .query = run.redacted.text,
      .database = database,
      .connection_id = request.connection_id,
      .executed_at = utils::utc_now(),
      .duration = ms,
      .row_count = outcome ? outcome->row_count.value_or(0) : 0,
      .success = outcome.has_value(),
      .error = outcome ? std::nullopt : std::optional(outcome.error().render()),
      .failure = outcome ? std::nullopt : std::optional(utils::failure_record(outcome.error())),
  };
  // A history that cannot take the entry costs only a warning; the statement has already run and
  // its outcome is returned regardless.
  if (bookkeeping.history.push(std::move(entry)))
    TESSALINE_LOG_DEBUG("查询历史记录已添加");
  else
    TESSALINE_LOG_WARN("无法获取查询历史存储锁，跳过历史记录");
  return outcome;
}

// Collects the answers of the general form below in a list. The null sink makes queries keep their
// rows in the results. On a failure only the error comes back, and the results gathered so far are
// dropped, though their statements did run.
utils::Result<std::vector<QueryResult>> run_batch(const utils::Json& request, const StatementSwitches& switches,
                                                  const ClientLookup& lookup) {
  std::vector<QueryResult> results;
  BatchAnswers kept{.begin = [] { return nullptr; },
                    .take = [&](QueryResult&& result) { results.push_back(std::move(result)); }};
  TESSALINE_RETURN_IF_ERROR(run_batch(request, switches, lookup, kept));
  return results;
}

namespace {

//! The members of a batch request, each pointing into the request.
struct BatchArguments {
  // Points into the request's JSON, so the request must outlive this struct and stay unchanged.
  // After batch_arguments succeeds, connection_id, database and queries are not null.
  const std::string* connection_id = nullptr;
  const std::string* database = nullptr;
  const utils::Json* queries = nullptr;
  // Stays null when the request names no language or gives something other than text; the client
  // then chooses.
  const std::string* language = nullptr;
};

// Checks members in a fixed order, so a request lacking several is told about the first:
// connection id, then database, then queries.
utils::Result<BatchArguments> batch_arguments(const utils::Json& request) {
  // A member of another type counts as missing, as does everything when the request is not an
  // object.
  auto text_member = [&](std::string_view key) -> const std::string* {
    if (!request.is_object()) return nullptr;
    auto found = request.find(key);
    if (found == request.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
  };
  BatchArguments arguments;
  arguments.connection_id = text_member("connectionId");
  // The camel-case name is preferred. With "connectionId": 5 and "connection_id": "a" the first is
  // not text, so "a" is used.
  if (arguments.connection_id == nullptr) arguments.connection_id = text_member("connection_id");
  if (arguments.connection_id == nullptr)
    return std::unexpected(
        utils::Error::invalid_input("缺少 connectionId 参数").with_key("argument_missing", {"connectionId"}));
  arguments.database = text_member("database");
  if (arguments.database == nullptr)
    return std::unexpected(
        utils::Error::invalid_input("缺少 database 参数").with_key("argument_missing", {"database"}));
  // The request is known to be an object here, because text_member would have found no connection
  // id otherwise.
  auto queries = request.find("queries");
  if (queries == request.end() || !queries->is_array())
    return std::unexpected(utils::Error::invalid_input("缺少 queries 参数").with_key("argument_missing", {"queries"}));
  arguments.queries = &*queries;
  arguments.language = text_member("language");
  return arguments;
}

//! The statement at `position` (from 1) of a batch, its result handed to `answers`.
utils::Status run_batch_statement(const StatementClient& client, const BatchArguments& arguments,
                                  const utils::Json& element, std::size_t position, const StatementSwitches& switches,
                                  const BatchAnswers& answers) {
  // Elements are checked as their turn comes, so in a batch whose third element is a number the
  // first two statements have already run.
  if (!element.is_string())
    return std::unexpected(utils::Error::invalid_input(fmt::format("第 {} 条查询格式无效", position))
                               .with_key("statement_not_text", {std::to_string(position)}));
  const auto& statement = element.get_ref<const std::string&>();
  // An empty database text is no database, for queries and for writes alike.
  const auto target = arguments.database->empty() ? std::nullopt : std::optional(*arguments.database);
  QueryRequest single{.connection_id = *arguments.connection_id,
                      .database = target,
                      .query = statement,
                      .timeout = {},
                      .language = arguments.language ? std::optional(*arguments.language) : std::nullopt};
  // Each statement gets a run of its own, as the secrets to mask differ from text to text. It
  // refers to `single`, which must stay alive beside it.
  const StatementRun run(client, single);
  TESSALINE_LOG_DEBUG("执行第 {} 条查询: {}", position, run.redacted.text);
  // The guard speaks before `begin` is called, so a refused statement opens no answer.
  if (auto safe = validate_query_safety(statement, switches, run.dialect()); !safe) {
    auto refused = utils::Error(fmt::format("第 {} 条查询验证失败", position), std::move(safe).error())
                       .with_key("statement_refused", {std::to_string(position)});
    TESSALINE_LOG_ERROR("{}", refused);
    return std::unexpected(std::move(refused));
  }
  auto kind = detect_sql_type(statement, run.dialect());
  TESSALINE_LOG_DEBUG("第 {} 条查询类型: {}", position, sql_type_name(kind));
  // Called once for each statement that passes the guard, before its kind is acted on. Only the
  // query branch uses the sink; inserts and deletes deliver through `take` alone.
  const database::FirstSeriesSink* sink = answers.begin();
  if (kind == SqlType::Insert) {
    auto result = insert_statement(run);
    if (!result)
      return std::unexpected(
          utils::Error(fmt::format("第 {} 条INSERT语句执行失败", position), std::move(result).error())
              .with_key("statement_insert_failed", {std::to_string(position)}));
    answers.take(std::move(*result));
  } else if (kind == SqlType::Delete) {
    // The delete gets the database text as it was sent, empty included, so the presence check in
    // delete_statement passes for "" as well. A new run is made for the changed request.
    single.database = *arguments.database;
    auto result = delete_statement(StatementRun(client, single));
    if (!result)
      return std::unexpected(
          utils::Error(fmt::format("第 {} 条DELETE语句执行失败", position), std::move(result).error())
              .with_key("statement_delete_failed", {std::to_string(position)}));
    answers.take(std::move(*result));
  } else if (kind == SqlType::Update) {
    // An UPDATE ends the batch here, without being sent to the server.
    return std::unexpected(utils::Error::invalid_input(fmt::format("第 {} 条语句: InfluxDB不支持UPDATE语句", position))
                               .with_key("statement_update_unsupported", {std::to_string(position)}));
  } else {
    // Goes through run.fail on failure, because query_statement returns the client's error
    // unmasked.
    auto result = query_statement(client, statement, target, run.language, sink);
    if (!result)
      return run.fail(fmt::format("第 {} 条查询执行失败", position), result.error(), "statement_failed",
                      {std::to_string(position)});
    answers.take(std::move(*result));
  }
  TESSALINE_LOG_DEBUG("第 {} 条查询执行成功", position);
  return {};
}

}  // namespace

// Looks the connection up once and runs the statements in order on that client. The first failure
// ends the batch: later statements do not run, while earlier ones keep their effect and their
// answers have already been handed over. An empty list succeeds without calling `answers`.
utils::Status run_batch(const utils::Json& request, const StatementSwitches& switches, const ClientLookup& lookup,
                        const BatchAnswers& answers) {
  TESSALINE_ASSIGN_OR_RETURN(auto arguments, batch_arguments(request));
  TESSALINE_LOG_DEBUG("批量查询参数: connection_id={}, database={}, queries_count={}", *arguments.connection_id,
                      *arguments.database, arguments.queries->size());
  auto client = lookup(*arguments.connection_id);
  if (!client) {
    auto missing = utils::Error("获取连接失败", std::move(client).error()).with_key("connection_lookup_failed");
    TESSALINE_LOG_ERROR("{}", missing);
    return std::unexpected(std::move(missing));
  }
  std::size_t position = 0;
  for (const auto& element : *arguments.queries) {
    // Raised before use, so messages count from 1: the element at index 0 is reported as statement
    // 1.
    ++position;
    TESSALINE_RETURN_IF_ERROR(run_batch_statement(**client, arguments, element, position, switches, answers));
  }
  TESSALINE_LOG_DEBUG("批量查询执行完成，共执行 {} 条查询", position);
  return {};
}

}  // namespace tessaline::services::query

namespace tessaline::utils {

// Reads a request member by member and fails at the first problem. Connection id and query are
// required, the rest may be absent, and members with other names are ignored.
Result<services::query::QueryRequest> Decoder<services::query::QueryRequest>::decode(const Json& value) {
  if (!value.is_object()) return std::unexpected(Error::invalid_input(invalid_type(value, expecting())));
  services::query::QueryRequest request;
  auto snake = value.find("connection_id");
  auto camel = value.find("connectionId");
  // The two spellings name the same field, so a request holding both is refused even when their
  // values are equal.
  if (snake != value.end() && camel != value.end())
    return std::unexpected(
        Error::invalid_input("duplicate field `connection_id`").with_key("field_duplicate", {"connection_id"}));
  // At most one spelling is present here. If neither is, `id` becomes the end iterator, which the
  // next test reports as missing.
  auto id = snake != value.end() ? snake : camel;
  if (id == value.end())
    return std::unexpected(
        Error::invalid_input("missing field `connection_id`").with_key("field_missing", {"connection_id"}));
  TESSALINE_ASSIGN_OR_RETURN(request.connection_id, Decoder<std::string>::decode(*id));
  if (auto database = value.find("database"); database != value.end()) {
    TESSALINE_ASSIGN_OR_RETURN(request.database, Decoder<std::optional<std::string>>::decode(*database));
  }
  auto query = value.find("query");
  if (query == value.end())
    return std::unexpected(Error::invalid_input("missing field `query`").with_key("field_missing", {"query"}));
  TESSALINE_ASSIGN_OR_RETURN(request.query, Decoder<std::string>::decode(*query));
  // An absent member leaves the field as QueryRequest initialises it; a present one of the wrong
  // type fails the whole request.
  if (auto timeout = value.find("timeout"); timeout != value.end()) {
    TESSALINE_ASSIGN_OR_RETURN(request.timeout, Decoder<std::optional<std::uint64_t>>::decode(*timeout));
  }
  if (auto language = value.find("language"); language != value.end()) {
    TESSALINE_ASSIGN_OR_RETURN(request.language, Decoder<std::optional<std::string>>::decode(*language));
  }
  // Null is treated like an absent member and keeps the default, since the plain bool decoder is
  // used here, not an optional one.
  if (auto recorded = value.find("recorded"); recorded != value.end() && !recorded->is_null()) {
    TESSALINE_ASSIGN_OR_RETURN(request.recorded, Decoder<bool>::decode(*recorded));
  }
  return request;
}

}  // namespace tessaline::utils
