/*
 * Presents an object store through the client interface that databases use, with buckets in the
 * place of databases and top-level folders in the place of tables. Whatever statement it is given,
 * execute_query lists the first objects of the connection's bucket, so the statement builders
 * return statements without text. Tree expansion goes through object_storage_children, which reads
 * bucket and prefix from the metadata that the node makers at the end wrote earlier. Operations
 * with no counterpart in a store return an Unsupported error with a message key. The client holds
 * nothing but a shared pointer to a const backend.
 */
#include "database/s3/client_kind.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "database/model/listing_pages.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"

namespace tessaline::database::s3 {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;
using Json = nlohmann::json;

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

// The steady clock never runs backwards, so the difference cannot be negative and the cast to
// unsigned keeps its value.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Object storage presented as a database.

Error no_bucket() { return Error::invalid_input("未指定存储桶").with_key("bucket_not_chosen"); }

std::string rfc3339(utils::UtcTime time) { return utils::format_rfc3339(time); }

Result<QueryResult> object_listing(const ObjectStorageBackend& store) {
  const auto& bucket = store.bucket();
  // A missing bucket and an empty name are refused alike, before any request is sent.
  if (!bucket || bucket->empty()) return std::unexpected(no_bucket());
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(auto listing,
                             store.list_objects(ObjectListingRequest{.bucket = *bucket, .max_keys = 100}));
  Rows rows;
  // Four values are added per entry, so a full page of 100 entries reserves room for 400.
  rows.reserve(listing.objects.size(), listing.objects.size() * 4);
  for (const auto& entry : listing.objects) {
    // The values must be added in the order of the column names given to build_query_result below.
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
    // messages is an optional and has to be given a value before anything can be pushed into it.
    result.messages.emplace();
    result.messages->push_back(ExecutionMessage{.type = MessageType::Warning,
                                                .timestamp = utils::utc_now(),
                                                .message = fmt::format("仅显示前 {} 个对象", listing.objects.size()),
                                                .details = std::nullopt,
                                                .sql_statement = std::nullopt});
  }
  return result;
}

// Missing metadata, a missing key, a value that is not a string and an empty string all give an
// empty optional, so callers need a single test.
std::optional<std::string> metadata_text(const std::optional<Json>& metadata, const char* key) {
  if (!metadata || !metadata->is_object()) return std::nullopt;
  auto found = metadata->find(key);
  if (found == metadata->end() || !found->is_string() || found->get_ref<const std::string&>().empty())
    return std::nullopt;
  return found->get<std::string>();
}

// Lists what lies directly under a connection, a bucket or a folder. Any other type, or metadata
// without the needed names, gives an empty list and not an error. The final partition is stable,
// so folders and files each keep the order in which the store returned them.
Result<std::vector<TreeNode>> object_storage_children(const ObjectStorageBackend& store,
                                                      std::string_view parent_node_id, std::string_view node_type,
                                                      const std::optional<Json>& metadata) {
  std::vector<TreeNode> nodes;
  const std::string parent(parent_node_id);
  // Each type is accepted both as its wire name and as its variant name, "storage_bucket" as well
  // as "StorageBucket".
  if (node_type == "connection" || node_type == "Connection") {
    TESSALINE_ASSIGN_OR_RETURN(auto buckets, store.list_buckets());
    for (const auto& bucket : buckets)
      nodes.push_back(make_storage_bucket_node(parent, bucket.name, bucket.creation_date));
    return nodes;
  }
  ObjectListingRequest request;
  if (node_type == "storage_bucket" || node_type == "StorageBucket") {
    auto bucket = metadata_text(metadata, "bucket");
    if (!bucket) return nodes;
    request.bucket = std::move(*bucket);
  } else if (node_type == "folder" || node_type == "Folder") {
    auto bucket = metadata_text(metadata, "bucket");
    auto prefix = metadata_text(metadata, "prefix");
    if (!bucket || !prefix) return nodes;
    request.bucket = std::move(*bucket);
    request.prefix = std::move(*prefix);
  } else {
    return nodes;
  }
  // The delimiter makes the store fold deeper keys into common prefixes: "a/x", "a/y" and "b.txt"
  // come back as the prefix "a/" and the object "b.txt". Without it, every object at any depth
  // would be listed here.
  request.delimiter = "/";
  request.max_keys = 1000;
  // Every page, so that a large folder is shown whole rather than cut at its first thousand keys.
  ListingPages pages;
  // A failure on any page returns the error and discards the nodes gathered so far, so a partial
  // folder is never shown as a complete one.
  for (;;) {
    TESSALINE_ASSIGN_OR_RETURN(auto listing, store.list_objects(request));
    for (const auto& prefix : listing.common_prefixes)
      nodes.push_back(make_folder_node(parent, request.bucket, prefix));
    // Folders already come from the common prefixes, so directory entries are skipped here instead
    // of appearing as files.
    for (const auto& entry : listing.objects)
      if (!entry.is_directory) nodes.push_back(make_file_node(parent, request.bucket, entry));
    if (!listing.is_truncated) break;
    // The count covers objects and prefixes together, since a page may hold nothing but folders.
    // The token goes back into the same request, so bucket, prefix and delimiter stay the same
    // from page to page.
    TESSALINE_ASSIGN_OR_RETURN(
        request.continuation_token,
        pages.next(listing.objects.size() + listing.common_prefixes.size(), listing.next_continuation_token));
  }
  // Folders before files across pages, as within one page.
  std::stable_partition(nodes.begin(), nodes.end(),
                        [](const TreeNode& node) { return node.node_type == TreeNodeType::Folder; });
  return nodes;
}

// A backend error is passed on as it is, a plain "not reachable" becomes a connection error, and
// success gives the round trip in milliseconds.
Result<std::uint64_t> object_storage_test(const ObjectStorageBackend& store) {
  const auto start = std::chrono::steady_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(bool reachable, store.test_connection());
  if (!reachable)
    return std::unexpected(Error("无法连接到S3服务", utils::ErrorKind::Connection).with_key("store_connect_failed"));
  return elapsed_ms(start);
}

Error not_for_object_storage() {
  return Error("此操作暂不支持对象存储", utils::ErrorKind::Unsupported).with_key("store_operation_unsupported");
}

// The methods use store_ without a null check, so whoever creates the client must pass a backend
// that exists.
class ObjectStorageKind final : public KindClient {
 public:
  explicit ObjectStorageKind(std::shared_ptr<const ObjectStorageBackend> store) : store_(std::move(store)) {}

