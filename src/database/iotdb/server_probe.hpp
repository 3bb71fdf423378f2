#pragma once
// Whether a port is served by an IoTDB server: one call of its client RPC that needs no session,
// so nothing secret is sent. A listener that takes the connection but does not answer in that
// protocol is not taken for IoTDB.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::database::iotdb {

//! The server's version text from its properties (Thrift binary protocol, framed transport). The
//! connection (name resolution included, each address in turn) and the answer are each bounded by
//! `timeout`. Fails with the transport's or the protocol's text.
utils::Result<std::string> fetch_server_version(std::string_view host, std::uint16_t port,
                                                std::chrono::milliseconds timeout);

}  // namespace tessaline::database::iotdb
