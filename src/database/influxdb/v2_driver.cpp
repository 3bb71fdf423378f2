/*
 * Runs queries, writes, schema lookups and bucket administration against an InfluxDB 2.x server
 * over HTTP. Requests are built by request() and go out through send(), which notices a 1.x server
 * behind the 2.x API and switches the authorization scheme for the driver's later calls. Schema
 * lookups are small Flux programs that run through query() like a user's own, while bucket changes
 * first resolve a name to an id with further requests. The methods are const; served_by_v1_ is the
 * one mutable member and is atomic.
 */
#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v2_driver_internal.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/flux.hpp"
#include "database/influxdb/detector.hpp"
#include "database/influxdb/retention_policy_refusal.hpp"
#include "database/influxdb/flux_query.hpp"
#include "database/influxdb/influxql_answer.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/gzip.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/version.hpp"

namespace tessaline::database::influxdb {
namespace {

constexpr const char* TOKEN_REFUSED = "认证失败: API Token 无效或没有权限";
// The refusal for creating and dropping retention policies; listing them only logs this text.
constexpr RetentionPolicyRefusal NO_RETENTION_POLICIES{
    .text = "InfluxDB 2.x 不支持传统的保留策略，请使用存储桶的保留规则", .key = "v2_no_retention_policies"};

// The server's largest bucket page; listings go on page by page until the last.
constexpr int BUCKET_PAGE_SIZE = 100;
// Far beyond any real organisation; only stops a server that never ends its listing.
constexpr int MAX_BUCKET_PAGES = 10'000;

using nlohmann::json;

// Measured on the steady clock, so a change of the system time during a request cannot distort or
// reverse the result.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The nesting depth is checked before the parser sees the body, and a parse exception becomes an
// error value, so callers handle a bad body like any other failed step.
utils::Result<json> parse_json(const std::string& body) {
  TESSALINE_RETURN_IF_ERROR(utils::check_json_depth(body));
  try {
    return json::parse(body);
  } catch (const json::exception& error) {
    return std::unexpected(utils::Error(std::string(error.what())));
  }
}

//! "_value" strings of every table of a schema answer, in row order.
std::vector<std::string> value_texts(const DriverQueryResult& result) {
  // The column is looked up again in each table, because the tables of one answer may differ in
  // their columns. Tables without "_value", rows too short to reach it and cells that are no text
  // are skipped, so the list can be shorter than the row count.
  std::vector<std::string> values;
  for (const auto& item : result.results) {
    if (!item.series) continue;
    for (const auto& table : *item.series) {
      std::size_t column = 0;
      while (column < table.columns.size() && table.columns[column] != "_value") ++column;
      if (column == table.columns.size()) continue;
      for (auto row : table.values)
        if (column < row.size() && row[column].is_text()) values.emplace_back(row[column].text());
    }
  }
  return values;
}

// Flux wants imports ahead of the expressions that use them, so the call is placed after the
// import line.
std::string schema_program(std::string_view call) {
  return fmt::format("\n            import \"influxdata/influxdb/schema\"\n            {}\n            ", call);
}

}  // namespace

// The body reads config_, not the parameter, which has already been moved from. Without a
// v2_config both the token and the organisation stay empty.
InfluxDBV2Driver::InfluxDBV2Driver(ConnectionConfig config, std::string base_url, utils::HttpClient http)
    : config_(std::move(config)), base_url_(std::move(base_url)), http_(std::move(http)) {
  if (config_.v2_config) {
    api_token_ = config_.v2_config->api_token;
    organization_ = config_.v2_config->organization;
  }
}

DriverResult<std::shared_ptr<const InfluxDBV2Driver>> InfluxDBV2Driver::create(ConnectionConfig config) {
  // The address and the HTTP client are both derived from config before it is moved into the
  // driver; moving it earlier would leave them nothing to read.
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  auto http = build_connection_http_client(config);
  if (!http) return std::unexpected(std::move(http).error());
  TESSALINE_LOG_INFO("创建 InfluxDB 2.x 驱动: {}", *base_url);
  return std::make_shared<const InfluxDBV2Driver>(std::move(config), std::move(*base_url), std::move(*http));
}

utils::HttpRequest InfluxDBV2Driver::request(utils::HttpMethod method, std::string url) const {
  utils::HttpRequest built;
  built.method = method;
  built.url = std::move(url);
  // The scheme is chosen anew for each request, so a request built after send() has recognised a
  // 1.x server starts with "Token" and needs no second attempt.
  built.headers.emplace_back("Authorization", fmt::format("{} {}", served_by_v1_ ? "Token" : "Bearer", api_token_));
  return built;
}

// The request is taken by value because its header may be rewritten here and the same request sent
// a second time.
utils::Result<utils::HttpResponse> InfluxDBV2Driver::send(utils::HttpRequest request) const {
  auto response = http_.send(request);
  // A failed transfer has no header to inspect, and once the server is known to be 1.x there is
  // nothing left to find out.
  if (!response || served_by_v1_) return response;
  auto version = response->header("X-Influxdb-Version");
  // Without the header, or with a major version other than 1, the answer goes back as it came and
  // the scheme stays as it is.
  if (!version || leading_major_version(*version) != 1u) return response;
  // Set whatever the status of this answer was: even when this request succeeded, the following
  // ones use "Token".
  served_by_v1_ = true;
  TESSALINE_LOG_INFO("服务器是 InfluxDB {}，经其 2.x 兼容接口以 Token 方式认证", *version);
  bool bearer = false;
  for (auto& [name, value] : request.headers)
    if (name == "Authorization" && value.starts_with("Bearer ")) {
      // Only the six letters of "Bearer" are replaced and the space after them stays, so "Bearer
      // abc" becomes "Token abc".
      value.replace(0, 6, "Token");
      bearer = true;
    }
  // A second attempt is made only for a 401 to a "Bearer" request. One that already carried
  // "Token", such as an InfluxQL query, has been refused for good, and repeating it would change
  // nothing. The second answer is returned as it is, so a request goes out at most twice.
  if (response->status != 401 || !bearer) return response;
  return http_.send(request);
}

// SQL is refused before anything is sent, Flux goes to the 2.x query API, and the remaining
// language, InfluxQL, to the 1.x-compatible endpoint. Both paths fill the same result, and the
// elapsed time is set at the end, so it covers sending as well as reading the answer.
DriverResult<DriverQueryResult> InfluxDBV2Driver::query(const DriverQuery& query) const {
  TESSALINE_LOG_DEBUG("执行查询: {}", loggable_statement(query.query, query.language));
  auto started = std::chrono::steady_clock::now();
  if (query.language == QueryLanguage::SQL) {
    TESSALINE_LOG_WARN("InfluxDB 2.x 不支持 SQL 查询语言");
    return std::unexpected(
        utils::Error("InfluxDB 2.x 不支持 SQL 查询语言", utils::ErrorKind::Unsupported).with_key("no_sql_on_v2"));
  }
  DriverQueryResult result;
  if (query.language == QueryLanguage::Flux) {
    // The organisation says whose buckets the program reads; a server with several needs it.
    std::string url = base_url_ + "/api/v2/query";
    // An empty organisation leaves the parameter out altogether instead of sending an empty one.
    if (!organization_.empty()) url += "?org=" + utils::percent_encode(organization_);
    // The Flux helper gets send() as a callback, so its requests take part in the same recognition
    // of a 1.x server and the same second attempt.
    auto answered = post_flux_query([this](const utils::HttpRequest& built) { return send(built); },
                                    request(utils::HttpMethod::Post, std::move(url)), query);
    if (!answered) return std::unexpected(std::move(answered).error());
    result = std::move(*answered);
  } else {
    // Chunked, so that the answer is read document by document as it arrives and never held whole.
    auto url = fmt::format("{}/query?q={}&db={}&chunked=true&chunk_size=10000", base_url_,
                           utils::percent_encode(query.query), utils::percent_encode(query.database.value_or("")));
    // The header list that request() fills is replaced as a whole just below, so a header added
    // between the two lines would be lost.
    auto built = request(utils::HttpMethod::Get, std::move(url));
    // The 1.x-compatible endpoint takes the token only in the "Token" scheme: "Bearer" gets 401.
    built.headers = {{"Authorization", "Token " + api_token_}};
    // A missing, zero or negative timeout leaves the request's default in force.
    if (query.timeout && *query.timeout > 0) built.timeout = std::chrono::seconds(*query.timeout);
    // The request's sink refers to this reader, so the reader has to live until send() has
    // returned; its outcome is collected by finish() afterwards.
    InfluxqlChunkReader reader;
    // An export's rows go on as they arrive; an answer's are read whole here.
    if (query.sink && !query.sink->for_answer()) reader.drain_into(query.sink);
    // Once the reader has stopped, the next piece is answered with an error instead of success,
    // since nothing further is wanted from the answer.
    built.sink = [&reader](std::string_view piece) -> utils::Status {
      reader.feed(piece);
      if (reader.stopped()) return std::unexpected(utils::Error(std::string("读取已停止")).with_key("read_stopped"));
      return {};
    };
    // A refusal's body has to end up in the response and not in the reader, because the error text
    // below quotes response->body.
    built.sink_success_only = true;
    auto response = send(std::move(built));
    if (!response)
      return std::unexpected(
          utils::Error::wrap("查询请求失败", std::move(response).error()).with_key("query_request_failed"));
    if (!response->is_success())
      return std::unexpected(http_refusal(fmt::format("查询失败 ({}): {}", response->status_text(), response->body),
                                          response->status, response->body)
                                 .with_key("query_failed"));
    // Called only after a successful status. It hands over the gathered results, or the error met
    // while reading them.
    auto answer = reader.finish();
    if (!answer) {
      // The error kind separates an answer that was not readable as JSON from one whose content
      // could not be used as an InfluxQL result. The reader's own error stays attached as the
      // cause.
      bool not_json = answer.error().kind() == utils::ErrorKind::InvalidInput;
      return std::unexpected(
          utils::Error(not_json ? "解析响应失败" : "解析 InfluxQL 结果失败", std::move(answer).error()));
    }
    result.results = std::move(answer->results);
    result.row_count = answer->row_count;
  }
  result.execution_time_ms = elapsed_ms(started);
  TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", *result.execution_time_ms, result.row_count);
  return result;
}

// No database is given, because a Flux program names its bucket itself.
DriverResult<DriverQueryResult> InfluxDBV2Driver::flux(std::string program) const {
  return query(DriverQuery{std::nullopt, std::move(program), std::nullopt, QueryLanguage::Flux});
}

// Asks for a single bucket, which proves the address, the token and the API together at little
// cost. The returned latency includes parsing the answer.
DriverResult<std::uint64_t> InfluxDBV2Driver::test_connection() const {
  auto started = std::chrono::steady_clock::now();
  auto probe = request(utils::HttpMethod::Get, base_url_ + "/api/v2/buckets?limit=1");
  // A probe needs only a short answer, so the size is capped in case the address belongs to
  // something else that answers at length.
  probe.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
  auto response = send(std::move(probe));
  if (!response) return std::unexpected(std::move(response).error());
  if (!response->is_success()) {
    // Both statuses are reported as an authentication failure in the user's words; other refusals
    // keep the server's text and count as connection errors.
    if (response->status == 401 || response->status == 403)
      return std::unexpected(utils::Error(TOKEN_REFUSED, utils::ErrorKind::Authentication).with_key("auth_bad_token"));
    return std::unexpected(http_refusal(fmt::format("连接测试失败 ({}): {}", response->status_text(), response->body),
                                        response->status, response->body, utils::ErrorKind::Connection)
                               .with_key("connection_test_status", {response->status_text()}));
  }
  auto document = parse_json(response->body);
  if (!document)
    return std::unexpected(utils::Error("解析响应失败", std::move(document).error()).with_key("parse_answer_failed"));
  // A refusal can also arrive in the body under a success status, so an "unauthorized" or
  // "forbidden" code there counts as a refused token too. The object check comes first because
  // find() needs an object.
  if (document->is_object()) {
    auto code = document->find("code");
    if (code != document->end() && code->is_string() && (*code == "unauthorized" || *code == "forbidden"))
      return std::unexpected(utils::Error(TOKEN_REFUSED, utils::ErrorKind::Authentication).with_key("auth_bad_token"));
  }
  auto latency = elapsed_ms(started);
  TESSALINE_LOG_INFO("连接测试成功，延迟: {}ms", latency);
  return latency;
}

// Collects the names page by page. With 250 buckets the offsets are 0, 100 and 200, and the last
// page, holding 50 and no link, ends the loop. With exactly 200 and no links, a third request
// returns an empty page and ends it. A page that fails makes the whole listing fail, so a caller
// never takes a partial list for a complete one.
DriverResult<std::vector<std::string>> InfluxDBV2Driver::list_databases() const {
  TESSALINE_LOG_DEBUG("获取存储桶列表");
  std::vector<std::string> names;
  int offset = 0;
  for (int page = 0; page < MAX_BUCKET_PAGES; ++page) {
    auto url = fmt::format("{}/api/v2/buckets?org={}&limit={}&offset={}", base_url_,
                           utils::percent_encode(organization_), BUCKET_PAGE_SIZE, offset);
    auto response = send(request(utils::HttpMethod::Get, std::move(url)));
    if (!response) return std::unexpected(std::move(response).error());
    if (!response->is_success())
      return std::unexpected(
          http_refusal(fmt::format("获取存储桶列表失败: {}", response->status_text()), response->status, response->body)
              .with_key("list_buckets_status", {response->status_text()}));
    auto document = parse_json(response->body);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->is_object()) break;
    auto buckets = document->find("buckets");
    // An empty page ends the listing even if it carries a link; the offset would not advance, and
    // the same page would be requested again.
    if (buckets == document->end() || !buckets->is_array() || buckets->empty()) break;
    for (const auto& bucket : *buckets) {
      if (!bucket.is_object()) continue;
      auto name = bucket.find("name");
      if (name != bucket.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    // The server links the next page while there is one; a full page without a link is followed
    // too, in case the server leaves the link out.
    auto links = document->find("links");
    // contains() is asked before the subscript, because subscripting a non-const JSON object with
    // an absent key would insert it.
    bool linked =
        links != document->end() && links->is_object() && links->contains("next") && (*links)["next"].is_string();
    // Advances by the entries received, not by the page size asked for and not by the names kept.
    // If the server returns 20 entries and a link, the next request starts at 20 and skips
    // nothing.
    offset += static_cast<int>(buckets->size());
    if (!linked && buckets->size() < static_cast<std::size_t>(BUCKET_PAGE_SIZE)) break;
  }
  return names;
}

DriverResult<std::string> InfluxDBV2Driver::resolve_organization_id() const {
  // The configured text is normally the organisation's name; an id works as well.
  for (const char* key : {"org", "orgID"}) {
    auto url = fmt::format("{}/api/v2/orgs?{}={}", base_url_, key, utils::percent_encode(organization_));
    auto response = send(request(utils::HttpMethod::Get, std::move(url)));
    if (!response) return std::unexpected(std::move(response).error());
    // For one key these statuses mean only that the text does not fit it, so the other key is
    // tried. After the second key the loop ends in the "org_missing" error.
    if (response->status == 404 || response->status == 400) continue;
    if (!response->is_success())
      return std::unexpected(
          http_refusal(fmt::format("获取组织失败: {}", response->status_text()), response->status, response->body)
              .with_key("org_status", {response->status_text()}));
    auto document = parse_json(response->body);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->is_object()) continue;
    auto orgs = document->find("orgs");
    if (orgs == document->end() || !orgs->is_array()) continue;
    for (const auto& org : *orgs) {
      if (!org.is_object()) continue;
      auto id = org.find("id");
      auto name = org.find("name");
      // The server's answer is not taken on faith: an entry counts only if its name, or its id in
      // the second round, equals the configured text exactly. A value that is no text compares
      // unequal.
      bool same = std::string_view(key) == "org" ? (name != org.end() && *name == organization_)
                                                 : (id != org.end() && *id == organization_);
      if (same && id != org.end() && id->is_string()) return id->get<std::string>();
    }
  }
  return std::unexpected(
      utils::Error::not_found(fmt::format("组织不存在: {}", organization_)).with_key("org_missing", {organization_}));
}

DriverResult<void> InfluxDBV2Driver::create_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("创建存储桶: {}", name);
  // A bucket is created under an organisation id, while the connection may hold only the name, so
  // the id is looked up first. If that fails, no bucket request is sent.
  auto organization_id = resolve_organization_id();
  if (!organization_id) return std::unexpected(std::move(organization_id).error());
  auto built = request(utils::HttpMethod::Post, base_url_ + "/api/v2/buckets");
  built.headers.emplace_back("Content-Type", "application/json");
  // The empty rule list names no retention period. The text is held in a local that outlives the
  // send, so it does not matter whether the request copies it or merely refers to it.
  std::string body = json{{"name", name}, {"orgID", *organization_id}, {"retentionRules", json::array()}}.dump();
  built.body = body;
  auto response = send(std::move(built));
  if (!response) return std::unexpected(std::move(response).error());
  if (!response->is_success())
    return std::unexpected(http_refusal(fmt::format("创建存储桶失败 ({}): {}", response->status_text(), response->body),
                                        response->status, response->body)
                               .with_key("bucket_create_refused", {response->status_text()}));
  TESSALINE_LOG_INFO("存储桶创建成功: {}", name);
  return {};
}