  DatabaseClientKind kind() const override { return DatabaseClientKind::ObjectStorage; }
  std::string_view kind_name() const override { return "ObjectStorage"; }
  // The raw pointer is borrowed: it stays valid only while something still shares the backend,
  // such as this client.
  const ObjectStorageBackend* object_storage() const override { return store_.get(); }

  // The requested language is ignored, since no statement text is ever interpreted.
  StatementLanguage language_for(std::optional<StatementLanguage>) const override { return StatementLanguage::SQL; }
  bool hands_rows_over() const override { return false; }
  //! Whatever the text: the first objects of the connection's bucket.
  Result<QueryResult> execute_query(std::string_view, std::optional<std::string_view>,
                                    std::optional<StatementLanguage>) const override {
    return object_listing(*store_);
  }
  Status write_line_protocol(std::string_view, std::string_view, const LineWriteOptions&) const override {
    return std::unexpected(not_for_object_storage());
  }

  Result<std::vector<std::string>> get_databases() const override {
    TESSALINE_ASSIGN_OR_RETURN(auto buckets, store_->list_buckets());
    std::vector<std::string> names;
    names.reserve(buckets.size());
    // The list is local to this call, so the names can be moved out of it instead of copied.
    for (auto& bucket : buckets) names.push_back(std::move(bucket.name));
    return names;
  }
  Result<std::vector<std::string>> get_measurements(std::string_view) const override {
    return std::unexpected(not_for_object_storage());
  }
  Result<std::vector<RetentionPolicy>> get_retention_policies(std::string_view) const override {
    return std::unexpected(
        Error("S3客户端不支持保留策略", utils::ErrorKind::Unsupported).with_key("store_no_retention"));
  }
  Result<TableSchema> get_table_schema(std::string_view, std::string_view) const override {
    return std::unexpected(
        Error("S3客户端不支持获取表结构", utils::ErrorKind::Unsupported).with_key("store_no_table_schema"));
  }
  //! One page of the bucket's top-level folders (the connection's bucket when none is named).
  Result<std::vector<std::string>> table_names(std::string_view database) const override {
    // An empty database name falls back to the connection's own bucket; a given name wins over it.
    std::optional<std::string> bucket = database.empty() ? store_->bucket() : std::optional(std::string(database));
    if (!bucket) return std::unexpected(no_bucket());
    TESSALINE_ASSIGN_OR_RETURN(
        auto page, store_->list_objects(ObjectListingRequest{.bucket = *bucket, .delimiter = "/", .max_keys = 1000}));
    // The explicit move is needed because a member of a local object is not moved automatically on
    // return. The names keep their trailing slash, such as "logs/", which make_folder_node strips
    // for its labels.
    return std::move(page.common_prefixes);
  }
  //! Objects have no columns.
  Result<std::vector<std::string>> column_names(std::string_view, std::string_view) const override {
    return std::vector<std::string>{};
  }
  // Answers without contacting the store, and repeats the table name under "object".
  std::optional<Result<Json>> table_statistics(std::string_view, std::string_view table) const override {
    return Json{{"message", "Statistics not yet implemented"},
                {"messageKey", utils::keyed_reason_json({.key = "object_statistics_unread"})},
                {"object", std::string(table)},
                {"type", "ObjectStorage"}};
  }
  // Builds its answer from the given name and the current time alone; no bucket is looked up.
  Result<Json> schema_document(std::string_view database) const override {
    return Json{{"bucket", std::string(database)},
                {"exportedAt", utils::format_rfc3339_offset(utils::utc_now())},
                {"message", "Object storage metadata export not yet implemented"},
                {"messageKey", utils::keyed_reason_json({.key = "object_metadata_unexported"})},
                {"type", "ObjectStorage"}};
  }
  // The tree starts from get_tree_children instead, which lists the buckets when the node type is
  // "connection".
  Result<std::vector<TreeNode>> get_tree_nodes() const override { return std::unexpected(not_for_object_storage()); }
  Result<std::vector<TreeNode>> get_tree_children(std::string_view parent_node_id, std::string_view node_type,
                                                  const std::optional<Json>& metadata) const override {
    return object_storage_children(*store_, parent_node_id, node_type, metadata);
  }
  Result<std::uint64_t> test_connection() const override { return object_storage_test(*store_); }

