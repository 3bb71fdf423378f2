/*
 * Drives an InfluxDB 1.x server over HTTP. InfluxQL goes through query(), which the listing,
 * describing and managing methods reach by way of run(); Flux branches off to the 2.x endpoint,
 * while test_connection() and write() send their requests themselves. An InfluxQL answer is parsed
 * as it arrives, and a stop of the run leads to kill_own_query(), which finds the statement in the
 * server's list and kills it by its id. The requests share the configuration, base URL and HTTP
 * client set at construction. Failures come back as values, mostly with a message key and the
 * server's own words.
 */
#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v1_driver_internal.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/connections/connection_http.hpp"
#include "database/connections/peer_detail.hpp"
#include "database/influxdb/detector.hpp"
#include "database/influxdb/flux_query.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/influxdb/influxql_answer.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/write_parameters.hpp"
#include "utils/cancel_steps.hpp"
#include "utils/gzip.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {
namespace {

constexpr const char* AUTHENTICATION_FAILED = "认证失败: 用户名或密码错误";

// Measured on the steady clock, so a change of the system time cannot make the difference
// negative; fractions of a millisecond are cut off.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Recognises a login failure by its wording, because the server can report one inside an answer
// whose status is not 401. The parse-failure wording counts only when the caller asks for it,
// which the connection test does for the error of a first result.
bool names_refused_credentials(std::string_view text, bool with_parse_failure) {
  return contains(text, "authorization failed") || contains(text, "username and password") ||
         (with_parse_failure && contains(text, "unable to parse authentication credentials"));
}

//! The texts of a column of every series of the answer.
std::vector<std::string> column_texts(const DriverQueryResult& result, std::string_view column) {
  return influxdb::column_texts(result.results, column);
}

//! Calls `visit(const Series&)` for every series of the answer.
template <class Visit>
void for_each_series(const DriverQueryResult& result, Visit&& visit) {
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series) visit(series);
}

//! The server's own words in a refusal: the "error" of a JSON body, the message of a CSV one
//! ("error" above it), else the body.
std::string server_words(std::string_view body) {
  // Parsing runs with exceptions off: a body that is not JSON gives a discarded value, which is no
  // object, and falls through to the CSV check or the plain body.
  std::string said(body);
  if (auto document = nlohmann::json::parse(said, nullptr, false);
      document.is_object() && document.contains("error") && document["error"].is_string())
    said = document["error"].get<std::string>();
  else if (said.starts_with("error\n"))
    said.erase(0, 6);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  // The length check keeps a lone quote from being taken as both the opening and the closing one.
  // The outer pair is dropped; quotes inside the text stay.
  if (said.size() >= 2 && said.front() == '"' && said.back() == '"') said = said.substr(1, said.size() - 2);
  return said;
}

// Guards text that is about to be spliced into a statement unquoted. Success is the empty result,
// so a caller can return the failed one unchanged.
DriverResult<void> check_duration(const std::string& duration) {
  if (is_influxql_duration(duration)) return {};
  return std::unexpected(utils::Error::invalid_input(fmt::format("无效的保留策略时长: {}", duration))
                             .with_key("retention_duration_invalid", {duration}));
}

//! A statement as the server lists it and as it was sent read alike: the server writes the
//! statement back in its own spacing, case and quoting.
std::string comparable_statement(std::string_view text) {
  // Reduces a statement to a key used for comparison and never sent: SHOW TAG KEYS FROM "cpu";
  // becomes showtagkeysfromcpu. Whitespace is gone before the trailing semicolons are stripped, so
  // "; " at the end disappears as well.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '"') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

//! A duration as SHOW QUERIES writes it ("1m5s", "512ms", "54µs"); nothing when unreadable.
std::optional<std::chrono::nanoseconds> listed_duration(std::string_view text) {
  // Sums number and unit pairs from left to right: "1m5s" adds 60 s and 5 s for 65 s, and "512ms"
  // gives 512,000,000 ns. One pair that cannot be read discards the whole text rather than
  // returning a partial sum.
  std::chrono::nanoseconds total{0};
  std::size_t at = 0;
  if (text.empty()) return std::nullopt;
  while (at < text.size()) {
    std::size_t digits = at;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
      ++digits;
    // A unit without a number in front ends the reading; this also guarantees that each round of
    // the loop moves forward.
    if (digits == at) return std::nullopt;
    // strtod needs a terminated string, which a slice of a string_view is not, hence the copy.
    double amount = std::strtod(std::string(text.substr(at, digits - at)).c_str(), nullptr);
    // The unit runs up to the next digit, so "ms" is taken whole and not as "m", and the
    // multi-byte "µ" needs no special handling.
    std::size_t unit_end = digits;
    while (unit_end < text.size() && !std::isdigit(static_cast<unsigned char>(text[unit_end]))) ++unit_end;
    auto unit = text.substr(digits, unit_end - digits);
    double scale = 0;
    if (unit == "h")
      scale = 3600e9;
    else if (unit == "m")
      scale = 60e9;
    else if (unit == "s")
      scale = 1e9;
    else if (unit == "ms")
      scale = 1e6;
    else if (unit == "µs" || unit == "us")
      scale = 1e3;
    else if (unit == "ns")
      scale = 1;
    else
      return std::nullopt;
    total += std::chrono::nanoseconds(static_cast<std::int64_t>(amount * scale));
    at = unit_end;
  }
  return total;
}

}  // namespace

