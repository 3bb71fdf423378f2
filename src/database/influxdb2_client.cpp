// The direct InfluxDB 2.x/3.x HTTP client of a connection: Flux queries and line-protocol writes by
// their own entry points, organisations and buckets read page by page, bucket changes on exactly
// one bucket, the schema lists and tree children of a bucket, and the 3.x database listing.
// Every request goes through the connection's HTTP client (its time limits, proxy and certificate
// checks), with a size cap on the answer; the token never reaches the log, and a token that a
// header cannot carry is never sent.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "database/client_backends.hpp"
#include "database/connection_http.hpp"
#include "database/influxdb/flux.hpp"
#include "database/influxdb/flux_csv.hpp"
#include "database/influxdb/tree_builders.hpp"
#include "database/influxdb/v2_answers.hpp"
#include "database/influxdb/version.hpp"
#include "utils/config.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

using influxdb::bucket_of;
using influxdb::header_safe;
using influxdb::names_of;
using influxdb::optional_text_member;
using influxdb::organization_of;
using influxdb::retention_rules;
using influxdb::status_words;
using influxdb::text_member;
using utils::Error;
using utils::HttpMethod;
using utils::HttpResponse;
using utils::Result;
using utils::Status;

//! The servers' largest page; a shorter page is the last one.
constexpr int PAGE_SIZE = 100;
//! A server that ignores the offset would page forever; no real listing comes near this.
constexpr int MAX_PAGES = 10'000;
//! Listings and details are small documents; a larger answer is no listing.
constexpr std::uint64_t LISTING_MAX_BYTES = std::uint64_t{64} << 20;
// Bounds each schema query of `run_flux_query`; a user's own statement takes its limit from the
// connection's query_timeout instead.
constexpr std::chrono::seconds FLUX_SCHEMA_LIMIT{30};
// Used for the buckets of a named organisation, and per page: 250 buckets take three requests, so
// up to 30 seconds in all.
constexpr std::chrono::seconds BUCKET_LIST_LIMIT{10};
// Applies to each request on its own. `get_v3_databases` tries up to four in a row, so its limits
// add up to 40 seconds.
constexpr std::chrono::seconds V3_LIST_LIMIT{10};
//! The annotations that type a Flux answer's cells (and keep names from being read as numbers).
const nlohmann::json FLUX_DIALECT = {{"annotations", {"datatype", "group", "default"}}};

// The steady clock does not jump when the system time is set, so the difference is never negative;
// parts of a millisecond are cut off, so 1.9 ms gives 1.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string dump(const nlohmann::json& value) {
  // The replace handler puts U+FFFD where a text is not valid UTF-8; the default handler would
  // throw, and statements or names from outside would then break the request.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

//! The generation a version text names: "v2.7.12" and "2.x" are 2, "InfluxDB-3.x" is 3.
std::optional<unsigned> major_of(std::string_view version) { return influxdb::influx_generation(version); }

//! Points of a line-protocol text: its lines that are neither blank nor comments.
std::uint64_t point_count(std::string_view text) {
  std::uint64_t points = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    // On the last line without a newline `end` is npos, and substr then takes all that is left.
    auto line = text.substr(0, end);
    auto first = line.find_first_not_of(" \t\r");
    // "cpu v=1", an empty line, "# note" and "mem v=2" count as 2 points. A carriage return is
    // treated as blank, so the empty lines of a CRLF text are not counted either.
    if (first != std::string_view::npos && line[first] != '#') ++points;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return points;
}

//! The text of a cell as a schema list names it.
std::string cell_text(const CellRef& cell) {
  if (cell.is_text()) return std::string(cell.text());
  // A null becomes an empty text; numbers and other values below take their JSON spelling, so 12
  // gives "12".
  if (cell.is_null()) return {};
  return dump(cell.to_json());
}

//! The tables of a Flux answer as one table: the columns of every table in first-seen order, each
//! row under its own columns (null where its table has no such column).
std::pair<std::vector<std::string>, Rows> flatten(influxdb::FluxTables tables) {
  // Tables with columns (a, b) and (b, c) give (a, b, c); a row (1, 2) of the first becomes (1, 2,
  // null) and a row (3, 4) of the second becomes (null, 3, 4).
  std::vector<std::string> columns;
  for (const auto& table : tables.tables)
    for (const auto& column : table.columns)
      if (std::ranges::find(columns, column) == columns.end()) columns.push_back(column);
  // The rows of a single table are moved out as they are, without the cell-by-cell copy below.
  if (tables.tables.size() == 1) return {std::move(columns), std::move(tables.tables.front().values)};
  Rows rows;
  for (const auto& table : tables.tables) {
    // Maps each output column to its position in this table; SIZE_MAX marks a column that the
    // table does not have.
    std::vector<std::size_t> at(columns.size(), SIZE_MAX);
    for (std::size_t column = 0; column < table.columns.size(); ++column) {
      auto position = std::ranges::find(columns, table.columns[column]) - columns.begin();
      // When a table repeats a column name, the first one keeps the place.
      if (at[position] == SIZE_MAX) at[position] = column;
    }
    for (auto row : table.values) {
      for (std::size_t column = 0; column < columns.size(); ++column) {
        // One comparison covers two cases: SIZE_MAX for a missing column is never below the row's
        // size, and a row shorter than its table's header gets nulls for the cells it lacks.
        if (at[column] < row.size())
          rows.add_cell(row[at[column]]);
        else
          rows.add_null();
      }
      rows.end_row();
    }
  }
  return {std::move(columns), std::move(rows)};
}

// What one `send` needs beyond the connection's own settings. Each member has a default, so
// callers name only what differs, in declaration order as designated initialisers require.
struct Request {
  HttpMethod method = HttpMethod::Get;
  std::string path = {};           //!< after the base URL, query included
  std::string authorization = {};  //!< the whole header value; none when empty
  std::string content_type = {};
  std::string accept = {};
  std::string body = {};
  // When unset, it is passed on unset, which leaves the time limit to the connection's HTTP
  // client.
  std::optional<std::chrono::milliseconds> timeout = {};
  // The default is the cap for listings, so a request that brings back a user's data has to set
  // its own, as `execute` does.
  std::uint64_t max_bytes = LISTING_MAX_BYTES;
};

//! Why a listing could not be read: not sent, refused with a status, or not the expected document.
struct PageFailure {
  // Callers choose their log level and wording by the kind. The text is the rendered error for
  // Transport, the status words for Status, and a note on the missing array for Shape.
  enum class Kind { Transport, Status, Shape } kind;
  std::string text;
  // Filled in for Kind::Status alone, and 0 for the other kinds.
  long status = 0;
};

