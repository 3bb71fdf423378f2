#pragma once
// The IoTDB client of one connection: its session kept open, statements turned into results, and
// the storage groups, devices, timeseries and management lists behind the data-source tree (whose
// nodes `tree_nodes` builds).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "database/iotdb/iotdb_backend.hpp"

namespace tessaline::database {

//! Limits and settings of the IoTDB client that the connection record does not carry.
struct IoTDBClientLimits {
  std::size_t max_rows = 10'000'000;         //!< rows kept of one answer; more are reported as truncated
  std::size_t max_frame_bytes = 256u << 20;  //!< larger answer frames are refused
  //! A CA file a TLS server's certificate is checked against beside the program's one trust rule
  //! (that of every TLS connection).
  std::optional<std::string> ca_file;
};

//! The limits from TESSALINE_IOTDB_MAX_ROWS and TESSALINE_IOTDB_MAX_FRAME_MB, else the defaults.
IoTDBClientLimits iotdb_client_limits_from_environment();

//! The client of a connection (secrets decrypted); it connects on first use.
std::shared_ptr<IoTDBBackend> make_iotdb_official_client(const utils::ConnectionConfig& config,
                                                         IoTDBClientLimits limits);

}  // namespace tessaline::database
