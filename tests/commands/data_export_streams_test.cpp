// Exports read the server's answer piece by piece on every kind of server, not only 1.x: Flux CSV
// from the real InfluxDB 2.x, Flight batches from the Flight SQL test server standing in for 3.x,
// and IoTDB fetches from the real IoTDB. Each piece is handed over in order and not kept, and a
// sink that says stop ends the query early.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/influxdb/flight_sql_peer.hpp"
#include "database/influxdb/v3_driver.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "support/peer_connections.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/config.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

//! What a sink saw: the size and series of each piece, the integer column of the first series
//! read in order, the rows of every later series, the columns of each series.
struct Seen {
  std::vector<std::size_t> pieces;
  std::vector<std::size_t> series;
  std::vector<std::vector<std::string>> columns;
  std::vector<std::size_t> later_rows;
  std::int64_t next = 0;
  bool in_order = true;

  //! Row n of the first series holds n times `step` in `column`.
  database::FirstSeriesSink sink(std::size_t column, std::int64_t step = 1) {
    return database::FirstSeriesSink::numbered([this, column, step](const database::Series& piece, std::size_t number) {
      pieces.push_back(piece.values.size());
      if (series.empty() || series.back() != number) {
        series.push_back(number);
        columns.push_back(piece.columns);
      }
      if (number > 0) {
        later_rows.resize(number);
        later_rows[number - 1] += piece.values.size();
        return true;
      }
      for (auto row : piece.values) in_order = in_order && row[column].number() == static_cast<double>(next++ * step);
      return true;
    });
  }
};

//! The first series as the streamed query left it: named, with its columns and without rows.
void expect_rows_let_go(const utils::Result<database::QueryResult>& result) {
  ASSERT_TRUE(result) << result.error().render();
  const auto* first = services::data_export::first_series(*result);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->columns.empty());
  EXPECT_TRUE(first->values.empty());
}

//! A bucket of its own on the real 2.x server, deleted afterwards: `rows` points m,h=a v=<n>i, then
//! ten m,h=b w="x<n>" (a table of another type, so a second block of the answer).
class TwoXBucket {
 public:
  TwoXBucket(const testing::InfluxDb2Peer& peer, int rows) : peer_(peer), http_(utils::HttpClient::build({}).value()) {
    static std::atomic<int> counter{0};
    name = fmt::format("export-stream-{}-{}", ::getpid(), counter++);
    auto orgs = send(utils::HttpMethod::Get, "/api/v2/orgs?org=" + peer.org, "", "application/json");
    auto made = send(utils::HttpMethod::Post, "/api/v2/buckets",
                     json{{"name", name}, {"orgID", orgs["orgs"][0]["id"]}, {"retentionRules", json::array()}}.dump(),
                     "application/json");
    id_ = made.value("id", "");
    const auto start =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
        100000;
    std::string lines;
    for (int i = 0; i < rows; ++i) lines += fmt::format("m,h=a v={}i {}\n", i, start + i);
    for (int i = 0; i < 10; ++i) lines += fmt::format("m,h=b w=\"x{}\" {}\n", i, start + i);
    send(utils::HttpMethod::Post, fmt::format("/api/v2/write?org={}&bucket={}&precision=s", peer.org, name), lines,
         "text/plain");
  }
  ~TwoXBucket() {
    if (!id_.empty()) send(utils::HttpMethod::Delete, "/api/v2/buckets/" + id_, "", "");
  }

  utils::ConnectionConfig config() const { return testing::influx2_connection("two", peer_); }
  //! The rows of the first table in time order: time, value and tag.
  std::string flux() const {
    return fmt::format(
        "from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._measurement == \"m\") "
        "|> keep(columns: [\"_time\", \"_value\", \"h\"]) |> sort(columns: [\"_time\"])",
        name);
  }

  std::string name;

 private:
  json send(utils::HttpMethod method, const std::string& path, std::string body, std::string type) {
    utils::HttpRequest request;
    request.method = method;
    request.url = fmt::format("http://127.0.0.1:{}{}", peer_.port, path);
    request.headers = {{"Authorization", "Token " + peer_.token}, {"Content-Type", std::move(type)}};
    request.body = std::move(body);
    auto response = http_.send(request);
    EXPECT_TRUE(response && response->is_success()) << path << ": " << (response ? response->body : "not sent");
    return response ? json::parse(response->body, nullptr, false) : json();
  }

  const testing::InfluxDb2Peer& peer_;
  utils::HttpClient http_;
  std::string id_;
};

