#include "database/iotdb/server_probe.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <thrift/TConfiguration.h>
#include <thrift/TOutput.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "IClientRPCService.h"

namespace tessaline::database::iotdb {

namespace {

using apache::thrift::transport::TTransportException;
using Clock = std::chrono::steady_clock;

// Properties are a few hundred bytes; a peer that announces more is not the server we look for.
constexpr int MAX_FRAME_BYTES = 64 * 1024;

//! A socket whose reads after connecting share one deadline, so that a peer sending a byte now and
//! then cannot stretch the handshake or the answer past the limit.
class DeadlineSocket final : public apache::thrift::transport::TSocket {
 public:
  DeadlineSocket(const std::string& host, int port, std::shared_ptr<apache::thrift::TConfiguration> config,
                 std::chrono::milliseconds limit)
      : TSocket(host, port, std::move(config)), limit_(limit) {}

  void open() override {
    TSocket::open();
    deadline_ = Clock::now() + limit_;
  }

  uint32_t read(uint8_t* buffer, uint32_t length) override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) throw TTransportException(TTransportException::TIMED_OUT, "no answer in time");
    setRecvTimeout(static_cast<int>(std::min<decltype(left)>(left, limit_.count())));
    return TSocket::read(buffer, length);
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point deadline_ = Clock::now();
};

std::chrono::milliseconds at_least_one(std::chrono::milliseconds limit) {
  return std::max(limit, std::chrono::milliseconds(1));
}

}  // namespace

utils::Result<std::string> fetch_server_version(std::string_view host, std::uint16_t port, const RpcLink& link,
                                                std::chrono::milliseconds timeout) {
  // The library prints every refused connection to stderr; the caller reports failures itself.
  static std::once_flag quiet;
  std::call_once(quiet, [] { apache::thrift::GlobalOutput.setOutputFunction([](const char*) {}); });
  timeout = at_least_one(timeout);
  auto config = std::make_shared<apache::thrift::TConfiguration>(MAX_FRAME_BYTES, MAX_FRAME_BYTES);
  auto socket = std::make_shared<DeadlineSocket>(std::string(host), port, config, timeout);
  const auto milliseconds = static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT32_MAX));
  socket->setConnTimeout(milliseconds);
  socket->setSendTimeout(milliseconds);
  // No announced length may pass the frame, so a hostile peer cannot make it allocate gigabytes.
  auto channel = open_rpc_channel(socket, link, MAX_FRAME_BYTES, timeout);
  if (!channel) return std::unexpected(std::move(channel).error());
  try {
    probe::IClientRPCServiceClient client(channel->protocol);
    probe::ServerProperties properties;
    client.getProperties(properties);
    channel->transport->close();
    return properties.version;
  } catch (const std::exception& error) {
    return std::unexpected(utils::Error(error.what(), utils::ErrorKind::Connection));
  }
}

utils::Result<FoundRpcServer> find_rpc_server(std::string_view host, std::uint16_t port, std::optional<bool> tls,
                                              const std::optional<std::string>& ca_file,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + at_least_one(timeout);
  std::vector<RpcLink> links;
  for (bool secure : {false, true})
    if (!tls || *tls == secure)
      for (bool compact : {false, true})
        links.push_back(RpcLink{.compact = compact, .tls = secure, .ca_file = ca_file});
  std::optional<utils::Error> last;
  bool skip_tls = false;
  for (const auto& link : links) {
    if (link.tls && skip_tls) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    auto version = fetch_server_version(host, port, link, left);
    if (version) return FoundRpcServer{std::move(*version), link};
    const auto failure = rpc_open_failure(version.error());
    last = std::move(version).error();
    // Nothing listens, or a TLS server we must not trust: no other way changes that.
    if (failure == RpcOpenFailure::Connect || failure == RpcOpenFailure::TlsUntrusted) break;
    // The port speaks no TLS: the compact protocol over TLS would fail the same way.
    if (failure == RpcOpenFailure::TlsHandshake) skip_tls = true;
  }
  if (!last) last = utils::Error("no answer in time", utils::ErrorKind::Connection).with_key("iotdb_no_answer");
  return std::unexpected(std::move(*last));
}

std::optional<std::string> rpc_link_mismatch(std::string_view host, std::uint16_t port, const RpcLink& used,
                                             std::optional<RpcOpenFailure> failure, std::chrono::milliseconds timeout) {
  enum class Outcome { Answered, SpeaksTls, Refused, Failed };
  auto attempt = [&](bool compact, bool tls) {
    auto version =
        fetch_server_version(host, port, RpcLink{.compact = compact, .tls = tls, .ca_file = used.ca_file}, timeout);
    if (version) return Outcome::Answered;
    switch (rpc_open_failure(version.error()).value_or(RpcOpenFailure::TlsHandshake)) {
      case RpcOpenFailure::Connect:
        return Outcome::Refused;
      case RpcOpenFailure::TlsUntrusted:
        return Outcome::SpeaksTls;
      case RpcOpenFailure::TlsHandshake:
        break;
    }
    return Outcome::Failed;
  };
  const std::string protocol_hint(used.compact ? HINT_SERVER_BINARY : HINT_SERVER_COMPACT);
  const std::string both = fmt::format("{}；{}", used.tls ? HINT_SERVER_PLAIN : HINT_SERVER_TLS, protocol_hint);
  if (failure == RpcOpenFailure::Connect || failure == RpcOpenFailure::TlsUntrusted) return std::nullopt;
  if (used.tls) {
    // A TLS session stood, so the port speaks TLS: only the protocol can differ.
    if (failure != RpcOpenFailure::TlsHandshake)
      return attempt(!used.compact, true) == Outcome::Answered ? std::optional(protocol_hint) : std::nullopt;
    // No TLS session: a plain server (whose wait for a frame as long as the TLS greeting must not
    // be met again by the TLS attempts).
    if (attempt(used.compact, false) == Outcome::Answered) return std::string(HINT_SERVER_PLAIN);
    if (attempt(!used.compact, false) == Outcome::Answered) return both;
    return std::nullopt;
  }
  switch (attempt(!used.compact, false)) {
    case Outcome::Answered:
      return protocol_hint;
    case Outcome::Refused:
      return std::nullopt;
    default:
      break;
  }
  switch (attempt(used.compact, true)) {
    case Outcome::Answered:
    case Outcome::SpeaksTls:  // its certificate is the next thing the user meets
      return std::string(HINT_SERVER_TLS);
    case Outcome::Refused:
      return std::nullopt;
    case Outcome::Failed:
      break;
  }
  if (attempt(!used.compact, true) == Outcome::Answered) return both;
  return std::nullopt;
}

}  // namespace tessaline::database::iotdb
