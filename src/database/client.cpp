#include "database/client.hpp"

#include <chrono>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "database/client_internal.hpp"
#include "database/influxdb/driver.hpp"
#include "database/influxdb/schema_tree.hpp"
#include "database/model/listing_pages.hpp"
#include "database/model/statement_tokens.hpp"
#include "utils/config.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

//! The drivers' own errors travel on as they are.
Error message_error(Error error) { return error; }

template <class T>
Result<T> from_driver(influxdb::DriverResult<T> result) {
  if (!result) return std::unexpected(message_error(std::move(result).error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

influxdb::QueryLanguage driver_language(StatementLanguage language) {
  switch (language) {
    case StatementLanguage::Flux:
      return influxdb::QueryLanguage::Flux;
    case StatementLanguage::SQL:
      return influxdb::QueryLanguage::SQL;
    default:
      return influxdb::QueryLanguage::InfluxQL;
  }
}

//! What a 2.x/3.x connection speaks when the caller names no language.
StatementLanguage configured_language(const utils::ConnectionConfig& config, bool v3) {
  if (config.default_query_language)
    if (auto language = parse_statement_language(*config.default_query_language);
        language && *language != StatementLanguage::IoTDBSql)
      return *language;
  return v3 ? StatementLanguage::SQL : StatementLanguage::Flux;
}

}  // namespace

TreeNode make_storage_bucket_node(const std::string& parent_id, const std::string& bucket,
                                  const std::optional<utils::UtcTime>& creation_date) {
  TreeNode node("bucket_" + bucket, bucket, TreeNodeType::StorageBucket);
  node.with_parent(parent_id).with_metadata("bucket_name", bucket);
  if (creation_date) node.with_metadata("creation_date", utils::format_rfc3339(*creation_date));
  return node;
}

TreeNode make_folder_node(const std::string& parent_id, const std::string& bucket, const std::string& prefix) {
  std::string_view trimmed = prefix;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  TreeNode node(fmt::format("folder_{}_{}", bucket, trimmed), std::string(name), TreeNodeType::Folder);
  node.with_parent(parent_id).with_metadata("bucket_name", bucket).with_metadata("prefix", prefix);
  return node;
}

TreeNode make_file_node(const std::string& parent_id, const std::string& bucket, const ObjectStoreEntry& entry) {
  // The full key: two objects of one name in different folders are different files.
  const std::string& key = entry.key.empty() ? entry.name : entry.key;
  const auto slash = key.rfind('/');
  const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
  TreeNode node(fmt::format("file_{}_{}", bucket, key), name, TreeNodeType::File);
  node.with_parent(parent_id)
      .as_leaf()
      .with_metadata("bucket_name", bucket)
      .with_metadata("key", key)
      .with_metadata("size", entry.size)
      .with_metadata("last_modified", utils::format_rfc3339(entry.last_modified))
      .with_metadata("etag", entry.etag ? Json(*entry.etag) : Json(nullptr));
  return node;
}

struct DatabaseClient::Impl {
  //! An InfluxDB connection's configuration and driver; a provisional driver is replaced once.
  struct Influx {
    Influx(utils::ConnectionConfig config, influxdb::ConnectedDriver connected)
        : config(std::move(config)), driver(std::move(connected.driver)), provisional(connected.provisional) {}
    utils::ConnectionConfig config;
    mutable std::mutex mutex;
    mutable std::shared_ptr<const influxdb::InfluxDriver> driver;
    mutable bool provisional;

    std::shared_ptr<const influxdb::InfluxDriver> current() const {
      std::lock_guard lock(mutex);
      return driver;
    }
    Result<std::uint64_t> test() const;
  };
  struct IoTDB {
    std::shared_ptr<IoTDBBackend> client;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };
  std::variant<std::shared_ptr<const Influx>, IoTDB, std::shared_ptr<const ObjectStorageBackend>> client;
};

struct DatabaseClient::LockedIoTDB::Guard {
  std::shared_ptr<std::mutex> mutex;
  std::unique_lock<std::mutex> lock;
};

DatabaseClient::LockedIoTDB::LockedIoTDB(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB& DatabaseClient::LockedIoTDB::operator=(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB::~LockedIoTDB() = default;

DatabaseClient DatabaseClient::from_influx(utils::ConnectionConfig config, influxdb::ConnectedDriver driver) {
  auto held = std::make_shared<const Impl::Influx>(std::move(config), std::move(driver));
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(held)}));
}
DatabaseClient DatabaseClient::from_iotdb(std::shared_ptr<IoTDBBackend> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{Impl::IoTDB{std::move(client)}}));
}
DatabaseClient DatabaseClient::from_object_storage(std::shared_ptr<const ObjectStorageBackend> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(client)}));
}