// Every method is const and the members are set once in the constructor, so calls depend on each
// other through nothing but the reused HTTP connections. Requests all pass through `send`,
// listings through `paged` above it. The user's own statements and the bucket calls report their
// failures, whereas schema lists and tree children log them and come back empty.
class InfluxDB2Client final : public InfluxDB2Backend {
 public:
  // The HTTP client is made once, so requests reuse its connections; a setting it refuses fails
  // each request with the same text.
  explicit InfluxDB2Client(utils::ConnectionConfig config)
      : config_(std::move(config)), base_(connection_base_url(config_)), http_(build_connection_http_client(config_)) {}

  const utils::ConnectionConfig& config() const override { return config_; }

  Result<QueryResult> execute(std::string_view statement) const override;
  Result<QueryResult> write(std::string_view bucket, std::string_view line_protocol,
                            const LineWriteOptions& options) const override;
  Result<std::string> detect_version() const override;
  Result<std::vector<std::string>> get_v3_databases() const override;
  Result<std::vector<std::string>> get_organizations() const override;
  Result<std::vector<std::string>> get_flux_measurements(std::string_view bucket) const override;
  Result<std::vector<std::string>> get_flux_field_keys(std::string_view bucket,
                                                       std::string_view measurement) const override;
  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<nlohmann::json>& metadata) const override;
  Status test_v3_connection() const override;

  Result<std::vector<std::string>> get_buckets(const std::optional<std::string>& organization) const override;
  Result<OrganizationInfo> get_organization_info(const AdminTarget& organization) const override;
  Result<BucketInfo> get_bucket_info(const AdminTarget& bucket) const override;
  Status create_bucket(const CreateBucketRequest& request) const override;
  Status delete_bucket(const AdminTarget& bucket) const override;
  Status update_bucket_retention(const AdminTarget& bucket,
                                 std::optional<std::int64_t> retention_period) const override;

 private:
  // Dereferences v2_config unchecked, as `token_header` and `flux_path` do too, so a method must
  // test v2_config before it calls one of the three.
  const std::string& token() const { return config_.v2_config->api_token; }
  std::string token_header() const { return fmt::format("Token {}", token()); }
  //! A 2.x server reads a query's organisation from the address, not from the body.
  std::string flux_path() const {
    const auto& organization = config_.v2_config->organization;
    // Without an organisation the parameter is left out altogether rather than sent as an empty
    // "org=".
    if (organization.empty()) return "/api/v2/query";
    return fmt::format("/api/v2/query?org={}", utils::percent_encode(organization));
  }
  // For log and error texts only. If the base URL could not be made, this puts one together from
  // host and port so that the message still names its target; requests go to `base_` itself.
  std::string base_url_text() const {
    return base_ ? *base_ : fmt::format("{}://{}:{}", config_.ssl ? "https" : "http", config_.host, config_.port);
  }

  //! The answer, or the transport failure (its text naming its cause).
  utils::Result<HttpResponse> send(const Request& request) const;
  //! Every element of `key` over all pages of `path`; the first failure's text otherwise.
  std::expected<std::vector<nlohmann::json>, PageFailure> paged(
      std::string_view path, std::string_view key, std::optional<std::chrono::milliseconds> timeout = {}) const;
  QueryResult run_flux_query(const std::string& program) const;
  std::vector<std::string> schema_names(const std::string& program) const;
  Result<BucketInfo> change_target(const AdminTarget& bucket) const;
  std::optional<std::vector<std::string>> v3_names(const Request& request, std::string_view label) const;

  // Must stay declared before the two members below: members are initialised in declaration order,
  // and the constructor builds both of them from this one after the parameter has been moved away.
  utils::ConnectionConfig config_;
  // Holds either the address or the error that making it gave, so construction itself succeeds and
  // `send` reports the error.
  utils::Result<std::string> base_;
  utils::Result<utils::HttpClient> http_;
};

utils::Result<HttpResponse> InfluxDB2Client::send(const Request& request) const {
  // A line break in the token would end the header and let the rest be read as another one, so
  // this test comes before the request is even put together.
  if (!header_safe(request.authorization))
    return std::unexpected(Error("API 令牌含有不能放入请求头的控制字符", utils::ErrorKind::Configuration));
  if (!base_) return std::unexpected(base_.error());
  if (!http_) return std::unexpected(http_.error());
  utils::HttpRequest sent;
  sent.method = request.method;
  // The path is appended as it stands, so callers must already have percent-encoded each variable
  // part of it.
  sent.url = *base_ + request.path;
  // An empty value sends no header at all, which is how `get_v3_databases` asks without a token.
  if (!request.authorization.empty()) sent.headers.emplace_back("Authorization", request.authorization);
  if (!request.content_type.empty()) sent.headers.emplace_back("Content-Type", request.content_type);
  if (!request.accept.empty()) sent.headers.emplace_back("Accept", request.accept);
  sent.body = request.body;
  sent.timeout = request.timeout;
  sent.max_response_bytes = request.max_bytes;
  auto response = http_->send(sent);
  // The text is reworded from the whole chain, so the lower error is not kept beside it.
  if (!response) return std::unexpected(Error(describe_http_failure(response.error()), response.error().kind()));
  // A refusal such as 401 comes back as an answer too, not as an error, so each caller has to test
  // is_success itself.
  return std::move(*response);
}

std::expected<std::vector<nlohmann::json>, PageFailure> InfluxDB2Client::paged(
    std::string_view path, std::string_view key, std::optional<std::chrono::milliseconds> timeout) const {
  // "/api/v2/orgs" continues with "?limit=100&offset=0", while "/api/v2/buckets?org=x" already has
  // a query and continues with "&limit=100&offset=0".
  const char joiner = path.find('?') == std::string_view::npos ? '?' : '&';
  std::vector<nlohmann::json> all;
  // Pages 0, 1 and 2 ask for offsets 0, 100 and 200. The highest offset, 9999 * 100 = 999900, fits
  // an int. When the page limit ends the loop, the entries read so far are returned without an
  // error.
  for (int page = 0; page < MAX_PAGES; ++page) {
    Request request{.path = fmt::format("{}{}limit={}&offset={}", path, joiner, PAGE_SIZE, page * PAGE_SIZE),
                    .authorization = token_header(),
                    .timeout = timeout};
    auto response = send(request);
    // A failure on a later page drops the pages already read, so a caller gets the full list or an
    // error, not a part taken for the whole.
    if (!response) return std::unexpected(PageFailure{PageFailure::Kind::Transport, response.error().render()});
    if (!response->is_success())
      return std::unexpected(PageFailure{PageFailure::Kind::Status, status_words(response->status), response->status});
    auto document = utils::parse_outside_json(response->body);
    // For a document that is no object, end() merely fills the variable; the next condition tests
    // is_object first and refuses the document without looking at the iterator.
    auto entries = document.is_object() ? document.find(key) : document.end();
    if (!document.is_object() || entries == document.end() || !entries->is_array())
      return std::unexpected(PageFailure{PageFailure::Kind::Shape, fmt::format("响应中没有找到 {} 数组", key)});
    const auto count = entries->size();
    for (auto& entry : *entries) all.push_back(std::move(entry));
    // 250 entries take three requests (100, 100 and 50). Exactly 200 take three as well, because
    // only the empty third page shows that the list has ended.
    if (count < static_cast<std::size_t>(PAGE_SIZE)) break;
  }
  return all;
}

