// The table views and the metadata export of a 2.x connection, through the IPC, against the real
// InfluxDB 2.x server: its answers reach these commands through the 2.x driver, and what they
// read must not come out empty there.
#include <atomic>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb2_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;

using testing::test_cipher;

//! Requests straight to the server, to set up what the commands then read.
class V2Server {
 public:
  // The peer is kept by reference, not copied, so it has to outlive this object. The address is
  // built once from the peer's port and always points at the loopback interface.
  explicit V2Server(const testing::InfluxDb2Peer& peer)
      : peer_(peer), base_url_(fmt::format("http://127.0.0.1:{}", peer.port)) {}

  // Sends one request with the peer's token and reads the answer leniently: with exceptions
  // switched off, a body that is not JSON, such as the empty one after a write, becomes a
  // discarded value instead of a throw. A failed request marks the test as failed, but the code
  // goes on, with a null value when there was no response at all.
  json send(utils::HttpMethod method, const std::string& path, const std::string& body = "") {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{.method = method, .url = base_url_ + path};
    request.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", "application/json"}};
    request.body = body;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << path << ": " << (response ? response->body : "");
    return response ? json::parse(response->body, nullptr, false) : json();
  }

  //! A bucket of its own, so that no other test's points are counted; returns its id.
  std::string create_bucket(const std::string& name) {
    // Creating a bucket takes the organisation's id, while the peer gives its name, so the id is
    // looked up first.
    auto orgs = send(utils::HttpMethod::Get, "/api/v2/orgs?org=" + utils::percent_encode(peer_.org));
    json body = {{"name", name}, {"orgID", orgs["orgs"][0]["id"]}};
    // The id converts implicitly to the returned string; an answer without a string there throws
    // instead of handing on an empty id.
    return send(utils::HttpMethod::Post, "/api/v2/buckets", body.dump())["id"];
  }
  //! The bytes the server's /metrics give for the shards of bucket `id`.
  std::uint64_t disk_bytes(const std::string& id) {
    // This does not go through send(), because the answer is plain metrics text, not JSON; no
    // token is attached either.
    auto http = utils::HttpClient::build({}).value();
    auto response = http.send(utils::HttpRequest{.method = utils::HttpMethod::Get, .url = base_url_ + "/metrics"});
    EXPECT_TRUE(response && response->is_success());
    // Metric values may come in exponent form, such as 1.5e+06, which std::stod reads as 1500000,
    // so the sum stays a double until the end.
    double bytes = 0;
    // The label may stand anywhere between the braces. A bucket can have several shards, each with
    // its own line, so the matches are added up: values of 100 and 250 give 350.
    const std::regex sample("^storage_shard_disk_size\\{[^}]*bucket=\"" + id + "\"[^}]*\\} (\\S+)$");
    std::istringstream lines(response ? response->body : "");
    for (std::string line; std::getline(lines, line);)
      if (std::smatch found; std::regex_match(line, found, sample)) bytes += std::stod(found[1]);
    return static_cast<std::uint64_t>(bytes);
  }
  // With precision=ns the timestamps in `lines` count nanoseconds, so 1000000000 is one second
  // after the epoch.
  void write(const std::string& bucket, const std::string& lines) {
    send(utils::HttpMethod::Post,
         fmt::format("/api/v2/write?org={}&bucket={}&precision=ns", utils::percent_encode(peer_.org),
                     utils::percent_encode(bucket)),
         lines);
  }

 private:
  const testing::InfluxDb2Peer& peer_;
  std::string base_url_;
};

