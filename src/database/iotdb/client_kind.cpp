/*
 * Presents one IoTDB session client as the program's general database client, turning calls about
 * databases, tables and trees into IoTDB paths, statements and backend calls. Two kinds of method
 * run through IoTDBKind: some build a statement and return it for the caller to run, others call
 * the backend under a shared mutex. That mutex is not recursive, so a method that goes through
 * another locking method has to leave the lock free first. The free helpers for the tree and the
 * connection test take no lock and rely on their caller holding it. Features with no IoTDB
 * counterpart answer an Unsupported error, an empty result or no statement, without touching the
 * backend.
 */
#include "database/iotdb/client_kind.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "database/iotdb/management_nodes.hpp"
#include "database/iotdb/paths.hpp"
#include "database/iotdb/series_statements.hpp"
#include "database/iotdb/server_metrics.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::database::iotdb {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

// A fixed name for this client's log lines, kept apart from the C++ namespace.
constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb_official_client";

// The steady clock keeps the span from going negative when the system time is changed. The cast
// cuts off fractions, so 1.9 ms counts as 1 and a very quick answer can be 0.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The push order is the order of the result: containers other than functions and triggers, then
// the storage groups, then functions and triggers. The backend call needs the client's lock, which
// get_tree_nodes holds while this runs.
Result<std::vector<TreeNode>> tree_nodes(IoTDBBackend& client) {
  TESSALINE_LOG_DEBUG("获取IoTDB树节点");
  std::vector<TreeNode> nodes;
  // The containers are the program's own: the page words them by their label key.
  auto container = [](const ManagementContainer& made) {
    TreeNode node(std::string(made.id), std::string(made.name), made.type);
    node.is_system = made.system;
    // The metadata lets a reader tell a container from a real database node, and label_key carries
    // the text to look up for display. System containers get the category "info_container", the
    // others "management_container".
    node.with_metadata(IotdbNodeMetadata{.is_container = true,
                                         .node_category = made.system ? "info_container" : "management_container",
                                         .label_key = std::string(made.label_key)});
    return node;
  };
  const auto& made = management_containers();
  for (const auto& one : made)
    if (one.type != TreeNodeType::Function && one.type != TreeNodeType::Trigger) nodes.push_back(container(one));
  // A failure here ends the whole listing: the containers already collected are dropped and the
  // caller gets the error, not half a tree.
  TESSALINE_ASSIGN_OR_RETURN(auto groups, client.get_storage_groups());
  // The prefix goes into the id while the shown name stays as listed: group root.sg1 becomes id
  // "sg_root.sg1" with name "root.sg1".
  for (const auto& group : groups) nodes.emplace_back("sg_" + group, group, TreeNodeType::StorageGroup);
  for (const auto& one : made)
    if (one.type == TreeNodeType::Function || one.type == TreeNodeType::Trigger) nodes.push_back(container(one));
  // With no storage groups the tree still gets one database node, so there is something to open.
  // It is added after the functions and triggers, and its id is plain "root" without the "sg_"
  // prefix.
  if (groups.empty()) {
    TESSALINE_LOG_DEBUG("没有找到存储组，添加默认root节点");
    nodes.emplace_back("root", "root", TreeNodeType::StorageGroup);
  }
  TESSALINE_LOG_INFO("生成了 {} 个树节点", nodes.size());
  return nodes;
}

