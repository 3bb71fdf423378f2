#pragma once
// An IoTDB server's own figures, through its SHOW and COUNT statements.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "database/iotdb/iotdb_backend.hpp"
#include "database/model/server_figures.hpp"
#include "utils/error.hpp"

namespace tessaline::database::iotdb {

//! "11.78 KB" -> 12062, "641 B" -> 641 (units of 1024); nothing for "Unknown" or an empty text.
std::optional<std::uint64_t> parse_size_text(std::string_view text);

//! The server's figures ("无法获取服务器指标: {}" when it does not answer SHOW VERSION). The
//! session's lock is held by the caller.
utils::Result<RemoteSystemMetrics> read_server_metrics(IoTDBBackend& client);

//! The TsFile bytes of each database, summed over its data regions (SHOW REGIONS). The session's
//! lock is held by the caller.
utils::Result<std::map<std::string, std::uint64_t>> region_sizes(IoTDBBackend& client);

}  // namespace tessaline::database::iotdb