// Picks the id of the listed query that is most likely the caller's own. A row must match in
// statement and database, and must not have run longer than ours could have. Among those left the
// oldest wins: when ours has run 5 s, rows of 2 s, 5 s and 40 s yield the 5 s one, since 40 s is
// over the limit of 6 s. Without a match the result is empty, and nothing is to be killed.
std::optional<std::uint64_t> own_running_query(const DriverQueryResult& listed, std::string_view statement,
                                               const std::optional<std::string>& database,
                                               std::chrono::nanoseconds running_for) {
  const auto wanted = comparable_statement(statement);
  // The server's clock counts from a little after ours: a second of slack.
  const auto longest = running_for + std::chrono::seconds(1);
  std::optional<std::uint64_t> chosen;
  // Starts below zero so that a row with age 0 can still be chosen. The later comparison is
  // strict, so of two rows with equal age the first is kept.
  std::chrono::nanoseconds chosen_for{-1};
  for (const auto& item : listed.results) {
    if (!item.series) continue;
    for (const auto& series : *item.series) {
      // Columns are looked up by name in each series, so their order in the answer does not
      // matter.
      auto column = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < series.columns.size(); ++i)
          if (series.columns[i] == name) return i;
        return std::nullopt;
      };
      auto qid = column("qid"), query = column("query"), db = column("database"), duration = column("duration");
      // The duration column is the one that may be absent; without the other three a row can be
      // neither matched nor killed.
      if (!qid || !query || !db) continue;
      for (auto row : series.values) {
        // Rows too short for the needed columns are skipped before they are indexed, as are rows
        // whose id is not an integer.
        if (row.size() <= std::max({*qid, *query, *db}) || !row[*qid].is_integer()) continue;
        if (comparable_statement(row[*query].text()) != wanted) continue;
        // A statement sent without a database matches only rows whose database text is empty.
        if (row[*db].text() != database.value_or(std::string())) continue;
        // The same statement run elsewhere since: the one that began closest after ours.
        auto ran = duration && *duration < row.size() ? listed_duration(row[*duration].text()) : std::nullopt;
        // An unreadable or absent duration counts as age 0: the row stays a candidate but loses to
        // a matching row with a positive age inside the limit.
        auto age = ran.value_or(std::chrono::nanoseconds{0});
        if (ran && age > longest) continue;
        if (age > chosen_for) {
          chosen = row[*qid].unsigned_integer();
          chosen_for = age;
        }
      }
    }
  }
  return chosen;
}

