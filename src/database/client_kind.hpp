#pragma once
// What a database kind offers the client of a connection, as capabilities: running statements,
// listing the schema and the data-source tree, administering databases and buckets, reading the
// server's own metrics, and the kind's own handles (an InfluxDB driver, an IoTDB session, an object store). Each kind
// implements them in its own folder and is found through the one registry (client_kinds.cpp); the facade (client.hpp)
// forwards to them and never asks which kind it holds.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/model/line_write.hpp"
#include "database/model/query_result.hpp"
#include "database/model/schema.hpp"
#include "database/model/series_statements.hpp"
#include "database/model/server_figures.hpp"
#include "database/model/statement_tokens.hpp"
#include "database/model/tree_node.hpp"
#include "utils/config.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

class IoTDBBackend;
class ObjectStorageBackend;
namespace influxdb {
class InfluxDriver;
}

//! The kinds, in their fixed order.
enum class DatabaseClientKind : std::uint8_t { InfluxDB, IoTDB, ObjectStorage };

//! Statements and writes.
class StatementRunner {
 public:
  virtual ~StatementRunner() = default;
  //! The language a statement goes in: the caller's where the kind takes it, else the connection's.
  virtual StatementLanguage language_for(std::optional<StatementLanguage> requested) const = 0;
  //! The language of the server's own generation, whatever the connection prefers: InfluxQL for
  //! InfluxDB 1.x, Flux for 2.x, SQL for 3.x, IoTDB SQL; nothing where the kind runs no statements.
  virtual std::optional<StatementLanguage> own_language() const { return std::nullopt; }
  virtual utils::Result<QueryResult> execute_query(std::string_view statement, std::optional<std::string_view> database,
                                                   std::optional<StatementLanguage> language) const = 0;
  //! Rows to `sink` as they arrive; a kind that reads its answer whole answers as `execute_query`
  //! (the facade hands those rows to an export, and keeps them in an answer).
  virtual utils::Result<QueryResult> execute_query_streamed(std::string_view statement,
                                                            std::optional<std::string_view> database,
                                                            const FirstSeriesSink& sink,
                                                            std::optional<StatementLanguage> language) const {
    (void)sink;
    return execute_query(statement, database, language);
  }
  virtual utils::Status write_line_protocol(std::string_view database, std::string_view line_protocol,
                                            const LineWriteOptions& options) const = 0;
  //! Whether the server runs an INSERT statement as it is; otherwise it goes as line protocol.
  virtual bool runs_insert_statements() const { return false; }
  //! Whether rows reach a streamed statement's sink as they arrive; a kind that answers whole keeps them.
  virtual bool hands_rows_over() const { return true; }
};

//! The schema and the data-source tree.
class SchemaLister {
 public:
  virtual ~SchemaLister() = default;
  virtual utils::Result<std::vector<std::string>> get_databases() const = 0;
  virtual utils::Result<std::vector<std::string>> get_measurements(std::string_view database) const = 0;
  virtual utils::Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view database) const = 0;
  virtual utils::Result<TableSchema> get_table_schema(std::string_view database,
                                                      std::string_view measurement) const = 0;
  virtual utils::Result<std::vector<TreeNode>> get_tree_nodes() const = 0;
  virtual utils::Result<std::vector<TreeNode>> get_tree_children(
      std::string_view parent_node_id, std::string_view node_type,
      const std::optional<nlohmann::json>& metadata) const = 0;
  //! The tables of a database as the explorer lists them below it (devices, measurements, an
  //! object store's top-level folders).
  virtual utils::Result<std::vector<std::string>> table_names(std::string_view database) const {
    return get_measurements(database);
  }
  //! The names of a table's columns (an IoTDB device's timeseries, a measurement's fields). A
  //! table named outside the database is refused as invalid input.
  virtual utils::Result<std::vector<std::string>> column_names(std::string_view database,
                                                               std::string_view table) const {
    TESSALINE_ASSIGN_OR_RETURN(auto schema, get_table_schema(database, table));
    std::vector<std::string> names;
    for (auto& field : schema.fields) names.push_back(std::move(field.name));
    return names;
  }
  //! One database's schema as the document the page saves: its kind, its tables and what the
  //! kind keeps about them.
  virtual utils::Result<nlohmann::json> schema_document(std::string_view database) const = 0;
  //! A table's statistics (or why they could not be read) where the kind answers them without the
  //! statements of `TableStatements`; nothing where those statements count them.
  virtual std::optional<utils::Result<nlohmann::json>> table_statistics(std::string_view database,
                                                                        std::string_view table) const {
    (void)database;
    (void)table;
    return std::nullopt;
  }
};

