/*
 * Talks to an InfluxDB server over HTTP: runs InfluxQL, writes line protocol, probes the version
 * and builds the nodes of a data source tree. InfluxQL goes through run_statement, whose body is
 * read whole by the schema calls, while execute_query feeds a chunk reader as the pieces arrive.
 * Tree children are picked by node type and take their names from the node's metadata, or for
 * several types from its id. Organisations and buckets come from the /api/v2 endpoints and need
 * the token of v2_config. The client keeps just its configuration, base URL and HTTP client, and
 * its methods are const.
 */
#include "database/influxdb/v1_http_client.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/connection_http.hpp"
#include "database/influxdb/flux.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/influxql_answer.hpp"
#include "database/influxdb/response_parsers.hpp"
#include "database/influxdb/tree_builders.hpp"
#include "database/influxdb/version.hpp"
#include "database/influxdb/write_parameters.hpp"
#include "utils/http_client.hpp"
#include "utils/gzip.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

namespace {

using utils::Error;
using utils::ErrorKind;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

// Whole milliseconds since `start`, cut and not rounded: 1.9 ms gives 1. The steady clock keeps
// the difference from going negative when the system time is changed, which the cast to unsigned
// relies on.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Case matters here, so callers that look for words in server text pass it through lower() first.
// An empty `part` is found in any text.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string lower(std::string_view text) {
  std::string lowered(text);
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for UTF-8 bytes, hence the step through unsigned char.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

//! The "error" text of a JSON answer, at its top level or in one of its results.
std::optional<std::string> answer_error(std::string_view body) {
  // Gives nothing when the body isn't a JSON object, so callers can try it on any failed answer
  // and fall back to the raw text.
  Json document = utils::parse_outside_json(body);
  if (!document.is_object()) return std::nullopt;
  // The top level comes first: a request refused as a whole is answered as {"error": "..."}. An
  // error that isn't a string is kept as its JSON text, so it isn't lost.
  if (auto error = document.find("error"); error != document.end())
    return error->is_string() ? error->get<std::string>() : error->dump();
  // A statement that fails on its own reports inside its result, as in
  // {"results":[{"statement_id":0,"error":"x"}]}, which gives "x". With several failing statements
  // the first one found is returned.
  if (auto results = document.find("results"); results != document.end() && results->is_array())
    for (const auto& result : *results)
      if (result.is_object())
        if (auto error = result.find("error"); error != result.end())
          return error->is_string() ? error->get<std::string>() : error->dump();
  return std::nullopt;
}

std::vector<std::string> name_texts(const InfluxqlAnswer& answer) {
  return column_texts(answer.results, influxql_column::NAME);
}

//! The label of a 1.x version text: "1.13.2" is InfluxDB-1.8+, "1.7.11" InfluxDB-1.7+, "1.6.7~rc0"
//! InfluxDB-1.x.
std::string v1_label(std::string_view version) {
  // The major number isn't looked at, so callers check that it is 1 before they come here.
  auto dot = version.find('.');
  unsigned minor = 0;
  if (dot != std::string_view::npos) {
    auto rest = version.substr(dot + 1);
    // Parsing stops at the first non-digit: "1.13.2" leaves "13.2" and gives 13, so minors compare
    // as numbers and 13 counts as above 8. If there is no dot or no digit after it, minor stays 0
    // and the label is the general 1.x one.
    std::from_chars(rest.data(), rest.data() + rest.size(), minor);
  }
  if (minor >= 8) return "InfluxDB-1.8+";
  if (minor == 7) return "InfluxDB-1.7+";
  return "InfluxDB-1.x";
}

// The type text shown on field nodes. Unknown shares the text of String, and the return after the
// switch answers for a value outside the listed enumerators.
std::string_view field_type_text(FieldType type) {
  switch (type) {
    case FieldType::Float:
      return "float";
    case FieldType::Integer:
      return "integer";
    case FieldType::String:
    case FieldType::Unknown:
      return "string";
    case FieldType::Boolean:
      return "boolean";
  }
  return "float";
}

// A missing key and a value that isn't a string both give an empty text, which callers take as
// "not given". They check that the metadata is an object before they call.
std::string metadata_text(const Json& metadata, const char* key) {
  auto found = metadata.find(key);
  return found != metadata.end() && found->is_string() ? found->get<std::string>() : std::string();
}

//! The names of an organisation or bucket listing: "name" of every object of the array `key`.
std::optional<std::vector<std::string>> names_of(const std::string& body, const char* key) {
  // Nothing means the answer didn't have the expected shape; an empty vector means the listing was
  // there and held no names. Elements without a string "name" are skipped and don't fail the
  // listing.
  Json document = utils::parse_outside_json(body);
  if (!document.is_object()) return std::nullopt;
  auto list = document.find(key);
  if (list == document.end() || !list->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& element : *list)
    if (element.is_object())
      if (auto name = element.find("name"); name != element.end() && name->is_string())
        names.push_back(name->get<std::string>());
  return names;
}

// Made through InfluxDB1Client::create, which hands out only the interface. The members are set
// once in the constructor and no method changes them.
class HttpInfluxDB1Client final : public InfluxDB1Client {
 public:
  HttpInfluxDB1Client(utils::ConnectionConfig config, std::string base_url, utils::HttpClient http)
      : config_(std::move(config)), base_url_(std::move(base_url)), http_(std::move(http)) {}

  const utils::ConnectionConfig& config() const override { return config_; }

  // The server has to answer and the answer has to be readable, and each failure gets its own
  // prefix. A failed request also keeps the kind set by run_statement, so callers can still tell
  // an authentication failure from a network one.
  Result<std::vector<std::string>> get_databases() const override {
    TESSALINE_LOG_INFO("InfluxDB 1.x 开始获取数据库列表");
    auto body = run_statement("SHOW DATABASES", std::nullopt);
    if (!body) {
      TESSALINE_LOG_ERROR("InfluxDB 1.x 获取数据库列表失败: {}", body.error().render());
      return std::unexpected(Error(fmt::format("获取数据库列表失败: {}", body.error().render()), body.error().kind()));
    }
    TESSALINE_LOG_INFO("InfluxDB 1.x SHOW DATABASES 查询成功，响应长度: {}", body->size());
    TESSALINE_LOG_DEBUG("InfluxDB 1.x 原始响应: {}", *body);
    auto answer = read_answer(*body);
    if (!answer) {
      TESSALINE_LOG_ERROR("JSON 解析失败: {}", answer.error().render());
      return std::unexpected(Error(fmt::format("解析数据库列表响应失败: {}", answer.error().render())));
    }
    auto names = name_texts(*answer);
    TESSALINE_LOG_INFO("InfluxDB 1.x 解析得到 {} 个数据库: {}", names.size(), names);
    // An empty list is a success, not an error: the caller receives an empty vector and only the
    // log mentions it.
    if (names.empty()) TESSALINE_LOG_WARN("InfluxDB 1.x 没有找到任何数据库，这可能是新安装的实例");
    return names;
  }

