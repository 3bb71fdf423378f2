/*
 * Drives an InfluxDB 3.x server over two transports: SQL and InfluxQL statements go through a
 * Flight SQL client, while writes and the listing, creation and removal of databases and tables
 * use the HTTP API. Each statement first settles its target database, then gets the client from
 * flight_client_, runs, and has its answer turned into a single named series. Administration
 * requests are built by api_request() and judged by send_api(), which gives them common size
 * limits and error wording. The driver builds its schema descriptions from its own queries.
 */
#include "database/influxdb/v3_driver.hpp"
#include "database/influxdb/v3_driver_internal.hpp"

#include <chrono>

#include <fmt/format.h>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/detector.hpp"
#include "database/influxdb/retention_policy_refusal.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/logger.hpp"
#include "database/influxdb/admin_statements.hpp"
#include "database/influxdb/sql.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {
namespace {

constexpr RetentionPolicyRefusal NO_RETENTION_POLICIES{.text = "InfluxDB 3.x 不支持传统的保留策略",
                                                       .key = "v3_no_retention_policies"};
constexpr const char* TOKEN_REFUSED = "认证失败: API Token 无效或没有权限";
// Far beyond any real listing of databases; stops a server that sends without end.
constexpr std::size_t API_ANSWER_BYTES = 16 * 1024 * 1024;

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Rows that are empty or whose first cell is no text are skipped, so the list may be shorter than
// the answer.
std::vector<std::string> first_cell_texts(const DriverQueryResult& result) {
  std::vector<std::string> names;
  result.for_each_row([&](RowRef row) {
    if (!row.empty() && row[0].is_text()) names.emplace_back(row[0].text());
  });
  return names;
}

//! The name of an answer's one series: the table the statement reads, as the other generations
//! name a series after its measurement, else "query_result".
std::string series_name(std::string_view statement) { return single_source_table(statement).value_or("query_result"); }

//! The driver's sink as the Flight client's: each batch a piece of the one series `name`.
FlightBatchSink batch_sink(const FirstSeriesSink* sink, const std::string& name) {
  // Without a sink the function stays empty. With one, it keeps the pointer itself, so the
  // caller's sink has to outlive the whole execution.
  if (!sink) return {};
  // The name is captured by value because the caller later moves its own copy into the result.
  // Each piece's rows are moved on, while the columns are copied and remain in the piece.
  FlightBatchSink handed = [sink, name](FlightSqlResult& piece) {
    return (*sink)(Series{name, piece.columns, std::move(piece.rows), std::nullopt});
  };
  // The text route is set only for a sink that accepts it. The series then carries just the name
  // and columns, with the rows handed over separately as shared text.
  if (sink->takes_texts())
    handed.texts = [sink, name](const std::vector<std::string>& columns, std::shared_ptr<const RowText> rows) {
      return sink->take_text(Series{name, columns, {}, std::nullopt}, std::move(rows));
    };
  return handed;
}

//! A Flight refusal in the words the other generations use: a refused token is an authentication
//! failure; the rest keeps the server's words.
utils::Error in_users_words(utils::Error error) {
  // The peer is null when no server refusal is in the chain, as when the connection itself failed;
  // such an error is returned as it came.
  const auto* peer = error.peer_in_chain();
  if (peer && (peer->code == "UNAUTHENTICATED" || peer->code == "PERMISSION_DENIED"))
    return utils::Error(TOKEN_REFUSED, utils::ErrorKind::Authentication).with_key("auth_bad_token");
  return error;
}

// Shared by the SQL and InfluxQL paths, which both stop here before a Flight client is requested.
utils::Error no_database() {
  return utils::Error("请先选择数据库: InfluxDB 3.x 只在一个数据库内回答查询", utils::ErrorKind::InvalidInput)
      .with_key("v3_database_required");
}

DriverQueryResult to_driver_result(FlightSqlResult answer, std::string name) {
  DriverQueryResult result;
  // Counted before the rows are moved out below; afterwards the answer would report none.
  result.row_count = answer.rows.size();
  QueryResultItem item;
  // Built in place: a braced list would copy the rows, which for a large answer is most of its time.
  if (!answer.columns.empty() || !answer.rows.empty())
    item.series.emplace().push_back(
        Series{std::move(name), std::move(answer.columns), std::move(answer.rows), std::nullopt});
  // One item is added in any case. An answer with neither columns nor rows yields an item without
  // a series, while one with columns but no rows keeps its header as an empty series.
  result.results.push_back(std::move(item));
  return result;
}

}  // namespace

