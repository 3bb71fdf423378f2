// The Flight SQL client against a pyarrow Flight server (tests/peers/flight_sql_server.py).
#include "database/influxdb/flight_sql_client.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/influxdb/flight_sql_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/source_dir.hpp"

namespace tessaline::database::influxdb {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

//! A loopback socket that listens but never accepts: a peer that takes connections and stalls.
class SilentListener {
 public:
  SilentListener() {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(descriptor_, 16);
    socklen_t length = sizeof(address);
    ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(descriptor_); }
  unsigned short port() const { return port_; }

 private:
  int descriptor_ = -1;
  unsigned short port_ = 0;
};

struct AnswerCase {
  std::string statement;
  std::string columns;
  std::string rows;
};

class FlightSqlClientTest : public FlightSqlPeer {};

TEST_F(FlightSqlClientTest, AnswersInEndpointAndBatchOrder) {
  const AnswerCase cases[] = {
      {"no_endpoints", "[]", "[]"},
      // pyarrow cannot leave a ticket out; an empty ticket names no stream either.
      {"no_tickets", "[]", "[]"},
      // The FlightInfo carries a schema, but no batch arrives: no column names.
      {"no_batches", "[]", "[]"},
      {"empty_first_batch", R"(["a","b"])", R"([[1,"x"],[2,"y"],[3,null]])"},
      {"two_endpoints", R"(["n"])", "[[1],[2],[3]]"},
      // A later stream with more columns gives longer rows under the first names.
      {"wider_later", R"(["a","b"])", R"([[1,"x"],[2,"y",true]])"},
      // Dictionary tags and unsigned integers give their values, every timestamp unit gives
      // its RFC 3339 time in UTC with its nanoseconds, NaN gives null.
      {"types", R"(["bool","int32","int64","float32","float64","time_ns_tz","time_us","utf8","tag","uint64"])",
       R"([[true,-7,null,0.10000000149011612,null,"2023-11-14T22:13:20.123456789Z","2023-11-14T22:13:20.123456Z",)"
       R"("温度","cpu",null],)"
       R"([false,null,-9223372036854775808,null,1.25,null,"1970-01-01T00:00:00Z",null,null,0],)"
       R"([null,2147483647,9223372036854775807,2.5,null,"1970-01-01T00:00:00Z",null,"","mem",18446744073709551615]])"},
      // The statement travels unchanged: not trimmed, no terminator added or removed.
      {"echo:  SELECT 1;  ", R"(["statement"])", R"([["  SELECT 1;  "]])"},
  };
  auto client = connect();
  ASSERT_TRUE(client);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.statement);
    auto result = client->execute(test.statement, "");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(json(result->columns).dump(), test.columns);
    EXPECT_EQ(json(result->rows).dump(), test.rows);
  }
}

TEST_F(FlightSqlClientTest, EndpointsWithoutTicketsAreNotFetched) {
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->execute("no_tickets", ""));
  auto seen = calls();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GetFlightInfo");
}

TEST_F(FlightSqlClientTest, FailuresOfEachStep) {
  struct Case {
    std::string statement;
    std::string starts_with;
    std::string contains;
    // The page's key of the step, and the server's code name beside its own words.
    std::string key;
    std::string code;
  };
  const Case cases[] = {
      {"info_error", "执行 SQL 查询失败: INVALID_ARGUMENT: ", "table 'nope' not found", "sql_query_failed",
       "INVALID_ARGUMENT"},
      {"doget_error", "获取数据流失败: UNAUTHENTICATED: ", "ticket expired", "flight_stream_failed", "UNAUTHENTICATED"},
      {"midstream_error", "收集数据批次失败: ", "storage went away", "flight_batches_failed", "UNKNOWN"},
  };
  auto client = connect();
  ASSERT_TRUE(client);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.statement);
    auto result = client->execute(test.statement, "");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().render(), StartsWith(test.starts_with));
    EXPECT_THAT(result.error().render(), HasSubstr(test.contains));
    EXPECT_EQ(result.error().key(), test.key);
    EXPECT_EQ(result.error().kind(), utils::ErrorKind::Query);
    const auto* said = result.error().peer_in_chain();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->code, test.code);
    EXPECT_THAT(said->text, HasSubstr(test.contains)) << "the server's own words";
    EXPECT_THAT(said->text, ::testing::Not(HasSubstr(test.code))) << "its words alone, without the code's name";
  }
  // A failed call leaves the client usable.
  EXPECT_TRUE(client->execute("two_endpoints", ""));
}

TEST_F(FlightSqlClientTest, RequestsCarryTheTokenAndTheDatabase) {
  auto client = connect(20s, "s3cr3t");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->execute("two_endpoints", "sensors"));
  auto seen = calls();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["method"], "GetFlightInfo");
  EXPECT_EQ(seen[0]["query"], "two_endpoints");
  EXPECT_EQ(seen[0]["descriptor_type"], "DescriptorType.CMD");
  EXPECT_EQ(seen[0]["transaction_id"], "");
  EXPECT_EQ(seen[1]["ticket"], "two_endpoints/1");
  EXPECT_EQ(seen[2]["ticket"], "two_endpoints/2");
  for (const auto& call : seen) {
    EXPECT_EQ(call["authorization"], "Bearer s3cr3t");
    EXPECT_EQ(call["database"], "sensors");
  }
  EXPECT_EQ(peers().size(), 1u);  // every call on the one channel
}

