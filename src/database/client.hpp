#pragma once
// The client of one saved connection, whatever its database kind: every command that runs a
// statement, writes, lists a schema, expands the data-source tree or tests a connection goes
// through it. One value per connection; copies share the underlying client, which never changes
// after creation. Calls block the calling task: run them from a worker, never on the window thread.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/client_kind.hpp"
#include "database/model/line_write.hpp"
#include "database/model/query_result.hpp"
#include "database/model/statement_tokens.hpp"
#include "database/model/schema.hpp"
#include "database/model/tree_node.hpp"
#include "utils/error.hpp"

namespace tessaline::utils {
struct ConnectionConfig;
}

namespace tessaline::database {

namespace influxdb {
struct ConnectedDriver;
}  // namespace influxdb

class DatabaseClient {
 public:
  //! The client of a kind's capabilities.
  explicit DatabaseClient(std::shared_ptr<const KindClient> kind) : kind_(std::move(kind)) {}
  //! An InfluxDB connection answered by its generation's driver.
  static DatabaseClient from_influx(utils::ConnectionConfig config, influxdb::ConnectedDriver driver);
  static DatabaseClient from_iotdb(std::shared_ptr<IoTDBBackend> client);
  static DatabaseClient from_object_storage(std::shared_ptr<const ObjectStorageBackend> client);

  DatabaseClientKind kind() const { return kind_->kind(); }
  //! "InfluxDB", "IoTDB" or "ObjectStorage".
  std::string_view kind_name() const { return kind_->kind_name(); }
  //! Creating and dropping databases; organisations and buckets where the kind has them.
  const Administrator& administration() const { return *kind_; }
  //! The schema listings, the table schema among them.
  const SchemaLister& schema() const { return *kind_; }
  //! The server's own figures, read the way its kind reports them.
  const ServerMetricsReader& metrics() const { return *kind_; }
  //! The statements of the table views and schema listings, in the kind's dialect.
  const TableStatements& statements() const { return *kind_; }
  //! The statements of storage groups, timeseries and schema templates, where the kind has them.
  utils::Result<const SeriesStatements*> series_statements() const { return kind_->series_statements(); }

  //! One statement text (it may hold several statements); `database` where the kind has databases.
  //! The text goes in `language_for(language)`: the caller's language, else the connection's; the
  //! text itself never decides it.
  utils::Result<QueryResult> execute_query(std::string_view statement,
                                           std::optional<std::string_view> database = std::nullopt,
                                           std::optional<StatementLanguage> language = std::nullopt) const;
  //! The language a user's statement is sent in, never read off the text: InfluxQL to a 1.x server
  //! (either client), IoTDB SQL to IoTDB; to a 2.x/3.x server the one asked for, else the
  //! connection's default query language, else the generation's own (Flux for 2.x, SQL for 3.x).
  StatementLanguage language_for(std::optional<StatementLanguage> requested) const;
  //! The language of the server's own generation (InfluxQL for 1.x, Flux for 2.x, SQL for 3.x,
  //! IoTDB SQL), whatever the connection prefers; nothing for object storage.
  std::optional<StatementLanguage> own_language() const { return kind_->own_language(); }
  //! As `execute_query`, with rows handed to `sink` in pieces instead of kept, as they arrive: a
  //! 1.x server's chunked answer, a 2.x server's Flux CSV or chunked InfluxQL answer, 3.x Flight
  //! batches, IoTDB fetches; otherwise all at once at the end. An answer's sink gets the first
  //! series, an export's every series (see FirstSeriesSink). The result keeps every series' name,
  //! tags and columns, without the rows handed over.
  utils::Result<QueryResult> execute_query_streamed(std::string_view statement,
                                                    std::optional<std::string_view> database,
                                                    const FirstSeriesSink& sink,
                                                    std::optional<StatementLanguage> language = std::nullopt) const;

  //! See StatementRunner.
  bool runs_insert_statements() const { return kind_->runs_insert_statements(); }