DatabaseClientKind DatabaseClient::kind() const { return static_cast<DatabaseClientKind>(impl_->client.index()); }

std::shared_ptr<const influxdb::InfluxDriver> DatabaseClient::influx_driver() const {
  auto* held = std::get_if<std::shared_ptr<const Impl::Influx>>(&impl_->client);
  return held ? (*held)->current() : nullptr;
}
const utils::ConnectionConfig* DatabaseClient::influx_config() const {
  auto* held = std::get_if<std::shared_ptr<const Impl::Influx>>(&impl_->client);
  return held ? &(*held)->config : nullptr;
}
const ObjectStorageBackend* DatabaseClient::object_storage() const {
  auto* held = std::get_if<std::shared_ptr<const ObjectStorageBackend>>(&impl_->client);
  return held ? held->get() : nullptr;
}

DatabaseClient::LockedIoTDB DatabaseClient::lock_iotdb() const {
  LockedIoTDB locked;
  if (auto* held = std::get_if<Impl::IoTDB>(&impl_->client)) {
    locked.guard_ = std::make_unique<LockedIoTDB::Guard>();
    locked.guard_->mutex = held->lock;
    locked.guard_->lock = std::unique_lock<std::mutex>(*held->lock);
    locked.client_ = held->client.get();
  }
  return locked;
}

namespace {

// Unified InfluxDB client: statements go through the driver, with the language chosen here.
constexpr std::string_view UNIFIED_TARGET = "Tessaline::database::influxdb_client";

Result<QueryResult> unified_query(const influxdb::InfluxDriver& driver, const utils::ConnectionConfig& config,
                                  std::string_view statement, std::optional<std::string_view> database,
                                  StatementLanguage language, const FirstSeriesSink* sink = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  influxdb::DriverQuery query{.timeout = config.query_timeout,
                              .query = std::string(statement),
                              .database = database ? std::optional<std::string>(std::string(*database)) : std::nullopt,
                              .language = driver_language(language),
                              .sink = sink};
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("执行查询: {}", influxdb::loggable_statement(statement, query.language));
  }
  auto answer = driver.query(query);
  if (!answer) return std::unexpected(message_error(std::move(answer).error()));
  const std::uint64_t elapsed = elapsed_ms(start);
  QueryResult result = query_result_from_items(std::move(answer->results), answer->execution_time_ms.value_or(elapsed));
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_INFO("查询执行完成，耗时: {}ms，返回 {} 行", elapsed, result.row_count.value_or(0));
  }
  return result;
}

// Object storage presented as a database.

std::string rfc3339(utils::UtcTime time) { return utils::format_rfc3339(time); }

Result<QueryResult> object_listing(const ObjectStorageBackend& store) {
  const auto& bucket = store.bucket();
  if (!bucket || bucket->empty()) return std::unexpected(Error("未指定存储桶"));
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(auto listing,
                             store.list_objects(ObjectListingRequest{.bucket = *bucket, .max_keys = 100}));
  Rows rows;
  rows.reserve(listing.objects.size(), listing.objects.size() * 4);
  for (const auto& entry : listing.objects) {
    rows.add_text(entry.name);
    rows.add_int(entry.size);
    rows.add_text(rfc3339(entry.last_modified));
    rows.add_text(entry.is_directory ? "directory" : "file");
    rows.end_row();
  }
  QueryResult result =
      build_query_result({"name", "size", "last_modified", "type"}, std::move(rows), elapsed_ms(start));
  // A listing cut at its first page says so, instead of looking complete.
  if (listing.is_truncated) {
    result.messages.emplace();
    result.messages->push_back(ExecutionMessage{.type = MessageType::Warning,
                                                .timestamp = utils::utc_now(),
                                                .message = fmt::format("仅显示前 {} 个对象", listing.objects.size()),
                                                .details = std::nullopt,
                                                .sql_statement = std::nullopt});
  }
  return result;
}