// Connects, checks that a session exists and runs one statement, so success means the server
// answered a query and not just that a socket opened. The caller must hold the client's lock, as
// test_connection does.
Result<std::uint64_t> test(IoTDBBackend& client) {
  TESSALINE_LOG_INFO("开始测试IoTDB连接: {}:{}", client.host(), client.port());
  // Taken before connecting, so the reported latency covers both the connection set-up and the
  // SHOW VERSION round trip.
  const auto start = std::chrono::steady_clock::now();
  if (auto connected = client.connect(); !connected) {
    TESSALINE_LOG_WARN("IoTDB连接失败: {}", connected.error().render());
    return std::unexpected(std::move(connected).error());
  }
  TESSALINE_LOG_INFO("IoTDB连接建立成功");
  // Checked separately from connect, whose success alone is not taken as proof of a session. The
  // key lets the page word the error in its own language.
  if (!client.has_session())
    return std::unexpected(Error("IoTDB客户端未连接", utils::ErrorKind::Connection).with_key("iotdb_not_connected"));
  if (auto answered = client.execute_statement("SHOW VERSION"); !answered) {
    TESSALINE_LOG_WARN("IoTDB查询执行失败: {}", answered.error().render());
    return std::unexpected(Error::wrap("查询执行失败", std::move(answered).error()).with_key("query_failed"));
  }
  const auto latency = elapsed_ms(start);
  TESSALINE_LOG_INFO("IoTDB连接测试成功，延迟: {}ms", latency);
  return latency;
}

//! The column of `name`, compared without letter case; the synthetic time column in front never
//! shifts what is read.
std::optional<std::size_t> column_named(const std::vector<std::string>& columns, std::string_view name) {
  // The first match wins if two columns differ only in letter case. Callers must handle an empty
  // answer, since a column may be absent from the listing.
  for (std::size_t index = 0; index < columns.size(); ++index)
    if (utils::to_lower_text(columns[index]) == utils::to_lower_text(name)) return index;
  return std::nullopt;
}

//! Every timeseries below the database with its alias, type, database and encoding.
Result<Json> schema_document(const StatementRunner& runner, std::string_view database) {
  // Gives both failure paths below, building the statement and running it, the same outer message
  // and key, with the original error kept as the cause.
  auto failed = [](Error cause) {
    return std::unexpected(Error::wrap("获取时间序列失败", std::move(cause)).with_key("list_timeseries_failed"));
  };
  // A bare name ("sg1") names root.sg1, as when the database was created.
  auto statement = series_statements().list_database_timeseries(database);
  if (!statement) return failed(std::move(statement).error());
  // This goes through the runner and not the backend, so the runner's own locking applies. The
  // caller must not hold the client's lock here.
  auto listed = runner.execute_query(*statement, database, std::nullopt);
  if (!listed) return failed(std::move(listed).error());
  Json timeseries = Json::array();
  // Both pointers look into `listed`, so that result has to stay alive and unchanged until the
  // rows have been read.
  const std::vector<std::string>* columns = nullptr;
  const Rows* rows = nullptr;
  // The answer can come in two shapes: a list of results holding series, or plain columns with
  // rows beside them. The second is looked at just when the list of results is empty; a first
  // result without series leaves both pointers null and the document with an empty timeseries
  // array.
  if (!listed->results.empty()) {
    if (const auto& series = listed->results.front().series; series && !series->empty()) {
      columns = &series->front().columns;
      rows = &series->front().values;
    }
  } else if (listed->columns) {
    columns = &*listed->columns;
    rows = listed->data.rows();
  }
  if (columns && rows) {
    // Columns are found once, not for every row.
    const auto name_column = column_named(*columns, "Timeseries");
    const auto alias = column_named(*columns, "Alias");
    const auto data_type = column_named(*columns, "DataType");
    const auto database_column = column_named(*columns, "Database");
    const auto encoding = column_named(*columns, "Encoding");
    // A missing column, a row too short for it or a cell that is not text all give an empty
    // string, so each exported entry has the same five keys.
    auto text_of = [](const RowRef& row, std::optional<std::size_t> column) {
      return column && *column < row.size() && row[*column].is_text() ? std::string(row[*column].text())
                                                                      : std::string();
    };
    for (auto row : *rows) {
      // A row without a readable name cannot identify a timeseries and is left out, while gaps in
      // the other columns are tolerated.
      if (!name_column || *name_column >= row.size() || !row[*name_column].is_text()) continue;
      timeseries.push_back(Json{{"alias", text_of(row, alias)},
                                {"dataType", text_of(row, data_type)},
                                {"database", text_of(row, database_column)},
                                {"encoding", text_of(row, encoding)},
                                {"name", std::string(row[*name_column].text())}});
    }
  }
  // The database is written as the caller gave it, not as the path the statement used. An empty
  // listing still gives a complete document with an empty array.
  return Json{{"exportedAt", utils::format_rfc3339_offset(utils::utc_now())},
              {"storageGroup", std::string(database)},
              {"timeseries", std::move(timeseries)},
              {"type", "IoTDB"}};
}