DriverResult<void> InfluxDBV2Driver::drop_database(std::string_view name) const {
  TESSALINE_LOG_DEBUG("删除存储桶: {}", name);
  // The exact name has to appear in the full listing before anything else happens; otherwise the
  // call ends in "bucket_missing" and no delete is sent.
  auto listed = list_databases();
  if (!listed) return std::unexpected(std::move(listed).error());
  if (std::find(listed->begin(), listed->end(), name) == listed->end())
    return std::unexpected(
        utils::Error::not_found(fmt::format("存储桶不存在: {}", name)).with_key("bucket_missing", {std::string(name)}));

  // The delete addresses a bucket by id, but the listing returned only names, so the id takes a
  // request of its own.
  auto url = fmt::format("{}/api/v2/buckets?org={}&name={}", base_url_, utils::percent_encode(organization_),
                         utils::percent_encode(name));
  auto lookup = send(request(utils::HttpMethod::Get, std::move(url)));
  if (!lookup) return std::unexpected(std::move(lookup).error());
  auto document = parse_json(lookup->body);
  if (!document) return std::unexpected(std::move(document).error());
  std::optional<std::string> id;
  if (document->is_object()) {
    auto buckets = document->find("buckets");
    if (buckets != document->end() && buckets->is_array() && !buckets->empty() && buckets->front().is_object()) {
      auto found = buckets->front().find("id");
      if (found != buckets->front().end() && found->is_string()) id = found->get<std::string>();
    }
  }
  // Stops before the delete, whose path would otherwise end without an id.
  if (!id)
    return std::unexpected(utils::Error("无法获取存储桶 ID", utils::ErrorKind::NotFound).with_key("bucket_id_missing"));

  // The id comes from the server; encoded, it can only name one path segment.
  auto removed = send(request(utils::HttpMethod::Delete, base_url_ + "/api/v2/buckets/" + utils::percent_encode(*id)));
  if (!removed) return std::unexpected(std::move(removed).error());
  if (!removed->is_success())
    return std::unexpected(http_refusal(fmt::format("删除存储桶失败 ({}): {}", removed->status_text(), removed->body),
                                        removed->status, removed->body)
                               .with_key("bucket_delete_refused", {removed->status_text()}));
  TESSALINE_LOG_INFO("存储桶删除成功: {}", name);
  return {};
}

