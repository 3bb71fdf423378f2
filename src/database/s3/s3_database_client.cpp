// The object-storage kind of the database client: a store presented as a database, through a
// registry of its own in which only this connection is registered.
#include <memory>
#include <optional>
#include <string>

#include "database/s3/object_storage_backend.hpp"
#include "database/connections/connection_http.hpp"
#include "database/s3/s3_client.hpp"
#include "utils/config.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::database {
namespace {

// Folds present but empty text into none, so that value_or() in client_settings() applies its
// default: a region of "" becomes "us-east-1" instead of reaching the client empty.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// Absent text and text that does not parse both give none, so one odd date costs its own entry the
// time and does not fail the listing it came in.
std::optional<utils::UtcTime> instant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = utils::parse_rfc3339(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

class S3DatabaseClient final : public ObjectStorageBackend {
 public:
  // The client is registered under id_ before anyone can hold the object. Each later call looks it
  // up by that same id, so id_ must not change afterwards.
  explicit S3DatabaseClient(const utils::ConnectionConfig& config) : id_(config.id) {
    auto settings = s3::client_settings(config);
    TESSALINE_LOG_INFO("创建S3数据库客户端: {}", settings.endpoint.value_or(""));
    registry_.add_client(id_, settings);
  }

  const std::string& connection_id() const override { return id_; }
  const std::optional<std::string>& bucket() const override { return bucket_; }

  // A failed lookup or request returns its error at once. Only the name and the creation date are
  // carried over, and a date that cannot be read is left out.
  utils::Result<std::vector<ObjectStoreBucket>> list_buckets() const override {
    TESSALINE_ASSIGN_OR_RETURN(auto listed, registry_.list_buckets(id_));
    std::vector<ObjectStoreBucket> buckets;
    buckets.reserve(listed.size());
    for (auto& entry : listed)
      buckets.push_back({.name = std::move(entry.name), .creation_date = instant(entry.creation_date)});
    return buckets;
  }

  utils::Result<ObjectStoreListing> list_objects(const ObjectListingRequest& request) const override {
    std::optional<std::int32_t> max_keys;
    // The request counts in unsigned 32 bits, the client in signed ones. Without the cap
    // 3000000000 would turn negative; with it 2147483647 is asked for. An absent limit stays
    // absent.
    if (request.max_keys) max_keys = static_cast<std::int32_t>(std::min<std::uint32_t>(*request.max_keys, INT32_MAX));
    TESSALINE_ASSIGN_OR_RETURN(auto page, registry_.list_objects(id_, request.bucket,
                                                                 {.prefix = request.prefix,
                                                                  .delimiter = request.delimiter,
                                                                  .max_keys = max_keys,
                                                                  .continuation_token = request.continuation_token}));
    ObjectStoreListing listing;
    listing.objects.reserve(page.objects.size());
    for (auto& object : page.objects) {
      // The listing's time is not optional, so a missing or unreadable last_modified becomes a
      // default UtcTime and the entry is kept.
      listing.objects.push_back({
          .key = std::move(object.key),
          .name = std::move(object.name),
          .size = object.size,
          .last_modified = instant(object.last_modified).value_or(utils::UtcTime{}),
          .etag = std::move(object.etag),
          .is_directory = object.is_directory,
      });
    }
    listing.common_prefixes = std::move(page.common_prefixes);
    listing.is_truncated = page.is_truncated;
    listing.next_continuation_token = std::move(page.next_continuation_token);
    // A negative count would wrap to a huge unsigned number, so it is reported as 0.
    listing.key_count = page.key_count > 0 ? static_cast<std::uint64_t>(page.key_count) : 0;
    return listing;
  }

  utils::Result<bool> test_connection() const override { return registry_.test_connection(id_); }

 private:
  std::string id_;
  // Never assigned here, so bucket() answers none: the connection is not tied to one bucket, and
  // list_objects() takes the bucket from its request.
  std::optional<std::string> bucket_;
  s3::S3ClientManager registry_;
};

}  // namespace

utils::Result<std::shared_ptr<const ObjectStorageBackend>> make_object_storage_backend(
    const utils::ConnectionConfig& config) {
  // Only a driver configuration that lacks its S3 part is refused. With no driver configuration at
  // all the connection passes, and client_settings() builds from its host, username and password.
  if (config.driver_config && !config.driver_config->s3)
    return std::unexpected(
        utils::Error("缺少S3配置信息", utils::ErrorKind::Configuration).with_key("s3_settings_missing"));
  return std::make_shared<const S3DatabaseClient>(config);
}

namespace s3 {

// Takes the settings from one of two sources: the S3 part when there is one, else the connection's
// general fields. The two timeouts are read from the connection either way.
S3ClientConfig client_settings(const utils::ConnectionConfig& config) {
  s3::S3ClientConfig settings;
  settings.timeout = database::connection_request_timeout(config);
  settings.connect_timeout = database::connection_connect_timeout(config);
  // Points into config, so it is valid only during this call; the values are copied out below.
  const utils::S3Config* s3 = config.driver_config && config.driver_config->s3 ? &*config.driver_config->s3 : nullptr;
  if (s3 == nullptr) {
    settings.endpoint = non_empty(config.host);
    settings.region = "us-east-1";
    settings.access_key = config.username.value_or("");
    settings.secret_key = config.password.value_or("");
    settings.use_ssl = config.ssl;
    return settings;
  }
  settings.endpoint = non_empty(s3->endpoint);
  settings.region = non_empty(s3->region).value_or("us-east-1");
  // The keys do not go through non_empty(): a key that is present but empty is kept as "", and
  // only an absent one falls back to the username or password.
  settings.access_key = s3->access_key ? *s3->access_key : config.username.value_or("");
  settings.secret_key = s3->secret_key ? *s3->secret_key : config.password.value_or("");
  // Encryption is on unless the S3 part turns it off, whereas the branch above follows the
  // connection's own ssl flag.
  settings.use_ssl = s3->use_ssl.value_or(true);
  settings.path_style = s3->path_style.value_or(false);
  settings.session_token = non_empty(s3->session_token);
  settings.custom_domain = non_empty(s3->custom_domain);
  return settings;
}

}  // namespace s3

}  // namespace tessaline::database