//! The tree's management nodes, by their name in either language, and the listing behind each.
struct ManagementNode {
  std::string_view name;
  std::string_view statement;
  std::vector<std::string> names;
};

// Each listing appears twice, once per language, with the same statement and columns, so a change
// to one entry has to be made to its twin as well. Where two column names are given, they are
// alternatives for the column that holds the names. The table is built on first use and lives
// until the program ends, so references to it stay valid.
const std::vector<ManagementNode>& management_nodes() {
  static const std::vector<ManagementNode> nodes = {
      {"存储组管理", "SHOW STORAGE GROUP", {"Database", "storage group"}},
      {"storage_group_management", "SHOW STORAGE GROUP", {"Database", "storage group"}},
      {"时间序列管理", "SHOW TIMESERIES", {"Timeseries"}},
      {"timeseries_management", "SHOW TIMESERIES", {"Timeseries"}},
      {"函数管理", "SHOW FUNCTIONS", {"FunctionName", "function name"}},
      {"function_management", "SHOW FUNCTIONS", {"FunctionName", "function name"}},
      {"配置管理", "SHOW VARIABLES", {"Variable"}},
      {"config_management", "SHOW VARIABLES", {"Variable"}},
      {"版本信息", "SHOW VERSION", {"Version"}},
      {"version_info", "SHOW VERSION", {"Version"}},
  };
  return nodes;
}

// Brings a listed name into the checked path form so it can be compared with a wanted path. A name
// that fails the check is kept as it is, so one odd entry does not make the whole comparison fail.
std::string normalised(const std::string& listed) {
  auto checked = checked_iotdb_path(listed);
  return checked ? *checked : listed;
}

// Adapts the backend to the KindClient interface. The backend is one session used by many callers,
// so methods that reach it hold lock_ for the length of the call, while methods that just build
// text do not lock.
class IoTDBKind final : public KindClient {
 public:
  // The client must not be null: the methods dereference it without a check.
  explicit IoTDBKind(std::shared_ptr<IoTDBBackend> client) : client_(std::move(client)) {}

  DatabaseClientKind kind() const override { return DatabaseClientKind::IoTDB; }
  std::string_view kind_name() const override { return "IoTDB"; }
  // Hands out the same mutex the methods here use, so work done directly on the session can be
  // kept from overlapping with them. Whoever uses the pointer has to take that lock first.
  IoTDBSession iotdb_session() const override { return {client_.get(), lock_}; }
  Result<const SeriesStatements*> series_statements() const override { return &iotdb::series_statements(); }

  // The requested language is ignored: whatever the caller asks for, statements for this client
  // are IoTDB SQL.
  StatementLanguage language_for(std::optional<StatementLanguage>) const override {
    return StatementLanguage::IoTDBSql;
  }
  std::optional<StatementLanguage> own_language() const override { return StatementLanguage::IoTDBSql; }
  bool runs_insert_statements() const override { return true; }
  // The database and language arguments are not used, so a statement has to name its full path
  // itself.
  Result<QueryResult> execute_query(std::string_view statement, std::optional<std::string_view>,
                                    std::optional<StatementLanguage>) const override {
    std::lock_guard lock(*lock_);
    return client_->execute_query(statement);
  }
  // The lock is held until streaming ends, and so also while the sink is called if the backend
  // calls it from this thread. A sink that called back into a locking method here would then
  // deadlock.
  Result<QueryResult> execute_query_streamed(std::string_view statement, std::optional<std::string_view>,
                                             const FirstSeriesSink& sink,
                                             std::optional<StatementLanguage>) const override {
    std::lock_guard lock(*lock_);
    return client_->execute_query_streamed(statement, sink);
  }
  Status write_line_protocol(std::string_view, std::string_view, const LineWriteOptions&) const override {
    return std::unexpected(Error("IoTDB 多协议客户端暂不支持行协议写入", utils::ErrorKind::Unsupported)
                               .with_key("iotdb_no_line_protocol"));
  }