InfluxDBV3Driver::InfluxDBV3Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http)
    : config_(std::move(config)), base_url_(std::move(base_url)), http_(std::move(http)) {
  // Reads the stored configuration, since the parameter has been moved from. Without a v2_config
  // the token stays empty, and the HTTP requests then carry no Authorization header.
  if (config_.v2_config) api_token_ = config_.v2_config->api_token;
}

DriverResult<std::shared_ptr<const InfluxDBV3Driver>> InfluxDBV3Driver::create(ConnectionConfig config) {
  // Address and client are taken from config before the last line moves it into the driver.
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  auto http = build_connection_http_client(config);
  if (!http) return std::unexpected(std::move(http).error());
  TESSALINE_LOG_INFO("创建 InfluxDB 3.x FlightSQL 驱动: {}", *base_url);
  return std::make_shared<const InfluxDBV3Driver>(std::move(config), std::move(*base_url), std::move(*http));
}

DriverResult<std::shared_ptr<FlightSqlClient>> InfluxDBV3Driver::get_flight_client() const {
  // The settings are assembled on every call and handed to flight_client_, which returns a shared
  // client or an error. Callers hold the client through a shared pointer for as long as their
  // statement runs.
  FlightSqlSettings settings;
  settings.base_url = base_url_;
  // The connection's request limit, as every HTTP request of the connection has it.
  settings.timeout = std::chrono::duration_cast<std::chrono::seconds>(connection_request_timeout(config_));
  settings.token = api_token_;
  auto client = flight_client_.get(settings);
  if (!client) return std::unexpected(std::move(client).error());
  return std::move(*client);
}

std::string InfluxDBV3Driver::target_database(std::string_view database) const {
  // A 3.x server answers only for a named database: the statement's, else the connection's
  // default database, else its bucket.
  std::string target(database);
  // Each fallback applies only while the target is still empty, so a default database configured
  // as "" falls through to the bucket. With no database in the statement, default "metrics" and
  // bucket "raw", the result is "metrics". An empty result means that none is known, and callers
  // must check for it.
  if (target.empty() && config_.database) target = *config_.database;
  if (target.empty() && config_.v2_config && config_.v2_config->bucket) target = *config_.v2_config->bucket;
  return target;
}

// The database is checked before the client is fetched, so a connection without one fails with a
// clear message and no network traffic for the statement.
DriverResult<DriverQueryResult> InfluxDBV3Driver::execute_sql(std::string_view statement, std::string_view database,
                                                              const FirstSeriesSink* sink) const {
  auto target = target_database(database);
  if (target.empty()) return std::unexpected(no_database());
  auto client = get_flight_client();
  if (!client) return std::unexpected(std::move(client).error());
  auto name = series_name(statement);
  // Built even without a sink, but passed on only when there is one. It is handed over by address
  // and therefore has to live until execute() returns.
  auto handed = batch_sink(sink, name);
  auto answer = (*client)->execute(statement, target, sink ? &handed : nullptr);
  if (!answer) return std::unexpected(in_users_words(std::move(answer).error()));
  // The name can be moved here because the batch function holds a copy of its own.
  return to_driver_result(std::move(*answer), std::move(name));
}