//! An organisation or bucket named by its id, or by its exact name (within an organisation when
//! one is given).
struct AdminTarget {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> organization;
};

//! Organisations and buckets of an InfluxDB 2.x/3.x server. A change acts on exactly one bucket.
class BucketAdministration {
 public:
  virtual ~BucketAdministration() = default;
  virtual utils::Result<std::vector<std::string>> organizations() const = 0;
  virtual utils::Result<OrganizationInfo> organization_info(const AdminTarget& organization) const = 0;
  //! Every bucket of the organisation, or of every organisation the token sees.
  virtual utils::Result<std::vector<std::string>> buckets(const std::optional<std::string>& organization) const = 0;
  //! The one bucket of that id, or of that exact name; refused when the name matches none or several.
  virtual utils::Result<BucketInfo> bucket_info(const AdminTarget& bucket) const = 0;
  virtual utils::Status create_bucket(const CreateBucketRequest& request) const = 0;
  virtual utils::Status delete_bucket(const AdminTarget& bucket) const = 0;
  virtual utils::Status update_bucket_retention(const AdminTarget& bucket,
                                                std::optional<std::int64_t> retention_period) const = 0;
};

//! Creating and dropping databases, and the bucket administration where the kind has one.
class Administrator {
 public:
  virtual ~Administrator() = default;
  virtual utils::Status create_database(std::string_view name) const = 0;
  //! Drops only a database the server lists under exactly that name.
  virtual utils::Status drop_database(std::string_view name) const = 0;
  //! Removes a table through the server's own API where the kind has one; nothing where the
  //! table's drop statement does it.
  virtual std::optional<utils::Status> remove_table(std::string_view database, std::string_view table) const {
    (void)database;
    (void)table;
    return std::nullopt;
  }
  //! The kind's bucket administration, or its refusal.
  virtual utils::Result<const BucketAdministration*> bucket_administration() const = 0;
};

//! What the server says about itself, each kind through its own reader.
class ServerMetricsReader {
 public:
  virtual ~ServerMetricsReader() = default;
  //! The server's figures; rates against `before`, the previous kept reading of the same server.
  virtual utils::Result<RemoteSystemMetrics> server_metrics(const std::optional<CounterReading>& before) const = 0;
  //! The bytes one database takes as the server reports them; never estimated.
  virtual DiskSize database_disk_size(const std::string& database) const = 0;
  //! The measurements (devices, buckets) and bytes of one database. Records are never counted:
  //! that would scan all the data.
  virtual DatabaseFigures database_figures(const std::string& database) const = 0;
  //! The last hour of the server's own statistics, where it keeps them (nothing otherwise).
  virtual std::optional<StatisticsHistory> statistics_history() const { return std::nullopt; }
  //! The statements the server answered in `window` ("1h", "30m"), where it counts them.
  virtual std::optional<StatementCounts> statement_counts(std::string_view window) const {
    (void)window;
    return std::nullopt;
  }
  //! The time the stored data spans, where the server tells it.
  virtual std::optional<utils::Result<DataSpan>> data_span() const { return std::nullopt; }
  //! The version the server reports of itself ("1.13.2"), or why it says none.
  virtual utils::Result<std::string> reported_version() const {
    return std::unexpected(
        utils::Error("服务器不报告版本", utils::ErrorKind::Unsupported).with_key("version_unreported"));
  }
  //! The server as it names itself: "type", and the "version" it reports (with what else the kind
  //! reads about it); null where the server does not answer.
  virtual nlohmann::json server_identity() const = 0;
};

