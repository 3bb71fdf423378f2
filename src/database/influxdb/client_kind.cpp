/*
 * Presents an InfluxDB connection of generation 1, 2 or 3 as a KindClient: calls go to the driver
 * that detection chose, and the methods here settle what differs between generations. A query
 * first has its language resolved by language_for, then unified_query sends it through the driver
 * and converts the answer. Methods that answer a KindStatement only build text and its language
 * for the caller to run. Bucket administration and the server figures work from the connection's
 * configuration, beside the driver. The driver can change during the client's life, when
 * test_connection replaces a provisional one, so methods fetch it through current(), which copies
 * the pointer under the mutex.
 */
#include "database/influxdb/client_kind.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "database/influxdb/admin_statements.hpp"
#include "database/influxdb/destination_statements.hpp"
#include "database/influxdb/influx_rows.hpp"
#include "database/influxdb/schema_document.hpp"
#include "database/influxdb/schema_tree.hpp"
#include "database/influxdb/server_metrics.hpp"
#include "database/influxdb/sql.hpp"
#include "database/influxdb/v2_admin.hpp"
#include "database/influxdb/version.hpp"
#include "utils/config.hpp"
#include "utils/logger.hpp"

namespace tessaline::database::influxdb {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

constexpr std::string_view UNIFIED_TARGET = "Tessaline::database::influxdb_client";

// Uses the steady clock, so a change of the system time during a query cannot distort the figure.
// The cast cuts off fractions: 1.9 ms reads as 1.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Every value other than Flux and SQL becomes InfluxQL, IoTDBSql included. language_for filters
// IoTDBSql out beforehand, so that value does not get here from execute_query.
QueryLanguage driver_language(StatementLanguage language) {
  switch (language) {
    case StatementLanguage::Flux:
      return QueryLanguage::Flux;
    case StatementLanguage::SQL:
      return QueryLanguage::SQL;
    default:
      return QueryLanguage::InfluxQL;
  }
}

//! What a 2.x/3.x connection speaks when the caller names no language.
StatementLanguage configured_language(const utils::ConnectionConfig& config, bool v3) {
  // A configured name that does not parse, or that names IoTDBSql, raises no error; the choice
  // falls through to the generation's default below.
  if (config.default_query_language)
    if (auto language = parse_statement_language(*config.default_query_language);
        language && *language != StatementLanguage::IoTDBSql)
      return *language;
  return v3 ? StatementLanguage::SQL : StatementLanguage::Flux;
}

// The common path of plain and streamed queries and of the statistics queries. The language must
// already be resolved for the connection, since nothing here checks it against the server's
// generation. A null sink means the caller wants the whole answer in the result.
Result<QueryResult> unified_query(const InfluxDriver& driver, const utils::ConnectionConfig& config,
                                  std::string_view statement, std::optional<std::string_view> database,
                                  StatementLanguage language, const FirstSeriesSink* sink = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  // The statement and database are copied into strings the query owns. An absent database stays
  // absent instead of becoming an empty name.
  DriverQuery query{.timeout = config.query_timeout,
                    .query = std::string(statement),
                    .database = database ? std::optional<std::string>(std::string(*database)) : std::nullopt,
                    .language = driver_language(language),
                    .sink = sink};
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("执行查询: {}", loggable_statement(statement, query.language));
  }
  auto answer = driver.query(query);
  if (!answer) return std::unexpected(std::move(answer).error());
  // Taken before the rows are converted, so the conversion does not count. The result prefers the
  // time the driver reports, while the log line below shows the one measured here: with 12
  // reported and 15 measured, the result carries 12 and the log 15.
  const std::uint64_t elapsed = elapsed_ms(start);
  QueryResult result = query_result_from_items(std::move(answer->results), answer->execution_time_ms.value_or(elapsed));
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", elapsed, result.row_count.value_or(0));
  }
  return result;
}

//! The first row of an answer's first series; nothing when it has none.
std::optional<RowRef> first_row(const QueryResult& answer) {
  // The order of the tests matters: each one makes the next front() or dereference valid. An
  // answer without results, one whose result has no series list and one whose list is empty all
  // count as having no row.
  if (answer.results.empty() || !answer.results.front().series || answer.results.front().series->empty())
    return std::nullopt;
  const auto& rows = answer.results.front().series->front().values;
  if (rows.empty()) return std::nullopt;
  return rows[0];
}

