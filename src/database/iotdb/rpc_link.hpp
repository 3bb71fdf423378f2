#pragma once
// How a client reaches the RPC port of an IoTDB server: framed Thrift, in the binary protocol or,
// when the server compresses its RPC, the compact protocol, over plain TCP or over TLS. A TLS
// server's certificate is checked as the program's HTTPS connections check theirs: against the
// authorities of the program's one trust rule (and the ones given), and its names against the
// host; a check that fails ends the connection before anything is sent.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "utils/error.hpp"

namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::thrift::transport {
class TSocket;
class TTransport;
}  // namespace apache::thrift::transport

namespace tessaline::database::iotdb {

struct RpcLink {
  bool compact = false;  //!< the Thrift compact protocol, which a server with compressed RPC speaks
  bool tls = false;
  //! A CA file trusted beside the program's rule (utils/tls_trust.hpp).
  std::optional<std::string> ca_file;
};

//! "binary" or "compact", then " over TLS" when it applies.
std::string describe_rpc_link(const RpcLink& link);

//! Why a channel could not be opened.
enum class RpcOpenFailure {
  Connect,       //!< no TCP connection
  TlsHandshake,  //!< no TLS session came about (the peer may not speak TLS)
  TlsUntrusted,  //!< the peer speaks TLS, but its certificate or name did not verify
};

//! The failure class of an error of `open_rpc_channel`, if it is one.
std::optional<RpcOpenFailure> rpc_open_failure(const utils::Error& error);

//! An open connection: the framed transport and the protocol over it.
struct RpcChannel {
  std::shared_ptr<apache::thrift::transport::TTransport> transport;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
};

//! Connects `socket` (host, port and time limits set by the caller), does the TLS handshake when
//! the link asks for it, and puts the framed transport and the protocol on top. Answer frames
//! above `max_frame_bytes` are refused, and no length or count inside a frame may run past it.
//! Fails with "无法连接到IoTDB服务器" over the socket's error, "TLS 握手失败: {}" or
//! "TLS 证书验证失败: {}", each carrying its `RpcOpenFailure`. `handshake_limit` is the longest the
//! handshake may wait, which also bounds the check of a silent port for a plain server.
utils::Result<RpcChannel> open_rpc_channel(const std::shared_ptr<apache::thrift::transport::TSocket>& socket,
                                           const RpcLink& link, std::size_t max_frame_bytes,
                                           std::chrono::milliseconds handshake_limit);

}  // namespace tessaline::database::iotdb
