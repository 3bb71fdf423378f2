#pragma once
// Whether a port is served by an IoTDB server, and in which of its ways: one call of its client RPC
// that needs no session, so nothing secret is sent. A listener that takes the connection but does
// not answer in that protocol is not taken for IoTDB.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "database/iotdb/rpc_link.hpp"
#include "utils/error.hpp"

namespace tessaline::database::iotdb {

//! The server's version text from its properties, asked over `link`. The connection (name
//! resolution included, each address in turn), the TLS handshake and the answer are each bounded
//! by `timeout`. Fails with the transport's or the protocol's text (`rpc_open_failure` tells
//! connection and TLS failures apart).
utils::Result<std::string> fetch_server_version(std::string_view host, std::uint16_t port, const RpcLink& link,
                                                std::chrono::milliseconds timeout);

struct FoundRpcServer {
  std::string version;
  RpcLink link;
};

//! Asks the port in each way an IoTDB server may speak: binary, then compact, over plain TCP, then
//! the same over TLS (`tls` true: TLS only, false: plain TCP only), all within `timeout`. A port
//! that refuses the connection, or a TLS server whose certificate does not verify, ends the search.
utils::Result<FoundRpcServer> find_rpc_server(std::string_view host, std::uint16_t port, std::optional<bool> tls,
                                              const std::optional<std::string>& ca_file,
                                              std::chrono::milliseconds timeout);

//! When a session over `used` could not be opened (`failure`: how the connection failed, if it did):
//! what the server on the port speaks instead, as the user's hint naming the setting that differs;
//! nothing when no other way answers either, when nothing listens or when the certificate was the
//! reason. Each attempt is bounded by `timeout`.
std::optional<std::string> rpc_link_mismatch(std::string_view host, std::uint16_t port, const RpcLink& used,
                                             std::optional<RpcOpenFailure> failure, std::chrono::milliseconds timeout);

//! The hints of `rpc_link_mismatch`.
inline constexpr std::string_view HINT_SERVER_COMPACT =
    "服务器的 RPC 启用了压缩（Thrift compact 协议），请在连接设置中打开“启用压缩”";
inline constexpr std::string_view HINT_SERVER_BINARY =
    "服务器的 RPC 未启用压缩（Thrift binary 协议），请在连接设置中关闭“启用压缩”";
inline constexpr std::string_view HINT_SERVER_TLS = "服务器的 RPC 端口使用 TLS，请在连接设置中打开“使用 SSL”";
inline constexpr std::string_view HINT_SERVER_PLAIN = "服务器的 RPC 端口未使用 TLS，请在连接设置中关闭“使用 SSL”";

}  // namespace tessaline::database::iotdb