  Result<std::vector<std::string>> get_measurements(std::string_view database) const override {
    TESSALINE_LOG_DEBUG("获取数据库 '{}' 的测量列表", database);
    // The database is named in the statement by ON, so no database goes along as a parameter.
    // influxql_identifier puts the name into identifier form, so that names with spaces or quotes
    // don't break the statement.
    auto body = run_statement(fmt::format("SHOW MEASUREMENTS ON {}", influxql_identifier(database)), std::nullopt);
    if (!body) {
      TESSALINE_LOG_ERROR("获取测量列表失败: {}", body.error().render());
      return std::unexpected(Error(fmt::format("获取测量列表失败: {}", body.error().render()), body.error().kind()));
    }
    auto answer = read_answer(*body);
    if (!answer) {
      TESSALINE_LOG_ERROR("JSON 解析失败: {}", answer.error().render());
      return std::unexpected(Error(fmt::format("获取测量列表失败: {}", answer.error().render())));
    }
    auto names = name_texts(*answer);
    TESSALINE_LOG_INFO("获取到 {} 个测量", names.size());
    return names;
  }

  // Turns each row that has a name cell into a policy and fills in a default for a cell that is
  // missing or of the wrong type.
  Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view database) const override {
    TESSALINE_LOG_DEBUG("获取数据库 '{}' 的保留策略", database);
    auto body =
        run_statement(fmt::format("SHOW RETENTION POLICIES ON {}", influxql_identifier(database)), std::nullopt);
    if (!body) {
      TESSALINE_LOG_ERROR("获取保留策略失败: {}", body.error().render());
      return std::unexpected(Error(fmt::format("获取保留策略失败: {}", body.error().render()), body.error().kind()));
    }
    auto answer = read_answer(*body);
    if (!answer) {
      TESSALINE_LOG_ERROR("JSON 解析失败: {}", answer.error().render());
      return std::unexpected(Error(fmt::format("解析保留策略响应失败: {}", answer.error().render())));
    }
    std::vector<RetentionPolicy> policies;
    namespace column = influxql_column;
    for (const auto& item : answer->results) {
      // A result without series is no error; it simply adds no policies.
      if (!item.series) continue;
      for (const auto& series : *item.series) {
        // By name: a newer server puts more columns before "default".
        const auto name_at = column_index(series.columns, column::NAME),
                   duration_at = column_index(series.columns, column::DURATION),
                   shard_at = column_index(series.columns, column::SHARD_GROUP_DURATION),
                   replicas_at = column_index(series.columns, column::REPLICA_N),
                   default_at = column_index(series.columns, column::DEFAULT);
        for (auto row : series.values) {
          // A row without a name cell is skipped. A name cell that is there but holds no text
          // still makes a policy, with an empty name.
          if (!cell_in(row, name_at)) continue;
          RetentionPolicy policy;
          policy.name = std::string(text_in(row, name_at).value_or(""));
          // The fallback "0s" is how InfluxDB writes an unlimited duration, and 168h0m0s is seven
          // days.
          policy.duration = std::string(text_in(row, duration_at).value_or("0s"));
          policy.shard_group_duration = std::string(text_in(row, shard_at).value_or("168h0m0s"));
          const auto replicas = cell_in(row, replicas_at);
          // Only a whole number that isn't negative counts as a replica number. The sign is
          // checked before the value is read as unsigned, since -1 would otherwise turn into a
          // huge count.
          const bool count = replicas && (replicas->kind() == CellKind::Unsigned ||
                                          (replicas->kind() == CellKind::Integer && replicas->integer() >= 0));
          // Keeps the low 32 bits, so 3 stays 3 and 4294967297 would become 1. Anything that isn't
          // a count, such as a text or a negative number, gives 1.
          policy.replica_n = count ? static_cast<std::uint32_t>(replicas->unsigned_integer() & 0xFFFFFFFFu) : 1;
          const auto is_default = cell_in(row, default_at);
          // Only a real boolean true marks the default policy; a missing cell or one of another
          // kind means false.
          policy.is_default = is_default && is_default->is_boolean() && is_default->boolean();
          policies.push_back(std::move(policy));
        }
      }
    }
    TESSALINE_LOG_INFO("获取到 {} 个保留策略", policies.size());
    return policies;
  }

  // Asks for the tag keys of one measurement. Failures of the request get a prefix here, while a
  // failure from parse_tag_keys_result is passed on as it is.
  Result<std::vector<TagInfo>> get_tag_keys(std::string_view database, std::string_view measurement) const override {
    TESSALINE_LOG_DEBUG("获取数据库 '{}' 测量 '{}' 的标签键", database, measurement);
    auto body = run_statement(
        fmt::format("SHOW TAG KEYS ON {} FROM {}", influxql_identifier(database), influxql_identifier(measurement)),
        std::nullopt);
    if (!body) {
      TESSALINE_LOG_ERROR("获取标签键失败: {}", body.error().render());
      return std::unexpected(Error(fmt::format("获取标签键失败: {}", body.error().render()), body.error().kind()));
    }
    TESSALINE_ASSIGN_OR_RETURN(auto keys, parse_tag_keys_result(*body));
    TESSALINE_LOG_INFO("获取到 {} 个标签键", keys.size());
    std::vector<TagInfo> tags;
    tags.reserve(keys.size());
    // SHOW TAG KEYS lists names only, so the other two members of TagInfo are left empty and zero.
    for (auto& key : keys) tags.push_back(TagInfo{std::move(key), {}, 0});
    return tags;
  }

  // Lists the fields of one measurement in the order in which next_typed_field_name hands them
  // out.
  Result<std::vector<FieldInfo>> get_field_keys(std::string_view database,
                                                std::string_view measurement) const override {
    TESSALINE_LOG_DEBUG("获取字段键列表: 数据库='{}', 测量='{}'", database, measurement);
    auto body = run_statement(
        fmt::format("SHOW FIELD KEYS ON {} FROM {}", influxql_identifier(database), influxql_identifier(measurement)),
        std::nullopt);
    if (!body)
      return std::unexpected(Error(fmt::format("获取字段信息失败: {}", body.error().render()), body.error().kind()));
    TESSALINE_ASSIGN_OR_RETURN(auto entries, parse_field_keys_result(*body));
    // `remaining` and `seen` carry the progress from one call of next_typed_field_name to the
    // next, and the loop ends when it returns nothing. The span only views `entries`, so that
    // vector must stay alive and unchanged while the loop runs.
    std::span<const FieldEntry> remaining(entries);
    std::set<std::string> seen;
    std::vector<FieldInfo> fields;
    while (auto field = next_typed_field_name(remaining, seen)) fields.push_back(std::move(*field));
    return fields;
  }