// Shared by the schema lookups: the call is wrapped into a program, run as a normal Flux query and
// reduced to its "_value" texts.
DriverResult<std::vector<std::string>> InfluxDBV2Driver::schema_values(std::string_view call) const {
  auto result = flux(schema_program(call));
  if (!result) return std::unexpected(std::move(result).error());
  return value_texts(*result);
}

DriverResult<std::vector<std::string>> InfluxDBV2Driver::list_measurements(std::string_view database) const {
  TESSALINE_LOG_DEBUG("获取测量列表: {}", database);
  // The bucket name enters the program as a Flux string literal, so quotes in it cannot end the
  // argument early.
  return schema_values(fmt::format("schema.measurements(bucket: {})", flux_string(database)));
}

DriverResult<MeasurementDescription> InfluxDBV2Driver::describe_measurement(std::string_view database,
                                                                            std::string_view measurement) const {
  TESSALINE_LOG_DEBUG("描述测量: {}.{}", database, measurement);
  // Used by both calls below, so fields and tags are asked for the same bucket and measurement.
  auto arguments = fmt::format("bucket: {}, measurement: {}", flux_string(database), flux_string(measurement));
  // The measurement's own keys: the bucket-wide fieldKeys and tagKeys take no measurement.
  auto fields = schema_values(fmt::format("schema.measurementFieldKeys({})", arguments));
  if (!fields) return std::unexpected(std::move(fields).error());
  auto tags = schema_values(fmt::format("schema.measurementTagKeys({})", arguments));
  if (!tags) return std::unexpected(std::move(tags).error());
  MeasurementDescription description{std::string(measurement), {}, {}};
  // The key listing returns names only, hence the unknown type for each field. The tags likewise
  // come without their values.
  for (auto& field : *fields) description.fields.push_back({std::move(field), FieldType::Unknown});
  for (auto& tag : *tags) description.tags.push_back({std::move(tag), {}});
  return description;
}