// Stops the statement in two steps, SHOW QUERIES to learn its id and KILL QUERY with that id. Both
// go through query() without a database. A statement that has already ended counts as stopped,
// whether it is gone from the list or disappears before the kill arrives.
DriverResult<void> InfluxDBV1Driver::kill_own_query(std::string_view statement,
                                                    const std::optional<std::string>& database,
                                                    std::chrono::steady_clock::time_point started) const {
  // The stop waits on these: a server that holds them does not hold the stop for long.
  constexpr std::uint64_t STOP_LIMIT_SECONDS = 10;
  auto stop_statement = [this](std::string statement) {
    return query(DriverQuery{STOP_LIMIT_SECONDS, std::move(statement), std::nullopt, QueryLanguage::InfluxQL});
  };
  auto listed = stop_statement("SHOW QUERIES");
  if (!listed)
    return std::unexpected(
        utils::Error("读取服务器正在运行的语句失败", std::move(listed).error()).with_key("running_list_failed"));
  // The server can answer 200 and still report an error inside a result, so a successful request
  // is not enough; the 200 passed along is that status.
  for (const auto& item : listed->results)
    if (item.error)
      return std::unexpected(
          peer_refusal(fmt::format("读取服务器正在运行的语句失败: {}", *item.error), 200, *item.error)
              .with_key("running_list_failed"));
  // The running time is taken after the list has arrived. It therefore includes the round trip,
  // which keeps the upper limit from falling below the age the server reported.
  auto id = own_running_query(*listed, statement, database, std::chrono::steady_clock::now() - started);
  // Ended meanwhile: nothing is left to stop.
  if (!id) return {};
  // The id is the server's own number: the statement is built from it alone.
  auto killed = stop_statement(fmt::format("KILL QUERY {}", *id));
  if (!killed)
    return std::unexpected(utils::Error("停止服务器上的语句失败", std::move(killed).error()).with_key("kill_failed"));
  // "no such query" means the statement ended between the listing and the kill, which is the
  // outcome wanted here.
  for (const auto& item : killed->results)
    if (item.error && !contains(*item.error, "no such query"))
      return std::unexpected(peer_refusal(fmt::format("停止服务器上的语句失败: {}", *item.error), 200, *item.error)
                                 .with_key("kill_failed", {*item.error}));
  TESSALINE_LOG_INFO("已停止服务器上的语句 {}", *id);
  return {};
}

// Takes parts that are already built and cannot report a failure; create() does the steps that can
// fail.
InfluxDBV1Driver::InfluxDBV1Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http)
    : config_(std::move(config)), base_url_(std::move(base_url)), http_(std::move(http)) {}

// The base URL and the HTTP client are both derived from the configuration before it is moved into
// the driver. The first one that fails ends the creation with its own error.
DriverResult<std::shared_ptr<const InfluxDBV1Driver>> InfluxDBV1Driver::create(ConnectionConfig config) {
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  auto http = build_connection_http_client(config);
  if (!http) return std::unexpected(std::move(http).error());
  TESSALINE_LOG_INFO("创建 InfluxDB 1.x 驱动: {}", *base_url);
  return std::make_shared<const InfluxDBV1Driver>(std::move(config), std::move(*base_url), std::move(*http));
}

// The statement and the database are percent-encoded, so an "&" or "=" inside them cannot start
// another parameter. The URL already holds "?q=", which lets query() append its chunking
// parameters with a plain "&".
std::string InfluxDBV1Driver::build_v1_query_url(std::string_view statement,
                                                 const std::optional<std::string>& database) const {
  std::string url = fmt::format("{}/query?q={}", base_url_, utils::percent_encode(statement));
  if (database) url += fmt::format("&db={}", utils::percent_encode(*database));
  return url;
}

// A login is sent only when both the username and the password are configured; with just one of
// them the request goes out without a login.
std::optional<utils::BasicCredentials> InfluxDBV1Driver::credentials() const {
  if (!config_.username || !config_.password) return std::nullopt;
  return utils::BasicCredentials{*config_.username, *config_.password};
}

utils::HttpRequest InfluxDBV1Driver::build_v1_request(std::string url) const {
  utils::HttpRequest request;
  request.url = std::move(url);
  request.basic_auth = credentials();
  return request;
}

// Sends Flux to the 2.x query path with the same login as the InfluxQL requests. The refusal
// callback turns the answers that mean "Flux is off" into an Unsupported error and returns nothing
// for the others.
DriverResult<DriverQueryResult> InfluxDBV1Driver::flux_query(const DriverQuery& query) const {
  TESSALINE_LOG_DEBUG("执行查询: {}", query.query);
  auto started = std::chrono::steady_clock::now();
  // InfluxDB 1.8 and later answer Flux on the 2.x query endpoint when their configuration turns it
  // on; older servers have no such endpoint (404), newer ones with Flux off refuse it (403).
  auto refusal = [](const utils::HttpResponse& response) -> std::optional<utils::Error> {
    // A 403 counts only together with the server's wording about the disabled service, so a 403
    // for another reason, such as missing rights, is not reported as Flux being off.
    bool off = response.status == 404 ||
               (response.status == 403 && response.body.find("Flux query service disabled") != std::string::npos);
    if (!off) return std::nullopt;
    return peer_refusal(
               fmt::format("服务器未启用 Flux 查询 ({}): {}", response.status_text(), server_words(response.body)),
               response.status, server_words(response.body), utils::ErrorKind::Unsupported)
        .with_key("flux_off", {std::string(response.status_text())});
  };
  auto request = build_v1_request(base_url_ + "/api/v2/query");
  auto result = post_flux_query([this](const utils::HttpRequest& built) { return http_.send(built); },
                                std::move(request), query, refusal);
  if (!result) return std::unexpected(std::move(result).error());
  // Counted from before the request was built until the answer was fully handled, so it covers the
  // transfer as well as the server's own work.
  result->execution_time_ms = elapsed_ms(started);
  TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", *result->execution_time_ms, result->row_count);
  return result;
}