TEST(DataExportStreamsTest, FluxCsvFromTheRealTwoXIsHandedOverAsItArrives) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  TwoXBucket bucket(peer, 30000);
  auto client = database::create_unified_client(bucket.config());
  ASSERT_TRUE(client) << client.error().render();
  Seen seen;
  auto result =
      client->execute_query_streamed(bucket.flux(), bucket.name, seen.sink(3), database::StatementLanguage::Flux);
  expect_rows_let_go(result);
  EXPECT_TRUE(seen.in_order);
  EXPECT_EQ(seen.next, 30000);
  EXPECT_GE(seen.pieces.size(), 3u);
  EXPECT_LT(*std::max_element(seen.pieces.begin(), seen.pieces.end()), 30000u);
  // Every table, the second (of another type, so a block of its own) after the first; the annotation
  // column is no data, "result" and "table" are.
  EXPECT_EQ(seen.series, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(seen.later_rows, std::vector<std::size_t>{10});
  ASSERT_EQ(seen.columns.size(), 2u);
  EXPECT_EQ(seen.columns[0], (std::vector<std::string>{"result", "table", "_time", "_value", "h"}));
  EXPECT_EQ(seen.columns[1], seen.columns[0]);

  int calls = 0;
  auto stopped = client->execute_query_streamed(
      bucket.flux(), bucket.name, [&](const database::Series&) { return ++calls < 1; },
      database::StatementLanguage::Flux);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, 1);
}