DriverResult<void> InfluxDBV2Driver::write(std::string_view line_protocol, const WriteTarget& target) const {
  TESSALINE_LOG_DEBUG("写入数据到 InfluxDB 2.x: {}", target.database);
  // Organisation, bucket and precision are each encoded, so a name such as "a&b" stays one
  // parameter. Without a precision the timestamps are declared as nanoseconds.
  auto url =
      fmt::format("{}/api/v2/write?org={}&bucket={}&precision={}", base_url_, utils::percent_encode(organization_),
                  utils::percent_encode(target.database), utils::percent_encode(target.precision.value_or("ns")));
  auto built = request(utils::HttpMethod::Post, std::move(url));
  built.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  built.body = line_protocol;
  // Declared outside the condition so that the compressed text stays alive until send() has
  // returned.
  std::optional<std::string> compressed;
  if (target.gzip) compressed = utils::gzip_compress(line_protocol);
  // If compression yields nothing, the plain text set above is sent without the encoding header.
  // Header and body have to change together, or the server would misread the body.
  if (compressed) {
    built.headers.emplace_back("Content-Encoding", "gzip");
    built.body = *compressed;
  }
  auto response = send(std::move(built));
  if (!response) return std::unexpected(err_write_request(std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(http_refusal(fmt::format("写入失败 ({}): {}", response->status_text(), response->body),
                                        response->status, response->body, utils::ErrorKind::Write)
                               .with_key("write_failed"));
  TESSALINE_LOG_INFO("数据写入成功");
  return {};
}

DriverResult<HealthReport> InfluxDBV2Driver::health_check() const {
  // The check is left to the detector, which works from the connection's configuration; the
  // driver's own HTTP client and send() are not involved.
  return InfluxDetector::health_check(config_, info_);
}

DriverResult<void> InfluxDBV2Driver::close() const {
  // Only logs. The HTTP client is a member and goes away with the driver.
  TESSALINE_LOG_INFO("InfluxDB 2.x 驱动已关闭");
  return {};
}

DriverResult<std::vector<RetentionPolicy>> InfluxDBV2Driver::list_retention_policies(std::string_view) const {
  // Unlike creating or dropping, listing succeeds with an empty list, so a caller that merely
  // shows the policies needs no special case.
  TESSALINE_LOG_WARN("{}", NO_RETENTION_POLICIES.text);
  return std::vector<RetentionPolicy>{};
}

DriverResult<void> InfluxDBV2Driver::create_retention_policy(std::string_view, const RetentionPolicyDefinition&) const {
  return refuse_retention_policy(NO_RETENTION_POLICIES);
}

DriverResult<void> InfluxDBV2Driver::drop_retention_policy(std::string_view, std::string_view) const {
  return refuse_retention_policy(NO_RETENTION_POLICIES);
}

// The configuration is copied into the driver, so the caller's object need not outlive it. A
// failure from create() is passed on unchanged.
DriverResult<std::shared_ptr<const InfluxDriver>> make_v2_driver(const ConnectionConfig& config) {
  auto driver = InfluxDBV2Driver::create(config);
  if (!driver) return std::unexpected(std::move(driver).error());
  return std::shared_ptr<const InfluxDriver>(std::move(*driver));
}

}  // namespace tessaline::database::influxdb