std::optional<std::string> metadata_text(const std::optional<Json>& metadata, const char* key) {
  if (!metadata || !metadata->is_object()) return std::nullopt;
  auto found = metadata->find(key);
  if (found == metadata->end() || !found->is_string() || found->get_ref<const std::string&>().empty())
    return std::nullopt;
  return found->get<std::string>();
}

Result<std::vector<TreeNode>> object_storage_children(const ObjectStorageBackend& store,
                                                      std::string_view parent_node_id, std::string_view node_type,
                                                      const std::optional<Json>& metadata) {
  std::vector<TreeNode> nodes;
  const std::string parent(parent_node_id);
  if (node_type == "connection" || node_type == "Connection") {
    TESSALINE_ASSIGN_OR_RETURN(auto buckets, store.list_buckets());
    for (const auto& bucket : buckets)
      nodes.push_back(make_storage_bucket_node(parent, bucket.name, bucket.creation_date));
    return nodes;
  }
  ObjectListingRequest request;
  if (node_type == "storage_bucket" || node_type == "StorageBucket") {
    auto bucket = metadata_text(metadata, "bucket_name");
    if (!bucket) return nodes;
    request.bucket = std::move(*bucket);
  } else if (node_type == "folder" || node_type == "Folder") {
    auto bucket = metadata_text(metadata, "bucket_name");
    auto prefix = metadata_text(metadata, "prefix");
    if (!bucket || !prefix) return nodes;
    request.bucket = std::move(*bucket);
    request.prefix = std::move(*prefix);
  } else {
    return nodes;
  }
  request.delimiter = "/";
  request.max_keys = 1000;
  // Every page, so that a large folder is shown whole rather than cut at its first thousand keys.
  ListingPages pages;
  for (;;) {
    TESSALINE_ASSIGN_OR_RETURN(auto listing, store.list_objects(request));
    for (const auto& prefix : listing.common_prefixes)
      nodes.push_back(make_folder_node(parent, request.bucket, prefix));
    for (const auto& entry : listing.objects)
      if (!entry.is_directory) nodes.push_back(make_file_node(parent, request.bucket, entry));
    if (!listing.is_truncated) break;
    TESSALINE_ASSIGN_OR_RETURN(
        request.continuation_token,
        pages.next(listing.objects.size() + listing.common_prefixes.size(), listing.next_continuation_token));
  }
  // Folders before files across pages, as within one page.
  std::stable_partition(nodes.begin(), nodes.end(),
                        [](const TreeNode& node) { return node.node_type == TreeNodeType::Folder; });
  return nodes;
}

Result<std::uint64_t> object_storage_test(const ObjectStorageBackend& store) {
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(bool reachable, store.test_connection());
  if (!reachable) return std::unexpected(Error("无法连接到S3服务"));
  return elapsed_ms(start);
}

// IoTDB.

Result<std::vector<TreeNode>> iotdb_tree_nodes(IoTDBBackend& client) {
  constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb_official_client";
  TESSALINE_LOG_DEBUG("获取IoTDB树节点");
  std::vector<TreeNode> nodes;
  auto container = [](const char* id, const char* name, TreeNodeType type, bool system, const char* category) {
    TreeNode node(id, name, type);
    node.is_system = system;
    node.with_metadata("is_container", true).with_metadata("node_category", category);
    return node;
  };
  nodes.push_back(container("SystemInfo", "System Information", TreeNodeType::SystemInfo, true, "info_container"));
  nodes.push_back(container("VersionInfo", "Version Information", TreeNodeType::VersionInfo, true, "info_container"));
  nodes.push_back(
      container("SchemaTemplate", "Schema Templates", TreeNodeType::SchemaTemplate, false, "management_container"));
  TESSALINE_ASSIGN_OR_RETURN(auto groups, client.get_storage_groups());
  for (const auto& group : groups) nodes.emplace_back("sg_" + group, group, TreeNodeType::StorageGroup);
  nodes.push_back(container("Functions", "Functions", TreeNodeType::Function, false, "management_container"));
  nodes.push_back(container("Triggers", "Triggers", TreeNodeType::Trigger, false, "management_container"));
  if (groups.empty()) {
    TESSALINE_LOG_DEBUG("没有找到存储组，添加默认root节点");
    nodes.emplace_back("root", "root", TreeNodeType::StorageGroup);
  }
  TESSALINE_LOG_INFO("生成了 {} 个树节点", nodes.size());
  return nodes;
}