// Carries the optional id along with the name and organization, so the admin API receives
// everything the caller knew about the bucket.
BucketSelector selector(const AdminTarget& target) {
  return BucketSelector{target.id, target.name, target.organization};
}

//! Organisations and buckets through the server's 2.x API, beside the driver.
class V2Buckets final : public BucketAdministration {
 public:
  explicit V2Buckets(const ConnectionConfig& config) : admin_(config) {}
  Result<std::vector<std::string>> organizations() const override { return admin_.organizations(); }
  Result<OrganizationInfo> organization_info(const AdminTarget& organization) const override {
    // An id wins over the name: when both are given, the name is not looked at.
    return organization.id ? admin_.organization_by_id(*organization.id) : admin_.organization_info(organization.name);
  }
  Result<std::vector<std::string>> buckets(const std::optional<std::string>& organization) const override {
    return admin_.buckets(organization);
  }
  Result<BucketInfo> bucket_info(const AdminTarget& bucket) const override { return admin_.bucket(selector(bucket)); }
  Status create_bucket(const CreateBucketRequest& request) const override { return admin_.create_bucket(request); }
  Status delete_bucket(const AdminTarget& bucket) const override { return admin_.delete_bucket(selector(bucket)); }
  Status update_bucket_retention(const AdminTarget& bucket,
                                 std::optional<std::int64_t> retention_period) const override {
    return admin_.update_bucket_retention(selector(bucket), retention_period);
  }

 private:
  V2Admin admin_;
};

//! The client of one InfluxDB connection of any generation: its configuration and the driver that
//! detection chose for it.
class UnifiedInfluxClient final : public KindClient {
 public:
  // Members are initialised in the order of their declaration, not of this list. buckets_ is
  // declared after config_ and is built from the member, because the parameter of nearly the same
  // name has already been moved from.
  UnifiedInfluxClient(ConnectionConfig config, ConnectedDriver connected)
      : config_(std::move(config)),
        driver_(std::move(connected.driver)),
        provisional_(connected.provisional),
        buckets_(config_) {}

  DatabaseClientKind kind() const override { return DatabaseClientKind::InfluxDB; }
  std::string_view kind_name() const override { return "InfluxDB"; }
  // Hands out shared ownership, so a caller may go on using the driver after test_connection has
  // put another in its place.
  std::shared_ptr<const InfluxDriver> influx_driver() const override { return current(); }
  const ConnectionConfig* influx_config() const override { return &config_; }

  // Resolves the language in a fixed order: the generation's limits, then the request, then the
  // configuration, then the default. On 1.x a request for SQL still gives InfluxQL, and the
  // configured language is not consulted. On 2.x with nothing requested and nothing configured the
  // answer is Flux.
  StatementLanguage language_for(std::optional<StatementLanguage> requested) const override {
    const auto& info = current()->info();
    // A 1.x server answers Flux too when it has Flux on; the driver says so when it has not.
    if (info.kind == InfluxVersion::V1)
      return requested == StatementLanguage::Flux ? StatementLanguage::Flux : StatementLanguage::InfluxQL;
    // A request for IoTDBSql is treated as if no language had been named.
    if (requested && *requested != StatementLanguage::IoTDBSql) return *requested;
    return configured_language(config_, info.kind == InfluxVersion::V3);
  }
  // The native language of the generation, whatever the connection configures. It can therefore
  // differ from language_for: a 2.x connection configured for InfluxQL still answers Flux here.
  std::optional<StatementLanguage> own_language() const override {
    switch (current()->info().kind) {
      case InfluxVersion::V1:
        return StatementLanguage::InfluxQL;
      case InfluxVersion::V2:
        return StatementLanguage::Flux;
      case InfluxVersion::V3:
        return StatementLanguage::SQL;
    }
    return StatementLanguage::InfluxQL;
  }
  Result<QueryResult> execute_query(std::string_view statement, std::optional<std::string_view> database,
                                    std::optional<StatementLanguage> language) const override {
    return unified_query(*current(), config_, statement, database, language_for(language));
  }
  // Same path as execute_query, with the sink passed by address; the language is resolved in the
  // same way, so both run a statement identically apart from the delivery of rows.
  Result<QueryResult> execute_query_streamed(std::string_view statement, std::optional<std::string_view> database,
                                             const FirstSeriesSink& sink,
                                             std::optional<StatementLanguage> language) const override {
    return unified_query(*current(), config_, statement, database, language_for(language), &sink);
  }
  Status write_line_protocol(std::string_view database, std::string_view line_protocol,
                             const LineWriteOptions& options) const override {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("写入 Line Protocol 数据到数据库: {}", database);
    auto written = current()->write(line_protocol, WriteTarget{.database = std::string(database),
                                                               .retention_policy = options.retention_policy,
                                                               .precision = options.precision,
                                                               .consistency = options.consistency,
                                                               .gzip = options.gzip});
    if (!written) return std::unexpected(std::move(written).error());
    TESSALINE_LOG_INFO("Line Protocol 数据写入成功");
    return {};
  }