  Status create_database(std::string_view) const override {
    return std::unexpected(Error("对象存储不支持创建数据库，请使用存储桶管理", utils::ErrorKind::Unsupported)
                               .with_key("store_no_create_database"));
  }
  Status drop_database(std::string_view) const override {
    return std::unexpected(
        Error("S3客户端不支持删除数据库操作", utils::ErrorKind::Unsupported).with_key("store_no_drop_database"));
  }
  Result<const BucketAdministration*> bucket_administration() const override {
    return std::unexpected(not_for_object_storage());
  }

  //! An object store names no version of itself.
  Json server_identity() const override { return Json{{"type", "object-storage"}}; }
  //! An object store has no server figures beyond its bucket list.
  Result<RemoteSystemMetrics> server_metrics(const std::optional<CounterReading>&) const override {
    // The bucket list is the one request made here, so a failure to read it fails the whole
    // reading.
    auto buckets = store_->list_buckets();
    if (!buckets)
      return std::unexpected(Error(fmt::format("无法获取服务器指标: {}", buckets.error().message()), buckets.error())
                                 .quiet_causes()
                                 .with_key("server_metrics_failed"));
    RemoteSystemMetrics figures;
    figures.server_kind = "object-storage";
    figures.reading.at = utils::utc_now();
    figures.database_count = buckets->size();
    // database_count has just been filled in, so it is named as the exception; the reason and its
    // key account for the other figures.
    absent_all_but(figures, {"database_count"}, "对象存储不提供服务器运行指标", "object_store_no_server_figures");
    return figures;
  }
  DiskSize database_disk_size(const std::string&) const override {
    return {.bytes = std::nullopt, .reason = "对象存储不报告已用空间", .reason_key = "object_store_no_disk_size"};
  }
  // The store answers every statement with its object listing; the listings read it by the
  // columns of the InfluxDB listings, as they always have.
  Result<KindStatement> table_query(std::string_view, std::string_view, std::string_view,
                                    std::optional<std::uint32_t>) const override {
    return listing();
  }
  Result<KindStatement> preview(std::string_view, std::string_view, std::int64_t) const override { return listing(); }
  // Field, tag and tag value listings differ only in the column name the caller is told to read:
  // "fieldKey", "tagKey" or "value".
  Result<KindStatement> field_listing(std::string_view, const std::optional<std::string>&) const override {
    return listing("fieldKey");
  }
  std::optional<KindStatement> tag_listing(std::string_view, const std::optional<std::string>&) const override {
    return listing("tagKey");
  }
  Result<KindStatement> tag_value_listing(std::string_view, std::string_view,
                                          const std::optional<std::string>&) const override {
    return listing("value");
  }
  Result<KindStatement> point_count(std::string_view, std::string_view) const override { return listing(); }
  std::optional<KindStatement> edge_point(std::string_view, bool) const override { return listing(); }
  Result<KindStatement> drop_table(std::string_view) const override {
    return std::unexpected(not_for_object_storage());
  }