Result<std::uint64_t> iotdb_test(IoTDBBackend& client) {
  constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb_official_client";
  TESSALINE_LOG_INFO("开始测试IoTDB连接: {}:{}", client.host(), client.port());
  const auto start = std::chrono::steady_clock::now();
  if (auto connected = client.connect(); !connected) {
    TESSALINE_LOG_WARN("IoTDB连接失败: {}", connected.error().render());
    return std::unexpected(std::move(connected).error());
  }
  TESSALINE_LOG_INFO("IoTDB连接建立成功");
  if (!client.has_session()) return std::unexpected(Error("IoTDB客户端未连接"));
  if (auto answered = client.execute_statement("SHOW VERSION"); !answered) {
    const std::string text = answered.error().render();
    TESSALINE_LOG_WARN("IoTDB查询执行失败: {}", text);
    return std::unexpected(Error(fmt::format("查询执行失败: {}", text)));
  }
  const auto latency = elapsed_ms(start);
  TESSALINE_LOG_INFO("IoTDB连接测试成功，延迟: {}ms", latency);
  return latency;
}

}  // namespace

// A provisional driver is tested, and replaced by the detected one once the server answers.
Result<std::uint64_t> DatabaseClient::Impl::Influx::test() const {
  constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
  TESSALINE_LOG_DEBUG("测试 InfluxDB 连接");
  auto assumed = current();
  auto tested = assumed->test_connection();
  {
    std::lock_guard lock(mutex);
    if (!provisional) return tested;
  }
  // A server that is still not there keeps the assumed driver; one that answers is asked again
  // which generation it is.
  if (!tested &&
      (tested.error().kind() == utils::ErrorKind::Network || tested.error().kind() == utils::ErrorKind::Timeout))
    return tested;
  auto connected = influxdb::connect_driver(config);
  if (!connected || connected->provisional) return tested;
  {
    std::lock_guard lock(mutex);
    driver = connected->driver;
    provisional = false;
  }
  if (connected->driver->info().kind == assumed->info().kind) return tested;
  TESSALINE_LOG_INFO("检测到 InfluxDB {}，改用其驱动", connected->driver->info().version);
  return connected->driver->test_connection();
}

StatementLanguage DatabaseClient::language_for(std::optional<StatementLanguage> requested) const {
  switch (kind()) {
    case DatabaseClientKind::IoTDB:
      return StatementLanguage::IoTDBSql;
    case DatabaseClientKind::ObjectStorage:
      return StatementLanguage::SQL;
    case DatabaseClientKind::InfluxDB: {
      const auto& info = influx_driver()->info();
      // A 1.x server answers Flux too when it has Flux on; the driver says so when it has not.
      if (info.kind == influxdb::InfluxVersion::V1)
        return requested == StatementLanguage::Flux ? StatementLanguage::Flux : StatementLanguage::InfluxQL;
      if (requested && *requested != StatementLanguage::IoTDBSql) return *requested;
      return configured_language(*influx_config(), info.kind == influxdb::InfluxVersion::V3);
    }
  }
  return StatementLanguage::InfluxQL;
}

Result<QueryResult> DatabaseClient::execute_query(std::string_view statement, std::optional<std::string_view> database,
                                                  std::optional<StatementLanguage> language) const {
  return std::visit(
      [&](const auto& held) -> Result<QueryResult> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          return unified_query(*held->current(), held->config, statement, database, language_for(language));
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return held.client->execute_query(statement);
        } else {
          return object_listing(*held);
        }
      },
      impl_->client);
}