// Statements.

Result<QueryResult> InfluxDB2Client::execute(std::string_view statement) const {
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_LOG_DEBUG("执行 Flux 查询: {}", statement);
  // Has to come before the request is built, since `flux_path` and `token_header` dereference the
  // configuration.
  if (!config_.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x 配置"));
  nlohmann::json body = {{"dialect", FLUX_DIALECT},
                         {"org", config_.v2_config->organization},
                         {"query", std::string(statement)},
                         {"type", "flux"}};
  Request request{.method = HttpMethod::Post,
                  .path = flux_path(),
                  .authorization = token_header(),
                  .content_type = "application/json",
                  .accept = "application/csv",
                  .body = dump(body),
                  .max_bytes = utils::DEFAULT_MAX_RESPONSE_BYTES};
  // A query_timeout of 0 is not passed on as a limit of zero; the request's own limit then stays
  // unset.
  if (config_.query_timeout > 0) request.timeout = std::chrono::seconds(config_.query_timeout);
  TESSALINE_LOG_DEBUG("发送 Flux 查询请求到: {}/api/v2/query", base_url_text());
  auto response = send(request);
  // The transport error is kept beneath this text as its cause.
  if (!response) return std::unexpected(Error("Flux 查询请求失败", std::move(response).error()));
  if (!response->is_success()) {
    TESSALINE_LOG_ERROR("Flux 查询失败，状态码: {}, 错误: {}", response->status_text(), response->body);
    // The server's answer is part of the error, because for a faulty Flux program it says what is
    // wrong and where.
    return std::unexpected(Error(fmt::format("Flux 查询失败 ({}): {}", response->status_text(), response->body)));
  }
  TESSALINE_LOG_DEBUG("收到 CSV 响应，长度: {} 字节", response->body.size());
  // One Flux answer can hold several tables with different columns, while a QueryResult has a
  // single column list, so the tables are merged first.
  auto [columns, rows] = flatten(influxdb::read_flux_csv(response->body));
  // Taken now because `rows` is moved into the result further down.
  const auto count = rows.size();
  TESSALINE_LOG_DEBUG("解析完成，共 {} 行", count);
  // Covers the transfer and the parsing of the answer as well as the server's own work.
  const auto elapsed = elapsed_ms(start);
  TESSALINE_LOG_INFO("Flux 查询执行成功，延迟: {}ms，返回 {} 行", elapsed, count);
  QueryResult result;
  result.execution_time = elapsed;
  result.row_count = count;
  result.data = std::move(rows);
  result.columns = std::move(columns);
  // The same for every Flux program; the statement is not inspected.
  result.sql_type = "SELECT";
  return result;
}

Result<QueryResult> InfluxDB2Client::write(std::string_view bucket, std::string_view line_protocol,
                                           const LineWriteOptions& options) const {
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_LOG_DEBUG("写入 Line Protocol 数据");
  if (!config_.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x 配置"));
  const auto& v2 = *config_.v2_config;
  // The caller's bucket comes first, then the connection's, and the name "default" when neither is
  // given.
  std::string target = !bucket.empty() ? std::string(bucket) : v2.bucket.value_or("default");
  TESSALINE_LOG_DEBUG("发送写入请求到: {}/api/v2/write, org: {}, bucket: {}", base_url_text(), v2.organization, target);
  // Each value in the address is percent-encoded, so a bucket named "a&b" stays one parameter. The
  // precision is sent as given, without the respelling that 1.x needs, and "ns" stands in when the
  // options name none. Unlike `execute`, this sets no time limit of its own.
  Request request{
      .method = HttpMethod::Post,
      .path = fmt::format("/api/v2/write?org={}&bucket={}&precision={}", utils::percent_encode(v2.organization),
                          utils::percent_encode(target), utils::percent_encode(options.precision.value_or("ns"))),
      .authorization = token_header(),
      .content_type = "text/plain; charset=utf-8",
      .body = std::string(line_protocol)};
  auto response = send(request);
  if (!response) return std::unexpected(Error("写入请求失败", std::move(response).error()));
  if (!response->is_success()) {
    TESSALINE_LOG_ERROR("Line Protocol 写入失败，状态码: {}, 错误: {}", response->status_text(), response->body);
    return std::unexpected(
        Error(fmt::format("Line Protocol 写入失败 ({}): {}", response->status_text(), response->body)));
  }
  const auto elapsed = elapsed_ms(start);
  TESSALINE_LOG_INFO("Line Protocol 写入成功，延迟: {}ms", elapsed);
  QueryResult result;
  result.execution_time = elapsed;
  // Counted from the text that was sent, since a 2.x server answers a successful write without a
  // body.
  result.row_count = point_count(line_protocol);
  result.sql_type = "INSERT";
  result.messages = std::vector<ExecutionMessage>{ExecutionMessage{.type = MessageType::Info,
                                                                   .timestamp = utils::utc_now(),
                                                                   .message = "数据写入成功",
                                                                   .details = std::nullopt,
                                                                   .sql_statement = std::nullopt}};
  return result;
}

Result<std::string> InfluxDB2Client::detect_version() const {
  // A configured version that names 2 or 3 settles the matter without a request. Another one, such
  // as "1.8" or a text without a number, falls through to the probes.
  if (config_.version) {
    auto major = major_of(*config_.version);
    // An optional without a value compares unequal to 3u, so a version text that cannot be read
    // needs no test of its own.
    if (major == 3u) {
      TESSALINE_LOG_INFO("从配置中检测到 InfluxDB 3.x 版本: {}", *config_.version);
      return std::string("InfluxDB-3.x");
    }
    if (major == 2u) {
      TESSALINE_LOG_INFO("从配置中检测到 InfluxDB 2.x 版本: {}", *config_.version);
      return std::string("InfluxDB-2.x");
    }
  }
  // Without this configuration there is no token to send, so both probes are skipped and the
  // default at the end applies.
  if (config_.v2_config) {
    // A 2.x answers /health with its name and version; a 3.x answers "OK" there, and /ping with its version.
    auto health =
        send(Request{.path = "/health", .authorization = token_header(), .max_bytes = utils::PROBE_MAX_RESPONSE_BYTES});
    // A failed or refused /health does not end the detection; it is logged and /ping is tried
    // next.
    if (!health) {
      TESSALINE_LOG_WARN("Health 端点请求失败: {}", health.error());
    } else if (!health->is_success()) {
      TESSALINE_LOG_WARN("Health 端点返回状态: {}", health->status_text());
    } else {
      TESSALINE_LOG_DEBUG("Health 端点响应: {}", health->body);
      auto document = utils::parse_outside_json(health->body);
      // The plain "OK" of a 3.x is not a JSON object, so it fails this test and is left to /ping.
      if (document.is_object() && (document.contains("name") || document.contains("message"))) {
        auto version = optional_text_member(document, "version").value_or("2.x.x");
        TESSALINE_LOG_INFO("从 /health 端点检测到版本: {}", version);
        auto major = major_of(version);
        if (major == 3u) return std::string("InfluxDB-3.x");
        if (major == 2u) return std::string("InfluxDB-2.x");
        // InfluxDB 1.8 and later answer /health in the 2.x shape; they are still 1.x.
        if (major == 1u) return std::string("InfluxDB-1.x");
      }
    }
    auto ping =
        send(Request{.path = "/ping", .authorization = token_header(), .max_bytes = utils::PROBE_MAX_RESPONSE_BYTES});
    // A failed /ping is not logged separately; it simply leads to the default.
    if (ping && ping->is_success()) {
      std::string version;
      if (auto header = ping->header("X-Influxdb-Version")) version = std::string(*header);
      // The header wins; the body is parsed only when the header is absent or empty.
      if (version.empty()) version = text_member(utils::parse_outside_json(ping->body), "version");
      auto major = major_of(version);
      // Only a 3 is accepted from /ping; any other number leaves the default below in force.
      if (major == 3u) {
        TESSALINE_LOG_INFO("从 /ping 端点检测到版本: {}", version);
        return std::string("InfluxDB-3.x");
      }
    }
  }
  TESSALINE_LOG_WARN("无法通过 /health 端点检测版本，使用默认判断逻辑");
  // Every path of this method ends in a text, none in an error. A server that cannot be reached is
  // also called 2.x here, so the result must not be taken as proof of a connection.
  return std::string("InfluxDB-2.x");
}

QueryResult InfluxDB2Client::run_flux_query(const std::string& program) const {
  TESSALINE_LOG_DEBUG("执行 Flux 查询: {}", program);
  // Returned for a missing configuration, a failed request and a refused one alike, so callers
  // cannot tell these from a bucket without names; only the log can. It is also the base of the
  // good result below.
  QueryResult empty;
  empty.execution_time = 0;
  empty.row_count = 0;
  empty.data = Rows();
  // Must hold a vector, even an empty one, because `schema_names` dereferences the columns without
  // a test.
  empty.columns = std::vector<std::string>{};
  if (!config_.v2_config) return empty;
  TESSALINE_LOG_DEBUG("发送 Flux 查询请求，org: {}", config_.v2_config->organization);
  nlohmann::json body = {
      {"dialect", FLUX_DIALECT}, {"org", config_.v2_config->organization}, {"query", program}, {"type", "flux"}};
  auto response = send(Request{.method = HttpMethod::Post,
                               .path = flux_path(),
                               .authorization = token_header(),
                               .content_type = "application/json",
                               .accept = "application/csv",
                               .body = dump(body),
                               .timeout = FLUX_SCHEMA_LIMIT});
  if (!response) {
    TESSALINE_LOG_WARN("Flux 查询请求失败: {}", response.error());
    return empty;
  }
  if (!response->is_success()) {
    TESSALINE_LOG_WARN("Flux 查询失败，状态码: {}, 错误: {}", response->status_text(), response->body);
    return empty;
  }
  TESSALINE_LOG_DEBUG("Flux 查询响应长度: {} 字节", response->body.size());
  auto [columns, rows] = flatten(influxdb::read_flux_csv(response->body));
  // Schema names are texts whatever they look like.
  Rows texts;
  for (auto row : rows) {
    // `schema_names` reads its cells with text(), so each cell is turned into text here: a number
    // 2024 becomes "2024" and a null becomes an empty text.
    for (auto cell : row) texts.add_text(cell_text(cell));
    texts.end_row();
  }
  // The execution time stays 0; `schema_names`, the one caller, reads nothing but the columns and
  // rows.
  QueryResult result = empty;
  result.row_count = texts.size();
  result.data = std::move(texts);
  result.columns = std::move(columns);
  return result;
}

std::vector<std::string> InfluxDB2Client::schema_names(const std::string& program) const {
  auto result = run_flux_query(program);
  std::vector<std::string> names;
  const auto& columns = *result.columns;
  // The Flux schema functions used here return the names in the column "_value".
  auto at = std::ranges::find(columns, "_value");
  // The empty result of a failed query ends here too, as it has no columns, and so becomes an
  // empty list of names.
  if (at == columns.end()) return names;
  const auto column = static_cast<std::size_t>(at - columns.begin());
  result.for_each_data_row([&](RowRef row) {
    // A row shorter than the header has no such cell and is passed over.
    if (column < row.size()) names.emplace_back(row[column].text());
  });
  return names;
}

// Returns a value in every case, since `run_flux_query` has already turned failures into an empty
// result; `get_tree_children` relies on this.
Result<std::vector<std::string>> InfluxDB2Client::get_flux_measurements(std::string_view bucket) const {
  TESSALINE_LOG_DEBUG("通过 Flux 查询获取测量值列表: {}", bucket);
  // The pattern has no quotes around the bucket, so flux_string has to supply them along with any
  // escaping. No start time is given either, so the schema library's default range decides how far
  // back names are found.
  auto names = schema_names(fmt::format("import \"influxdata/influxdb/schema\"\nschema.measurements(bucket: {})",
                                        influxdb::flux_string(bucket)));
  TESSALINE_LOG_DEBUG("获取到 {} 个测量值", names.size());
  return names;
}

Result<std::vector<std::string>> InfluxDB2Client::get_flux_field_keys(std::string_view bucket,
                                                                      std::string_view measurement) const {
  TESSALINE_LOG_DEBUG("通过 Flux 查询获取字段列表: bucket={}, measurement={}", bucket, measurement);
  // The predicate restricts the keys to one measurement; without it the fields of the whole bucket
  // would be mixed. Both names go through flux_string, as they end up inside program text.
  auto names = schema_names(fmt::format(
      "import \"influxdata/influxdb/schema\"\nschema.fieldKeys(bucket: {}, predicate: (r) => r._measurement == {})",
      influxdb::flux_string(bucket), influxdb::flux_string(measurement)));
  TESSALINE_LOG_DEBUG("获取到 {} 个字段", names.size());
  return names;
}

// Organisations and buckets.

Result<std::vector<std::string>> InfluxDB2Client::get_organizations() const {
  // The caller gets this one text whatever the cause; a refused status or a transport failure is
  // told apart only in the log.
  auto failure = [] { return std::unexpected(Error("无法获取组织列表：API 请求失败，请检查连接配置和网络状态")); };
  if (!config_.v2_config) return failure();
  // No time limit is passed, so each page runs under the HTTP client's own.
  auto entries = paged("/api/v2/orgs", "orgs");
  if (!entries) {
    if (entries.error().kind == PageFailure::Kind::Status)
      TESSALINE_LOG_WARN("获取组织列表失败: HTTP {}", entries.error().text);
    else if (entries.error().kind == PageFailure::Kind::Transport)
      TESSALINE_LOG_WARN("获取组织列表请求失败: {}", entries.error().text);
    return failure();
  }
  return names_of(*entries);
}

Result<std::vector<std::string>> InfluxDB2Client::get_buckets(const std::optional<std::string>& organization) const {
  // The two halves report differently: without an organisation the error itself carries the cause,
  // with one the error is general and the cause goes to the log.
  if (!organization) {
    // Every bucket the token sees: the failure names its cause.
    if (!config_.v2_config) return std::unexpected(Error("无法获取存储桶列表"));
    auto entries = paged("/api/v2/buckets", "buckets");
    if (!entries) {
      if (entries.error().kind == PageFailure::Kind::Status)
        return std::unexpected(Error(fmt::format("获取存储桶列表失败: HTTP {}", entries.error().text)));
      if (entries.error().kind == PageFailure::Kind::Transport)
        return std::unexpected(Error(fmt::format("获取存储桶列表请求失败: {}", entries.error().text)));
      return std::unexpected(Error("无法获取存储桶列表"));
    }
    return names_of(*entries);
  }
  const std::string& org = *organization;
  TESSALINE_LOG_INFO("开始获取组织 {} 的存储桶列表", org);
  auto failure = [&] {
    return std::unexpected(Error(fmt::format("无法获取组织 {} 的存储桶列表：API 请求失败，请检查连接配置和权限", org)));
  };
  if (!config_.v2_config) {
    TESSALINE_LOG_ERROR("缺少 v2_config 配置，无法获取存储桶列表");
    return failure();
  }
  // The filter is already in the path, so `paged` adds its limit and offset after it with "&".
  const auto path = fmt::format("/api/v2/buckets?org={}", utils::percent_encode(org));
  TESSALINE_LOG_INFO("请求存储桶列表 URL: {}{}", base_url_text(), path);
  auto entries = paged(path, "buckets", BUCKET_LIST_LIMIT);
  if (!entries) {
    if (entries.error().kind == PageFailure::Kind::Status)
      TESSALINE_LOG_WARN("获取组织 {} 的存储桶列表失败: HTTP {}", org, entries.error().text);
    else if (entries.error().kind == PageFailure::Kind::Transport)
      TESSALINE_LOG_ERROR("获取组织 {} 的存储桶列表请求失败: {}", org, entries.error().text);
    else
      TESSALINE_LOG_WARN("{}", entries.error().text);
    return failure();
  }
  auto names = names_of(*entries);
  // Formatting the whole vector of names is what needs fmt/ranges.h.
  TESSALINE_LOG_INFO("成功获取组织 {} 的 {} 个存储桶: {}", org, names.size(), names);
  return names;
}

Result<OrganizationInfo> InfluxDB2Client::get_organization_info(const AdminTarget& organization) const {
  // Both choices are strings inside the argument, so the reference copies nothing and stays valid
  // throughout the call. It names the target in messages by id if there is one.
  const std::string& label = organization.id ? *organization.id : organization.name;
  auto failure = [&] { return std::unexpected(Error(fmt::format("无法获取组织 {} 的详细信息", label))); };
  if (!config_.v2_config) return failure();
  // The id takes precedence and is read directly; only a lookup by name has to go through the
  // listing.
  if (organization.id) {
    auto response = send(Request{.path = fmt::format("/api/v2/orgs/{}", utils::percent_encode(*organization.id)),
                                 .authorization = token_header()});
    // An unreachable server, a refused token and an unknown id all give the same text here, and
    // nothing is logged.
    if (!response || !response->is_success()) return failure();
    auto document = utils::parse_outside_json(response->body);
    // The answer must repeat the id that was asked for; a document about something else counts as
    // not found.
    if (!document.is_object() || text_member(document, "id") != *organization.id) return failure();
    return organization_of(document);
  }
  auto entries = paged(fmt::format("/api/v2/orgs?org={}", utils::percent_encode(organization.name)), "orgs");
  if (!entries) return failure();
  // The server filters by name already; an entry of another name is never taken for this one.
  auto found = std::ranges::find_if(
      *entries, [&](const nlohmann::json& entry) { return text_member(entry, "name") == organization.name; });
  if (found == entries->end()) return failure();
  return organization_of(*found);
}

// Finds one bucket, by id if given and otherwise by exact name. `delete_bucket` and
// `update_bucket_retention` rest on it through `change_target`, so loosening a test here also
// widens what they may change.
Result<BucketInfo> InfluxDB2Client::get_bucket_info(const AdminTarget& bucket) const {
  const std::string& label = bucket.id ? *bucket.id : bucket.name;
  auto failure = [&] { return std::unexpected(Error(fmt::format("无法获取存储桶 {} 的详细信息", label))); };
  if (!config_.v2_config) return failure();
  if (bucket.id) {
    auto response = send(Request{.path = fmt::format("/api/v2/buckets/{}", utils::percent_encode(*bucket.id)),
                                 .authorization = token_header()});
    if (!response || !response->is_success()) return failure();
    auto document = utils::parse_outside_json(response->body);
    if (!document.is_object() || text_member(document, "id") != *bucket.id) return failure();
    return bucket_of(document);
  }
  auto path = fmt::format("/api/v2/buckets?name={}", utils::percent_encode(bucket.name));
  // Narrows the listing to one organisation, which is what resolves a name that several of them
  // use.
  if (bucket.organization) path += fmt::format("&org={}", utils::percent_encode(*bucket.organization));
  auto entries = paged(path, "buckets");
  if (!entries) return failure();
  // These point into `entries`, which must not be changed or released before the chosen one has
  // been read.
  std::vector<const nlohmann::json*> matches;
  for (const auto& entry : *entries)
    if (text_member(entry, "name") == bucket.name) matches.push_back(&entry);
  if (matches.empty()) return failure();
  // A bucket name is unique only within its organisation. If two organisations each have "metrics"
  // and none was named, taking the first match could delete the wrong one, so the call fails and
  // gives the count, 2.
  if (matches.size() > 1)
    return std::unexpected(
        Error(fmt::format("有 {} 个组织都有名为 {} 的存储桶，请指定组织", matches.size(), bucket.name)));
  return bucket_of(*matches.front());
}

Status InfluxDB2Client::create_bucket(const CreateBucketRequest& request) const {
  if (!config_.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x 配置"));
  // The organisation is expected as an id; no name is looked up here.
  nlohmann::json body = {{"name", request.name}, {"orgID", request.org_id}};
  if (request.description) body["description"] = *request.description;
  // Without a period the member is left out, and the server's own default for new buckets applies.
  if (request.retention_period) body["retentionRules"] = retention_rules(request.retention_period);
  auto response = send(Request{.method = HttpMethod::Post,
                               .path = "/api/v2/buckets",
                               .authorization = token_header(),
                               .content_type = "application/json",
                               .body = dump(body)});
  if (!response) return std::unexpected(Error("创建存储桶请求失败", std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(
        Error(fmt::format("创建存储桶失败 ({}): {}", status_words(response->status), response->body)));
  TESSALINE_LOG_INFO("存储桶 '{}' 创建成功", request.name);
  return {};
}

// The step before each change to an existing bucket: it turns an id or a name into exactly one
// bucket as the server knows it. The refusal of ambiguous names in `get_bucket_info` carries over
// unchanged.
Result<BucketInfo> InfluxDB2Client::change_target(const AdminTarget& bucket) const {
  auto found = get_bucket_info(bucket);
  // With an empty id the path would shrink to "/api/v2/buckets/", which no longer points at a
  // single bucket, so no change may start from such an entry.
  if (found && found->id.empty())
    return std::unexpected(Error(fmt::format("无法获取存储桶 {} 的详细信息", bucket.id ? *bucket.id : bucket.name)));
  return found;
}

Status InfluxDB2Client::delete_bucket(const AdminTarget& bucket) const {
  if (!config_.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x 配置"));
  // A failed lookup ends the call here, before a DELETE is sent.
  TESSALINE_ASSIGN_OR_RETURN(auto found, change_target(bucket));
  // The path takes the id just read from the server, even if the caller gave a name, so the
  // request stays on the bucket that was looked up if it is renamed in between.
  auto response = send(Request{.method = HttpMethod::Delete,
                               .path = fmt::format("/api/v2/buckets/{}", utils::percent_encode(found.id)),
                               .authorization = token_header()});
  if (!response) return std::unexpected(Error("删除存储桶请求失败", std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(
        Error(fmt::format("删除存储桶失败 ({}): {}", status_words(response->status), response->body)));
  TESSALINE_LOG_INFO("存储桶 '{}' 删除成功", found.name);
  return {};
}

Status InfluxDB2Client::update_bucket_retention(const AdminTarget& bucket,
                                                std::optional<std::int64_t> retention_period) const {
  if (!config_.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x 配置"));
  TESSALINE_ASSIGN_OR_RETURN(auto found, change_target(bucket));
  // The name is sent back as it was read, so the bucket is not renamed. Unlike in `create_bucket`,
  // the rules are sent even without a period, and retention_rules decides what that stands for.
  nlohmann::json body = {
      {"name", found.name}, {"orgID", found.org_id}, {"retentionRules", retention_rules(retention_period)}};
  auto response = send(Request{.method = HttpMethod::Patch,
                               .path = fmt::format("/api/v2/buckets/{}", utils::percent_encode(found.id)),
                               .authorization = token_header(),
                               .content_type = "application/json",
                               .body = dump(body)});
  if (!response) return std::unexpected(Error("更新保留策略请求失败", std::move(response).error()));
  if (!response->is_success())
    return std::unexpected(
        Error(fmt::format("更新保留策略失败 ({}): {}", status_words(response->status), response->body)));
  TESSALINE_LOG_INFO("存储桶 '{}' 保留策略更新成功", found.name);
  return {};
}

// Tree children.

std::string lower_ascii(std::string_view text) {
  // Changes the letters A to Z only and ignores the locale, so the bytes of UTF-8 characters stay
  // intact: "SystemBucket" gives "systembucket".
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Goes by the node's type: a connection gives organisations, an organisation its buckets, a bucket
// its measurements. A list that cannot be read gives no children rather than an error, so one
// failing node does not break the tree, and the reason is only in the log.
Result<std::vector<TreeNode>> InfluxDB2Client::get_tree_children(std::string_view parent_node_id,
                                                                 std::string_view node_type,
                                                                 const std::optional<nlohmann::json>& metadata) const {
  std::vector<TreeNode> nodes;
  const std::string& connection = config_.id;
  // Compared as given, while the types further down are compared in lower case.
  if (node_type == "connection") {
    TESSALINE_LOG_INFO("为 InfluxDB 2.x 连接节点获取组织列表");
    auto organizations = get_organizations();
    if (!organizations) {
      TESSALINE_LOG_WARN("获取组织列表失败: {}", organizations.error().render());
      return nodes;
    }
    // The connection's id leads each node id, so equal organisation names under two connections
    // stay apart.
    for (const auto& name : *organizations)
      nodes.emplace_back(fmt::format("{}/{}", connection, influxdb::organization_node_id(name)), name,
                         TreeNodeType::Organization);
    return nodes;
  }
  const std::string type = lower_ascii(node_type);
  if (type == "organization") {
    std::string organization;
    // The member "organization" is preferred and "name" is used when that one is empty. Only if
    // both are empty is the name taken from the node id.
    if (metadata && metadata->is_object())
      organization = text_member(*metadata, "organization").empty() ? text_member(*metadata, "name")
                                                                    : text_member(*metadata, "organization");
    if (organization.empty()) {
      auto slash = parent_node_id.rfind('/');
      // For the id "c1/org_main" this leaves "org_main"; without its four-character prefix that is
      // "main", which is then decoded.
      auto last = slash == std::string_view::npos ? parent_node_id : parent_node_id.substr(slash + 1);
      if (last.starts_with("org_")) last.remove_prefix(4);
      organization = influxdb::decode_node_id_part(last);
    }
    // Passing a name always selects the listing of one organisation, with its time limit per page.
    auto buckets = get_buckets(organization);
    if (!buckets) {
      TESSALINE_LOG_WARN("获取存储桶失败: {}", buckets.error().render());
      return nodes;
    }
    for (const auto& name : *buckets) {
      // InfluxDB's own buckets, such as _monitoring and _tasks, start with an underscore.
      auto node = influxdb::make_bucket_node(organization, name, name.starts_with('_'));
      node.id = fmt::format("{}/{}", connection, node.id);
      // Has to be spelled exactly like the organisation ids made in the connection branch above,
      // or the bucket would point to a parent that is not in the tree.
      node.with_parent(fmt::format("{}/{}", connection, influxdb::organization_node_id(organization)));
      nodes.push_back(std::move(node));
    }
    return nodes;
  }
  // Lower-casing does not remove an underscore, so "system_bucket" and "SystemBucket" need a
  // spelling each.
  if (type == "bucket" || type == "system_bucket" || type == "systembucket") {
    std::string bucket;
    if (metadata && metadata->is_object() && metadata->contains("bucket_name")) {
      bucket = text_member(*metadata, "bucket_name");
    } else {
      // "{connection}/bucket_{organization}_{bucket}", the parts encoded so that they read back whole.
      auto slash = parent_node_id.rfind('/');
      auto last = slash == std::string_view::npos ? parent_node_id : parent_node_id.substr(slash + 1);
      if (last.starts_with("bucket_")) {
        last.remove_prefix(7);
        // The first underscore separates organisation and bucket, so one within the organisation
        // must be encoded. "bucket_acme__monitoring" loses its prefix, is cut after "acme", and
        // leaves "_monitoring".
        auto underscore = last.find('_');
        bucket =
            influxdb::decode_node_id_part(underscore == std::string_view::npos ? last : last.substr(underscore + 1));
      } else {
        // An id without the prefix is taken whole as the bucket's name.
        bucket = std::string(parent_node_id);
      }
    }
    TESSALINE_LOG_DEBUG("获取存储桶 {} 的测量值", bucket);
    auto measurements = get_flux_measurements(bucket);
    // Dereferenced without a test, which holds as long as `get_flux_measurements` turns its
    // failures into an empty list.
    TESSALINE_LOG_DEBUG("存储桶 {} 包含 {} 个测量值", bucket, measurements->size());
    for (auto& name : *measurements) {
      auto node = influxdb::make_measurement_node(std::string(parent_node_id), name);
      // The bucket's own name, so that whatever reads the node finds the bucket.
      node.with_metadata("database", bucket).with_metadata("bucket", bucket);
      nodes.push_back(std::move(node));
    }
    return nodes;
  }
  // An unknown type is no error either: the node just has no children.
  TESSALINE_LOG_WARN("InfluxDB 2.x 不支持的节点类型: {}", node_type);
  return nodes;
}

// InfluxDB 3.x over HTTP.

//! Database names of a 3.x answer: the SQL answer's `data` rows ([["db1"], ...]), or the rows as
//! objects that a 3.x writes for format "json" ([{"iox::database": "db1"}, ...]).
std::vector<std::string> v3_database_names(const nlohmann::json& document) {
  std::vector<std::string> names;
  // A pointer lets both shapes of answer share the loop below without copying the rows; it points
  // into `document` or at it.
  const nlohmann::json* rows = &document;
  if (document.is_object()) {
    auto data = document.find("data");
    if (data == document.end() || !data->is_array()) return names;
    rows = &*data;
  }
  // Anything other than a list, such as a bare text or number, gives no names.
  if (!rows->is_array()) return names;
  for (const auto& row : *rows) {
    // For {"data": [["db1"], ["db2"]]} this takes the first cell of each row and gives "db1" and
    // "db2"; further cells are ignored.
    if (row.is_array() && !row.empty() && row.front().is_string()) {
      names.push_back(row.front().get<std::string>());
    } else if (row.is_object()) {
      // "iox::database" is looked for first and "database_name" only when that is missing; a row
      // with neither is skipped.
      if (auto name = optional_text_member(row, "iox::database")) {
        names.push_back(std::move(*name));
      } else if (auto database = optional_text_member(row, "database_name")) {
        names.push_back(std::move(*database));
      }
    }
  }
  return names;
}

// Makes one attempt at reading the list. It returns nothing both when the request fails and when
// no name is found, which tells `get_v3_databases` to go on to its next attempt.
std::optional<std::vector<std::string>> InfluxDB2Client::v3_names(const Request& request,
                                                                  std::string_view label) const {
  auto response = send(request);
  if (!response) {
    TESSALINE_LOG_WARN("InfluxDB 3.x {}请求失败: {}", label, response.error());
    return std::nullopt;
  }
  if (!response->is_success()) {
    TESSALINE_LOG_WARN("InfluxDB 3.x {}失败: HTTP {}", label, response->status);
    TESSALINE_LOG_DEBUG("错误响应内容: {}", response->body);
    return std::nullopt;
  }
  TESSALINE_LOG_INFO("InfluxDB 3.x {}成功，响应: {}", label, response->body);
  auto names = v3_database_names(utils::parse_outside_json(response->body));
  // An empty list counts as no answer, since it cannot be told from an answer in an unknown shape.
  if (names.empty()) return std::nullopt;
  TESSALINE_LOG_INFO("成功解析到 {} 个数据库: {}", names.size(), names);
  return names;
}

Result<std::vector<std::string>> InfluxDB2Client::get_v3_databases() const {
  // A missing configuration is no error here, because a 3.x can run without authentication; the
  // token is then empty.
  const std::string token = config_.v2_config ? config_.v2_config->api_token : std::string();
  // Stays empty without a token, so that `send` leaves the header out instead of sending "Bearer"
  // with nothing after it.
  const std::string bearer = token.empty() ? std::string() : fmt::format("Bearer {}", token);
  // What a 3.x serves its database list at, then the SQL and Flux roads of other 3.x builds.
  TESSALINE_LOG_INFO("尝试 InfluxDB 3.x 数据库列表端点: {}/api/v3/configure/database", base_url_text());
  if (auto names = v3_names(
          Request{.path = "/api/v3/configure/database?format=json", .authorization = bearer, .timeout = V3_LIST_LIMIT},
          "数据库列表端点"))
    return *names;
  // Shared by both SQL attempts, which differ only in whether they send the token.
  const std::string sql_body = dump(nlohmann::json{{"db", "default"}, {"format", "json"}, {"query", "SHOW DATABASES"}});
  TESSALINE_LOG_INFO("尝试 InfluxDB 3.x Core 无认证 SQL 查询: {}/api/v3/query_sql -> SHOW DATABASES", base_url_text());
  // Sets no authorization, even if a token is configured; the attempt with the token follows if
  // this one brings no names.
  if (auto names = v3_names(Request{.method = HttpMethod::Post,
                                    .path = "/api/v3/query_sql",
                                    .content_type = "application/json",
                                    .body = sql_body,
                                    .timeout = V3_LIST_LIMIT},
                            "Core 无认证 SQL 查询"))
    return *names;
  // Without a token the second SQL request would only repeat the first. A token that is not empty
  // also proves that v2_config is set, which `token_header` below depends on.
  if (!token.empty()) {
    TESSALINE_LOG_INFO("尝试 InfluxDB 3.x Core 带认证 SQL 查询");
    if (auto names = v3_names(Request{.method = HttpMethod::Post,
                                      .path = "/api/v3/query_sql",
                                      .authorization = bearer,
                                      .content_type = "application/json",
                                      .body = sql_body,
                                      .timeout = V3_LIST_LIMIT},
                              "Core SQL 查询"))
      return *names;
    TESSALINE_LOG_INFO("尝试 InfluxDB 3.x 兼容性查询: {}/api/v2/query", base_url_text());
    // The body is the bare Flux program, not JSON, which is why the content type differs from that
    // of `execute`. This attempt also uses the "Token" scheme instead of "Bearer".
    auto flux = send(Request{.method = HttpMethod::Post,
                             .path = "/api/v2/query",
                             .authorization = token_header(),
                             .content_type = "application/vnd.flux",
                             .body = "buckets()",
                             .timeout = V3_LIST_LIMIT});
    if (!flux) {
      TESSALINE_LOG_WARN("InfluxDB 3.x Flux 查询请求失败: {}", flux.error());
    } else if (!flux->is_success()) {
      TESSALINE_LOG_WARN("InfluxDB 3.x Flux 查询失败: HTTP {}", flux->status);
    } else {
      auto tables = influxdb::read_flux_csv(flux->body);
      std::vector<std::string> names;
      for (const auto& table : tables.tables) {
        auto at = std::ranges::find(table.columns, "name");
        // Tables without a "name" column are passed over; the names of all the others are gathered
        // into one list.
        if (at == table.columns.end()) continue;
        const auto column = static_cast<std::size_t>(at - table.columns.begin());
        for (auto row : table.values)
          if (column < row.size()) names.push_back(cell_text(row[column]));
      }
      // If this last attempt brings no names either, control falls through to the error below.
      if (!names.empty()) {
        TESSALINE_LOG_INFO("通过 Flux 查询获取到 {} 个数据库: {}", names.size(), names);
        return names;
      }
    }
  }
  // No list was read: say so rather than name a database the server never listed.
  const std::string base = base_url_text();
  return std::unexpected(Error(fmt::format(
      "无法获取 InfluxDB 3.x 数据库列表：所有 API 端点都无法访问。请检查：\n1. 服务器地址和端口是否正确 (当前: {})\n2. "
      "InfluxDB 3.x 服务是否正在运行\n3. API Token 是否有效\n4. 网络连接是否正常",
      base)));
}

Status InfluxDB2Client::test_v3_connection() const {
  // Passes only on an answer that needed the configured token (or that the server gives without
  // one because it asks for none): a listening port, /health or a 404 proves nothing.
  const std::string token = config_.v2_config ? config_.v2_config->api_token : std::string();
  const std::string bearer = token.empty() ? std::string() : fmt::format("Bearer {}", token);
  TESSALINE_LOG_INFO("尝试 InfluxDB 3.x 数据库列表端点: {}/api/v3/configure/database", base_url_text());
  // The same address as the first attempt of `get_v3_databases`, but here the status alone decides
  // and the body is not parsed. A server that has no databases yet therefore passes this test.
  auto response = send(Request{.path = "/api/v3/configure/database?format=json",
                               .authorization = bearer,
                               .timeout = V3_LIST_LIMIT,
                               .max_bytes = utils::PROBE_MAX_RESPONSE_BYTES});
  // Collects the transport error or the HTTP status for the end of the message, as the general
  // advice there is the same for a wrong port and for a refused token.
  std::string reason;
  if (!response) {
    reason = response.error().render();
  } else if (response->is_success()) {
    TESSALINE_LOG_INFO("InfluxDB 3.x 数据库列表端点测试成功");
    return {};
  } else {
    reason = fmt::format("HTTP {}", response->status_text());
  }
  TESSALINE_LOG_WARN("InfluxDB 3.x 数据库列表端点返回: {}", reason);
  return std::unexpected(
      Error(fmt::format("InfluxDB 3.x 连接测试失败：无法连接到服务器 {}。请检查：\n1. InfluxDB 3.x "
                        "服务是否正在运行\n2. 地址和端口是否正确 "
                        "(当前: {}:{})\n3. 网络连接是否正常\n4. 防火墙设置是否允许访问\n({})",
                        base_url_text(), config_.host, config_.port, reason)));
}

}  // namespace

// Sends nothing, so success does not mean that the server can be reached; an address or proxy that
// cannot be used shows up with the first request.
Result<std::shared_ptr<const InfluxDB2Backend>> make_influxdb2_backend(utils::ConnectionConfig config) {
  // The client class is made nowhere else, so each one starts with a v2_config, which is never
  // changed afterwards.
  if (!config.v2_config) return std::unexpected(Error("缺少 InfluxDB 2.x/3.x 配置 (v2_config)"));
  std::string organization = config.v2_config->organization;
  // Only the log line below uses this value. The configuration is handed on unchanged, so an empty
  // organisation stays empty in the requests.
  if (organization.empty() && (!config.version || major_of(*config.version) == 3u)) organization = "default";
  TESSALINE_LOG_INFO("创建 InfluxDB 2.x/3.x 客户端: {}:{}, 组织: {}", config.host, config.port, organization);
  return std::make_shared<const InfluxDB2Client>(std::move(config));
}

}  // namespace tessaline::database