// Runs one statement: Flux is handed on, InfluxQL is sent and its answer parsed piece by piece,
// and another language is refused before a request goes out. With a sink in the query the rows go
// there as they arrive; without one they are collected in the result. An error the server reports
// for a single statement can remain inside the results, so callers that depend on the effect have
// to look at them, as kill_own_query() does.
DriverResult<DriverQueryResult> InfluxDBV1Driver::query(const DriverQuery& query) const {
  if (query.language == QueryLanguage::Flux) return flux_query(query);
  TESSALINE_LOG_DEBUG("执行查询: {}", loggable_statement(query.query, query.language));
  if (query.language != QueryLanguage::InfluxQL)
    return std::unexpected(utils::Error("InfluxDB 1.x 只支持 InfluxQL 查询语言", utils::ErrorKind::Unsupported)
                               .with_key("v1_influxql_only"));
  auto started = std::chrono::steady_clock::now();
  utils::HttpRequest request;
  // Declared next to the request rather than inside the branch, so the form text lives until the
  // send is over.
  std::string form;
  // Chunked, so that the answer is read document by document as it arrives and never held whole.
  constexpr std::string_view CHUNKED = "chunked=true&chunk_size=10000";
  if (influxql_is_read_only(query.query)) {
    request = build_v1_request(fmt::format("{}&{}", build_v1_query_url(query.query, query.database), CHUNKED));
  } else {
    // Statements that change the server travel as a POST (the server refuses some of them as a GET
    // and warns about the rest), with the text in the form body rather than in the URL.
    request = build_v1_request(fmt::format("{}/query?{}", base_url_, CHUNKED));
    request.method = utils::HttpMethod::Post;
    // Both values are encoded for the form body, where a bare "&" in a statement would otherwise
    // end the "q" field.
    form = "q=" + utils::percent_encode(query.query);
    if (query.database) form += "&db=" + utils::percent_encode(*query.database);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = form;
  }
  // A timeout of 0 is treated like an absent one and leaves the request's default in place.
  if (query.timeout && *query.timeout > 0) request.timeout = std::chrono::seconds(*query.timeout);
  InfluxqlChunkReader reader;
  reader.drain_into(query.sink);
  // Rows that go on as they arrive are read beside the receiving, so the server never waits on them.
  std::optional<PipelinedFeed> pipelined;
  // The pipelined feed exists only when there is a sink. Its presence decides below whether a
  // piece is queued for reading beside the transfer or parsed right here.
  if (query.sink != nullptr) pipelined.emplace(reader);
  auto read_stopped = [] { return utils::Error(std::string("读取已停止")).with_key("read_stopped"); };
  // Returning an error from this callback is what ends the transfer early. Without the pipeline,
  // the comma expression parses the piece first and then asks whether the reader has stopped, so a
  // stop caused by this very piece takes effect at once.
  request.sink = [&reader, &pipelined, &read_stopped](std::string_view piece) -> utils::Status {
    if (pipelined ? !pipelined->feed(piece) : (reader.feed(piece), reader.stopped()))
      return std::unexpected(read_stopped());
    return {};
  };
  // Keeps the body of a failing status away from the chunk reader; it stays in the response, where
  // the error message below reads it.
  request.sink_success_only = true;
  // A stop of the run tells the server too: it lists the statement by the text it was sent as.
  utils::ScopedCancelStep kill_on_stop([this, statement = query.query, database = query.database, started] {
    return kill_own_query(statement, database, started);
  });
  auto response = http_.send(request);
  // Has to come before the reader is asked anything more: stopped() and finish() below need the
  // reading beside the transfer to be over.
  if (pipelined) pipelined->close();
  // Rows read beside the receiving can be stopped after the last byte came: the stop still holds.
  if (response && pipelined && reader.stopped()) response = std::unexpected(read_stopped());
  // A transport failure passes through explained() first, which may replace it with the hint that
  // this is an InfluxDB 3 server.
  if (!response)
    return std::unexpected(
        utils::Error::wrap("查询请求失败", explained(std::move(response).error())).with_key("query_request_failed"));
  if (!response->is_success())
    return std::unexpected(peer_refusal(fmt::format("查询失败 ({}): {}", response->status_text(), response->body),
                                        response->status, server_words(response->body))
                               .with_key("query_failed"));
  auto answer = reader.finish();
  auto elapsed = elapsed_ms(started);
  if (!answer) {
    // InvalidInput from the reader is reported as an unreadable response, other kinds as a result
    // that could not be interpreted. The kind is read before the error is moved into the new one
    // as its cause.
    bool not_json = answer.error().kind() == utils::ErrorKind::InvalidInput;
    return std::unexpected(utils::Error(not_json ? "解析响应失败" : "解析查询结果失败", std::move(answer).error()));
  }
  TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", elapsed, answer->row_count);
  return DriverQueryResult{elapsed, std::move(answer->results), answer->row_count};
}

