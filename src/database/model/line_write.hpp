#pragma once
// How a block of line protocol is written: the server's own options of a write request.
#include <optional>
#include <string>

namespace tessaline::database {

struct LineWriteOptions {
  //! "ns", "us", "ms" or "s": the unit of the lines' timestamps; none leaves the server's default (ns).
  std::optional<std::string> precision = std::nullopt;
  std::optional<std::string> retention_policy = std::nullopt;
  //! InfluxDB 1.x clusters only: "any", "one", "quorum" or "all".
  std::optional<std::string> consistency = std::nullopt;
  //! Send the body gzip-compressed (the servers that take line protocol all accept it).
  bool gzip = false;
};

}  // namespace tessaline::database
