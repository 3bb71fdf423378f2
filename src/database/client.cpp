#include "database/client.hpp"

#include <chrono>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "database/client_internal.hpp"
#include "database/influxdb_client.hpp"
#include "database/influxdb/v1_http_client.hpp"
#include "database/influxdb/tree_builders.hpp"
#include "database/model/listing_pages.hpp"
#include "database/influxdb/version.hpp"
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

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

//! A version text that names 3.x by its leading number ("3.x", "3.0.1", "InfluxDB-3.x"; not "2.3.1").
bool configured_as_v3(const std::optional<std::string>& version) {
  return version && influxdb::influx_generation(*version) == 3u;
}

bool detected_as_v3(std::string_view version) { return influxdb::influx_generation(version) == 3u; }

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
  struct IoTDB {
    std::shared_ptr<IoTDBBackend> client;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };
  std::variant<std::shared_ptr<const influxdb::InfluxDB1Client>, std::shared_ptr<const InfluxDB2Backend>,
               std::shared_ptr<const UnifiedInfluxClient>, IoTDB, std::shared_ptr<const ObjectStorageBackend>>
      client;
};

struct DatabaseClient::LockedIoTDB::Guard {
  std::shared_ptr<std::mutex> mutex;
  std::unique_lock<std::mutex> lock;
};

DatabaseClient::LockedIoTDB::LockedIoTDB(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB& DatabaseClient::LockedIoTDB::operator=(LockedIoTDB&&) noexcept = default;
DatabaseClient::LockedIoTDB::~LockedIoTDB() = default;

DatabaseClient DatabaseClient::from_influxdb1(std::shared_ptr<const influxdb::InfluxDB1Client> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(client)}));
}
DatabaseClient DatabaseClient::from_influxdb2(std::shared_ptr<const InfluxDB2Backend> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(client)}));
}
DatabaseClient DatabaseClient::from_unified(std::shared_ptr<const UnifiedInfluxClient> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(client)}));
}
DatabaseClient DatabaseClient::from_iotdb(std::shared_ptr<IoTDBBackend> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{Impl::IoTDB{std::move(client)}}));
}
DatabaseClient DatabaseClient::from_object_storage(std::shared_ptr<const ObjectStorageBackend> client) {
  return DatabaseClient(std::make_shared<const Impl>(Impl{std::move(client)}));
}

DatabaseClientKind DatabaseClient::kind() const { return static_cast<DatabaseClientKind>(impl_->client.index()); }