TEST(SchemaCommandsV2Test, TableViewsAndExportReadTheAnswersOfA2xServer) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  V2Server server(peer);
  static std::atomic<int> counter{0};
  // The process id separates test programs running side by side, and the counter separates
  // repeated runs within one process.
  auto bucket = fmt::format("views_{}_{}", ::getpid(), counter++);
  auto bucket_id = server.create_bucket(bucket);
  // These points fix every figure below: cpu has the series host=a and host=b, mem has one, and
  // cpu's fields are usage, count and name.
  server.write(bucket,
               "cpu,host=a usage=1.5,count=3i,name=\"x\" 1000000000\n"
               "cpu,host=b usage=2.5 2000000000\n"
               "cpu,host=a count=5i 3000000000\n"
               "mem,host=a free=10i 1000000000\n");

  testing::TempDir dir;
  testing::IpcHarness ipc;
  auto service = services::ConnectionService::create_at(dir.path() / "connections.json", test_cipher());
  ipc.manage(service);
  utils::ConnectionConfig config;
  config.id = "influx-2";
  config.name = "influx 2";
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.timeout = 10;
  config.version = "2.x";
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, bucket, false};
  ASSERT_TRUE(service->create_connection(config));
  // `args` is taken by value, so adding the connection id leaves the caller's object alone. The id
  // has to match config.id above.
  auto call = [&](const std::string& name, json args) {
    args["connectionId"] = "influx-2";
    return ipc.call(name, std::move(args));
  };
  ASSERT_TRUE(call("get_databases", json::object()).resolved);

  // The text is compared whole, so key order counts too. The first and last cpu points lie at 1 s
  // and 3 s. usage and count have two values each and name has one, so no field covers all three
  // points, and the total of 2 is marked as estimated.
  EXPECT_EQ(call("get_table_statistics", {{"database", bucket}, {"table", "cpu"}}).text,
            fmt::format(R"({{"database":"{}","fieldCount":3,"firstTimestamp":"1970-01-01T00:00:01Z",)"
                        R"("lastTimestamp":"1970-01-01T00:00:03Z","measurement":"cpu","tagCount":1,"totalRecords":2,)"
                        R"("totalRecordsEstimated":true,"type":"InfluxDB"}})",
                        bucket));
  auto rows = call("execute_table_query", {{"database", bucket}, {"table", "mem"}, {"queryType", "SELECT"}});
  ASSERT_TRUE(rows.resolved) << rows.text;
  // The one mem row comes back as time, field, tag, with `10i` still an integer.
  EXPECT_EQ(json::parse(rows.text)["results"][0]["series"][0]["values"], json({{"1970-01-01T00:00:01Z", 10, "a"}}));

  // The database information's figures are the server's: its series, and the disk use its
  // /metrics report for the bucket's shards (as the performance monitor reads them).
  auto stats = call("get_database_stats", {{"database", bucket}});
  ASSERT_TRUE(stats.resolved) << stats.text;
  auto figures = json::parse(stats.text);
  // Two measurements, cpu and mem; the three series are cpu with host=a, cpu with host=b, and mem
  // with host=a.
  EXPECT_EQ(figures["measurement_count"], 2);
  EXPECT_EQ(figures["series_count"], 3);
  EXPECT_EQ(figures["disk_bytes"], server.disk_bytes(bucket_id)) << stats.text;
  EXPECT_EQ(figures["disk_bytes_reason"], nullptr);

  auto exported = call("export_database_metadata", {{"database", bucket}});
  ASSERT_TRUE(exported.resolved) << exported.text;
  auto document = json::parse(exported.text);
  // The types follow from the line protocol written above: the suffix `i` gives integer, quotes
  // give string, and a bare number gives float. Fields are expected in name order, not in the
  // order written.
  EXPECT_EQ(document["measurements"],
            json::parse(R"([{"fields":[{"name":"count","type":"integer"},{"name":"name","type":"string"},)"
                        R"({"name":"usage","type":"float"}],"name":"cpu","tags":["host"]},)"
                        R"({"fields":[{"name":"free","type":"integer"}],"name":"mem","tags":["host"]}])"));
  EXPECT_EQ(document["retentionPolicies"].size(), 1u);

  // An ASSERT that fails above returns before this line, so the bucket is removed only when the
  // test runs to its end.
  server.send(utils::HttpMethod::Delete, "/api/v2/buckets/" + bucket_id);
}

}  // namespace
}  // namespace tessaline::commands