  // Counts the buckets of the whole store, whatever database is named. A failure does not fail the
  // call; it is recorded in the figures, both as text and as a shared copy of the error.
  DatabaseFigures database_figures(const std::string&) const override {
    DatabaseFigures figures;
    if (auto buckets = store_->list_buckets())
      figures.tables = buckets->size();
    else {
      // buckets is declared in the if condition and is still in scope in the else branch, where it
      // holds the error.
      figures.error = buckets.error().message();
      figures.failure = std::make_shared<const utils::Error>(buckets.error());
    }
    figures.size_reason = "对象存储不报告已用空间";
    figures.size_reason_key = utils::KeyedReason{.key = "object_store_no_disk_size"};
    return figures;
  }

 private:
  // The statement text is left at its default because execute_query ignores it. A given name
  // becomes the single entry of name_columns; without one the list stays as constructed.
  static KindStatement listing(std::string_view names = {}) {
    KindStatement statement;
    if (!names.empty()) statement.name_columns.emplace_back(names);
    return statement;
  }
  std::shared_ptr<const ObjectStorageBackend> store_;
};

}  // namespace

// A bucket "logs" gets the identifier "bucket_logs". The metadata repeats the plain name, so that
// expansion does not have to cut it out of the identifier.
TreeNode make_storage_bucket_node(const std::string& parent_id, const std::string& bucket,
                                  const std::optional<utils::UtcTime>& creation_date) {
  TreeNode node("bucket_" + bucket, bucket, TreeNodeType::StorageBucket);
  StorageBucketNodeMetadata metadata{.bucket = bucket};
  if (creation_date) metadata.creation_date = utils::format_rfc3339(*creation_date);
  node.with_parent(parent_id).with_metadata(metadata);
  return node;
}

// In bucket "logs" the prefix "a/b/" is trimmed to "a/b", which gives the label "b" and the
// identifier "folder_logs_a/b". The metadata keeps the untrimmed prefix, because expansion sends
// it back to the store: "a/b" without its slash would also match keys under "a/bc/".
TreeNode make_folder_node(const std::string& parent_id, const std::string& bucket, const std::string& prefix) {
  std::string_view trimmed = prefix;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // trimmed and name are views into prefix, and the node gets its own copies of their text.
  const auto slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  TreeNode node(fmt::format("folder_{}_{}", bucket, trimmed), std::string(name), TreeNodeType::Folder);
  node.with_parent(parent_id).with_metadata(FolderNodeMetadata{.bucket = bucket, .prefix = prefix});
  return node;
}

// A key "2024/report.csv" is shown as "report.csv", while the identifier and the metadata hold the
// whole key. An entry without a key falls back to its name.
TreeNode make_file_node(const std::string& parent_id, const std::string& bucket, const ObjectStoreEntry& entry) {
  // The full key: two objects of one name in different folders are different files.
  const std::string& key = entry.key.empty() ? entry.name : entry.key;
  const auto slash = key.rfind('/');
  const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
  TreeNode node(fmt::format("file_{}_{}", bucket, key), name, TreeNodeType::File);
  // as_leaf also clears is_expandable, so the page has nothing to expand on a file.
  node.with_parent(parent_id).as_leaf().with_metadata(
      FileNodeMetadata{.bucket = bucket,
                       .key = key,
                       .size = entry.size,
                       .last_modified = utils::format_rfc3339(entry.last_modified),
                       .etag = entry.etag});
  return node;
}

// Takes a backend that already exists and shares its ownership; the other overload ends here too.
std::shared_ptr<const KindClient> make_client_kind(std::shared_ptr<const ObjectStorageBackend> store) {
  return std::make_shared<const ObjectStorageKind>(std::move(store));
}

// Builds the backend from the connection settings first; if that fails, its error is returned and
// no client is created.
Result<std::shared_ptr<const KindClient>> make_client_kind(const utils::ConnectionConfig& config) {
  TESSALINE_ASSIGN_OR_RETURN(auto store, make_object_storage_backend(config));
  return make_client_kind(std::move(store));
}

}  // namespace tessaline::database::s3