// A guess used only to word an error better, so a failed ping simply counts as "no". The ping
// carries no login on purpose: a 401 to it is itself a sign of 3.x, provided that no version
// header came along. The size limit keeps an unexpected server from sending a large body.
bool InfluxDBV1Driver::is_v3_server() const {
  // "/ping" tells a 3.x apart: a version of 3, or a login asked for, which no 1.x asks on "/ping".
  utils::HttpRequest ping;
  ping.url = base_url_ + "/ping";
  ping.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
  auto answer = http_.send(ping);
  if (!answer) return false;
  auto version = answer->header("X-Influxdb-Version");
  return (version && version->starts_with("3")) || (answer->status == 401 && !version);
}

// Replaces a failure only when the peer's reply was not HTTP and the ping points to 3.x. The check
// of the failure kind comes first, so other failures cost no extra request.
utils::Error InfluxDBV1Driver::explained(utils::Error failure) const {
  // An InfluxDB 3 server drops a 1.x query it cannot answer without a word.
  if (utils::http_failure(failure) != utils::HttpFailure::NotHttp || !is_v3_server()) return failure;
  return through_v1_text();
}

utils::Error InfluxDBV1Driver::through_v1_text() {
  return utils::Error("这是 InfluxDB 3 服务器，它的 1.x 查询接口不回答这条语句。请以 InfluxDB 3 连接类型连接它",
                      utils::ErrorKind::Unsupported)
      .with_key("v3_through_v1");
}

// Shorthand for the fixed statements of this class: InfluxQL, no timeout of its own and no sink,
// so the rows come back in the result.
DriverResult<DriverQueryResult> InfluxDBV1Driver::run(std::string statement,
                                                      std::optional<std::string> database) const {
  return query(DriverQuery{std::nullopt, std::move(statement), std::move(database), QueryLanguage::InfluxQL});
}

namespace {

// Gives each way of detecting a refused login the same message and key, while the server's own
// words and status travel along as detail.
utils::Error credentials_refused(long status, std::string said) {
  return peer_refusal(std::string(AUTHENTICATION_FAILED), status, std::move(said), utils::ErrorKind::Authentication)
      .with_key("auth_wrong_credentials");
}

//! A connection test the server answered with a failing status.
utils::Error connection_test_refused(const utils::HttpResponse& response) {
  // A failing status other than 401 can still be about the login, which the wording of the body
  // then reveals.
  if (response.status == 401 || names_refused_credentials(response.body, false))
    return credentials_refused(response.status, server_words(response.body));
  return peer_refusal(fmt::format("连接测试失败 ({}): {}", response.status_text(), response.body), response.status,
                      server_words(response.body), utils::ErrorKind::Connection)
      .with_key("connection_test_failed");
}

utils::Result<nlohmann::json> connection_test_document(const std::string& body) {
  // Nesting is checked on the raw text first, so a body nested beyond the limit never reaches the
  // parser.
  if (auto nesting = utils::check_json_depth(body); !nesting)
    return std::unexpected(utils::Error(fmt::format("解析响应失败: {}", nesting.error().message()), nesting.error())
                               .quiet_causes()
                               .with_key("answer_unreadable", {nesting.error().message()}));
  // The parser reports bad input by throwing; the exception is turned into an error value here, so
  // callers need no handler.
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(utils::Error(fmt::format("解析响应失败: {}", error.what()), utils::ErrorKind::Query)
                               .with_key("answer_unreadable", {error.what()}));
  }
}