  // Runs one statement as a chunked request: run_statement passes the pieces to the reader,
  // finish() gives the merged answer, and query_result_from_items turns that into the result. The
  // time reported covers all of it, from before the request until the answer is read.
  Result<QueryResult> execute_query(std::string_view statement, std::optional<std::string_view> database,
                                    const FirstSeriesSink* sink) const override {
    const auto start = std::chrono::steady_clock::now();
    // Statements such as CREATE USER ... WITH PASSWORD carry a password in their text, so the text
    // is redacted before it reaches the log.
    TESSALINE_LOG_DEBUG("执行查询: {} (数据库: {})", redact_influxql_secrets(statement), database.value_or("-"));
    std::optional<std::chrono::milliseconds> limit;
    // The configured timeout is in seconds. Zero or a negative value leaves the limit unset, so
    // the request carries no timeout of its own.
    if (config_.query_timeout > 0) limit = std::chrono::seconds(config_.query_timeout);
    // Chunked answers come sooner from the server; they are read as they arrive and merged back
    // into whole series, so the body is never held whole.
    InfluxqlChunkReader reader;
    // Has to come before the request, since pieces reach the reader while it is being sent. `sink`
    // may be null; that is its default in run_statement's callers that want no early rows, and it
    // is handed on unchanged.
    reader.drain_into(sink);
    // Only success or failure of `sent` matters here. The data went to the reader, so the returned
    // string isn't used.
    auto sent = run_statement(statement, database, limit, /*chunked=*/true, &reader);
    if (!sent) {
      TESSALINE_LOG_ERROR("查询执行失败: {}", sent.error().render());
      return std::unexpected(Error(fmt::format("查询执行失败: {}", sent.error().render()), sent.error().kind()));
    }
    auto answer = reader.finish();
    if (!answer) {
      // The body wasn't kept, so the server's error text is looked for in the part that the reader
      // holds as head().
      auto error = answer_failure(answer.error(), reader.head());
      TESSALINE_LOG_ERROR("查询执行失败: {}", error.render());
      return std::unexpected(Error(fmt::format("查询执行失败: {}", error.render()), error.kind()));
    }
    QueryResult result = query_result_from_items(std::move(answer->results), elapsed_ms(start));
    TESSALINE_LOG_INFO("查询执行成功，耗时: {}ms，返回 {} 行", *result.execution_time, result.row_count.value_or(0));
    return result;
  }