  utils::Result<std::vector<std::string>> get_databases() const;
  utils::Result<std::vector<std::string>> get_measurements(std::string_view database) const;
  utils::Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view database) const;
  //! `options` travel with the request (precision, retention policy, consistency, compression).
  utils::Status write_line_protocol(std::string_view database, std::string_view line_protocol,
                                    const LineWriteOptions& options = {}) const;

  //! The first level of the data-source tree below the connection.
  utils::Result<std::vector<TreeNode>> get_tree_nodes() const;
  //! Children of the node the page expands; `node_type` is the page's text, compared as text.
  utils::Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                         const std::optional<nlohmann::json>& metadata) const;

  //! Latency of a check that needs the configured credentials, in milliseconds.
  utils::Result<std::uint64_t> test_connection() const;

  //! The underlying client of that kind, or nullptr, for kind-specific commands.
  //! The driver of an InfluxDB connection (the one detected, once a provisional one is replaced).
  std::shared_ptr<const influxdb::InfluxDriver> influx_driver() const;
  //! The configuration of an InfluxDB connection.
  const utils::ConnectionConfig* influx_config() const;
  const ObjectStorageBackend* object_storage() const;
  //! The IoTDB client with its lock held for as long as the handle lives (operations on one IoTDB
  //! connection run one after another); an empty handle for other kinds.
  class LockedIoTDB;
  LockedIoTDB lock_iotdb() const;

 private:
  std::shared_ptr<const KindClient> kind_;
};

class DatabaseClient::LockedIoTDB {
 public:
  LockedIoTDB() = default;
  LockedIoTDB(LockedIoTDB&&) noexcept;
  LockedIoTDB& operator=(LockedIoTDB&&) noexcept;
  ~LockedIoTDB();
  IoTDBBackend* get() const { return client_; }
  IoTDBBackend* operator->() const { return client_; }
  explicit operator bool() const { return client_ != nullptr; }

 private:
  friend class DatabaseClient;
  struct Guard;
  std::unique_ptr<Guard> guard_;
  IoTDBBackend* client_ = nullptr;
};

//! Builds the client of a connection by its kind (secrets already decrypted). Only InfluxDB talks to
//! the server here (generation detection; a server that cannot tell gets the driver its
//! configuration points to, detected again once a test reaches it); IoTDB and object storage
//! connect on first use.
utils::Result<DatabaseClient> create_unified_client(utils::ConnectionConfig config);
//! The version text of the IoTDB server on the port, asked in each way the server may speak (no
//! session, nothing secret sent); refused when nothing there answers as IoTDB.
utils::Result<std::string> find_iotdb_server_version(std::string_view host, std::uint16_t port, std::optional<bool> tls,
                                                     const std::optional<std::string>& ca_file,
                                                     std::chrono::milliseconds timeout);
//! "InfluxDB", "IoTDB", "Prometheus", "Elasticsearch" or "ObjectStorage".
std::string_view kind_display_name(utils::DbType type);
//! Whether some kind's tree has a management node of that name (which lists no fields).
bool is_management_node_name(std::string_view name);
//! Whether connections of the type have a server version worth showing.
bool db_type_has_versions(utils::DbType type);
//! Whether a connection of the type is also an object store the shared store registry serves.
bool db_type_is_object_store(utils::DbType type);
//! Whether a server of the type may keep its own statistics in an "_internal" database.
bool db_type_may_keep_internal_database(utils::DbType type);
//! The kind a request names by the page's own word for it ("influxdb", "iotdb", "object-storage"),
//! else the kind that claims one of `names` as its own (an IoTDB path under "root."); InfluxDB when
//! neither says.
DatabaseClientKind kind_of_names(const std::optional<std::string>& page_type,
                                 std::initializer_list<std::string_view> names);
//! The statement the page's generator asks for, in the dialect of the kind `kind_of_names` finds
//! for `page_type` and `names`; InfluxQL where that kind writes no statement of the type; nothing
//! where no kind writes one.
std::optional<utils::Result<std::string>> generated_statement(const std::optional<std::string>& page_type,
                                                              std::initializer_list<std::string_view> names,
                                                              const GeneratorRequest& request);

}  // namespace tessaline::database