//! The failure a 2xx answer of the connection test reports, if any: an error of its own, one in
//! its first result, or no list of results at all.
std::optional<utils::Error> connection_test_answer_failure(const nlohmann::json& document, long status) {
  // The order matters: an error at the top level wins over one in the first result, and only when
  // neither is found is the shape of the answer judged. An answer such as {"error":"x"} is thus
  // reported with the server's text and not as lacking results. An empty results array passes.
  if (document.is_object()) {
    if (auto error = document.find("error"); error != document.end()) {
      // An "error" that is not a string still fails the test, with a fixed "unknown error" text in
      // place of the server's.
      std::string text = error->is_string() ? error->get<std::string>() : std::string("未知错误");
      TESSALINE_LOG_DEBUG("发现错误消息: {}", text);
      if (names_refused_credentials(text, false)) return credentials_refused(status, text);
      return peer_refusal(fmt::format("查询失败: {}", text), status, text).with_key("query_failed");
    }
    auto results = document.find("results");
    // The test sends a single statement, so looking at the first result is enough.
    if (results != document.end() && results->is_array() && !results->empty() && results->front().is_object()) {
      const auto& first = results->front();
      if (auto error = first.find("error"); error != first.end() && error->is_string()) {
        const auto& text = error->get_ref<const std::string&>();
        TESSALINE_LOG_DEBUG("results中的错误: {}", text);
        // Here the wording about unparsable credentials counts as a refused login too. A body of
        // {"results":[{"error":"authorization failed"}]} with status 200 therefore ends as an
        // authentication error and not as a failed query.
        if (names_refused_credentials(text, true)) return credentials_refused(status, text);
        return peer_refusal(fmt::format("查询失败: {}", text), status, text).with_key("query_failed");
      }
    }
  }
  // Any other server that answers 2xx is not an InfluxDB that listed its databases.
  if (!document.is_object() || !document.contains("results") || !document["results"].is_array())
    return utils::Error(fmt::format("查询失败: {}", "响应格式错误：缺少 results 字段"), utils::ErrorKind::Query)
        .with_key("answer_without_results");
  return std::nullopt;
}

}  // namespace