  Result<std::vector<std::string>> get_databases() const override {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("获取数据库列表");
    return current()->list_databases();
  }
  Result<std::vector<std::string>> get_measurements(std::string_view database) const override {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("获取测量列表: {}", database);
    return current()->list_measurements(database);
  }
  Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view database) const override {
    return current()->list_retention_policies(database);
  }
  //! The server's field and tag keys of the measurement.
  Result<TableSchema> get_table_schema(std::string_view database, std::string_view measurement) const override {
    // The description is a local copy that nothing else reads, so the keys, value lists and names
    // can be moved out of it.
    TESSALINE_ASSIGN_OR_RETURN(auto description, current()->describe_measurement(database, measurement));
    TableSchema schema;
    for (auto& tag : description.tags) schema.tags.push_back(TagInfo{std::move(tag.key), std::move(tag.values), 0});
    for (auto& field : description.fields)
      schema.fields.push_back(FieldInfo{std::move(field.name), field.type, std::nullopt});
    return schema;
  }
  //! The page asks for the connection node's children instead.
  Result<std::vector<TreeNode>> get_tree_nodes() const override { return std::vector<TreeNode>{}; }
  Result<Json> schema_document(std::string_view database) const override {
    return influxdb::schema_document(*this, database, v3());
  }
  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<Json>& metadata) const override {
    return tree_children(*current(), config_.id, parent_node_id, node_type, metadata);
  }
  Result<std::uint64_t> test_connection() const override;

  Status create_database(std::string_view name) const override { return change(name, true); }
  // Lists the databases anew and checks the name against that list before anything is deleted. A
  // listing that fails or a check that is not met returns its error, and the drop is not sent.
  Status drop_database(std::string_view name) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto names, get_databases());
    TESSALINE_RETURN_IF_ERROR(exactly_one_listed(names, name, name));
    return change(name, false);
  }
  // Points into this client, so the pointer is valid only as long as the client lives. It is
  // answered for every generation, without asking the server.
  Result<const BucketAdministration*> bucket_administration() const override { return &buckets_; }

  // Generation 1 has its own reader; 2 and 3 share the Prometheus one. The generation is read once
  // into a local so that the whole reading follows one choice, even if the driver is replaced
  // meanwhile.
  Result<RemoteSystemMetrics> server_metrics(const std::optional<CounterReading>& before) const override {
    const int generation = this->generation();
    if (generation == 1) return read_influxdb1(config_, before);
    auto figures = read_prometheus(config_, generation, before);
    if (figures && generation == 3) {
      // The server's own listing, less its internal database.
      if (auto names = current()->list_databases()) {
        // Matches by prefix, so any name that begins with "_internal" is left out of the count:
        // "_internal", "a" and "b" give 2.
        std::erase_if(*names, [](const std::string& name) { return name.starts_with("_internal"); });
        figures->database_count = names->size();
        figures->present("database_count");
      } else {
        // A failed listing does not fail the whole reading. Only this figure is marked absent,
        // with the error as its reason, and the other metrics are still returned.
        figures->absent_failed("database_count", "database_list_failed", names.error());
      }
    }
    return figures;
  }
  DiskSize database_disk_size(const std::string& database) const override;
  DatabaseFigures database_figures(const std::string& database) const override {
    return listed_database_figures(*this, database);
  }
  Result<KindStatement> table_query(std::string_view query_type, std::string_view, std::string_view table,
                                    std::optional<std::uint32_t> limit) const override {
    // Nothing comes back for a query type the builder does not know; that becomes an Unsupported
    // error carrying the type both in its text and as the argument of its message key.
    auto statement = table_query_statement(query_type, table, limit);
    if (!statement)
      return std::unexpected(Error(fmt::format("不支持的查询类型: {}", query_type), utils::ErrorKind::Unsupported)
                                 .with_key("query_type_unsupported", {std::string(query_type)}));
    return influxql(std::move(*statement));
  }
  Result<KindStatement> preview(std::string_view, std::string_view table, std::int64_t rows) const override {
    return influxql(preview_statement(table, rows));
  }
  // A 3.x server takes the database from the request and refuses InfluxQL's ON.
  Result<KindStatement> field_listing(std::string_view database,
                                      const std::optional<std::string>& table) const override {
    // The second argument names the result column that holds the keys, so whoever runs the
    // statement can find them in the answer.
    return influxql(show_field_keys_statement(on_database(database), table), influxql_column::FIELD_KEY);
  }
  std::optional<KindStatement> tag_listing(std::string_view database,
                                           const std::optional<std::string>& table) const override {
    return influxql(show_tag_keys_statement(on_database(database), table), influxql_column::TAG_KEY);
  }
  Result<KindStatement> tag_value_listing(std::string_view database, std::string_view key,
                                          const std::optional<std::string>& table) const override {
    // The 3.x form takes no database argument at all, so on that generation the caller has to send
    // the database with the request.
    if (v3()) return influxql(show_all_tag_values_statement(key, table), influxql_column::TAG_VALUE);
    return influxql(show_tag_values_statement(database, key, table), influxql_column::TAG_VALUE);
  }
  Result<KindStatement> point_count(std::string_view, std::string_view table) const override {
    // 3.x counts rows exactly; InfluxQL's COUNT(*) counts each field apart.
    if (v3())
      return KindStatement{.text = fmt::format("SELECT count(*) AS count FROM {}", sql_identifier(table)),
                           .language = StatementLanguage::SQL};
    return influxql(count_statement(table));
  }
  std::optional<KindStatement> edge_point(std::string_view table, bool newest) const override {
    return influxql(edge_point_statement(table, newest));
  }
  Result<KindStatement> drop_table(std::string_view table) const override {
    return influxql(drop_measurement_statement(table));
  }
  std::optional<KindStatement> series_listing(std::string_view database) const override {
    // 3.x lists no series.
    if (v3()) return std::nullopt;
    return influxql(show_series_statement(database));
  }
  std::optional<DestinationStatements> destination_statements(std::string_view database,
                                                              std::string_view table) const override {
    return influxdb::destination_statements(generation(), database, table);
  }
  std::optional<FieldTypeListing> field_type_listing(std::string_view database,
                                                     const std::set<std::string>& tables) const override {
    return influxdb::field_type_listing(generation(), database, tables);
  }
  std::optional<KindStatement> internal_database_check() const override { return influxdb::internal_database_check(); }
  Result<KindStatement> create_retention_policy(const RetentionPolicyConfig& config) const override {
    // The qualified call runs the inherited version rather than dispatching back to this override,
    // which would recurse without end.
    if (v3()) return TableStatements::create_retention_policy(config);
    TESSALINE_ASSIGN_OR_RETURN(auto statement, create_retention_policy_statement(config));
    return influxql(std::move(statement));
  }
  Result<KindStatement> alter_retention_policy(const RetentionPolicyConfig& config) const override {
    if (v3()) return TableStatements::alter_retention_policy(config);
    TESSALINE_ASSIGN_OR_RETURN(auto statement, alter_retention_policy_statement(config));
    return influxql(std::move(statement));
  }
  Result<KindStatement> drop_retention_policy(std::string_view policy, std::string_view database) const override {
    if (v3()) return TableStatements::drop_retention_policy(policy, database);
    return influxql(drop_retention_policy_statement(policy, database));
  }
  std::optional<Status> remove_table(std::string_view database, std::string_view table) const override {
    return current()->remove_table(database, table);
  }
  std::optional<Result<Json>> table_statistics(std::string_view database, std::string_view table) const override;

  // Nothing, rather than an error, tells the caller that this generation has no such history. The
  // two methods below follow the same rule.
  std::optional<StatisticsHistory> statistics_history() const override {
    if (generation() != 1) return std::nullopt;
    return influxdb1_statistics_history(config_);
  }
  std::optional<StatementCounts> statement_counts(std::string_view window) const override {
    if (generation() != 1) return std::nullopt;
    return influxdb1_statement_counts(config_, window);
  }
  std::optional<Result<DataSpan>> data_span() const override {
    if (generation() != 1) return std::nullopt;
    return influxdb1_data_span(config_);
  }
  // A failed health check is returned as the error. A server that answers without naming its
  // version gets the inherited answer, so a placeholder is not passed off as a real version.
  Result<std::string> reported_version() const override {
    auto report = current()->health_check();
    if (!report) return std::unexpected(std::move(report).error());
    // The driver's placeholder ("2.x") stands where the server named no version.
    if (!report->version_reported || report->version.empty()) return ServerMetricsReader::reported_version();
    return std::move(report->version);
  }

  Json server_identity() const override;

 private:
  // An empty column name leaves name_columns empty; otherwise the statement carries that single
  // entry.
  static KindStatement influxql(std::string text, std::string_view names = {}) {
    KindStatement statement{.text = std::move(text), .language = StatementLanguage::InfluxQL};
    if (!names.empty()) statement.name_columns.emplace_back(names);
    return statement;
  }
  // The tests against 1, 2 and 3 throughout the class depend on the numeric values of the
  // InfluxVersion enumerators, so renumbering them would change behaviour here. Each call takes
  // the lock and may see a newly replaced driver; keep the number in a local where several steps
  // must agree.
  int generation() const { return static_cast<int>(current()->info().kind); }
  bool v3() const { return generation() == 3; }
  std::string_view on_database(std::string_view database) const { return v3() ? std::string_view() : database; }
  // The lock covers only the copy of the pointer, not the request made with it, so slow queries do
  // not block one another here. The copy keeps the driver alive if it is replaced during the
  // request. Do not call this with mutex_ held: the mutex is not recursive.
  std::shared_ptr<const InfluxDriver> current() const {
    std::lock_guard lock(mutex_);
    return driver_;
  }
  Status change(std::string_view name, bool create) const {
    {
      constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
      TESSALINE_LOG_DEBUG("{}: {}", create ? "创建数据库" : "删除数据库", name);
    }
    auto driver = current();
    return create ? driver->create_database(name) : driver->drop_database(name);
  }

  ConnectionConfig config_;
  //! A provisional driver is replaced once, by the one detection names.
  mutable std::mutex mutex_;
  // Mutable because test_connection is const yet replaces it. Read it through current() and write
  // it only under mutex_.
  mutable std::shared_ptr<const InfluxDriver> driver_;
  // True while the driver is an assumption rather than the outcome of detection. It only goes from
  // true to false, and is guarded by mutex_ as well.
  mutable bool provisional_;
  V2Buckets buckets_;
};

