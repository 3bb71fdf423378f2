/*
 * Gives connection states, status records and test results their JSON form, through static codecs
 * built on first use. The serialize functions produce text and the remaining one a JSON value,
 * from the same codec.
 */
#include "utils/connection_status.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::utils {

TESSALINE_ENUM(ConnectionState) {
  // Matched to the enumerators by position, so both lists must keep the same order.
  static const EnumCodec codec{"connected", "disconnected", "connecting", "error"};
  return codec;
}

TESSALINE_RECORD(ConnectionStatus) {
  using R = ConnectionStatus;
  static const RecordCodec codec{
      "ConnectionStatus",          field<&R::id>("id"),
      field<&R::status>("status"), field<&R::last_connected>("last_connected"),
      field<&R::error>("error"),   field<&R::latency>("latency"),
  };
  return codec;
}

TESSALINE_RECORD(ConnectionTestResult) {
  using R = ConnectionTestResult;
  // Only "failure" is left out entirely when absent, so readers must accept results without that
  // key.
  static const RecordCodec codec{
      "ConnectionTestResult",
      field<&R::success>("success"),
      field<&R::latency>("latency"),
      field<&R::error>("error"),
      field<&R::server_version>("server_version"),
      field<&R::failure, Presence::Optional, Omit::WhenAbsent>("failure"),
  };
  return codec;
}

std::string serialize_connection_status(const ConnectionStatus& status) { return to_json_text(status); }

Json connection_status_to_value(const ConnectionStatus& status) { return to_json_value(status); }

std::string serialize_connection_test_result(const ConnectionTestResult& result) { return to_json_text(result); }

}  // namespace tessaline::utils