  // Sends the lines in one POST to /write, compressed when asked. A request that gets no answer
  // fails as Network, and an answer outside the success range fails as Write with the server's
  // body as its text.
  Status write_line_protocol(std::string_view database, std::string_view line_protocol,
                             const LineWriteOptions& options) const override {
    std::size_t points = 0;
    // Counts the lines that aren't blank, for the log messages only. "a\nb\n" gives 2: the last
    // pass starts at the end of the text, sees an empty line and doesn't count it. The <= lets
    // that pass run, and at = end + 1 then ends the loop.
    for (std::size_t at = 0; at <= line_protocol.size();) {
      auto end = line_protocol.find('\n', at);
      if (end == std::string_view::npos) end = line_protocol.size();
      auto line = line_protocol.substr(at, end - at);
      if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) ++points;
      at = end + 1;
    }
    TESSALINE_LOG_DEBUG("写入数据到数据库 '{}': {} 行", database, points);
    utils::HttpRequest request;
    request.method = utils::HttpMethod::Post;
    // The database name is percent-encoded so that characters such as & or a space can't end the
    // parameter early. The optional parameters follow directly after it.
    request.url = fmt::format("{}/write?db={}{}", base_url_, utils::percent_encode(database),
                              v1_write_parameters(options.precision, options.retention_policy, options.consistency));
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = line_protocol;
    // Declared at this level and not inside the if, so that the compressed bytes are still there
    // when the request is sent.
    std::optional<std::string> compressed;
    if (options.gzip) compressed = utils::gzip_compress(line_protocol);
    // If compression gives nothing, the plain lines go out without the Content-Encoding header.
    // Header and body have to change together, or the server would read the body wrongly.
    if (compressed) {
      request.headers.emplace_back("Content-Encoding", "gzip");
      request.body = *compressed;
    }
    request.basic_auth = credentials();
    auto response = http_.send(request);
    if (!response) {
      const auto text = describe_http_failure(response.error());
      TESSALINE_LOG_ERROR("数据写入请求失败: {}", text);
      return std::unexpected(Error(fmt::format("数据写入请求失败: {}", text), ErrorKind::Network));
    }
    if (response->is_success()) {
      TESSALINE_LOG_DEBUG("数据写入成功，写入 {} 个数据点", points);
      return {};
    }
    TESSALINE_LOG_ERROR("数据写入失败: HTTP {}, {}", response->status_text(), response->body);
    return std::unexpected(Error(fmt::format("数据写入失败: {}", response->body), ErrorKind::Write));
  }

  // Builds the top level of the tree, one node per database. Unlike the child listings, it returns
  // the error when the databases can't be read.
  Result<std::vector<TreeNode>> get_tree_nodes() const override {
    TESSALINE_LOG_INFO("生成 InfluxDB 1.x 数据源树");
    auto databases = get_databases();
    if (!databases) {
      TESSALINE_LOG_ERROR("InfluxDB 1.x 获取数据库列表失败: {}", databases.error().render());
      return std::unexpected(std::move(databases).error());
    }
    TESSALINE_LOG_INFO("InfluxDB 1.x 获取到 {} 个数据库，开始生成树节点", databases->size());
    // Asked once for the whole tree and not per database, because detecting the version can take
    // several requests.
    const std::string label = detect_version();
    // Shortens the label for the metadata: "InfluxDB-1.8+" gives "1.8+" and "InfluxDB-1.7+" gives
    // "1.7+". A label with neither number in it gives "1.x".
    const std::string tag = contains(label, "1.8") ? "1.8+" : contains(label, "1.7") ? "1.7+" : "1.x";
    std::vector<TreeNode> nodes;
    for (const auto& name : *databases) {
      // A leading underscore marks a system database, as in InfluxDB's own _internal. The id
      // starts with "db_" in both cases here, while connection_children uses "sysdb_" for system
      // databases; database_of accepts both.
      const bool system = name.starts_with('_');
      TreeNode node("db_" + encode_node_id_part(name), name,
                    system ? TreeNodeType::SystemDatabase : TreeNodeType::Database);
      node.is_system = system;
      node.with_metadata("version", tag).with_metadata("database", name);
      TESSALINE_LOG_INFO("创建 InfluxDB 1.x 数据库节点: {} (系统数据库: {})", name, system);
      nodes.push_back(std::move(node));
    }
    TESSALINE_LOG_INFO("InfluxDB 1.x 树节点生成完成，共 {} 个节点", nodes.size());
    return nodes;
  }

  // Chooses the listing by node type. The listings it calls log a failed request and return the
  // nodes they have so far, so an empty result can mean "no children" as well as "not reachable".
  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<Json>& metadata) const override {
    const std::string parent(parent_node_id);
    // This type is compared exactly as given; the ones below are compared in lower case and with
    // or without the underscore, so "TagGroup" and "tag_group" lead to the same place.
    if (node_type == "connection") return connection_children();
    const std::string type = lower(node_type);
    if (type == "database" || type == "system_database" || type == "systemdatabase")
      return database_children(parent, metadata);
    if (type == "retention_policy" || type == "retentionpolicy") return retention_policy_children(parent, metadata);
    if (type == "organization") return organization_children(parent, metadata);
    if (type == "bucket" || type == "system_bucket" || type == "systembucket") return bucket_children(parent, metadata);
    if (type == "measurement") return measurement_children(parent, metadata);
    if (type == "tag_group" || type == "taggroup") return group_children(parent, metadata, true);
    if (type == "field_group" || type == "fieldgroup") return group_children(parent, metadata, false);
    TESSALINE_LOG_WARN("不支持的节点类型: {}", node_type);
    return std::vector<TreeNode>{};
  }

  // Goes from the cheapest and clearest sign to the weakest: /health, then the bucket listing if
  // there is a token, then the version header of /ping, and last three statements. The first step
  // that succeeds decides, so the order is part of the result.
  std::string detect_version() const override {
    utils::HttpRequest health;
    health.url = base_url_ + "/health";
    // A probe needs only a few bytes, so the limit keeps an unexpected large answer from being
    // read in full.
    health.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
    if (auto response = http_.send(health); response && response->is_success()) {
      Json document = utils::parse_outside_json(response->body);
      // Some other service could also answer /health with success, so the body must be an object
      // with a "name" or "message" before it counts.
      if (document.is_object() && (document.contains("name") || document.contains("message"))) {
        auto version = document.find("version");
        const std::string text = version != document.end() && version->is_string() ? version->get<std::string>() : "";
        // InfluxDB 1.8 and later answer /health as 2.x does; their version tells them apart.
        if (leading_major_version(text) == 1u) return v1_label(text);
        // A health answer without a version text ends up as 2.x, because only a text that starts
        // with "3." makes it 3.x.
        const bool v3 = text.size() >= 2 && text.starts_with("3.");
        return v3 ? "InfluxDB-3.x" : "InfluxDB-2.x";
      }
    }
    // The token is sent only when a v2 configuration exists; without one this step is skipped and
    // not tried anonymously.
    if (config_.v2_config) {
      utils::HttpRequest buckets;
      buckets.url = base_url_ + "/api/v2/buckets";
      buckets.headers = {{"Authorization", fmt::format("Token {}", config_.v2_config->api_token)}};
      buckets.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
      if (auto response = http_.send(buckets); response && response->is_success()) return "InfluxDB-2.x";
    }
    // Every 1.x names its version on /ping; the statements below are for a server that does not.
    utils::HttpRequest ping;
    ping.url = base_url_ + "/ping";
    ping.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
    if (auto response = http_.send(ping); response && response->is_success())
      if (auto version = response->header("X-Influxdb-Version"); version && leading_major_version(*version) == 1u)
        return v1_label(*version);
    // These run with the user's credentials and can fail for lack of rights as well as lack of
    // support. SHOW DATABASES comes last as the plainest of the three, and if it fails too the
    // version stays unknown.
    if (run_statement("SHOW DIAGNOSTICS", std::nullopt)) return "InfluxDB-1.8+";
    if (run_statement("SHOW STATS", std::nullopt)) return "InfluxDB-1.7+";
    if (run_statement("SHOW DATABASES", std::nullopt)) return "InfluxDB-1.x";
    return "InfluxDB-unknown";
  }

  // Tests in two steps: /ping shows whether a server answers at all, then SHOW DATABASES shows
  // whether it accepts the credentials. Returns the milliseconds that both took together.
  Result<std::uint64_t> test_connection() const override {
    const auto start = std::chrono::steady_clock::now();
    TESSALINE_LOG_DEBUG("测试连接: {}:{}", config_.host, config_.port);
    // Missing credentials are only logged. The test goes on without them, since a server may run
    // with authentication turned off.
    if (!config_.username || !config_.password) TESSALINE_LOG_WARN("警告: 未提供认证信息，这可能存在安全风险");
    utils::HttpRequest ping;
    ping.url = base_url_ + "/ping";
    ping.max_response_bytes = utils::PROBE_MAX_RESPONSE_BYTES;
    auto response = http_.send(ping);
    if (!response) {
      const std::string text = describe_http_failure(response.error());
      TESSALINE_LOG_ERROR("HTTP ping失败: {}", text);
      // The advice is picked by words in the failure text, and the first match wins. The original
      // text is added after it, so nothing is lost when no word matches.
      const char* advice = contains(text, "timeout")   ? "连接超时，请检查网络连接或增加超时时间"
                           : contains(text, "refused") ? "连接被拒绝，请检查服务器地址和端口是否正确"
                           : contains(text, "unreachable") ? "服务器不可达，请检查网络连接"
                                                           : "无法连接到服务器";
      return std::unexpected(Error(fmt::format("{}: {}", advice, text), ErrorKind::Connection));
    }
    TESSALINE_LOG_DEBUG("HTTP ping响应状态: {}", response->status);
    if (!response->is_success()) return std::unexpected(status_failure(*response));

    auto body = run_statement("SHOW DATABASES", std::nullopt);
    if (!body) {
      const Error& error = body.error();
      TESSALINE_LOG_ERROR("InfluxDB查询测试失败: {}", error.render());
      // run_statement gives 401 and 403 the same kind and puts the status into the detail. This
      // check has to come before the one on the kind, or missing rights would be reported as a
      // wrong password.
      if (error.detail() == "403")
        return std::unexpected(Error("访问被拒绝 (403)，请检查用户权限", ErrorKind::Authentication));
      const std::string lowered = lower(error.render());
      // The words are checked as well as the kind, so that a failure that speaks of credentials
      // but came with another status is still reported as an authentication failure.
      if (error.kind() == ErrorKind::Authentication || contains(lowered, "unauthorized") ||
          contains(lowered, "authentication") || contains(lowered, "invalid credentials"))
        return std::unexpected(Error("认证失败: 用户名或密码错误", ErrorKind::Authentication));
      return std::unexpected(Error(fmt::format("InfluxDB连接测试失败: {}", error.render()), error.kind()));
    }
    // Taken before the answer is examined, so the figure covers only the two requests.
    const std::uint64_t latency = elapsed_ms(start);
    TESSALINE_LOG_DEBUG("验证InfluxDB认证结果");
    const std::string lowered = lower(*body);
    std::string reason;
    if (contains(lowered, "unauthorized") || contains(lowered, "authentication failed") ||
        contains(lowered, "invalid credentials") || contains(lowered, "access denied"))
      reason = "认证失败: 服务器返回认证错误";
    else if (lowered.find_first_not_of(" \t\r\n") == std::string::npos)
      reason = "认证可能失败: 服务器返回空结果";
    if (!reason.empty()) {
      TESSALINE_LOG_ERROR("InfluxDB认证验证失败: {}", reason);
      return std::unexpected(Error(fmt::format("认证验证失败: {}", reason), ErrorKind::Authentication));
    }
    if (config_.username && config_.password) TESSALINE_LOG_DEBUG("已配置认证信息，认证验证通过");
    TESSALINE_LOG_INFO("InfluxDB认证验证成功");
    TESSALINE_LOG_INFO("InfluxDB连接和认证验证成功，延迟: {}ms", latency);
    TESSALINE_LOG_DEBUG("查询结果: {}", *body);
    return latency;
  }

 private:
  // Both parts are needed: with only a user name or only a password, requests go out with no
  // credentials at all. An empty text counts as given, because only its presence is checked.
  std::optional<utils::BasicCredentials> credentials() const {
    if (!config_.username || !config_.password) return std::nullopt;
    return utils::BasicCredentials{*config_.username, *config_.password};
  }

  // Translates the status of a failed ping into advice for the user. 401 and 403 become
  // Authentication; the others become Connection.
  static Error status_failure(const utils::HttpResponse& response) {
    switch (response.status) {
      case 401:
        return Error("认证失败 (401)，请检查用户名和密码", ErrorKind::Authentication);
      case 403:
        return Error("访问被拒绝 (403)，请检查用户权限", ErrorKind::Authentication);
      case 404:
        return Error("服务未找到 (404)，请检查数据库地址和端口", ErrorKind::Connection);
      case 500:
        return Error("服务器内部错误 (500)，请检查数据库日志", ErrorKind::Connection);
      case 503:
        return Error("服务不可用 (503)，数据库服务可能未启动或正在维护", ErrorKind::Connection);
      default:
        return Error(fmt::format("服务器响应错误 ({})", response.status_text()), ErrorKind::Connection);
    }
  }

  //! One statement text to the query endpoint: read-only texts by GET, everything else by POST with
  //! the statement in the body; credentials in the Authorization header only. The answer's body,
  //! or a failure with the server's own words.
  Result<std::string> run_statement(std::string_view statement, std::optional<std::string_view> database,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt, bool chunked = false,
                                    InfluxqlChunkReader* reader = nullptr) const {
    // The single way for InfluxQL to the server. With a reader the answer goes to it piece by
    // piece, and the caller takes the result from there and not from the returned string.
    utils::HttpRequest request;
    // The parameter is sent even without a database, then with an empty value.
    std::string url = fmt::format("{}/query?db={}", base_url_, utils::percent_encode(database.value_or("")));
    if (chunked) url += "&chunked=true&chunk_size=10000";
    // Declared outside the branch so that the form text still exists when the request is sent
    // below.
    std::string form;
    // InfluxDB expects statements that change something to come by POST. The body also keeps their
    // text, which may hold a password, out of the URL.
    if (influxql_is_read_only(statement)) {
      url += "&q=" + utils::percent_encode(statement);
    } else {
      request.method = utils::HttpMethod::Post;
      // Encoded because the body is a form: an & or = inside the statement would otherwise start a
      // new field.
      form = "q=" + utils::percent_encode(statement);
      request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
      request.body = form;
    }
    request.url = std::move(url);
    request.basic_auth = credentials();
    request.timeout = limit;
    if (reader != nullptr) {
      // Holds a plain pointer to the caller's reader, which must therefore live until send
      // returns. An error from the sink ends the reading once the reader wants no more data.
      request.sink = [reader](std::string_view piece) -> Status {
        reader->feed(piece);
        if (reader->stopped()) return std::unexpected(Error(std::string("读取已停止")));
        return {};
      };
    }
    auto response = http_.send(request);
    // The library's text never holds the URL, so the statement stays out of it.
    if (!response)
      return std::unexpected(
          Error(fmt::format("connection error: {}", describe_http_failure(response.error())), ErrorKind::Network));
    if (!response->is_success()) {
      // With a sink the pieces went to the reader, so an error body is found in its head() and not
      // in the response.
      const std::string& body = reader != nullptr ? reader->head() : response->body;
      auto server_text = answer_error(body);
      std::string text = server_text ? *server_text : body;
      // 401 and 403 are handled before the general case, so that they keep the Authentication kind
      // even when the server sent its own error text. test_connection relies on the detail to tell
      // them apart.
      if (response->status == 401)
        return std::unexpected(
            Error(fmt::format("authorization error. User not authorized: {}", text), ErrorKind::Authentication)
                .with_detail("401"));
      if (response->status == 403)
        return std::unexpected(
            Error(fmt::format("permission error ({}): {}", response->status_text(), text), ErrorKind::Authentication)
                .with_detail("403"));
      // The server's own words stand without the HTTP status. An answer without them, for example
      // a proxy's HTML page, gives the status and the raw body instead.
      if (server_text)
        return std::unexpected(
            Error(fmt::format("InfluxDB encountered the following error: {}", text), ErrorKind::Query));
      return std::unexpected(Error(fmt::format("HTTP {}: {}", response->status_text(), text), ErrorKind::Query)
                                 .with_detail(std::to_string(response->status)));
    }
    // Moved because the body can be large and the response isn't used afterwards.
    return std::move(response->body);
  }

  //! A failed answer reading: the server's error text when the answer has one.
  static Error answer_failure(const Error& error, const std::string& body) {
    // InvalidInput is taken to mean that the text couldn't be read as JSON. At most the first 200
    // bytes are quoted, which keeps a long page out of the message; a shorter body is quoted
    // whole.
    if (error.kind() == ErrorKind::InvalidInput)
      return Error(fmt::format("响应不是有效的 JSON ({}): {}", error.message(), body.substr(0, 200)), ErrorKind::Query);
    if (auto server_text = answer_error(body))
      return Error(fmt::format("InfluxDB encountered the following error: {}", *server_text), ErrorKind::Query);
    return Error(fmt::format("InfluxDB encountered the following error: {}", error.message()), ErrorKind::Query);
  }

  // For answers held whole. execute_query applies the same answer_failure to what its reader kept,
  // so both ways word their errors alike.
  static Result<InfluxqlAnswer> read_answer(const std::string& body) {
    auto answer = read_influxql_answer(body);
    if (!answer) return std::unexpected(answer_failure(answer.error(), body));
    return std::move(*answer);
  }

  // Tree children.

  Result<std::vector<TreeNode>> connection_children() const {
    TESSALINE_LOG_INFO("为统一客户端连接节点获取顶层节点");
    std::vector<TreeNode> nodes;
    const auto& version = config_.version;
    // Only a configured version that starts with "1." lists databases. Any other version, or none,
    // lists organisations, which needs a v2 configuration.
    if (version && version->size() >= 2 && version->starts_with("1.")) {
      auto databases = get_databases();
      if (!databases) {
        TESSALINE_LOG_WARN("获取数据库列表失败: {}", databases.error().render());
        return nodes;
      }
      for (const auto& name : *databases) {
        const bool system = !name.empty() && name.starts_with('_');
        // The prefix differs from get_tree_nodes for system databases, but the encoded name after
        // it is the same, so database_of gets the same name from either id.
        TreeNode node((system ? "sysdb_" : "db_") + encode_node_id_part(name), name,
                      system ? TreeNodeType::SystemDatabase : TreeNodeType::Database);
        node.is_system = system;
        node.with_metadata("database", name).with_metadata("databaseName", name);
        nodes.push_back(std::move(node));
      }
      return nodes;
    }
    auto organizations = list_names("/api/v2/orgs", "orgs");
    if (!organizations) {
      TESSALINE_LOG_WARN("获取组织列表失败: {}", "无法获取组织列表");
      return nodes;
    }
    for (const auto& name : *organizations) {
      TreeNode node(organization_node_id(name), name, TreeNodeType::Organization);
      node.with_metadata("organization", name);
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  // A missing v2 configuration, a failed request, an error status and an unexpected body all give
  // nothing, so callers can report only that the listing failed. `path` may already contain a
  // query string.
  std::optional<std::vector<std::string>> list_names(const std::string& path, const char* key) const {
    if (!config_.v2_config) return std::nullopt;
    utils::HttpRequest request;
    request.url = base_url_ + path;
    request.headers = {{"Authorization", fmt::format("Token {}", config_.v2_config->api_token)}};
    auto response = http_.send(request);
    if (!response || !response->is_success()) return std::nullopt;
    return names_of(response->body, key);
  }

  // Prefers the name in the metadata, which needs no decoding. Without it the id is used:
  // "db_metrics" loses its three-character prefix and gives "metrics". An id with neither prefix
  // is decoded as a whole.
  static std::string database_of(const std::string& parent, const std::optional<Json>& metadata) {
    if (metadata && metadata->is_object()) {
      auto name = metadata_text(*metadata, "database");
      if (!name.empty()) return name;
    }
    std::string_view id = parent;
    if (id.starts_with("db_"))
      id.remove_prefix(3);
    else if (id.starts_with("sysdb_"))
      id.remove_prefix(6);
    return decode_node_id_part(id);
  }

  TreeNode retention_policy_node(const std::string& database, const RetentionPolicy& policy) const {
    // The id has the form <database>/rp_<policy>. retention_policy_children finds the database by
    // searching for "/rp_", so the two have to change together.
    TreeNode node(fmt::format("{}/rp_{}", encode_node_id_part(database), encode_node_id_part(policy.name)), policy.name,
                  TreeNodeType::RetentionPolicy);
    node.with_parent(database)
        .with_metadata("database", database)
        .with_metadata("retention_policy", policy.name)
        .with_metadata("duration", policy.duration)
        .with_metadata("shardGroupDuration", policy.shard_group_duration)
        .with_metadata("replicaN", policy.replica_n)
        .with_metadata("default", policy.is_default);
    return node;
  }

  // Lists the retention policies first and then the measurements, all on one level. The two
  // requests are independent: if one fails, the nodes of the other are still returned.
  Result<std::vector<TreeNode>> database_children(const std::string& parent,
                                                  const std::optional<Json>& metadata) const {
    const std::string database = database_of(parent, metadata);
    std::vector<TreeNode> nodes;
    if (auto policies = get_retention_policies(database); !policies) {
      TESSALINE_LOG_WARN("获取保留策略失败: {}", policies.error().render());
    } else {
      for (const auto& policy : *policies) nodes.push_back(retention_policy_node(database, policy));
    }
    auto measurements = get_measurements(database);
    if (!measurements) {
      TESSALINE_LOG_WARN("获取测量值失败: {}", measurements.error().render());
      return nodes;
    }
    for (const auto& measurement : *measurements) nodes.push_back(make_measurement_node(database, measurement));
    return nodes;
  }

  Result<std::vector<TreeNode>> retention_policy_children(const std::string& parent,
                                                          const std::optional<Json>& metadata) const {
    std::string database;
    // The metadata is tried first and the id only when it gives no name. For "mydb/rp_autogen" the
    // marker is at 4, so the first four characters, "mydb", are decoded.
    if (metadata && metadata->is_object()) database = metadata_text(*metadata, "database");
    if (database.empty()) {
      const auto marker = parent.find("/rp_");
      if (marker == std::string::npos) {
        TESSALINE_LOG_WARN("无法从保留策略节点ID解析数据库名: {}", parent);
        return std::vector<TreeNode>{};
      }
      database = decode_node_id_part(std::string_view(parent).substr(0, marker));
    }
    TESSALINE_LOG_DEBUG("从保留策略节点ID解析数据库名: {} (原始ID: {})", database, parent);
    std::vector<TreeNode> nodes;
    // SHOW MEASUREMENTS is asked for the database, not for the policy, so the nodes are the same
    // ones that the database itself lists.
    auto measurements = get_measurements(database);
    if (!measurements) {
      TESSALINE_LOG_WARN("获取测量值失败: {}", measurements.error().render());
      return nodes;
    }
    for (const auto& measurement : *measurements) nodes.push_back(make_measurement_node(database, measurement));
    return nodes;
  }

  // Lists the buckets of one organisation. Its name comes from the metadata, or else from the id
  // without its "org_" prefix.
  Result<std::vector<TreeNode>> organization_children(const std::string& parent,
                                                      const std::optional<Json>& metadata) const {
    std::string organization;
    if (metadata && metadata->is_object()) organization = metadata_text(*metadata, "organization");
    if (organization.empty()) {
      std::string_view id = parent;
      if (id.starts_with("org_")) id.remove_prefix(4);
      organization = decode_node_id_part(id);
    }
    std::vector<TreeNode> nodes;
    // The name is free text chosen by a user, so it is encoded before it goes into the query
    // string.
    auto buckets = list_names("/api/v2/buckets?org=" + utils::percent_encode(organization), "buckets");
    if (!buckets) {
      TESSALINE_LOG_WARN("获取存储桶失败: {}", fmt::format("无法获取组织 {} 的存储桶列表", organization));
      return nodes;
    }
    for (const auto& bucket : *buckets)
      nodes.push_back(make_bucket_node(organization, bucket, !bucket.empty() && bucket.starts_with('_')));
    return nodes;
  }

  // Lists a bucket's measurements through a Flux query, which needs a v2 configuration. Without
  // one no request is made and the list is empty.
  Result<std::vector<TreeNode>> bucket_children(const std::string& parent, const std::optional<Json>& metadata) const {
    std::string bucket;
    // The presence of the key decides here, not its content: if "bucket_name" is there, the id
    // isn't read even when the value is empty.
    if (metadata && metadata->is_object() && metadata->contains("bucket_name")) {
      bucket = metadata_text(*metadata, "bucket_name");
    } else {
      std::string_view id = parent;
      if (id.size() > 6 && id.starts_with("bucket_")) {
        id.remove_prefix(7);
        // The id names something else before the bucket, and the first underscore separates the
        // two: "bucket_acme_metrics" becomes "acme_metrics" and then "metrics". Without a second
        // underscore the whole rest is the bucket. The cut comes before the decoding, so that it
        // works on the encoded text.
        auto underscore = id.find('_');
        if (underscore != std::string_view::npos) id = id.substr(underscore + 1);
      }
      bucket = decode_node_id_part(id);
    }
    TESSALINE_LOG_DEBUG("获取存储桶 {} 的测量值", bucket);
    TESSALINE_LOG_DEBUG("通过 Flux 查询获取测量值列表: {}", bucket);
    // The bucket name goes in as a Flux string literal made by flux_string, so that a quote in the
    // name can't end the literal.
    const std::string program =
        fmt::format("\n            import {}\n\n            schema.measurements(bucket: {})\n            ",
                    flux_string("influxdata/influxdb/schema"), flux_string(bucket));
    TESSALINE_LOG_DEBUG("执行 Flux 查询: {}", program);
    std::vector<std::string> names;
    if (config_.v2_config) {
      Json body = {{"query", program}, {"type", "flux"}, {"org", config_.v2_config->organization}};
      const std::string text = body.dump();
      utils::HttpRequest request;
      request.method = utils::HttpMethod::Post;
      request.url = base_url_ + "/api/v2/query";
      request.headers = {{"Authorization", fmt::format("Token {}", config_.v2_config->api_token)},
                         {"Content-Type", "application/json"},
                         {"Accept", "application/csv"}};
      request.body = text;
      // A fixed limit of 30 seconds that doesn't depend on the configured query timeout, because
      // this runs while someone waits for a tree node to open.
      request.timeout = std::chrono::seconds(30);
      TESSALINE_LOG_DEBUG("发送 Flux 查询请求，org: {}", config_.v2_config->organization);
      auto response = http_.send(request);
      if (!response) {
        TESSALINE_LOG_WARN("Flux 查询请求失败: {}", describe_http_failure(response.error()));
      } else if (!response->is_success()) {
        TESSALINE_LOG_WARN("Flux 查询失败，状态码: {}, 错误: {}", response->status_text(), response->body);
      } else {
        TESSALINE_LOG_DEBUG("Flux 查询响应长度: {} 字节", response->body.size());
        names = flux_values_column(response->body);
      }
    }
    TESSALINE_LOG_DEBUG("获取到 {} 个测量值", names.size());
    TESSALINE_LOG_DEBUG("存储桶 {} 包含 {} 个测量值", bucket, names.size());
    std::vector<TreeNode> nodes;
    for (const auto& name : names) nodes.push_back(make_measurement_node(parent, name));
    return nodes;
  }

  //! The "_value" cells of a Flux CSV answer's data rows (annotation rows left out).
  static std::vector<std::string> flux_values_column(const std::string& body) {
    // With the header ",result,table,_value" the column is 3, and the row ",,0,cpu" then gives
    // "cpu". The leading empty cell counts as column 0.
    std::vector<std::string> values;
    std::optional<std::size_t> column;
    std::size_t line_number = 0;
    for (std::size_t at = 0; at < body.size(); ++line_number) {
      auto end = body.find('\n', at);
      if (end == std::string::npos) end = body.size();
      std::string_view line(body.data() + at, end - at);
      at = end + 1;
      // CSV lines from the server end in CRLF. A \r left in place would stay on the last cell, and
      // "_value" as the last header would not be recognised.
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#')) continue;
      std::vector<std::string_view> cells;
      for (std::size_t from = 0;;) {
        auto comma = line.find(',', from);
        auto cell = line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
        while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
        cells.push_back(cell);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
      }
      if (!column) {
        // The first row that is not an annotation is the header.
        for (std::size_t index = 0; index < cells.size(); ++index)
          if (cells[index] == "_value") {
            column = index;
            break;
          }
        // Without a "_value" header no row can give a value, so reading stops with an empty list.
        if (!column) return values;
        continue;
      }
      // Rows shorter than the header are skipped, which also keeps the index inside the row.
      if (*column < cells.size()) values.emplace_back(cells[*column]);
    }
    return values;
  }

  // The two names that a tag or field request needs. The braces that fill it rely on this order,
  // database first.
  struct MeasurementNames {
    std::string database;
    std::string measurement;
  };

  Result<std::vector<TreeNode>> measurement_children(const std::string& parent,
                                                     const std::optional<Json>& metadata) const {
    TESSALINE_LOG_INFO("为测量节点获取 Tags 和 Fields (统一客户端)");
    std::vector<TreeNode> nodes;
    MeasurementNames names;
    // A metadata object is used alone: if it lacks a name, the id isn't tried and the check below
    // ends the listing.
    if (metadata && metadata->is_object()) {
      names = {metadata_text(*metadata, "database"), metadata_text(*metadata, "measurement")};
    } else {
      std::string_view id = parent;
      // "measurement_" has 12 characters. The first underscore after it separates the names, so
      // "measurement_mydb_cpu" gives "mydb" and "cpu". The split is done on the encoded text, and
      // each part is decoded afterwards.
      if (id.starts_with("measurement_")) id.remove_prefix(12);
      const auto underscore = id.find('_');
      if (underscore == std::string_view::npos) {
        TESSALINE_LOG_WARN("无法解析 measurement 节点 ID: {}", parent);
        return nodes;
      }
      names = {decode_node_id_part(id.substr(0, underscore)), decode_node_id_part(id.substr(underscore + 1))};
    }
    // Stops before any request, since a statement with an empty database or measurement name
    // couldn't give a useful answer.
    if (names.database.empty() || names.measurement.empty()) {
      TESSALINE_LOG_WARN("数据库名或 measurement 名为空: db={}, measurement={}", names.database, names.measurement);
      return nodes;
    }
    TESSALINE_LOG_DEBUG("获取 measurement 子节点: db={}, measurement={}", names.database, names.measurement);
    // Tags come before fields in the result. A failure of either is only logged, and the nodes of
    // the other are still returned.
    if (auto tags = get_tag_keys(names.database, names.measurement); !tags) {
      TESSALINE_LOG_WARN("获取标签列表失败: {}", tags.error().render());
    } else {
      add_tag_nodes(nodes, parent, names, *tags);
      TESSALINE_LOG_INFO("获取到 {} 个标签 (统一客户端)", tags->size());
    }
    if (auto fields = get_field_keys(names.database, names.measurement); !fields) {
      TESSALINE_LOG_WARN("获取字段列表失败: {}", fields.error().render());
    } else {
      add_field_nodes(nodes, parent, names, *fields);
      TESSALINE_LOG_INFO("获取到 {} 个字段 (统一客户端)", fields->size());
    }
    TESSALINE_LOG_INFO("为测量节点创建了 {} 个子节点（tags + fields）(统一客户端)", nodes.size());
    return nodes;
  }

  // Serves both group nodes; `tags` chooses between tag keys and field keys. These nodes depend on
  // their metadata, and the id is never parsed for names.
  Result<std::vector<TreeNode>> group_children(const std::string& parent, const std::optional<Json>& metadata,
                                               bool tags) const {
    TESSALINE_LOG_INFO(
        "{}", tags ? "为 Tags 分组节点获取标签列表 (统一客户端)" : "为 Fields 分组节点获取字段列表 (统一客户端)");
    std::vector<TreeNode> nodes;
    if (!metadata || !metadata->is_object()) {
      TESSALINE_LOG_WARN("{}", tags ? "Tags 分组节点没有元数据" : "Fields 分组节点没有元数据");
      return nodes;
    }
    // The second key is tried only when the first is absent. A first key whose value isn't a
    // string gives an empty name, and the second isn't looked at.
    auto pick = [&](const char* first, const char* second) {
      auto found = metadata->find(first);
      if (found == metadata->end()) found = metadata->find(second);
      return found != metadata->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    MeasurementNames names{pick("database", "databaseName"), pick("measurement", "tableName")};
    if (names.database.empty() || names.measurement.empty()) {
      TESSALINE_LOG_WARN("{}", tags ? "Tags 分组节点缺少必要的元数据" : "Fields 分组节点缺少必要的元数据");
      return nodes;
    }
    if (tags) {
      TESSALINE_LOG_DEBUG("获取标签: database={}, measurement={}", names.database, names.measurement);
      auto listed = get_tag_keys(names.database, names.measurement);
      if (!listed) {
        TESSALINE_LOG_WARN("获取标签列表失败: {}", listed.error().render());
        return nodes;
      }
      add_tag_nodes(nodes, parent, names, *listed);
      TESSALINE_LOG_INFO("获取到 {} 个标签 (统一客户端)", nodes.size());
    } else {
      TESSALINE_LOG_DEBUG("获取字段: database={}, measurement={}", names.database, names.measurement);
      auto listed = get_field_keys(names.database, names.measurement);
      if (!listed) {
        TESSALINE_LOG_WARN("获取字段列表失败: {}", listed.error().render());
        return nodes;
      }
      add_field_nodes(nodes, parent, names, *listed);
      TESSALINE_LOG_INFO("获取到 {} 个字段 (统一客户端)", nodes.size());
    }
    return nodes;
  }

  // Stores each name under two keys, the same pairs that group_children looks up, so either
  // spelling can be read from these nodes.
  static void describe(TreeNode& node, const MeasurementNames& names) {
    node.with_metadata("database", names.database)
        .with_metadata("measurement", names.measurement)
        .with_metadata("databaseName", names.database)
        .with_metadata("tableName", names.measurement);
  }

  static void add_tag_nodes(std::vector<TreeNode>& nodes, const std::string& parent, const MeasurementNames& names,
                            const std::vector<TagInfo>& tags) {
    for (const auto& tag : tags) {
      // The parent id is part of the node id, so the same tag name under two measurements gives
      // nodes that can be told apart.
      TreeNode node(tag_node_id(parent, tag.name), tag.name, TreeNodeType::Tag);
      node.with_parent(parent).as_leaf().with_metadata("tag", tag.name).with_metadata("tagName", tag.name);
      describe(node, names);
      nodes.push_back(std::move(node));
    }
  }

  static void add_field_nodes(std::vector<TreeNode>& nodes, const std::string& parent, const MeasurementNames& names,
                              const std::vector<FieldInfo>& fields) {
    for (const auto& field : fields) {
      // The type is handed over as text from field_type_text, so a field of unknown type appears
      // as a string.
      auto node = make_field_node(field.name, parent, std::string(field_type_text(field.field_type)));
      node.with_metadata("field", field.name);
      describe(node, names);
      nodes.push_back(std::move(node));
    }
  }

  utils::ConnectionConfig config_;
  // The request paths are appended to it as they are, each with its own leading slash.
  std::string base_url_;
  utils::HttpClient http_;
};

}  // namespace

// Prepares the base URL and the HTTP client and returns at the first of them that fails, with the
// cause inside the new error. No statement is sent, so success says nothing about the server being
// reachable; test_connection finds that out.
Result<std::shared_ptr<const InfluxDB1Client>> InfluxDB1Client::create(const utils::ConnectionConfig& config) {
  auto base_url = connection_base_url(config);
  if (!base_url) return std::unexpected(Error("创建HTTP客户端失败", std::move(base_url).error()));
  auto http = build_connection_http_client(config);
  if (!http) {
    // The message follows from whether a proxy is enabled, not from what actually failed; the
    // exact reason is in the enclosed cause.
    const bool proxy = config.proxy_config && config.proxy_config->enabled;
    return std::unexpected(Error(proxy ? "创建代理配置失败" : "创建HTTP客户端失败", std::move(http).error()));
  }
  TESSALINE_LOG_INFO("创建 InfluxDB 客户端: {}:{}", config.host, config.port);
  return std::make_shared<const HttpInfluxDB1Client>(config, std::move(*base_url), std::move(*http));
}

}  // namespace tessaline::database::influxdb