// Each generation names its version on its own health answer; a 1.x server (also one reached
// through its 2.x API) adds its diagnostics, which only an administrator may read.
Json UnifiedInfluxClient::server_identity() const {
  auto driver = current();
  auto health = driver->health_check();
  Json identity{{"type", "influxdb"}};
  // False both when the health check failed and when the server answered without naming a version,
  // so a placeholder never enters the identity.
  const bool reported = health && health->version_reported;
  if (reported) identity["version"] = health->version;
  // The second test catches a 1.x server reached with another generation's driver: a reported
  // "1.8.10" asks for diagnostics even when the driver's kind is V2. The explicit InfluxQL in the
  // query keeps a configured default language from being used.
  if (driver->info().kind == InfluxVersion::V1 || (reported && leading_major_version(health->version) == 1u)) {
    // A refusal is ignored, so a user without the rights simply gets an identity without
    // diagnostics.
    if (auto diagnostics = execute_query("SHOW DIAGNOSTICS", std::nullopt, StatementLanguage::InfluxQL))
      identity["diagnostics"] = query_result_to_value(*diagnostics);
  }
  // A size of 1 means only the type was entered. With a failed health check that says nothing
  // about the server, so the answer is null; a server that answered without a version still yields
  // the object with its type alone.
  if (identity.size() == 1 && !health) return nullptr;
  return identity;
}