// SQL failures are carried in result to the check after the switch, whereas the other branches
// return theirs directly. Flux is refused without contacting the server.
DriverResult<DriverQueryResult> InfluxDBV3Driver::query(const DriverQuery& query) const {
  TESSALINE_LOG_DEBUG("执行查询: {}", loggable_statement(query.query, query.language));
  auto started = std::chrono::steady_clock::now();
  DriverResult<DriverQueryResult> result;
  switch (query.language) {
    case QueryLanguage::SQL:
      result = execute_sql(query.query, query.database.value_or(""), query.sink);
      break;
    case QueryLanguage::InfluxQL: {
      TESSALINE_LOG_WARN("InfluxQL 通过 FlightSQL 的支持可能因版本而异");
      // Sent as SQL, 3.x would refuse InfluxQL; it has a ticket form of its own for it.
      auto target = target_database(query.database.value_or(""));
      if (target.empty()) return std::unexpected(no_database());
      auto client = get_flight_client();
      if (!client) return std::unexpected(std::move(client).error());
      auto name = series_name(query.query);
      // The same preparation as in execute_sql(), so rows reach a sink under the same kind of
      // series name in either language.
      auto handed = batch_sink(query.sink, name);
      auto answer = (*client)->execute_influxql(query.query, target, query.sink ? &handed : nullptr);
      if (!answer) return std::unexpected(in_users_words(std::move(answer).error()));
      result = to_driver_result(std::move(*answer), std::move(name));
      break;
    }
    case QueryLanguage::Flux:
      return std::unexpected(
          utils::Error("InfluxDB 3.x 不支持 Flux 查询语言", utils::ErrorKind::Unsupported).with_key("v3_no_flux"));
  }
  if (!result) return result;
  // Set only on success and after the conversion, so it covers fetching the client, the transfer
  // and building the result.
  result->execution_time_ms = elapsed_ms(started);
  TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", *result->execution_time_ms, result->row_count);
  return result;
}

// An empty database is passed on as absent, and query() then falls back to the connection's
// default.
DriverResult<DriverQueryResult> InfluxDBV3Driver::run_sql(std::string statement, std::string_view database) const {
  std::optional<std::string> target;
  if (!database.empty()) target = std::string(database);
  return query(DriverQuery{std::nullopt, std::move(statement), std::move(target), QueryLanguage::SQL});
}

