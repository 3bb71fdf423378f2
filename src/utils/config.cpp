/*
 * Ties the configuration records to their JSON form and moves whole connections in and out of it.
 * Each record or enum has one function-local static codec, built on first use and returned from
 * then on. The conversion functions name only the outer type, so nested proxy, v2 and driver
 * settings are handled through their own codecs. Single records go through text or parsed values,
 * lists through JSON arrays only. Apart from the codecs, the directory lookup at the end finds the
 * configuration directory and creates it when missing.
 */
#include "utils/config.hpp"

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::utils {

TESSALINE_ENUM(DbType) {
  // The strings carry no enumerator, so their position is the link: the second, "iotdb", stands
  // for DbType::IoTDb, also second in its declaration. Insert or reorder in both places together.
  static const EnumCodec codec{"influxdb", "iotdb", "prometheus", "elasticsearch", "object-storage"};
  return codec;
}

TESSALINE_ENUM(ProxyType) {
  static const EnumCodec codec{"http", "https", "socks5"};
  return codec;
}

TESSALINE_RECORD(ProxyConfig) {
  using R = ProxyConfig;
  // No key is marked Defaulted here, so initializers such as port 0 are not declared as defaults
  // for missing keys.
  static const RecordCodec codec{
      "ProxyConfig",
      field<&R::enabled>("enabled"),
      field<&R::host>("host"),
      field<&R::port>("port"),
      field<&R::username>("username"),
      field<&R::password>("password"),
      field<&R::proxy_type>("proxyType"),
  };
  return codec;
}

TESSALINE_RECORD(InfluxDBV2Config) {
  using R = InfluxDBV2Config;
  static const RecordCodec codec{
      "InfluxDBV2Config",
      field<&R::api_token>("apiToken"),
      field<&R::organization>("organization"),
      field<&R::bucket>("bucket"),
      field<&R::v1_compatibility_api>("v1CompatibilityApi"),
  };
  return codec;
}

TESSALINE_RECORD(IoTDBConfig) {
  using R = IoTDBConfig;
  // With every key Defaulted, an empty object reads as the member initializers: pool size 5, fetch
  // size 10000, 3 retries, interval 1000 ms.
  constexpr auto D = Presence::Defaulted;
  static const RecordCodec codec{
      "IoTDBConfig",
      field<&R::session_pool_size, D>("sessionPoolSize"),
      field<&R::enable_compression, D>("enableCompression"),
      field<&R::time_zone, D>("timeZone"),
      field<&R::fetch_size, D>("fetchSize"),
      field<&R::enable_redirection, D>("enableRedirection"),
      field<&R::max_retry_count, D>("maxRetryCount"),
      field<&R::retry_interval_ms, D>("retryIntervalMs"),
  };
  return codec;
}

TESSALINE_RECORD(S3Config) {
  using R = S3Config;
  // The key strings are the stored format and do not always follow the member name mechanically:
  // use_ssl is "useSSL". Changing one means values saved under the old key are no longer found.
  static const RecordCodec codec{
      "S3Config",
      field<&R::provider>("provider"),
      field<&R::endpoint>("endpoint"),
      field<&R::region>("region"),
      field<&R::access_key>("accessKey"),
      field<&R::secret_key>("secretKey"),
      field<&R::use_ssl>("useSSL"),
      field<&R::path_style>("pathStyle"),
      field<&R::session_token>("sessionToken"),
      field<&R::signature_version>("signatureVersion"),
      field<&R::cos_app_id>("cosAppId"),
      field<&R::storage_path>("storagePath"),
      field<&R::custom_domain>("customDomain"),
      field<&R::url_suffix>("urlSuffix"),
      field<&R::proxy_url>("proxyUrl"),
      field<&R::qiniu_access_url>("qiniuAccessUrl"),
      field<&R::upyun_operator>("upyunOperator"),
      field<&R::upyun_operator_password>("upyunOperatorPassword"),
      field<&R::upyun_service_name>("upyunServiceName"),
      field<&R::upyun_accelerate_url>("upyunAccelerateUrl"),
      field<&R::github_repo>("githubRepo"),
      field<&R::github_branch>("githubBranch"),
      field<&R::github_token>("githubToken"),
      field<&R::smms_token>("smmsToken"),
      field<&R::smms_backup_domain>("smmsBackupDomain"),
      field<&R::imgur_client_id>("imgurClientId"),
  };
  return codec;
}

TESSALINE_RECORD(DatabaseDriverConfig) {
  using R = DatabaseDriverConfig;
  static const RecordCodec codec{
      "DatabaseDriverConfig",
      field<&R::iotdb>("iotdb"),
      field<&R::s3>("s3"),
  };
  return codec;
}

TESSALINE_RECORD(ConnectionConfig) {
  using R = ConnectionConfig;
  // Marks the keys whose initializer fills in when they are missing: a record without "version"
  // reads as "1.x" and one without "queryTimeout" as 60. "timeout" is not among them.
  constexpr auto D = Presence::Defaulted;
  static const RecordCodec codec{
      "ConnectionConfig",
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::db_type, D>("dbType"),
      field<&R::version, D>("version"),
      field<&R::host>("host"),
      field<&R::port>("port"),
      field<&R::username>("username"),
      field<&R::password>("password"),
      field<&R::database>("database"),
      field<&R::ssl>("ssl"),
      field<&R::timeout>("timeout"),
      field<&R::connection_timeout, D>("connectionTimeout"),
      field<&R::query_timeout, D>("queryTimeout"),
      field<&R::default_query_language, D>("defaultQueryLanguage"),
      field<&R::proxy_config>("proxyConfig"),
      field<&R::retention_policy>("retentionPolicy"),
      field<&R::v2_config>("v2Config"),
      field<&R::driver_config>("driverConfig"),
      // Absent times are also what a short array leaves.
      field<&R::created_at, D>("created_at"),
      field<&R::updated_at, D>("updated_at"),
  };
  return codec;
}

std::string serialize_connection_config(const ConnectionConfig& config) { return to_json_text(config); }

Result<ConnectionConfig> connection_config_from_text(std::string_view text) {
  return from_json_text<ConnectionConfig>(text);
}

Result<ConnectionConfig> connection_config_from_value(const Json& value) {
  return from_json_value<ConnectionConfig>(value);
}

// All members hold their data by value, so the plain copy is already deep; a pointer member added
// later would break that.
ConnectionConfig clone_connection_config(const ConnectionConfig& config) { return config; }

Json connection_config_to_value(const std::vector<ConnectionConfig>& configs) {
  // Starting from an explicit array makes an empty list come out as [] rather than null.
  Json array = Json::array();
  for (const auto& config : configs) array.push_back(to_json_value(config));
  return array;
}

// Goes straight to the vector decoder, which applies the record codec to the elements.
Result<std::vector<ConnectionConfig>> connection_configs_from_value(const Json& value) {
  return Decoder<std::vector<ConnectionConfig>>::decode(value);
}

std::expected<std::filesystem::path, Error> get_config_dir() {
  auto directory = config_dir();
  // A failed lookup is passed on unchanged; only a failed creation gets the message and key added
  // below.
  if (!directory) return directory;
  // Runs on every call, so a directory removed while the program runs is created again at the next
  // one. The I/O error stays underneath as the cause.
  if (auto created = ensure_private_dir(*directory); !created)
    return std::unexpected(Error("创建配置目录失败", std::move(created).error()).with_key("config_dir_create_failed"));

  TESSALINE_LOG_DEBUG("配置目录: {}", quoted_path(*directory));
  return directory;
}

}  // namespace tessaline::utils
