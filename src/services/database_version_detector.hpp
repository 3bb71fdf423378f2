#pragma once
// Which kind of time-series server listens on a host and port and which version it runs, from
// nothing but the address and optional credentials: InfluxDB probes over HTTP(S) in a fixed order,
// and the IoTDB client RPC, asked as soon as the port shows that it does not speak HTTP (else at
// the end). Independent of saved connections and their proxies.
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/json_fwd.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services {

//! What a detection found; every key is required when read back.
struct DatabaseVersionInfo {
  std::string database_type;  //!< "InfluxDB" or "IoTDB"
  std::string version;        //!< as the server says it, or a placeholder such as "2.x.x" where it says none
  std::uint32_t major_version = 0;
  std::uint32_t minor_version = 0;
  std::uint32_t patch_version = 0;
  std::string detected_type;  //!< "influxdb1", "influxdb2", "influxdb3" or "iotdb"
  std::vector<std::string> api_endpoints;
  std::vector<std::string> supported_features;

  bool operator==(const DatabaseVersionInfo&) const = default;
};
TESSALINE_RECORD(DatabaseVersionInfo);

//! The answer of every detection: `version_info` exactly on success, `error_message` otherwise.
struct VersionDetectionResult {
  bool success = false;
  std::optional<DatabaseVersionInfo> version_info;
  std::optional<std::string> error_message;
  std::uint64_t detection_time_ms = 0;
  std::vector<std::string> tried_methods;  //!< the tag of every probe started, in order

  bool operator==(const VersionDetectionResult&) const = default;
};
TESSALINE_RECORD(VersionDetectionResult);

//! Where to look and with what; an empty text counts as given.
struct DetectionRequest {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> token;
  //! true: HTTPS only; false: plain HTTP only; absent: plain HTTP until the server shows that it
  //! speaks TLS, and HTTPS from then on.
  std::optional<bool> ssl;
};
TESSALINE_RECORD(DetectionRequest);

inline constexpr std::string_view DETECTION_FAILED_TEXT = "无法检测数据库类型和版本，请检查连接信息";

struct DetectorSettings {
  std::chrono::milliseconds request_timeout{10'000};  //!< whole request, body included
  std::chrono::milliseconds probe_timeout{5'000};     //!< each probe, up to its response head or answer
  //! A CA file trusted beside the program's trust rule (HTTPS and the IoTDB RPC over TLS).
  std::optional<std::string> ca_file;
};

class DatabaseVersionDetector {
 public:
  //! Fails with the HTTP library's text when its client cannot be built.
  static utils::Result<DatabaseVersionDetector> create(const DetectorSettings& settings = {});

  //! Runs the probes one after another; never fails.
  VersionDetectionResult detect(const DetectionRequest& request) const;

 private:
  DatabaseVersionDetector(utils::HttpClient client, std::chrono::milliseconds probe_timeout,
                          std::optional<std::string> ca_file)
      : client_(std::move(client)), timeout_(probe_timeout), ca_file_(std::move(ca_file)) {}

  utils::HttpClient client_;
  std::chrono::milliseconds timeout_;
  std::optional<std::string> ca_file_;
};

//! The shared state object `detector`: every detection holds the lock from start to end, so
//! detections never overlap.
class LockedDetector {
 public:
  explicit LockedDetector(DatabaseVersionDetector detector) : detector_(std::move(detector)) {}

  //! Waits for a detection under way to finish, then runs this one.
  VersionDetectionResult detect(const DetectionRequest& request) {
    std::lock_guard lock(mutex_);
    return detector_.detect(request);
  }

 private:
  std::mutex mutex_;
  DatabaseVersionDetector detector_;
};

//! `database_type` "InfluxDB"; major, minor and patch from the first three "."-separated parts
//! (a part is a number only as digits with an optional leading "+", within 32 bits; else 0), a
//! major of 0 replaced by the type's generation; endpoints and features of the type.
DatabaseVersionInfo create_influxdb_version_info(std::string_view version, std::string_view detected_type);

//! The connection settings that suit a detected kind, with its type and version; a kind without
//! suggestions answers "Unknown" ones.
utils::Json connection_suggestion(const DatabaseVersionInfo& info);

}  // namespace tessaline::services