DriverResult<void> InfluxDBV3Driver::write(std::string_view line_protocol, const WriteTarget& target) const {
  TESSALINE_LOG_DEBUG("通过 HTTP API 写入数据");
  // The write endpoint that 3.x servers have; the database goes as "db". Without a precision the
  // server guesses the unit from the timestamps' size, so a given one is always named.
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  // The database comes from the write target as given; the fallbacks of target_database() apply to
  // statements only.
  request.url = fmt::format("{}/api/v3/write_lp?db={}", base_url_, utils::percent_encode(target.database));
  if (target.precision) {
    const std::string& unit = *target.precision;
    // Translates the short units into the words this endpoint expects: "ms" becomes
    // "&precision=millisecond". Whatever is not one of the three listed units, "ns" included, is
    // sent as nanosecond.
    const char* word = unit == "s"    ? "second"
                       : unit == "ms" ? "millisecond"
                       : unit == "us" ? "microsecond"
                                      : "nanosecond";
    request.url += fmt::format("&precision={}", word);
  }
  // Without a token the header is left out, instead of sending "Bearer " with nothing after it.
  if (!api_token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_token_);
  request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  request.body = line_protocol;
  // Sent directly and not through send_api(), because write failures have an error kind and key of
  // their own. A 401 is therefore reported here as a failed write along with the server's text.
  auto response = http_.send(request);
  if (!response) return std::unexpected(err_write_request(std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(http_refusal(fmt::format("写入失败 ({}): {}", response->status_text(), response->body),
                                        response->status, response->body, utils::ErrorKind::Write)
                               .with_key("write_failed"));
  TESSALINE_LOG_INFO("数据写入成功");
  return {};
}

DriverResult<HealthReport> InfluxDBV3Driver::health_check() const {
  // The detector works from the connection's configuration, so the Flight client is not needed for
  // it.
  return InfluxDetector::health_check(config_, info_);
}

// Tests both transports where possible: the listing proves the address and token over HTTP, and a
// trivial statement then proves Flight. The latency is the sum of both steps.
DriverResult<std::uint64_t> InfluxDBV3Driver::test_connection() const {
  auto started = std::chrono::steady_clock::now();
  // The server's listing needs the token but no database, which a connection may not name yet.
  auto listed = list_databases();
  if (!listed) return std::unexpected(std::move(listed).error());
  // Without any database to name, the statement could only fail with "v3_database_required", so
  // the test ends with the listing.
  if (auto target = target_database({}); !target.empty()) {
    auto result = run_sql("SELECT 1", target);
    if (!result) return std::unexpected(std::move(result).error());
  }
  auto latency = elapsed_ms(started);
  TESSALINE_LOG_INFO("连接测试成功，延迟: {}ms", latency);
  return latency;
}

DriverResult<void> InfluxDBV3Driver::close() const {
  // Only the Flight client is closed, and the message appears only when close() reports true. The
  // HTTP client remains a member until the driver is destroyed.
  if (flight_client_.close()) TESSALINE_LOG_INFO("InfluxDB 3.x FlightSQL 驱动已关闭");
  return {};
}

// The path is appended as it stands, query string included, so callers have to encode names before
// passing them in.
utils::HttpRequest InfluxDBV3Driver::api_request(utils::HttpMethod method, std::string path) const {
  utils::HttpRequest request;
  request.method = method;
  request.url = base_url_ + path;
  // Limits how much of an answer is accepted: 16 * 1024 * 1024 is 16,777,216 bytes.
  request.max_response_bytes = API_ANSWER_BYTES;
  if (!api_token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_token_);
  return request;
}

// The texts in what and key describe the caller's operation, and name fills the key's parameter.
// On success the whole response is returned, so the caller can read its body or drop it.
DriverResult<utils::HttpResponse> InfluxDBV3Driver::send_api(const utils::HttpRequest& request, std::string_view what,
                                                             std::string_view key, std::string_view name) const {
  auto response = http_.send(request);
  if (!response)
    return std::unexpected(utils::Error::wrap(std::string(what), std::move(response).error())
                               .with_key(std::string(key), {std::string(name)}));
  // Tested before the general refusal, which would otherwise report a refused token under the
  // operation's own key.
  if (response->status == 401 || response->status == 403)
    return std::unexpected(utils::Error(TOKEN_REFUSED, utils::ErrorKind::Authentication).with_key("auth_bad_token"));
  if (!response->is_success())
    return std::unexpected(http_refusal(fmt::format("{} ({}): {}", what, response->status_text(), response->body),
                                        response->status, response->body)
                               .with_key(std::string(key), {std::string(name)}));
  return std::move(*response);
}

DriverResult<std::vector<std::string>> InfluxDBV3Driver::list_databases() const {
  TESSALINE_LOG_DEBUG("获取数据库列表");
  // The server's own listing: SQL has no statement for it, and Flight answers only within a database.
  TESSALINE_ASSIGN_OR_RETURN(auto response,
                             send_api(api_request(utils::HttpMethod::Get, "/api/v3/configure/database?format=json"),
                                      "获取数据库列表失败", "list_databases_failed", ""));
  // The shape is checked before iterating. Anything but an array is an error that quotes at most
  // the first 200 bytes, so a large unexpected page does not flood the message.
  auto document = utils::parse_outside_json(response.body);
  if (!document.is_array())
    return std::unexpected(utils::Error(fmt::format("解析数据库列表失败: {}", response.body.substr(0, 200)))
                               .with_key("parse_answer_failed"));
  std::vector<std::string> names;
  for (const auto& entry : document) {
    if (!entry.is_object()) continue;
    // An answer such as [{"iox::database":"metrics"}] gives "metrics"; entries without that text
    // member are skipped.
    auto name = entry.find("iox::database");
    if (name != entry.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

DriverResult<std::vector<std::string>> InfluxDBV3Driver::list_measurements(std::string_view database) const {
  // The statement selects a single column, so the first cell of each row is the table's name, and
  // the order set by the statement is kept.
  TESSALINE_LOG_DEBUG("获取表列表: {}", database);
  // The user's tables live in the schema "iox"; the others are the server's own views.
  auto result = run_sql(
      "SELECT table_name FROM information_schema.tables WHERE table_schema = 'iox' ORDER BY table_name", database);
  if (!result) return std::unexpected(std::move(result).error());
  return first_cell_texts(*result);
}

DriverResult<MeasurementDescription> InfluxDBV3Driver::describe_measurement(std::string_view database,
                                                                            std::string_view measurement) const {
  TESSALINE_LOG_DEBUG("描述表: {}.{}", database, measurement);
  // InfluxQL names each field's type as the other generations do, and the tags apart.
  auto influxql = [&](std::string statement) {
    return query(DriverQuery{std::nullopt, std::move(statement), std::string(database), QueryLanguage::InfluxQL});
  };
  // Two statements are needed, one for the fields and one for the tags. If either fails, the whole
  // description fails, so a caller never sees fields without their tags.
  auto fields = influxql(show_field_keys_statement({}, std::string(measurement)));
  if (!fields) return std::unexpected(std::move(fields).error());
  auto tags = influxql(show_tag_keys_statement({}, std::string(measurement)));
  if (!tags) return std::unexpected(std::move(tags).error());
  MeasurementDescription description{std::string(measurement), {}, {}};
  for (const auto& item : fields->results)
    if (item.series)
      for (const auto& series : *item.series) {
        // The cursor belongs to one series, so each series is read from its first row until no
        // further field comes.
        RowCursor cursor(series);
        while (auto field = next_field_from_row(cursor)) description.fields.push_back(std::move(*field));
      }
  // The tag keys are picked by column name, not by position. Their values are not queried and stay
  // empty.
  for (auto& key : column_texts(tags->results, influxql_column::TAG_KEY))
    description.tags.push_back(MeasurementTag{std::move(key), {}});
  return description;
}

DriverResult<void> InfluxDBV3Driver::create_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("创建数据库: {}", name);
  auto request = api_request(utils::HttpMethod::Post, "/api/v3/configure/database");
  request.headers.emplace_back("Content-Type", "application/json");
  // Building the body as JSON escapes quotes in the name. The text lives in a local until the
  // request has been sent.
  const auto body = nlohmann::json{{"db", std::string(name)}}.dump();
  request.body = body;
  // Only the failure matters here; the content of a successful answer is dropped.
  TESSALINE_RETURN_IF_ERROR(send_api(request, "创建数据库失败", "create_database_failed", name));
  TESSALINE_LOG_INFO("数据库创建成功: {}", name);
  return {};
}

DriverResult<void> InfluxDBV3Driver::drop_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("删除数据库: {}", name);
  // The name is encoded because it sits in the query string: "a&b" goes out as "a%26b" and cannot
  // begin a second parameter.
  auto request = api_request(utils::HttpMethod::Delete,
                             fmt::format("/api/v3/configure/database?db={}", utils::percent_encode(name)));
  TESSALINE_RETURN_IF_ERROR(send_api(request, "删除数据库失败", "drop_database_failed", name));
  TESSALINE_LOG_INFO("数据库删除成功: {}", name);
  return {};
}

// This driver fills the optional on both paths: it holds either the error or a success, and is
// never left empty.
std::optional<DriverResult<void>> InfluxDBV3Driver::remove_table(std::string_view database,
                                                                 std::string_view table) const {
  TESSALINE_LOG_DEBUG("删除表: {}.{}", database, table);
  auto request = api_request(utils::HttpMethod::Delete,
                             fmt::format("/api/v3/configure/table?db={}&table={}", utils::percent_encode(database),
                                         utils::percent_encode(table)));
  auto removed = send_api(request, "删除测量失败", "drop_measurement_failed", table);
  // Wrapped in a DriverResult explicitly, so that the optional holds a failed result.
  if (!removed) return DriverResult<void>(std::unexpected(std::move(removed).error()));
  TESSALINE_LOG_INFO("表删除成功: {}.{}", database, table);
  return DriverResult<void>{};
}

DriverResult<std::vector<RetentionPolicy>> InfluxDBV3Driver::list_retention_policies(std::string_view) const {
  // Succeeds with an empty list after a warning, while the two changes below return the same text
  // as an error.
  TESSALINE_LOG_WARN("{}", NO_RETENTION_POLICIES.text);
  return std::vector<RetentionPolicy>{};
}

DriverResult<void> InfluxDBV3Driver::create_retention_policy(std::string_view, const RetentionPolicyDefinition&) const {
  return refuse_retention_policy(NO_RETENTION_POLICIES);
}

DriverResult<void> InfluxDBV3Driver::drop_retention_policy(std::string_view, std::string_view) const {
  return refuse_retention_policy(NO_RETENTION_POLICIES);
}

// The configuration is copied into create(), so the driver does not depend on the caller's object.
// Callers see only the common driver interface.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v3_driver(const ConnectionConfig& config) {
  auto driver = InfluxDBV3Driver::create(config);
  if (!driver) return std::unexpected(std::move(driver).error());
  return std::shared_ptr<const InfluxDriver>(std::move(*driver));
}

}  // namespace tessaline::database::influxdb