TEST_F(FlightSqlClientTest, NoTokenNoDatabaseSendsNeither) {
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->execute("echo:x", ""));
  for (const auto& call : calls()) {
    EXPECT_TRUE(call["authorization"].is_null());
    EXPECT_TRUE(call["database"].is_null());
  }
}

TEST_F(FlightSqlClientTest, StalledPeersAreCutOffAtTheTimeLimit) {
  // The server stalls for 4 s; with a 1 s limit the calls fail instead of waiting it out.
  auto client = connect(1s);
  ASSERT_TRUE(client);
  auto info = client->execute("stall_info", "");
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().render(), StartsWith("执行 SQL 查询失败: DEADLINE_EXCEEDED"));
  auto stream = client->execute("stall_stream", "");
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "收集数据批次失败: DEADLINE_EXCEEDED: no data from the server for 1 s");
  // The limit bounds silence, not the length of a stream: batches 0.3 s apart for 3 s pass a 2 s
  // limit (a wide margin, so a loaded machine's late batch does not count as silence).
  auto patient = connect(2s);
  ASSERT_TRUE(patient);
  auto slow = patient->execute("slow_stream", "");
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_EQ(json(slow->rows).dump(), "[[0],[1],[2],[3],[4],[5],[6],[7],[8],[9]]");
}

TEST(FlightSqlConnectTest, RefusedAddressesAndUnreachablePeers) {
  struct Case {
    std::string url;
    std::string error;
  };
  SilentListener silent;
  const Case cases[] = {
      {"ftp://127.0.0.1:1", "invalid URI"},
      {"http://127.0.0.1", "invalid URI"},
      {"http://:8086", "invalid URI"},
      {"http://127.0.0.1:0", "invalid URI"},
      {"http://127.0.0.1:70000", "invalid URI"},
      {"http://evil.example/x:8086", "invalid URI"},
      {"http://user@127.0.0.1:8086", "invalid URI"},
      {fmt::format("http://127.0.0.1:{}", testing::closed_loopback_port()), "连接 FlightSQL 服务失败: transport error"},
      // Takes the connection and never speaks: bounded by the time limit.
      {fmt::format("http://127.0.0.1:{}", silent.port()), "连接 FlightSQL 服务失败: transport error"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    auto started = std::chrono::steady_clock::now();
    auto client = FlightSqlClient::connect({test.url, 1s, ""});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), test.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

TEST(FlightSqlConnectTest, TlsServerCertificatesAreVerified) {
  // A real Flight server with a self-signed certificate: an https address must refuse it.
  auto folder = std::filesystem::temp_directory_path() / ("flight-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto cert = (folder / "cert.pem").string();
  auto key = (folder / "key.pem").string();
  testing::last_output_line(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout '" +
      key + "' -out '" + cert + "' 2>&1; echo done");
  testing::PeerProcess server({testing::peer_python(),
                               std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/flight_sql_server.py", "--record",
                               (folder / "calls.jsonl").string(), "--tls-cert", cert, "--tls-key", key});
  auto client = FlightSqlClient::connect({fmt::format("https://127.0.0.1:{}", server.port()), 5s, ""});
  ASSERT_FALSE(client);
  // gRPC says only "transport error": the refused certificate is named from a handshake of our own.
  EXPECT_TRUE(client.error().render().starts_with(
      "连接 FlightSQL 服务失败: TLS 证书验证失败: self-signed certificate（证书 CN=127.0.0.1，签发者 CN=127.0.0.1）"))
      << client.error().render();
  std::filesystem::remove_all(folder);
}

TEST_F(FlightSqlClientTest, SlotStaysEmptyAfterAFailedConnectAndTriesAgain) {
  FlightSqlClientSlot slot;
  auto refused = slot.get({fmt::format("http://127.0.0.1:{}", testing::closed_loopback_port()), 1s, ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "连接 FlightSQL 服务失败: transport error");
  EXPECT_FALSE(slot.close());  // nothing was kept
  auto client = slot.get(settings());
  ASSERT_TRUE(client) << client.error();
}

TEST_F(FlightSqlClientTest, ConcurrentFirstCallsShareOneConnection) {
  FlightSqlClientSlot slot;
  std::vector<std::thread> callers;
  std::atomic<int> succeeded = 0;
  for (int caller = 0; caller < 4; ++caller) {
    callers.emplace_back([&] {
      auto client = slot.get(settings());
      if (client && (*client)->execute("echo:x", "")) ++succeeded;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(succeeded, 4);
  EXPECT_EQ(calls().size(), 8u);
  EXPECT_EQ(peers().size(), 1u);
}

TEST_F(FlightSqlClientTest, CloseEmptiesTheSlotAndTheNextCallConnectsAgain) {
  FlightSqlClientSlot slot;
  auto first = slot.get(settings());
  ASSERT_TRUE(first);
  ASSERT_TRUE((*first)->execute("echo:x", ""));
  auto first_peers = peers();
  EXPECT_TRUE(slot.close());
  EXPECT_FALSE(slot.close());
  // A copy handed out before the close still works.
  EXPECT_TRUE((*first)->execute("echo:x", ""));
  first = {};
  std::filesystem::remove(record_);
  auto second = slot.get(settings());
  ASSERT_TRUE(second);
  ASSERT_TRUE((*second)->execute("echo:x", ""));
  auto second_peers = peers();
  ASSERT_EQ(second_peers.size(), 1u);
  EXPECT_FALSE(first_peers.contains(*second_peers.begin()));
}

}  // namespace
}  // namespace tessaline::database::influxdb