// A provisional driver is tested, and replaced by the detected one once the server answers.
Result<std::uint64_t> UnifiedInfluxClient::test_connection() const {
  constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
  TESSALINE_LOG_DEBUG("测试 InfluxDB 连接");
  auto assumed = current();
  // Runs without the lock, since it waits on the network and other threads must be able to fetch
  // the driver meanwhile.
  auto tested = assumed->test_connection();
  {
    std::lock_guard lock(mutex_);
    // With a driver that detection has settled, the test above is the whole job and its outcome is
    // returned as it is.
    if (!provisional_) return tested;
  }
  // A server that is still not there keeps the assumed driver; one that answers is asked again
  // which generation it is.
  if (!tested &&
      (tested.error().kind() == utils::ErrorKind::Network || tested.error().kind() == utils::ErrorKind::Timeout))
    return tested;
  // Reached when the test succeeded or failed with some other kind of error, such as a refusal by
  // the server. Such a failure may come from assuming the wrong generation, so detection runs even
  // then.
  auto connected = connect_driver(config_);
  // Detection that fails or is again only provisional changes nothing: the assumed driver stays,
  // the flag stays true and a later test tries again.
  if (!connected || connected->provisional) return tested;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because the lines below still use connected->driver.
    driver_ = connected->driver;
    provisional_ = false;
  }
  // When the assumed generation was right, the first outcome stands, success or error. Otherwise
  // it came from the wrong driver, so the test is repeated with the new one and that outcome is
  // returned.
  if (connected->driver->info().kind == assumed->info().kind) return tested;
  TESSALINE_LOG_INFO("检测到 InfluxDB {}，改用其驱动", connected->driver->info().version);
  return connected->driver->test_connection();
}

