#include "database/iotdb/server_probe.hpp"

#include <memory>
#include <mutex>

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "IClientRPCService.h"

namespace tessaline::database::iotdb {

namespace {

using apache::thrift::transport::TTransportException;
using Clock = std::chrono::steady_clock;

// Properties are a few hundred bytes; a peer that announces more is not the server we look for.
constexpr int MAX_FRAME_BYTES = 64 * 1024;

//! A socket whose reads share one deadline, so that a peer sending a byte now and then cannot
//! stretch the answer past the limit.
class DeadlineSocket final : public apache::thrift::transport::TSocket {
 public:
  DeadlineSocket(const std::string& host, int port, std::shared_ptr<apache::thrift::TConfiguration> config)
      : TSocket(host, port, std::move(config)) {}

  void start_deadline(std::chrono::milliseconds limit) { deadline_ = Clock::now() + limit; }

  uint32_t read(uint8_t* buffer, uint32_t length) override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) throw TTransportException(TTransportException::TIMED_OUT, "no answer in time");
    setRecvTimeout(static_cast<int>(left));
    return TSocket::read(buffer, length);
  }

 private:
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace

utils::Result<std::string> fetch_server_version(std::string_view host, std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  // The library prints every refused connection to stderr; the caller reports failures itself.
  static std::once_flag quiet;
  std::call_once(quiet, [] { apache::thrift::GlobalOutput.setOutputFunction([](const char*) {}); });
  try {
    auto config = std::make_shared<apache::thrift::TConfiguration>(MAX_FRAME_BYTES, MAX_FRAME_BYTES);
    auto socket = std::make_shared<DeadlineSocket>(std::string(host), port, config);
    auto milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
    socket->setConnTimeout(milliseconds);
    socket->setSendTimeout(milliseconds);
    auto transport = std::make_shared<apache::thrift::transport::TFramedTransport>(socket, config);
    // The library sizes a string (or list) by its announced length before reading it; no announced
    // length may pass the frame, so a hostile peer cannot make it allocate gigabytes.
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport, MAX_FRAME_BYTES,
                                                                                MAX_FRAME_BYTES, false, true);
    probe::IClientRPCServiceClient client(protocol);
    transport->open();
    socket->start_deadline(timeout);
    probe::ServerProperties properties;
    client.getProperties(properties);
    transport->close();
    return properties.version;
  } catch (const std::exception& error) {
    return std::unexpected(utils::Error(error.what(), utils::ErrorKind::Connection));
  }
}

}  // namespace tessaline::database::iotdb