// Asks for the list of databases, which exercises both the connection and the login, and returns
// the time taken in milliseconds. The request bypasses query(), so the body arrives whole and can
// be examined for the different ways a server refuses.
DriverResult<std::uint64_t> InfluxDBV1Driver::test_connection() const {
  auto started = std::chrono::steady_clock::now();
  TESSALINE_LOG_DEBUG("🔐 使用SHOW DATABASES测试认证 (配置了认证: {})", credentials().has_value());
  auto url = build_v1_query_url("SHOW DATABASES", std::nullopt);
  auto response = http_.send(build_v1_request(url));
  if (!response) return std::unexpected(explained(std::move(response).error()));
  TESSALINE_LOG_DEBUG("HTTP状态码: {}", response->status_text());
  if (!response->is_success()) {
    TESSALINE_LOG_DEBUG("错误响应: {}", response->body);
    // The cheap conditions come first, so the extra ping is sent only after a 401 without
    // configured credentials. With credentials, a 401 is reported as a refused login.
    if (response->status == 401 && !credentials() && is_v3_server()) return std::unexpected(through_v1_text());
    return std::unexpected(connection_test_refused(*response));
  }
  auto document = connection_test_document(response->body);
  if (!document) return std::unexpected(std::move(document).error());
  // The replace handler keeps the dump from throwing when the answer holds bytes that are not
  // valid UTF-8.
  TESSALINE_LOG_DEBUG("响应JSON: {}", document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (auto failure = connection_test_answer_failure(*document, response->status))
    return std::unexpected(std::move(*failure));

  if (credentials()) {
    TESSALINE_LOG_DEBUG("🔐 配置了认证信息，进行额外的认证验证");
    // Whether the server enforces authentication: the same request without credentials. Never a
    // made-up password, which would count as a failed login against the real account.
    // Its answer never fails the test; it only tells whether the credentials are checked at all.
    utils::HttpRequest anonymous;
    // Reuses the URL of the first request but leaves the login unset, so the login is the only
    // difference between the two.
    anonymous.url = url;
    if (auto unauthenticated = http_.send(anonymous); !unauthenticated) {
      TESSALINE_LOG_DEBUG("认证验证请求失败（忽略）: {}", unauthenticated.error().render());
    } else if (unauthenticated->is_success()) {
      TESSALINE_LOG_DEBUG("⚠️ 警告: 服务器未启用认证，但配置了用户名密码");
      // Includes the time of the anonymous request, since both are counted from the same start.
      auto latency = elapsed_ms(started);
      TESSALINE_LOG_INFO("连接测试成功（服务器未启用认证），延迟: {}ms", latency);
      return latency;
    }
  }
  // Reached without credentials, and also when the anonymous request failed or was refused; a
  // refusal there shows that the server does check logins.
  auto latency = elapsed_ms(started);
  TESSALINE_LOG_INFO("连接测试成功，延迟: {}ms", latency);
  return latency;
}

// Sends line protocol as one POST and reports a failing status with the server's words under a
// Write error. The data goes out as given, without being parsed or split.
DriverResult<void> InfluxDBV1Driver::write(std::string_view line_protocol, const WriteTarget& target) const {
  TESSALINE_LOG_DEBUG("写入数据到 InfluxDB 1.x: {}", target.database);
  utils::HttpRequest request;
  request.method = utils::HttpMethod::Post;
  // The extra parameters follow the database name with nothing in between, so the text from
  // v1_write_parameters has to bring its own leading "&" or be empty.
  request.url = fmt::format("{}/write?db={}{}", base_url_, utils::percent_encode(target.database),
                            v1_write_parameters(target.precision, target.retention_policy, target.consistency));
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.body = line_protocol;
  // Lives outside the branch so that the compressed bytes outlast the send. When compression
  // yields nothing the plain text is sent, and the encoding header is added only together with
  // compressed data, so header and body always agree.
  std::optional<std::string> compressed;
  if (target.gzip) compressed = utils::gzip_compress(line_protocol);
  if (compressed) {
    request.headers.emplace_back("Content-Encoding", "gzip");
    request.body = *compressed;
  }
  request.basic_auth = credentials();
  auto response = http_.send(request);
  if (!response) return std::unexpected(err_write_request(std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(peer_refusal(fmt::format("写入失败 ({}): {}", response->status_text(), response->body),
                                        response->status, server_words(response->body), utils::ErrorKind::Write)
                               .with_key("write_failed"));
  TESSALINE_LOG_INFO("数据写入成功");
  return {};
}

DriverResult<HealthReport> InfluxDBV1Driver::health_check() const {
  return InfluxDetector::health_check(config_, info_);
}

// Only logs: the HTTP client and the configuration stay with the object until it is destroyed.
DriverResult<void> InfluxDBV1Driver::close() const {
  TESSALINE_LOG_INFO("InfluxDB 1.x 驱动已关闭");
  return {};
}

DriverResult<std::vector<std::string>> InfluxDBV1Driver::list_databases() const {
  TESSALINE_LOG_DEBUG("获取数据库列表");
  auto result = run("SHOW DATABASES");
  if (!result) return std::unexpected(std::move(result).error());
  return column_texts(*result, influxql_column::NAME);
}

// The database travels as the request's "db" parameter and not inside the statement, so it needs
// no InfluxQL quoting here.
DriverResult<std::vector<std::string>> InfluxDBV1Driver::list_measurements(std::string_view database) const {
  TESSALINE_LOG_DEBUG("获取测量列表: {}", database);
  auto result = run("SHOW MEASUREMENTS", std::string(database));
  if (!result) return std::unexpected(std::move(result).error());
  return column_texts(*result, influxql_column::NAME);
}

// Gathers the description in several statements sent one after another: one for the fields, one
// for the tag keys and one more for each key's values, so three tag keys make five requests. A
// failure of either of the first two fails the whole call.
DriverResult<MeasurementDescription> InfluxDBV1Driver::describe_measurement(std::string_view database,
                                                                            std::string_view measurement) const {
  TESSALINE_LOG_DEBUG("描述测量: {}.{}", database, measurement);
  // Quoted once and used in each of the statements below; the description itself keeps the plain
  // name.
  std::string quoted = influxql_identifier(measurement);
  MeasurementDescription description{std::string(measurement), {}, {}};

  auto fields = run(fmt::format("SHOW FIELD KEYS FROM {}", quoted), std::string(database));
  if (!fields) return std::unexpected(std::move(fields).error());
  for_each_series(*fields, [&](const Series& series) {
    // A fresh cursor for each series; the loop ends when the cursor has no further field to give.
    // Fields from several series are appended to one list.
    RowCursor field_cursor(series);
    while (auto field = next_field_from_row(field_cursor)) description.fields.push_back(std::move(*field));
  });

  auto tag_keys = run(fmt::format("SHOW TAG KEYS FROM {}", quoted), std::string(database));
  if (!tag_keys) return std::unexpected(std::move(tag_keys).error());
  for (auto& key : column_texts(*tag_keys, influxql_column::TAG_KEY)) {
    MeasurementTag tag{key, {}};
    // A failed value listing leaves the key without values; the description still stands.
    auto values = run(fmt::format("SHOW TAG VALUES FROM {} WITH KEY = {}", quoted, influxql_identifier(key)),
                      std::string(database));
    if (values) tag.values = column_texts(*values, influxql_column::TAG_VALUE);
    description.tags.push_back(std::move(tag));
  }
  return description;
}

// The name cannot go in as a parameter of the request, so it is written into the statement as a
// quoted identifier.
DriverResult<void> InfluxDBV1Driver::create_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("创建数据库: {}", name);
  auto result = run(fmt::format("CREATE DATABASE {}", influxql_identifier(name)));
  if (!result) return std::unexpected(std::move(result).error());
  TESSALINE_LOG_INFO("数据库创建成功: {}", name);
  return {};
}

DriverResult<void> InfluxDBV1Driver::drop_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("删除数据库: {}", name);
  auto result = run(fmt::format("DROP DATABASE {}", influxql_identifier(name)));
  if (!result) return std::unexpected(std::move(result).error());
  TESSALINE_LOG_INFO("数据库删除成功: {}", name);
  return {};
}

// The database is named in the ON clause, so no database is passed to run().
DriverResult<std::vector<RetentionPolicy>> InfluxDBV1Driver::list_retention_policies(std::string_view database) const {
  TESSALINE_LOG_DEBUG("获取保留策略列表: {}", database);
  auto result = run(fmt::format("SHOW RETENTION POLICIES ON {}", influxql_identifier(database)));
  if (!result) return std::unexpected(std::move(result).error());
  std::vector<RetentionPolicy> policies;
  for_each_series(*result, [&](const Series& series) {
    RowCursor cursor(series);
    while (auto policy = next_retention_policy_row(cursor)) policies.push_back(std::move(*policy));
  });
  return policies;
}

// Checks the durations, then builds the statement clause by clause. With duration 7d, no
// replication factor, shard duration 1d and the default flag, the part after the names reads
// DURATION 7d REPLICATION 1 SHARD DURATION 1d DEFAULT. Names are quoted as identifiers, durations
// are not.
DriverResult<void> InfluxDBV1Driver::create_retention_policy(std::string_view database,
                                                             const RetentionPolicyDefinition& policy) const {
  TESSALINE_LOG_DEBUG("创建保留策略: {}.{}", database, policy.name);
  // Durations are spliced as literals, so only literals may pass: "7d; DROP ..." must not.
  if (auto valid = check_duration(policy.duration); !valid) return valid;
  // The shard duration is optional, but when given it must pass the same check, since it is
  // spliced in unquoted too.
  if (policy.shard_group_duration)
    if (auto valid = check_duration(*policy.shard_group_duration); !valid) return valid;
  std::string statement = fmt::format("CREATE RETENTION POLICY {} ON {} DURATION {}", influxql_identifier(policy.name),
                                      influxql_identifier(database), policy.duration);
  // Every InfluxDB 1.x requires the clause in a CREATE; one copy is what the server would keep.
  statement += fmt::format(" REPLICATION {}", policy.replication_factor.value_or(1));
  // Left out when not given, which leaves the choice of the shard duration to the server.
  if (policy.shard_group_duration) statement += fmt::format(" SHARD DURATION {}", *policy.shard_group_duration);
  if (policy.is_default) statement += " DEFAULT";
  TESSALINE_LOG_DEBUG("创建保留策略 SQL: {}", statement);
  auto result = run(std::move(statement));
  if (!result) return std::unexpected(std::move(result).error());
  TESSALINE_LOG_INFO("保留策略创建成功: {}.{}", database, policy.name);
  return {};
}

// Takes the database first and the policy second, whereas the statement names them in the opposite
// order.
DriverResult<void> InfluxDBV1Driver::drop_retention_policy(std::string_view database, std::string_view policy) const {
  TESSALINE_LOG_DEBUG("删除保留策略: {}.{}", database, policy);
  auto result =
      run(fmt::format("DROP RETENTION POLICY {} ON {}", influxql_identifier(policy), influxql_identifier(database)));
  if (!result) return std::unexpected(std::move(result).error());
  TESSALINE_LOG_INFO("保留策略删除成功: {}.{}", database, policy);
  return {};
}

// Creates the concrete driver from a copy of the configuration and hands it out as a pointer to
// the common interface; a failed creation passes its error on unchanged.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v1_driver(const ConnectionConfig& config) {
  auto driver = InfluxDBV1Driver::create(config);
  if (!driver) return std::unexpected(std::move(driver).error());
  return std::shared_ptr<const InfluxDriver>(std::move(*driver));
}

}  // namespace tessaline::database::influxdb