Result<QueryResult> DatabaseClient::execute_query_streamed(std::string_view statement,
                                                           std::optional<std::string_view> database,
                                                           const FirstSeriesSink& sink,
                                                           std::optional<StatementLanguage> language) const {
  // An export's series go in order: what the kind did not hand over on the way follows the last
  // series it did.
  std::optional<std::size_t> handed;
  std::optional<FirstSeriesSink> counting;
  if (!sink.for_answer())
    counting.emplace(FirstSeriesSink::numbered([&](const Series& piece, std::size_t series) {
      handed = std::max(handed.value_or(0), series);
      return sink(piece, series);
    }));
  const FirstSeriesSink& used = counting ? *counting : sink;
  Result<QueryResult> result;
  if (const auto* influx = std::get_if<std::shared_ptr<const Impl::Influx>>(&impl_->client)) {
    result =
        unified_query(*(*influx)->current(), (*influx)->config, statement, database, language_for(language), &used);
  } else if (const auto* iotdb = std::get_if<Impl::IoTDB>(&impl_->client)) {
    std::lock_guard lock(*iotdb->lock);
    result = iotdb->client->execute_query_streamed(statement, used);
  } else {
    result = execute_query(statement, database, language);
  }
  if (!result) return result;
  auto& items = result->results;
  auto let_go = [&](Series& series, std::size_t number) {
    if (!sink(series, number)) return false;
    // The count is of the rows the result holds, as for the rows handed over on the way.
    if (result->row_count) *result->row_count -= std::min<std::uint64_t>(*result->row_count, series.values.size());
    series.values = Rows();
    return true;
  };
  if (sink.for_answer()) {
    // Whatever was not handed over on the way (a kind that answers whole) goes now, in one piece.
    if (!items.empty() && items.front().series && !items.front().series->empty()) {
      auto& first = items.front().series->front();
      if (!first.values.empty() && !let_go(first, 0)) return std::unexpected(Error(std::string("读取已停止")));
    }
    return result;
  }
  std::size_t number = 0;
  for (auto& item : items) {
    if (!item.series) continue;
    for (auto& series : *item.series) {
      const bool after = !handed || number > *handed;
      if ((after || !series.values.empty()) && !let_go(series, number))
        return std::unexpected(Error(std::string("读取已停止")));
      ++number;
    }
  }
  return result;
}

Result<std::vector<std::string>> DatabaseClient::get_databases() const {
  return std::visit(
      [&](const auto& held) -> Result<std::vector<std::string>> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
          TESSALINE_LOG_DEBUG("获取数据库列表");
          return from_driver(held->current()->list_databases());
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return held.client->get_storage_groups();
        } else {
          TESSALINE_ASSIGN_OR_RETURN(auto buckets, held->list_buckets());
          std::vector<std::string> names;
          names.reserve(buckets.size());
          for (auto& bucket : buckets) names.push_back(std::move(bucket.name));
          return names;
        }
      },
      impl_->client);
}

Result<std::vector<std::string>> DatabaseClient::get_measurements(std::string_view database) const {
  return std::visit(
      [&](const auto& held) -> Result<std::vector<std::string>> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
          TESSALINE_LOG_DEBUG("获取测量列表: {}", database);
          return from_driver(held->current()->list_measurements(database));
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return held.client->get_devices(database);
        } else {
          return std::unexpected(Error("此操作暂不支持对象存储"));
        }
      },
      impl_->client);
}

Result<std::vector<RetentionPolicy>> DatabaseClient::get_retention_policies(std::string_view database) const {
  return std::visit(
      [&](const auto& held) -> Result<std::vector<RetentionPolicy>> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          return from_driver(held->current()->list_retention_policies(database));
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const ObjectStorageBackend>>) {
          return std::unexpected(Error("S3客户端不支持保留策略"));
        } else {
          return std::vector<RetentionPolicy>{};
        }
      },
      impl_->client);
}