//! The statements the program's own monitoring server answered in `window`: a local InfluxDB that
//! answers, else the server the environment names (see the InfluxDB kind's monitoring settings).
StatementCounts own_monitoring_statement_counts(std::string_view window);

//! A statement a kind builds for a command, and where the names stand in a listing's answer.
struct KindStatement {
  std::string text;
  std::optional<StatementLanguage> language;  //!< nothing: the connection's own
  std::vector<std::string> name_columns;      //!< the column of the names (one of them, by any case)
  //! Names found by any case of one of `name_columns`, else in the first column after the time
  //! (answers of one table); otherwise by the exact name in every series.
  bool names_by_any_case = false;
};

//! A statement that reads the type of each field a write's destination holds already, and the
//! columns of its answer that tell them.
struct FieldTypeListing {
  KindStatement statement;  //!< its language always named
  std::string field_column;
  std::string type_column;   //!< "integer", "unsigned", "float", "boolean" or "string"
  std::string table_column;  //!< the table of each row; empty where each series is named after its table
};

//! A statement that lists one table's tag keys, and the column of its answer that names them.
struct TagKeyListing {
  KindStatement statement;  //!< its language always named
  std::string key_column;
  //! Whether the answer names the columns every table has too ("_start", "_field"), which are no tags.
  bool lists_underscored_columns = false;
};

//! What a write's destination holds already, read before the write.
struct DestinationStatements {
  FieldTypeListing fields;
  TagKeyListing tags;
};

//! The statements of the table views and schema listings, in the kind's own dialect with every
//! name quoted by the kind's own helpers. A table outside the kind's paths is refused.
class TableStatements {
 public:
  virtual ~TableStatements() = default;
  //! "SELECT", "COUNT", "FIRST" or "LAST" (exact case) on one table.
  virtual utils::Result<KindStatement> table_query(std::string_view query_type, std::string_view database,
                                                   std::string_view table,
                                                   std::optional<std::uint32_t> limit) const = 0;
  virtual utils::Result<KindStatement> preview(std::string_view database, std::string_view table,
                                               std::int64_t rows) const = 0;
  //! The fields of one table, or of every table of the database.
  virtual utils::Result<KindStatement> field_listing(std::string_view database,
                                                     const std::optional<std::string>& table) const = 0;
  //! The tag keys; nothing where tables have no tags.
  virtual std::optional<KindStatement> tag_listing(std::string_view database,
                                                   const std::optional<std::string>& table) const = 0;
  //! The values of a tag key (an IoTDB database's devices, which stand in for them).
  virtual utils::Result<KindStatement> tag_value_listing(std::string_view database, std::string_view key,
                                                         const std::optional<std::string>& table) const = 0;
  //! The points of one table, as counts per field.
  virtual utils::Result<KindStatement> point_count(std::string_view database, std::string_view table) const = 0;
  //! The oldest or newest point with its time; nothing where the kind has no such statement.
  virtual std::optional<KindStatement> edge_point(std::string_view table, bool newest) const = 0;
  //! Drops one table the server lists; refused where the kind drops none this way.
  virtual utils::Result<KindStatement> drop_table(std::string_view table) const = 0;
  //! The listing behind one of the kind's management nodes of the tree (by the node's name in
  //! either language); nothing where the name is no such node.
  virtual std::optional<KindStatement> management_listing(std::string_view node_name) const {
    (void)node_name;
    return std::nullopt;
  }
  //! The series of a database; nothing where the kind lists none.
  virtual std::optional<KindStatement> series_listing(std::string_view database) const {
    (void)database;
    return std::nullopt;
  }
  //! The field types and tag keys of one table, so that a write keeps the types and tags the
  //! server has; nothing where the kind reads none before a write.
  virtual std::optional<DestinationStatements> destination_statements(std::string_view database,
                                                                      std::string_view table) const {
    (void)database;
    (void)table;
    return std::nullopt;
  }
  //! The field types of several tables at once; nothing where the kind reads none, or where its
  //! statement would have to name more tables than it takes.
  virtual std::optional<FieldTypeListing> field_type_listing(std::string_view database,
                                                             const std::set<std::string>& tables) const {
    (void)database;
    (void)tables;
    return std::nullopt;
  }
  //! The check that a server's own statistics database answers, run against "_internal" where
  //! the registry says the kind may keep one; nothing where the kind has no such check.
  virtual std::optional<KindStatement> internal_database_check() const { return std::nullopt; }
  //! The retention-policy statements, refused where the kind keeps no retention policies.
  virtual utils::Result<KindStatement> create_retention_policy(const RetentionPolicyConfig& config) const {
    (void)config;
    return std::unexpected(no_retention_policies());
  }
  virtual utils::Result<KindStatement> alter_retention_policy(const RetentionPolicyConfig& config) const {
    (void)config;
    return std::unexpected(no_retention_policies());
  }
  virtual utils::Result<KindStatement> drop_retention_policy(std::string_view policy, std::string_view database) const {
    (void)policy;
    (void)database;
    return std::unexpected(no_retention_policies());
  }

