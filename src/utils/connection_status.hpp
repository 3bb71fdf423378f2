#pragma once
// The live state of a connection and the outcome of a connection test, as the page receives them
// (snake_case keys, every key written, absent values as null).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/record_codec.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::utils {

//! Wire strings "connected", "disconnected", "connecting", "error".
enum class ConnectionState { Connected, Disconnected, Connecting, Error };
TESSALINE_ENUM(ConnectionState);

struct ConnectionStatus {
  std::string id;
  ConnectionState status = ConnectionState::Disconnected;
  std::optional<UtcTime> last_connected;
  std::optional<std::string> error;
  std::optional<std::uint64_t> latency;  //!< milliseconds

  bool operator==(const ConnectionStatus&) const = default;
};
TESSALINE_RECORD(ConnectionStatus);

struct ConnectionTestResult {
  bool success = false;
  std::optional<std::uint64_t> latency;  //!< milliseconds
  std::optional<std::string> error;
  std::optional<std::string> server_version;
  //! A failed test's error as a record (`failure_record`): what the page reads its kind from.
  std::optional<Json> failure;
  //! The same error, for the program's own callers that wrap it; never written.
  std::shared_ptr<const Error> cause;

  bool operator==(const ConnectionTestResult&) const = default;
};
TESSALINE_RECORD(ConnectionTestResult);

//! Keys in the order id, status, last_connected, error, latency.
std::string serialize_connection_status(const ConnectionStatus& status);
//! The same object as a JSON value, for answers that embed it (its keys then come out sorted).
Json connection_status_to_value(const ConnectionStatus& status);
//! Keys in the order success, latency, error, server_version.
std::string serialize_connection_test_result(const ConnectionTestResult& result);

}  // namespace tessaline::utils