Status DatabaseClient::write_line_protocol(std::string_view database, std::string_view line_protocol,
                                           const LineWriteOptions& options) const {
  return std::visit(
      [&](const auto& held) -> Status {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
          TESSALINE_LOG_DEBUG("写入 Line Protocol 数据到数据库: {}", database);
          auto written =
              held->current()->write(line_protocol, influxdb::WriteTarget{.database = std::string(database),
                                                                          .retention_policy = options.retention_policy,
                                                                          .precision = options.precision,
                                                                          .consistency = options.consistency,
                                                                          .gzip = options.gzip});
          if (!written) return std::unexpected(message_error(std::move(written).error()));
          TESSALINE_LOG_INFO("Line Protocol 数据写入成功");
          return {};
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          return std::unexpected(Error("IoTDB 多协议客户端暂不支持行协议写入"));
        } else {
          return std::unexpected(Error("此操作暂不支持对象存储"));
        }
      },
      impl_->client);
}

Result<std::vector<TreeNode>> DatabaseClient::get_tree_nodes() const {
  return std::visit(
      [&](const auto& held) -> Result<std::vector<TreeNode>> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          // The page asks for the connection node's children instead.
          return std::vector<TreeNode>{};
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return iotdb_tree_nodes(*held.client);
        } else {
          return std::unexpected(Error("此操作暂不支持对象存储"));
        }
      },
      impl_->client);
}

Result<std::vector<TreeNode>> DatabaseClient::get_tree_children(std::string_view parent_node_id,
                                                                std::string_view node_type,
                                                                const std::optional<Json>& metadata) const {
  return std::visit(
      [&](const auto& held) -> Result<std::vector<TreeNode>> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          return from_driver(
              influxdb::tree_children(*held->current(), held->config.id, parent_node_id, node_type, metadata));
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return held.client->get_tree_children(parent_node_id, node_type, metadata);
        } else {
          return object_storage_children(*held, parent_node_id, node_type, metadata);
        }
      },
      impl_->client);
}

Result<std::uint64_t> DatabaseClient::test_connection() const {
  return std::visit(
      [&](const auto& held) -> Result<std::uint64_t> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const Impl::Influx>>) {
          return held->test();
        } else if constexpr (std::is_same_v<Held, Impl::IoTDB>) {
          std::lock_guard lock(*held.lock);
          return iotdb_test(*held.client);
        } else {
          return object_storage_test(*held);
        }
      },
      impl_->client);
}

std::string_view db_type_display_name(utils::DbType type) {
  switch (type) {
    case utils::DbType::InfluxDb:
      return "InfluxDB";
    case utils::DbType::IoTDb:
      return "IoTDB";
    case utils::DbType::Prometheus:
      return "Prometheus";
    case utils::DbType::Elasticsearch:
      return "Elasticsearch";
    case utils::DbType::ObjectStorage:
      return "ObjectStorage";
  }
  return "InfluxDB";
}

Result<DatabaseClient> create_unified_client(utils::ConnectionConfig config) {
  switch (config.db_type) {
    case utils::DbType::InfluxDb: {
      TESSALINE_LOG_INFO("创建统一 InfluxDB 客户端: {}:{}", config.host, config.port);
      auto driver = influxdb::connect_driver(config);
      if (!driver) return std::unexpected(message_error(std::move(driver).error()));
      return DatabaseClient::from_influx(std::move(config), std::move(*driver));
    }
    case utils::DbType::IoTDb: {
      TESSALINE_LOG_INFO("创建IoTDB官方客户端: {}:{}", config.host, config.port);
      TESSALINE_ASSIGN_OR_RETURN(auto client, make_iotdb_backend(config));
      return DatabaseClient::from_iotdb(std::move(client));
    }
    case utils::DbType::ObjectStorage: {
      TESSALINE_LOG_INFO("创建S3/对象存储客户端: {}:{}", config.host, config.port);
      TESSALINE_ASSIGN_OR_RETURN(auto client, make_object_storage_backend(config));
      return DatabaseClient::from_object_storage(std::move(client));
    }
    case utils::DbType::Prometheus:
    case utils::DbType::Elasticsearch:
      break;
  }
  return std::unexpected(Error(fmt::format("不支持的数据库类型: {}", db_type_display_name(config.db_type)),
                               utils::ErrorKind::Unsupported));
}

}  // namespace tessaline::database
