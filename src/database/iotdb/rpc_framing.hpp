#pragma once
// The frames of the IoTDB client RPC and the protocol inside them, binary or compact. Every length
// and count an answer announces must fit in what is left of its frame before anything is allocated
// for it, so that a short hostile answer cannot make the client reserve gigabytes.
#include <cstddef>
#include <memory>

namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::thrift::transport {
class TTransport;
}

namespace tessaline::database::iotdb {

struct RpcFraming {
  std::shared_ptr<apache::thrift::transport::TTransport> transport;  //!< framed, over the inner one
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
};

//! The framed transport over `inner` (frames above `max_frame_bytes` refused) and the binary or
//! compact protocol over it. Nothing is opened.
RpcFraming frame_rpc(std::shared_ptr<apache::thrift::transport::TTransport> inner, bool compact,
                     std::size_t max_frame_bytes);

}  // namespace tessaline::database::iotdb
