#pragma once
// The IoTDB client of one connection: its session kept open, statements turned into results, and
// the storage groups, devices, timeseries and management lists behind the data-source tree.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/client_backends.hpp"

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

//! A device path as a tree node id that no other path shares and that reads back to the path:
//! "." becomes "_", and "_" and "%" are escaped ("root.sg1.d1" gives "root_sg1_d1").
std::string iotdb_device_node_id(std::string_view path);
//! The path back from such an id.
std::string iotdb_device_path_from_node_id(std::string_view id);

//! The device part of a timeseries path: root.sg.s1 gives root.sg, root.sg.d1.s1 gives root.sg.d1;
//! empty when the path is too short.
std::string extract_device_path(std::string_view timeseries_path);

}  // namespace tessaline::database