// 3.x counts a table exactly in one SQL statement; its fields and tags come from its schema.
std::optional<Result<Json>> UnifiedInfluxClient::table_statistics(std::string_view database,
                                                                  std::string_view table) const {
  // Nothing means that this client offers no statistics of its own for the generation; an error
  // met while computing them is a Result inside the optional instead.
  if (!v3()) return std::nullopt;
  // The lambda is called on the spot. It gives the ASSIGN_OR_RETURN macros a function returning
  // Result<Json> to return from, and its value is then wrapped in the optional.
  return [&]() -> Result<Json> {
    TESSALINE_ASSIGN_OR_RETURN(auto description, current()->describe_measurement(database, table));
    auto quoted = sql_identifier(table);
    TESSALINE_ASSIGN_OR_RETURN(
        auto counted,
        unified_query(*current(), config_,
                      fmt::format("SELECT count(*) AS total, min(time) AS first, max(time) AS last FROM {}", quoted),
                      database, StatementLanguage::SQL));
    // These values stand if the query gives no row or fewer than three columns. The columns are
    // read by position, so their order in the SELECT must stay total, first, last. A time that is
    // not text, as for a table without rows, stays null.
    Json total = 0, first = nullptr, last = nullptr;
    if (auto row = first_row(counted)) {
      if (row->size() >= 3) {
        total = (*row)[0].to_json();
        if ((*row)[1].is_text()) first = std::string((*row)[1].text());
        if ((*row)[2].is_text()) last = std::string((*row)[2].text());
      }
    }
    // A series is one combination of tag values.
    Json series = total.is_number() && total.get<std::int64_t>() > 0 ? Json(1) : Json(0);
    // Without tags, all rows form one series, so the value set above is 1 or, for an empty table,
    // 0. With tags the distinct combinations are counted: rows (a,x), (a,x) and (b,x) for host and
    // region give 2. DISTINCT keeps NULL as a value, so rows lacking a tag form a combination of
    // their own.
    if (!description.tags.empty()) {
      std::string tags;
      // The separator is added only once the list has content, so host and region become two
      // quoted names with one comma between them. Quoting each key keeps unusual names from
      // breaking the statement.
      for (const auto& tag : description.tags) tags += (tags.empty() ? "" : ", ") + sql_identifier(tag.key);
      TESSALINE_ASSIGN_OR_RETURN(
          auto distinct,
          unified_query(*current(), config_,
                        fmt::format("SELECT count(*) AS series FROM (SELECT DISTINCT {} FROM {})", tags, quoted),
                        database, StatementLanguage::SQL));
      // If the query yields no row, the 0 or 1 set earlier remains.
      if (auto row = first_row(distinct); row && !row->empty()) series = (*row)[0].to_json();
    }
    // total may be moved only here, since the series fallback above still reads it. The estimate
    // flag is false because the total comes from count(*).
    return Json{{"database", std::string(database)},   {"fieldCount", description.fields.size()},
                {"firstTimestamp", std::move(first)},  {"lastTimestamp", std::move(last)},
                {"measurement", std::string(table)},   {"seriesCount", std::move(series)},
                {"tagCount", description.tags.size()}, {"totalRecords", std::move(total)},
                {"totalRecordsEstimated", false},      {"type", std::string(kind_name())}};
  }();
}