  Result<std::vector<std::string>> get_databases() const override {
    std::lock_guard lock(*lock_);
    return client_->get_storage_groups();
  }
  // Devices take the place of measurements: what the general interface calls a table is a device
  // path in IoTDB.
  Result<std::vector<std::string>> get_measurements(std::string_view database) const override {
    std::lock_guard lock(*lock_);
    return client_->get_devices(database);
  }
  // An empty list and not an error, so callers that show policies for any kind of database carry
  // on with none.
  Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view) const override {
    return std::vector<RetentionPolicy>{};
  }
  //! IoTDB answers an empty schema without sending anything.
  Result<TableSchema> get_table_schema(std::string_view, std::string_view) const override { return TableSchema{}; }
  Result<std::vector<TreeNode>> get_tree_nodes() const override {
    std::lock_guard lock(*lock_);
    return tree_nodes(*client_);
  }
  //! A device's timeseries: below the database, node by node.
  Result<std::vector<std::string>> column_names(std::string_view database, std::string_view table) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto group, iotdb_database_path(database));
    // An empty table means the database itself, so its own path is used. Otherwise the table is
    // appended: database root.sg1 with table d1 gives root.sg1.d1. Paths are worked out before the
    // lock is taken, so a bad name fails without waiting for the session.
    auto path = table.empty() ? group : iotdb_child_path(group, table);
    if (!path) return std::unexpected(std::move(path).error());
    std::lock_guard lock(*lock_);
    return client_->get_timeseries(*path);
  }
  // Takes no lock, because the helper calls back into execute_query on this object, which locks
  // for itself.
  Result<Json> schema_document(std::string_view database) const override {
    return iotdb::schema_document(*this, database);
  }
  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<Json>& metadata) const override {
    std::lock_guard lock(*lock_);
    return client_->get_tree_children(parent_node_id, node_type, metadata);
  }
  Result<std::uint64_t> test_connection() const override {
    std::lock_guard lock(*lock_);
    return test(*client_);
  }

  Status create_database(std::string_view name) const override { return storage_group(name, "CREATE"); }
  // Looks the name up in the server's list first, and sends DELETE just when that check passes.
  // get_databases and storage_group each take the lock on their own, so it must not be held around
  // them.
  Status drop_database(std::string_view name) const override {
    // The name as the server's list writes it, with or without its "root." prefix.
    TESSALINE_ASSIGN_OR_RETURN(auto wanted, iotdb_database_path(name));
    TESSALINE_ASSIGN_OR_RETURN(auto names, get_databases());
    // `wanted` is the path to look for and `name` is the caller's own spelling. The listed names
    // go through `normalised`, so both sides are compared in the same form.
    TESSALINE_RETURN_IF_ERROR(exactly_one_listed(names, wanted, name, normalised));
    return storage_group(name, "DELETE");
  }
  Result<const BucketAdministration*> bucket_administration() const override {
    return std::unexpected(
        Error("此操作仅支持 InfluxDB 2.x/3.x", utils::ErrorKind::Unsupported).with_key("buckets_only_v2_v3"));
  }

  // The earlier counter reading is ignored; the figures come from the session alone.
  Result<RemoteSystemMetrics> server_metrics(const std::optional<CounterReading>&) const override {
    std::lock_guard lock(*lock_);
    return read_server_metrics(*client_);
  }
  Result<std::string> reported_version() const override {
    std::lock_guard lock(*lock_);
    return client_->server_version();
  }

  // Answers JSON null when the version cannot be read, so a caller can tell an unknown server from
  // one with a version. reported_version takes the lock, so this method must not.
  Json server_identity() const override {
    auto version = reported_version();
    if (!version) return nullptr;
    return Json{{"type", "iotdb"}, {"version", *version}};
  }
  //! The database's data regions.
  DiskSize database_disk_size(const std::string& database) const override {
    Result<std::map<std::string, std::uint64_t>> sizes;
    {
      // The inner block frees the session as soon as the sizes are read; the lookup and the
      // building of the answer work on a local map.
      std::lock_guard lock(*lock_);
      sizes = region_sizes(*client_);
    }
    // A failed read keeps the rendered text, a key for the page and the full error, so it can be
    // told apart from the missing region below.
    if (!sizes)
      return {.bytes = std::nullopt,
              .reason = sizes.error().render(),
              .reason_key = "disk_size_unread",
              .reason_failure = std::make_shared<const utils::Error>(sizes.error())};
    // The lookup compares the whole name exactly, so the database must be spelled as in the map. A
    // database without an entry gets no size and a reason, not 0 bytes, which would read as an
    // empty database.
    auto found = sizes->find(database);
    if (found == sizes->end())
      return {.bytes = std::nullopt, .reason = "服务器没有这个数据库的数据区", .reason_key = "disk_region_missing"};
    return {.bytes = found->second, .reason = {}};
  }
  // Builds the statement without running it. The path is checked first, so a bad name is reported
  // before an unknown query type.
  Result<KindStatement> table_query(std::string_view query_type, std::string_view database, std::string_view table,
                                    std::optional<std::uint32_t> limit) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb_child_path(database, table));
    // Just SELECT uses the limit: 50 gives " LIMIT 50" and no limit gives nothing. COUNT has one
    // answer in any case, and FIRST and LAST carry their own LIMIT 1.
    std::string limit_text = limit ? fmt::format(" LIMIT {}", *limit) : "";
    if (query_type == "SELECT") return sql(fmt::format("SELECT * FROM {}{}", path, limit_text));
    if (query_type == "COUNT") return sql(fmt::format("SELECT COUNT(*) FROM {}", path));
    if (query_type == "FIRST") return sql(fmt::format("SELECT * FROM {} LIMIT 1", path));
    // Newest first, then cut to one row, gives the latest point. FIRST above needs no ORDER BY
    // because IoTDB returns rows in ascending time by default.
    if (query_type == "LAST") return sql(fmt::format("SELECT * FROM {} ORDER BY time DESC LIMIT 1", path));
    return std::unexpected(Error(fmt::format("不支持的查询类型: {}", query_type), utils::ErrorKind::Unsupported)
                               .with_key("query_type_unsupported", {std::string(query_type)}));
  }
  Result<KindStatement> preview(std::string_view database, std::string_view table, std::int64_t rows) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb_child_path(database, table));
    return sql(fmt::format("SELECT * FROM {} LIMIT {}", path, rows));
  }
  //! A device's timeseries ("{path}.*"), or every timeseries below the database ("{path}.**").
  Result<KindStatement> field_listing(std::string_view database,
                                      const std::optional<std::string>& table) const override {
    // In IoTDB patterns "*" stands for one level and "**" for any number of levels. The database
    // form needs "**" to reach timeseries below its devices, while one device's own series sit a
    // single level down.
    if (!table) {
      TESSALINE_ASSIGN_OR_RETURN(auto path, checked_iotdb_path(database));
      return sql(fmt::format("SHOW TIMESERIES {}.**", path), "Timeseries");
    }
    TESSALINE_ASSIGN_OR_RETURN(auto device, iotdb_child_path(database, *table));
    return sql(fmt::format("SHOW TIMESERIES {}.*", device), "Timeseries");
  }
  // No statement means there is nothing to ask the server for, which differs from an error.
  std::optional<KindStatement> tag_listing(std::string_view, const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  //! The devices below the database, or the one device.
  Result<KindStatement> tag_value_listing(std::string_view database, std::string_view,
                                          const std::optional<std::string>& table) const override {
    if (!table) {
      TESSALINE_ASSIGN_OR_RETURN(auto path, checked_iotdb_path(database));
      return sql(fmt::format("SHOW DEVICES {}.**", path), "Device");
    }
    TESSALINE_ASSIGN_OR_RETURN(auto device, iotdb_child_path(database, *table));
    // No wildcard here: the pattern is the device's own path, so the answer holds that device and
    // not what lies below it.
    return sql(fmt::format("SHOW DEVICES {}", device), "Device");
  }
  Result<KindStatement> point_count(std::string_view database, std::string_view table) const override {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb_child_path(database, table));
    return sql(fmt::format("SELECT COUNT(*) FROM {}", path));
  }
  std::optional<KindStatement> edge_point(std::string_view, bool) const override { return std::nullopt; }
  Result<KindStatement> drop_table(std::string_view) const override {
    return std::unexpected(
        Error("IoTDB 设备不能按测量删除", utils::ErrorKind::Unsupported).with_key("iotdb_no_measurement_drop"));
  }
  //! Names by any case of the node's columns, else in the first column after the time.
  std::optional<KindStatement> management_listing(std::string_view node_name) const override {
    for (const auto& node : management_nodes())
      if (node.name == node_name)
        return KindStatement{.text = std::string(node.statement),
                             .language = std::nullopt,
                             .name_columns = node.names,
                             .names_by_any_case = true};
    return std::nullopt;
  }

  // The helper is given this object and can call its methods, which lock for themselves, so no
  // lock is taken here.
  DatabaseFigures database_figures(const std::string& database) const override {
    return listed_database_figures(*this, database);
  }

 private:
  // Shared by create and drop, with the verb as the sole difference: "CREATE" with root.sg1 sends
  // "CREATE STORAGE GROUP root.sg1". The verb goes into the statement as it is and must be a fixed
  // word; the name passes through iotdb_database_path first.
  Status storage_group(std::string_view name, std::string_view verb) const {
    TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb_database_path(name));
    std::lock_guard lock(*lock_);
    TESSALINE_RETURN_IF_ERROR(client_->execute_query(fmt::format("{} STORAGE GROUP {}", verb, path)));
    return {};
  }

  // Wraps statement text for the caller to run. With `names` given, the result also says which
  // column holds the names and that its case does not matter; without it, name_columns stays
  // empty.
  static KindStatement sql(std::string text, std::string_view names = {}) {
    KindStatement statement{.text = std::move(text), .language = std::nullopt};
    if (!names.empty()) {
      statement.name_columns.emplace_back(names);
      statement.names_by_any_case = true;
    }
    return statement;
  }

  std::shared_ptr<IoTDBBackend> client_;
  // Held through a pointer so that iotdb_session can share it, and so that const methods can lock
  // it: the constness of the method covers the pointer, not the mutex behind it.
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

}  // namespace

bool is_management_node(std::string_view name) {
  return std::ranges::any_of(management_nodes(), [&](const ManagementNode& node) { return node.name == name; });
}

// The dot is part of the test, so "root.sg1" passes while "root" alone and "rooted.sg1" do not.
// Case counts.
bool is_rooted_path(std::string_view name) { return name.starts_with("root."); }

std::shared_ptr<const KindClient> make_client_kind(std::shared_ptr<IoTDBBackend> client) {
  return std::make_shared<const IoTDBKind>(std::move(client));
}

// A failure to build the backend is passed on as it is. On success the other overload wraps the
// client, so both ways in give the same kind of object.
Result<std::shared_ptr<const KindClient>> make_client_kind(const utils::ConnectionConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto client, make_iotdb_backend(config));
  return make_client_kind(std::move(client));
}

}  // namespace tessaline::database::iotdb