 protected:
  static utils::Error no_retention_policies() {
    return utils::Error("此类数据库没有保留策略", utils::ErrorKind::Unsupported).with_key("retention_policies_none");
  }
};

//! What the page's statement generator asks of a table: a type of statement ("select_all",
//! "show_field_keys", ...) and the request's names as the page wrote them.
struct GeneratorRequest {
  struct TimeRange {
    std::string start;
    std::string end;
  };
  std::string sql_type;
  std::string database;     //!< empty where the request names none
  std::string measurement;  //!< likewise
  std::optional<std::vector<std::string>> fields;
  std::optional<std::vector<std::string>> tags;
  std::optional<TimeRange> time_range;
  std::uint32_t limit = 100;
  std::optional<std::vector<std::string>> group_by;
};

//! The statements the page's generator writes, without a connection: each kind writes those of
//! its own dialect, every name quoted by its own helpers and every time checked, so that no request
//! can change what a statement does.
class StatementGenerator {
 public:
  virtual ~StatementGenerator() = default;
  //! The statement of `request.sql_type`, or the refusal of a name or time it cannot take;
  //! nothing where the kind writes no statement of that type.
  virtual std::optional<utils::Result<std::string>> generate(const GeneratorRequest& request) const = 0;
};

//! One connection's client of one kind: every capability, and the kind's own handles for the
//! commands that speak its protocol (none where the kind has no such thing).
class KindClient : public StatementRunner,
                   public SchemaLister,
                   public Administrator,
                   public ServerMetricsReader,
                   public TableStatements {
 public:
  virtual DatabaseClientKind kind() const = 0;
  //! "InfluxDB", "IoTDB" or "ObjectStorage".
  virtual std::string_view kind_name() const = 0;
  //! Latency of a check that needs the configured credentials, in milliseconds.
  virtual utils::Result<std::uint64_t> test_connection() const = 0;

  virtual std::shared_ptr<const influxdb::InfluxDriver> influx_driver() const { return nullptr; }
  virtual const utils::ConnectionConfig* influx_config() const { return nullptr; }
  virtual const ObjectStorageBackend* object_storage() const { return nullptr; }
  //! The IoTDB session and the lock its operations run under, one after another.
  struct IoTDBSession {
    IoTDBBackend* client = nullptr;
    std::shared_ptr<std::mutex> lock;
  };
  virtual IoTDBSession iotdb_session() const { return {}; }
  //! The statements of a kind that keeps its data as series under paths; refused elsewhere.
  virtual utils::Result<const SeriesStatements*> series_statements() const {
    return std::unexpected(
        utils::Error("此类数据库没有时间序列路径", utils::ErrorKind::Unsupported).with_key("series_paths_none"));
  }
};

//! A database's measurement count and, when the server lists them, its bytes (`database_disk_size`);
//! a "bucket:{organization}/{bucket}" key names its bucket.
DatabaseFigures listed_database_figures(const KindClient& client, const std::string& database);

//! Drops nothing unless exactly one of `listed` reads as `wanted` ("数据库不存在: {}", "有 {} 个数据库名为 {}").
utils::Status exactly_one_listed(const std::vector<std::string>& listed, std::string_view wanted,
                                 std::string_view requested, std::string (*normalise)(const std::string&) = nullptr);

}  // namespace tessaline::database