// A 1.x database's shards (SHOW STATS), a 2.x bucket's shards (/metrics; the bucket's name, or
// "bucket:{organization}/{bucket}").
DiskSize UnifiedInfluxClient::database_disk_size(const std::string& database) const {
  const int generation = this->generation();
  if (generation == 1) return influxdb1_database_size(config_, database);
  if (generation == 2) {
    // "bucket:<organization>/<bucket>" names the organization too; a bare name is found by name.
    std::string bucket = database;
    std::optional<std::string> organization;
    // The split is at the last slash: "bucket:acme/metrics" has it at position 11, so the
    // organization is the 4 characters from position 7, "acme", and the bucket is "metrics".
    // "bucket:a/b/c" gives organization "a/b" and bucket "c". A name without the prefix, or
    // without a slash, is looked up whole and with no organization.
    if (database.starts_with("bucket:") && database.find('/') != std::string::npos) {
      organization = database.substr(7, database.rfind('/') - 7);
      bucket = database.substr(database.rfind('/') + 1);
    }
    // The shard figures are found by bucket id, so the name has to be resolved first. When either
    // step fails, the size is left empty and the error is kept as the reason, instead of reporting
    // 0 bytes.
    auto info = buckets_.bucket_info(AdminTarget{.id = std::nullopt, .name = bucket, .organization = organization});
    if (!info)
      return {.bytes = std::nullopt,
              .reason = info.error().message(),
              .reason_key = "disk_size_unread",
              .reason_failure = std::make_shared<const utils::Error>(info.error())};
    auto bytes = bucket_shard_bytes(config_, info->id);
    if (!bytes)
      return {.bytes = std::nullopt,
              .reason = bytes.error().render(),
              .reason_key = "disk_size_unread",
              .reason_failure = std::make_shared<const utils::Error>(bytes.error())};
    return {.bytes = *bytes, .reason = {}};
  }
  // Reached by 3.x, for which no size per database is read; the reason lets the caller explain the
  // missing figure.
  return {
      .bytes = std::nullopt, .reason = "此类服务器不按数据库报告已用空间", .reason_key = "disk_size_not_by_database"};
}

}  // namespace

// Takes over an already connected driver, together with its provisional flag, and makes no request
// of its own.
std::shared_ptr<const KindClient> make_client_kind(ConnectionConfig config, ConnectedDriver driver) {
  return std::make_shared<const UnifiedInfluxClient>(std::move(config), std::move(driver));
}

// Runs detection first and returns its error if it fails. A provisional driver is not an error:
// the client is built with it, and test_connection can replace it later. The configuration is
// copied, so the caller's object need not outlive the client.
Result<std::shared_ptr<const KindClient>> make_client_kind(const ConnectionConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto driver, connect_driver(config));
  return make_client_kind(config, std::move(driver));
}

}  // namespace tessaline::database::influxdb