TEST(DataExportStreamsTest, AFluxExportReportsProgressAndStopsOnACancel) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  TwoXBucket bucket(peer, 60000);
  testing::TempDir dir;
  testing::IpcHarness ipc;
  auto service = services::ConnectionService::create_at(dir.path() / "connections.json", testing::test_cipher());
  auto grants = std::make_shared<services::FileGrants>();
  ipc.manage(service);
  ipc.manage(grants);
  ipc.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
  ASSERT_TRUE(service->create_connection(bucket.config()));
  ASSERT_TRUE(ipc.call("connect_to_database", {{"connectionId", "two"}}).resolved);
  auto& shell = ipc.fake_shell();
  auto progress = [&](const std::string& id) {
    std::vector<std::uint64_t> rows;
    for (const auto& emitted : shell.emitted())
      if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == id)
        rows.push_back(emitted.payload["rowsWritten"].get<std::uint64_t>());
    return rows;
  };
  auto request = [&](const std::string& format, const fs::path& path, const std::string& id) {
    grants->grant(path);
    return json{{"request",
                 {{"connection_id", "two"},
                  {"database", bucket.name},
                  {"query", bucket.flux()},
                  {"language", "flux"},
                  {"format", format},
                  {"file_path", path.string()},
                  {"options", {{"export_id", id}}}}}};
  };

  // Both tables, under one header.
  auto whole = dir.path() / "whole.csv";
  auto answer = ipc.value("export_query_data", request("Csv", whole, "flux-whole"));
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_EQ(answer["row_count"], 60010);
  std::ifstream in(whole);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 60011u);
  auto written = progress("flux-whole");
  ASSERT_GE(written.size(), 6u);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(written.back(), 60010u);

  auto stopped = dir.path() / "stopped.xlsx";
  std::ofstream(stopped) << "earlier\n";
  auto running = ipc.submit("export_query_data", request("Excel", stopped, "flux-stopped"));
  ASSERT_TRUE(testing::wait_until([&] { return !progress("flux-stopped").empty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(ipc.value("export_query_data",
                        {{"request", {{"options", {{"export_id", "flux-stopped"}}}}}, {"cancel", true}})["cancelled"]
                  .get<bool>());
  auto ended = running->wait(std::chrono::seconds(30));
  ASSERT_TRUE(ended && ended->resolved) << (ended ? ended->text : "no answer");
  EXPECT_EQ(json::parse(ended->text)["errors"], json({"导出已取消"}));
  std::ifstream earlier(stopped);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier\n");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

class DataExportFlightStreamsTest : public database::influxdb::FlightSqlPeer {};

TEST_F(DataExportFlightStreamsTest, FlightBatchesAreHandedOverOneByOne) {
  utils::ConnectionConfig config;
  config.id = config.name = "three";
  config.version = "3.x";
  config.host = "127.0.0.1";
  config.port = peer_->port();
  config.timeout = 60;
  config.v2_config = utils::InfluxDBV2Config{"tok-3", "acme", "db", false};
  auto driver = database::influxdb::make_v3_driver(config);
  ASSERT_TRUE(driver) << driver.error().render();
  auto sql = [](std::string statement, const database::FirstSeriesSink* sink) {
    database::influxdb::DriverQuery query;
    query.query = std::move(statement);
    query.language = database::influxdb::QueryLanguage::SQL;
    query.sink = sink;
    return query;
  };

  // A million rows in batches of 65,536: one piece per batch, the answer holding none of them.
  Seen seen;
  auto sink = seen.sink(3, 3);
  auto result = (*driver)->query(sql("bench", &sink));
  ASSERT_TRUE(result) << result.error().render();
  EXPECT_TRUE(seen.in_order);
  EXPECT_EQ(seen.next, 1000000);
  EXPECT_GE(seen.pieces.size(), 15u);
  EXPECT_LE(*std::max_element(seen.pieces.begin(), seen.pieces.end()), 65536u);
  ASSERT_EQ(seen.columns.size(), 1u);
  EXPECT_EQ(seen.columns[0], (std::vector<std::string>{"time", "host", "usage", "count", "note"}));
  ASSERT_TRUE(result->results.at(0).series);
  EXPECT_EQ(result->results[0].series->front().columns, seen.columns[0]);
  EXPECT_TRUE(result->results[0].series->front().values.empty());

  // Stopping after the first of four slow batches ends the call without waiting for the rest.
  int calls = 0;
  database::FirstSeriesSink stop = [&](const database::Series& piece) {
    EXPECT_EQ(piece.columns, std::vector<std::string>{"n"});
    return ++calls < 1;
  };
  const auto started = std::chrono::steady_clock::now();
  auto stopped = (*driver)->query(sql("slow_stream", &stop));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);

  // An empty first batch brings the column names; the later batches bring the rows.
  Seen later;
  auto later_sink = later.sink(0);
  later.next = 1;
  auto empty_first = (*driver)->query(sql("empty_first_batch", &later_sink));
  ASSERT_TRUE(empty_first) << empty_first.error().render();
  EXPECT_EQ(later.pieces, (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(later.columns, (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST(DataExportStreamsTest, IotdbFetchesAreHandedOverAsTheyCome) {
  TESSALINE_REQUIRE_IOTDB(peer);
  utils::ConnectionConfig config;
  config.id = config.name = "iotdb-export";
  config.db_type = utils::DbType::IoTDb;
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.username = "root";
  config.password = peer.password;
  config.connection_timeout = 30;
  config.query_timeout = 60;
  utils::IoTDBConfig driver;
  driver.fetch_size = 1000;
  driver.enable_compression = false;  // the server's RPC is uncompressed
  config.driver_config = utils::DatabaseDriverConfig{.iotdb = driver, .s3 = std::nullopt};
  auto client = database::create_unified_client(config);
  ASSERT_TRUE(client) << client.error().render();
  const std::string database = fmt::format("root.export_stream_{}", ::getpid());
  (void)client->execute_query("DELETE DATABASE " + database);
  ASSERT_TRUE(client->execute_query("CREATE DATABASE " + database));
  for (int block = 0; block < 20; ++block) {
    std::string values;
    for (int i = block * 1000; i < (block + 1) * 1000; ++i)
      values += fmt::format("{}({}, {})", values.empty() ? "" : ",", i + 1, i);
    auto inserted = client->execute_query(fmt::format("INSERT INTO {}.d1(timestamp, v) VALUES{}", database, values));
    ASSERT_TRUE(inserted) << inserted.error().render();
  }

  Seen seen;
  auto result =
      client->execute_query_streamed(fmt::format("SELECT v FROM {}.d1", database), std::nullopt, seen.sink(1));
  expect_rows_let_go(result);
  EXPECT_TRUE(seen.in_order);
  EXPECT_EQ(seen.next, 20000);
  // The server sends blocks of its own size, whatever the fetch size asks for.
  EXPECT_GE(seen.pieces.size(), 3u) << ::testing::PrintToString(seen.pieces);
  EXPECT_LT(*std::max_element(seen.pieces.begin(), seen.pieces.end()), 10000u);
  EXPECT_EQ(seen.columns.front(), (std::vector<std::string>{"Time", database + ".d1.v"}));

  // A sink that says stop ends the query; the session goes on serving the next statement.
  int calls = 0;
  auto stopped = client->execute_query_streamed(fmt::format("SELECT v FROM {}.d1", database), std::nullopt,
                                                [&](const database::Series&) { return ++calls < 1; });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(client->execute_query("DELETE DATABASE " + database));
}

}  // namespace
}  // namespace tessaline::commands
