#pragma once
// The saved-connection record and its nested settings records, with their fixed JSON form: keys in
// declaration order, every key written (absent values as null), defaults filled on reading.
// Member initializers are the defaults of the defaulted keys.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/proxy_type.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::utils {

//! Kind of data source; wire strings "influxdb", "iotdb", "prometheus", "elasticsearch", "object-storage".
enum class DbType { InfluxDb, IoTDb, Prometheus, Elasticsearch, ObjectStorage };
TESSALINE_ENUM(DbType);

struct ProxyConfig {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;  //!< stored secret
  ProxyType proxy_type = ProxyType::Http;

  bool operator==(const ProxyConfig&) const = default;
};
TESSALINE_RECORD(ProxyConfig);

struct InfluxDBV2Config {
  std::string api_token;  //!< stored secret
  std::string organization;
  std::optional<std::string> bucket;
  bool v1_compatibility_api = false;

  bool operator==(const InfluxDBV2Config&) const = default;
};
TESSALINE_RECORD(InfluxDBV2Config);

struct IoTDBConfig {
  std::uint32_t session_pool_size = 5;
  bool enable_compression = true;
  std::string time_zone = "Asia/Shanghai";
  std::uint32_t fetch_size = 10000;
  bool enable_redirection = true;
  std::uint32_t max_retry_count = 3;
  std::uint64_t retry_interval_ms = 1000;

  bool operator==(const IoTDBConfig&) const = default;
};
TESSALINE_RECORD(IoTDBConfig);

//! Object-storage settings; every field may be absent.
struct S3Config {
  std::optional<std::string> provider;
  std::optional<std::string> endpoint;
  std::optional<std::string> region;  //!< absent means "us-east-1"
  std::optional<std::string> access_key;
  std::optional<std::string> secret_key;  //!< stored secret
  std::optional<bool> use_ssl;            //!< absent counts as true
  std::optional<bool> path_style;
  std::optional<std::string> session_token;  //!< stored secret
  std::optional<std::string> signature_version;
  std::optional<std::string> cos_app_id;
  std::optional<std::string> storage_path;
  std::optional<std::string> custom_domain;
  std::optional<std::string> url_suffix;
  std::optional<std::string> proxy_url;
  std::optional<std::string> qiniu_access_url;
  std::optional<std::string> upyun_operator;
  std::optional<std::string> upyun_operator_password;  //!< stored secret
  std::optional<std::string> upyun_service_name;
  std::optional<std::string> upyun_accelerate_url;
  std::optional<std::string> github_repo;
  std::optional<std::string> github_branch;
  std::optional<std::string> github_token;  //!< stored secret
  std::optional<std::string> smms_token;    //!< stored secret
  std::optional<std::string> smms_backup_domain;
  std::optional<std::string> imgur_client_id;

  bool operator==(const S3Config&) const = default;
};
TESSALINE_RECORD(S3Config);

struct DatabaseDriverConfig {
  std::optional<IoTDBConfig> iotdb;
  std::optional<S3Config> s3;

  bool operator==(const DatabaseDriverConfig&) const = default;
};
TESSALINE_RECORD(DatabaseDriverConfig);

//! One saved connection. "id" is whatever the page chose; it is kept unchanged.
struct ConnectionConfig {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  DbType db_type = DbType::InfluxDb;
  std::optional<std::string> version = "1.x";  //!< null on reading keeps it absent
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;  //!< stored secret
  std::optional<std::string> database;
  bool ssl = false;
  std::uint64_t timeout = 0;  //!< seconds
  std::uint64_t connection_timeout = 30;
  std::uint64_t query_timeout = 60;
  std::optional<std::string> default_query_language = "InfluxQL";
  std::optional<ProxyConfig> proxy_config;
  std::optional<std::string> retention_policy;
  std::optional<InfluxDBV2Config> v2_config;
  std::optional<DatabaseDriverConfig> driver_config;
  std::optional<UtcTime> created_at;
  std::optional<UtcTime> updated_at;

  bool operator==(const ConnectionConfig&) const = default;
};
TESSALINE_RECORD(ConnectionConfig);

//! Compact JSON text, as IPC results carry it.
std::string serialize_connection_config(const ConnectionConfig& config);
//! Reads one record from the whole text; failures carry " at line {} column {}".
Result<ConnectionConfig> connection_config_from_text(std::string_view text);
//! Reads one record from a parsed value that stays with the caller.
Result<ConnectionConfig> connection_config_from_value(const Json& value);
//! An independent copy: nothing is shared with the source.
ConnectionConfig clone_connection_config(const ConnectionConfig& config);

//! The records as a JSON array value (objects with sorted keys), for documents built in memory.
Json connection_config_to_value(const std::vector<ConnectionConfig>& configs);
//! Reads a JSON array of records; the first element that fails fails the whole list.
Result<std::vector<ConnectionConfig>> connection_configs_from_value(const Json& value);

//! The configuration directory, created when missing (the connections file lives in it); fails
//! with "无法获取系统配置目录" or "创建配置目录失败" over the I/O error.
std::expected<std::filesystem::path, Error> get_config_dir();

}  // namespace tessaline::utils
