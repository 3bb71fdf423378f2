#include "database/iotdb/server_probe.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/iotdb_thrift_server.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"

namespace tessaline::database::iotdb {
namespace {

using namespace std::chrono_literals;
using testing::BareTcpListener;

TEST(IotdbServerProbeTest, AThriftServerAnswersWithItsVersion) {
  testing::IotdbThriftServer server("1.3.2");
  auto version = fetch_server_version("127.0.0.1", server.port(), RpcLink{}, 5s);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, "1.3.2");
  EXPECT_EQ(server.calls(), 1);
}

TEST(IotdbServerProbeTest, PeersThatDoNotSpeakTheProtocolAreRefusedWithinTheLimit) {
  BareTcpListener silent(BareTcpListener::Mode::Silent);
  BareTcpListener closing(BareTcpListener::Mode::CloseAtOnce);
  // Announces a frame far larger than any property answer.
  BareTcpListener greeting(BareTcpListener::Mode::Greet, "SSH-2.0-OpenSSH_9.2\r\n");
  // A frame header promising 10 bytes, then one byte: the answer never completes.
  BareTcpListener trickling(BareTcpListener::Mode::Greet, std::string("\0\0\0\x0a\x80", 5));
  testing::StubHttpServer http([](const testing::StubRequest&) { return testing::StubResponse{400, {}, "no", false}; });
  const std::uint16_t ports[] = {silent.port(),    closing.port(), greeting.port(),
                                 trickling.port(), http.port(),    testing::closed_loopback_port()};
  const RpcLink links[] = {RpcLink{}, RpcLink{.compact = true}, RpcLink{.tls = true}};
  for (const auto& link : links) {
    SCOPED_TRACE(describe_rpc_link(link));
    for (auto port : ports) {
      auto started = std::chrono::steady_clock::now();
      auto version = fetch_server_version("127.0.0.1", port, link, 500ms);
      EXPECT_FALSE(version.has_value()) << port << ": " << *version;
      EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << port;
    }
  }
  // Every way in turn shares one limit.
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(find_rpc_server("127.0.0.1", silent.port(), std::nullopt, std::nullopt, 1s).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_GE(silent.accepted(), 1);
  // The property call itself was sent: the silent listener saw a framed message.
  EXPECT_NE(silent.received().find("getProperties"), std::string::npos);
}

}  // namespace
}  // namespace tessaline::database::iotdb