const UnifiedInfluxClient* DatabaseClient::unified_influx() const {
  auto* held = std::get_if<std::shared_ptr<const UnifiedInfluxClient>>(&impl_->client);
  return held ? held->get() : nullptr;
}
const influxdb::InfluxDB1Client* DatabaseClient::influxdb1() const {
  auto* held = std::get_if<std::shared_ptr<const influxdb::InfluxDB1Client>>(&impl_->client);
  return held ? held->get() : nullptr;
}
const InfluxDB2Backend* DatabaseClient::influxdb2() const {
  auto* held = std::get_if<std::shared_ptr<const InfluxDB2Backend>>(&impl_->client);
  return held ? held->get() : nullptr;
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

Result<QueryResult> unified_query(const UnifiedInfluxClient& client, std::string_view statement,
                                  std::optional<std::string_view> database, StatementLanguage language,
                                  const FirstSeriesSink* sink = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const auto& driver = *client.driver();
  influxdb::DriverQuery query{.timeout = client.config().query_timeout,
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

// InfluxDB 2.x/3.x HTTP client.

Result<std::vector<std::string>> influxdb2_databases(const InfluxDB2Backend& client) {
  if (configured_as_v3(client.config().version)) {
    TESSALINE_LOG_INFO("根据配置使用 InfluxDB 3.x 数据库列表获取方法");
    return client.get_v3_databases();
  }
  if (auto version = client.detect_version(); version && contains(*version, "3.x")) {
    TESSALINE_LOG_INFO("检测到 InfluxDB 3.x，使用数据库列表获取方法");
    return client.get_v3_databases();
  }
  TESSALINE_LOG_INFO("使用 InfluxDB 2.x 组织列表获取方法");
  return client.get_organizations();
}

bool is_v3_system_database(std::string_view name) {
  return !name.empty() && (name.starts_with('_') || name == "iox_catalog" || name == "information_schema");
}

Result<std::vector<TreeNode>> influxdb2_tree_nodes(const InfluxDB2Backend& client) {
  std::string version_value;
  bool v3 = false;
  if (configured_as_v3(client.config().version)) {
    TESSALINE_LOG_INFO("根据配置生成 InfluxDB 3.x 数据源树");
    version_value = "InfluxDB-3.x";
    v3 = true;
  } else {
    auto detected = client.detect_version();
    version_value = detected ? *detected : std::string("InfluxDB-2.x");
    if (detected_as_v3(version_value)) {
      TESSALINE_LOG_INFO("检测到 InfluxDB 3.x，生成简化数据源树");
      v3 = true;
    }
  }
  std::vector<TreeNode> nodes;
  if (v3) {
    auto databases = client.get_v3_databases();
    if (!databases) {
      TESSALINE_LOG_ERROR("获取 InfluxDB 3.x 数据库列表失败: {}", databases.error().render());
      return std::unexpected(std::move(databases).error());
    }
    TESSALINE_LOG_INFO("获取到 {} 个 InfluxDB 3.x 数据库", databases->size());
    for (const auto& name : *databases) {
      auto node = influxdb::make_database3_node(name, is_v3_system_database(name));
      node.metadata["version"] = version_value;
      nodes.push_back(std::move(node));
    }
    return nodes;
  }
  TESSALINE_LOG_INFO("检测到 InfluxDB 2.x，生成组织-存储桶数据源树");
  auto organizations = client.get_organizations();
  if (!organizations) {
    TESSALINE_LOG_ERROR("获取组织列表失败: {}", organizations.error().render());
    return std::unexpected(std::move(organizations).error());
  }
  TESSALINE_LOG_INFO("获取到 {} 个组织", organizations->size());
  for (const auto& name : *organizations) {
    TreeNode node(influxdb::organization_node_id(name), name, TreeNodeType::Organization);
    node.with_metadata("version", version_value);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

Result<std::uint64_t> influxdb2_test(const InfluxDB2Backend& client) {
  const auto start = std::chrono::steady_clock::now();
  auto v3_test = [&]() -> Status { return client.test_v3_connection(); };
  auto v2_test = [&]() -> Status {
    TESSALINE_ASSIGN_OR_RETURN(auto organizations, client.get_organizations());
    (void)organizations;
    return {};
  };
  if (configured_as_v3(client.config().version)) {
    TESSALINE_LOG_INFO("根据配置识别为 InfluxDB 3.x，使用 3.x 连接测试方法");
    auto tested = v3_test();
    if (!tested) {
      TESSALINE_LOG_ERROR("InfluxDB 3.x 连接测试失败: {}", tested.error().render());
      return std::unexpected(
          Error::wrap("InfluxDB 3.x 连接测试失败", std::move(tested).error()).with_key("connection_test_failed"));
    }
    const auto latency = elapsed_ms(start);
    TESSALINE_LOG_INFO("InfluxDB 3.x 连接测试成功，延迟: {}ms", latency);
    return latency;
  }
  auto detected = client.detect_version();
  const std::string version = detected ? *detected : std::string("InfluxDB-2.x");
  if (detected_as_v3(version)) {
    TESSALINE_LOG_INFO("检测到 InfluxDB 3.x，使用 3.x 连接测试方法");
    auto first = v3_test();
    if (first) {
      const auto latency = elapsed_ms(start);
      TESSALINE_LOG_INFO("InfluxDB 3.x 连接测试成功，延迟: {}ms", latency);
      return latency;
    }
    TESSALINE_LOG_ERROR("InfluxDB 3.x 连接测试失败: {}", first.error().render());
    TESSALINE_LOG_WARN("InfluxDB 3.x 测试失败，尝试 2.x 方法作为回退");
    auto second = v2_test();
    if (second) {
      const auto latency = elapsed_ms(start);
      TESSALINE_LOG_INFO("InfluxDB 2.x 回退连接测试成功，延迟: {}ms", latency);
      return latency;
    }
    TESSALINE_LOG_ERROR("InfluxDB 2.x 回退连接测试也失败: {}", second.error().render());
    // Both failures are in the text; the last one travels as the cause, with its kind and detail.
    return std::unexpected(Error::wrap(fmt::format("InfluxDB 连接测试失败: 3.x 方法失败 ({}), 2.x 回退方法也失败 ({})",
                                                   first.error().render(), second.error().render()),
                                       Error(second.error()))
                               .quiet_causes()
                               .with_key("connection_test_failed"));
  }
  TESSALINE_LOG_INFO("检测到 InfluxDB 2.x，使用 2.x 连接测试方法");
  auto first = v2_test();
  if (first) {
    const auto latency = elapsed_ms(start);
    TESSALINE_LOG_INFO("InfluxDB 2.x 连接测试成功，延迟: {}ms", latency);
    return latency;
  }
  TESSALINE_LOG_ERROR("InfluxDB 2.x 连接测试失败: {}", first.error().render());
  TESSALINE_LOG_WARN("InfluxDB 2.x 测试失败，尝试 3.x 方法作为回退");
  auto second = v3_test();
  if (second) {
    const auto latency = elapsed_ms(start);
    TESSALINE_LOG_INFO("InfluxDB 3.x 回退连接测试成功，延迟: {}ms", latency);
    return latency;
  }
  TESSALINE_LOG_ERROR("InfluxDB 3.x 回退连接测试也失败: {}", second.error().render());
  return std::unexpected(Error::wrap(fmt::format("InfluxDB 连接测试失败: 2.x 方法失败 ({}), 3.x 回退方法也失败 ({})",
                                                 first.error().render(), second.error().render()),
                                     Error(second.error()))
                             .quiet_causes()
                             .with_key("connection_test_failed"));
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
    TESSALINE_LOG_WARN("IoTDB查询执行失败: {}", answered.error().render());
    return std::unexpected(Error::wrap("查询执行失败", std::move(answered).error()).with_key("query_failed"));
  }
  const auto latency = elapsed_ms(start);
  TESSALINE_LOG_INFO("IoTDB连接测试成功，延迟: {}ms", latency);
  return latency;
}

}  // namespace

StatementLanguage DatabaseClient::language_for(std::optional<StatementLanguage> requested) const {
  switch (kind()) {
    case DatabaseClientKind::InfluxDB:
      return StatementLanguage::InfluxQL;
    case DatabaseClientKind::IoTDB:
      return StatementLanguage::IoTDBSql;
    case DatabaseClientKind::ObjectStorage:
      return StatementLanguage::SQL;
    case DatabaseClientKind::InfluxDB2: {
      const auto& config = influxdb2()->config();
      if (requested && *requested != StatementLanguage::IoTDBSql) return *requested;
      return configured_language(config, configured_as_v3(config.version));
    }
    case DatabaseClientKind::UnifiedInfluxDB: {
      const auto* unified = unified_influx();
      const auto& info = unified->driver()->info();
      // A 1.x server answers Flux too when it has Flux on; the driver says so when it has not.
      if (info.kind == influxdb::InfluxVersion::V1)
        return requested == StatementLanguage::Flux ? StatementLanguage::Flux : StatementLanguage::InfluxQL;
      if (requested && *requested != StatementLanguage::IoTDBSql) return *requested;
      return configured_language(unified->config(), info.kind == influxdb::InfluxVersion::V3);
    }
  }
  return StatementLanguage::InfluxQL;
}

Result<QueryResult> DatabaseClient::execute_query(std::string_view statement, std::optional<std::string_view> database,
                                                  std::optional<StatementLanguage> language) const {
  return std::visit(
      [&](const auto& held) -> Result<QueryResult> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->execute_query(statement, database);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          // This client speaks Flux only; a statement in another language is not sent as Flux.
          if (language && *language != StatementLanguage::Flux)
            return std::unexpected(Error::unsupported("InfluxDB 2.x/3.x HTTP 客户端只支持 Flux 查询语言"));
          return held->execute(statement);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          return unified_query(*held, statement, database, language_for(language));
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
  if (const auto* held = std::get_if<std::shared_ptr<const influxdb::InfluxDB1Client>>(&impl_->client)) {
    result = (*held)->execute_query(statement, database, &used);
  } else if (const auto* unified = std::get_if<std::shared_ptr<const UnifiedInfluxClient>>(&impl_->client)) {
    result = unified_query(**unified, statement, database, language_for(language), &used);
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->get_databases();
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          return influxdb2_databases(*held);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          return from_driver(held->get_databases());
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->get_measurements(database);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          return held->get_flux_measurements(database);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          return from_driver(held->get_measurements(database));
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->get_retention_policies(database);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          return from_driver(held->driver()->list_retention_policies(database));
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->write_line_protocol(database, line_protocol, options);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          auto written = held->write(database, line_protocol, options);
          if (!written) return std::unexpected(std::move(written).error());
          return {};
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
          TESSALINE_LOG_DEBUG("写入 Line Protocol 数据到数据库: {}", database);
          auto written =
              held->driver()->write(line_protocol, influxdb::WriteTarget{.database = std::string(database),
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->get_tree_nodes();
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          return influxdb2_tree_nodes(*held);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->get_tree_children(parent_node_id, node_type, metadata);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          return held->get_tree_children(parent_node_id, node_type, metadata);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          return from_driver(held->get_tree_children(parent_node_id, node_type, metadata));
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
        if constexpr (std::is_same_v<Held, std::shared_ptr<const influxdb::InfluxDB1Client>>) {
          return held->test_connection();
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const InfluxDB2Backend>>) {
          return influxdb2_test(*held);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<const UnifiedInfluxClient>>) {
          constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
          TESSALINE_LOG_DEBUG("测试 InfluxDB 连接");
          return from_driver(held->driver()->test_connection());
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
      auto client = UnifiedInfluxClient::create(std::move(config));
      if (!client) return std::unexpected(message_error(std::move(client).error()));
      return DatabaseClient::from_unified(std::make_shared<const UnifiedInfluxClient>(std::move(*client)));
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

Result<DatabaseClient> create_influxdb1_client(const utils::ConnectionConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto client, influxdb::InfluxDB1Client::create(config));
  return DatabaseClient::from_influxdb1(std::move(client));
}

}  // namespace tessaline::database
