// Reading servers' own figures: the query endpoint and the search for the monitoring server against
// the real server, the InfluxQL answer parsers, form encoding, Go durations, and the figures and rates taken from
// answers captured from real servers.
#include "commands/performance/server_metrics.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/server_metrics.hpp"
#include "database/iotdb/server_metrics.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands::performance {
namespace {

using database::influxdb::form_encode;
using database::influxdb::influxdb1_figures;
using database::influxdb::internal_monitoring_connection;
using database::influxdb::MonitoringSettings;
using database::influxdb::parse_go_duration_seconds;
using database::influxdb::parse_internal_monitoring_response;
using database::influxdb::parse_stat_series;
using database::influxdb::prometheus_figures;
using database::influxdb::run_influx_http_query;
using database::iotdb::parse_size_text;
using nlohmann::json;
using utils::PrometheusSample;

// Counting and column choice follow different rules: rows add up over all series, while a later
// series replaces the columns of an earlier one. An error anywhere in the results discards what
// was read before it.
TEST(InternalMonitoringParser, RowsOfAllSeriesColumnsOfTheLast) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> error;
    std::size_t rows;
    std::vector<std::string> columns;
  };
  // In "two series" the first series gives 2 rows and the second 1, so 3 in all, and the columns
  // are the second's. Among the values 5, {"a":1} and [], only the empty array counts as a row. A
  // JSON null as the error still counts as an error and gets a fallback text, whereas valid JSON
  // that is not an object is an empty success.
  const Row rows[] = {
      {"no series", R"({"results":[{"statement_id":0}]})", std::nullopt, 0, {}},
      {"two series",
       R"({"results":[{"series":[{"columns":["time","a"],"values":[["t",1],["t",2]]},{"columns":["time","b"],"values":[["t",3]]}]}]})",
       std::nullopt,
       3,
       {"time", "b"}},
      {"rows that are not arrays are skipped, empty rows stay",
       R"({"results":[{"series":[{"columns":["x"],"values":[5,{"a":1},[]]}]}]})",
       std::nullopt,
       1,
       {"x"}},
      {"error after rows",
       R"({"results":[{"series":[{"columns":["x"],"values":[[1]]}]},{"error":"x"}]})",
       "InfluxDB查询错误: x",
       0,
       {}},
      {"error that is not a text", R"({"results":[{"error":null}]})", "InfluxDB查询错误: Unknown error", 0, {}},
      {"empty body", "", "解析响应失败: invalid JSON", 0, {}},
      {"not an object", "[1,2]", std::nullopt, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_internal_monitoring_response(row.text);
    if (row.error) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), *row.error);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().render();
    // value_or folds an absent count or column list into zero or an empty list, so these rows do
    // not tell "absent" from "empty".
    EXPECT_EQ(parsed->row_count.value_or(0), row.rows);
    EXPECT_EQ(parsed->columns.value_or(std::vector<std::string>{}), row.columns);
  }
}

// This is form encoding, not plain percent encoding: a blank turns into a plus, and the characters
// * - . _ stay as they are. An & or = inside a statement has to be escaped, or it would end the q
// parameter of the query URL early.
TEST(FormEncoding, BlanksBecomePlusAndReservedCharactersArePercentEncoded) {
  EXPECT_EQ(form_encode("SHOW DATABASES"), "SHOW+DATABASES");
  EXPECT_EQ(form_encode(R"(SELECT mean("x") - 1)"), "SELECT+mean%28%22x%22%29+-+1");
  EXPECT_EQ(form_encode("a*b._c&d=e"), "a*b._c%26d%3De");
}

// The fraction is cut off, not rounded: 1h2m3.5s is 3600 + 120 + 3.5 = 3723.5 and gives 3723, and
// 150ms gives 0. A zero is therefore a valid short duration, while text that cannot be read,
// including a number without a unit, gives nullopt.
TEST(GoDuration, WholeSeconds) {
  EXPECT_EQ(parse_go_duration_seconds("9.32075276s"), 9u);
  EXPECT_EQ(parse_go_duration_seconds("1h2m3.5s"), 3723u);
  EXPECT_EQ(parse_go_duration_seconds("150ms"), 0u);
  EXPECT_EQ(parse_go_duration_seconds(""), std::nullopt);
  EXPECT_EQ(parse_go_duration_seconds("+42"), std::nullopt);
  EXPECT_EQ(parse_go_duration_seconds("3x"), std::nullopt);
}

// Units are powers of 1024 and the result is truncated: 11.78 * 1024 = 12062.72 gives 12062. The 2
// GB row is 2^31, one more than a signed 32-bit integer holds.
TEST(SizeText, ServersHumanSizesInBytes) {
  EXPECT_EQ(parse_size_text("641 B"), 641u);
  EXPECT_EQ(parse_size_text("11.78 KB"), 12062u);
  EXPECT_EQ(parse_size_text("2 GB"), 2147483648u);
  EXPECT_EQ(parse_size_text("Unknown"), std::nullopt);
  EXPECT_EQ(parse_size_text(""), std::nullopt);
  EXPECT_EQ(parse_size_text("3 parsecs"), std::nullopt);
}

// SHOW DIAGNOSTICS and SHOW STATS of a real influxd 1.6.7, shortened to the series read here.
constexpr const char* DIAGNOSTICS_167 =
    R"({"results":[{"statement_id":0,"series":[{"name":"build","columns":["Branch","Build Time","Commit","Version"],"values":[["unknown","","unknown","1.6.7~rc0"]]},{"name":"network","columns":["hostname"],"values":[["vm"]]},{"name":"runtime","columns":["GOARCH","GOMAXPROCS","GOOS","version"],"values":[["amd64",8,"linux","go1.19.8"]]},{"name":"system","columns":["PID","currentTime","started","uptime"],"values":[[9212,"2026-12-17T17:01:22.742051658Z","2026-12-17T17:01:13.421298898Z","9.32075276s"]]}]}]})";

// The format arguments follow the order of the placeholders in the text, not the order of the
// parameters: points, errors, queries, requests, bytes_in. Swapping two of them still compiles,
// since all are int. Doubled braces print as single ones. Everything else is constant, including
// 5000 response bytes, one database with 7 series, and two shards of 38 and 62 bytes.
std::string stats_167(int queries, int requests, int errors, int points, int bytes_in) {
  return fmt::format(
      R"({{"results":[{{"statement_id":0,"series":[{{"name":"runtime","columns":["Alloc","HeapAlloc","Sys"],"values":[[1000,4194304,70000000]]}},{{"name":"queryExecutor","columns":["queriesActive","queriesExecuted"],"values":[[1,20]]}},{{"name":"write","columns":["pointReq","req"],"values":[[{},3]]}},{{"name":"httpd","tags":{{"bind":"127.0.0.1:52112"}},"columns":["clientError","queryReq","queryRespBytes","req","serverError","writeReq","writeReqBytes"],"values":[[{},{},5000,{},0,3,{}]]}},{{"name":"database","tags":{{"database":"d1"}},"columns":["numMeasurements","numSeries"],"values":[[2,7]]}},{{"name":"shard","tags":{{"database":"d1","id":"1"}},"columns":["diskBytes","writePointsOk"],"values":[[38,1]]}},{{"name":"shard","tags":{{"database":"d1","id":"2"}},"columns":["diskBytes","writePointsOk"],"values":[[62,1]]}}]}}]}})",
      points, errors, queries, requests, bytes_in);
}

TEST(InfluxDB1Figures, IdentityAndStoredDataFromOneReading) {
  auto diagnostics = parse_stat_series(DIAGNOSTICS_167).value();
  auto stats = parse_stat_series(stats_167(10, 20, 0, 100, 2000)).value();
  // The third argument is the previous reading; nullopt marks this as the first one, so the
  // figures that need a difference stay empty.
  auto figures = influxdb1_figures(diagnostics, stats, std::nullopt, utils::utc_now());
  EXPECT_EQ(figures.hostname, "vm");
  EXPECT_EQ(figures.os, "linux");
  EXPECT_EQ(figures.arch, "amd64");
  EXPECT_EQ(figures.version, "1.6.7~rc0");
  EXPECT_EQ(figures.uptime_seconds, 9u);
  EXPECT_EQ(figures.cpu_count, 8u);
  // The runtime series also holds Alloc (1000) and Sys (70000000), so a mix-up of the three
  // columns would show here.
  EXPECT_EQ(figures.memory_used, 4194304u) << "HeapAlloc";
  // The sum over both shard series: 38 + 62 = 100.
  EXPECT_EQ(figures.disk_used, 100u) << "the shards' diskBytes";
  EXPECT_EQ(figures.shard_count, 2u);
  EXPECT_EQ(figures.database_count, 1u);
  EXPECT_EQ(figures.series_count, 7u);
  EXPECT_EQ(figures.active_queries, 1u);
  // What the server does not say is absent, with its reason; a first reading gives no rate.
  EXPECT_FALSE(figures.cpu_usage);
  EXPECT_FALSE(figures.memory_total);
  EXPECT_FALSE(figures.queries_per_second);
  EXPECT_THAT(figures.reasons.at("cpu_usage"), ::testing::HasSubstr("不报告"));
  EXPECT_THAT(figures.reasons.at("queries_per_second"), ::testing::HasSubstr("首次读取"));
  // In the JSON form an absent figure stays present as null and its explanation sits under
  // "reasons"; a figure that was read has no entry there.
  auto written = server_figures_json(figures);
  EXPECT_TRUE(written["cpu_usage"].is_null());
  EXPECT_TRUE(written["reasons"].contains("cpu_usage"));
  EXPECT_FALSE(written["reasons"].contains("hostname"));
  // Each reason has its key beside it, with the values its text holds.
  auto keys = json::parse(written["reasonKeys"].dump());
  // The inner braces around a single text make a one-element array. The empty argument list below
  // is spelled json::array(), because empty braces would not give an array.
  EXPECT_EQ(keys["cpu_usage"], (json{{"key", "unreported_cpu_usage"}, {"args", {"InfluxDB 1.x"}}}));
  EXPECT_EQ(keys["queries_per_second"], (json{{"key", "first_reading"}, {"args", json::array()}}));
  // Reasons and keys have to be filled in pairs: one added without the other breaks this count,
  // both in the JSON and in the struct.
  EXPECT_EQ(written["reasonKeys"].size(), written["reasons"].size());
  EXPECT_EQ(figures.reason_keys.size(), figures.reasons.size()) << "no reason without its key";
}

// Each call returns its counters in `reading`, and the caller passes them to the next call. The
// time is a parameter too, so the ten seconds between readings are simulated and the test never
// waits.
TEST(InfluxDB1Figures, RatesComeFromTheChangeBetweenReadings) {
  auto diagnostics = parse_stat_series(DIAGNOSTICS_167).value();
  auto at = utils::utc_now();
  auto first =
      influxdb1_figures(diagnostics, parse_stat_series(stats_167(10, 20, 0, 100, 2000)).value(), std::nullopt, at);
  auto second = influxdb1_figures(diagnostics, parse_stat_series(stats_167(30, 60, 4, 600, 4000)).value(),
                                  first.reading, at + std::chrono::seconds(10));
  // Queries went from 10 to 30 in 10 seconds: 20 / 10 = 2 per second.
  EXPECT_DOUBLE_EQ(second.queries_per_second.value(), 2.0);
  // Points count here, not write requests: (600 - 100) / 10 = 50, while the number of write
  // requests stays at 3.
  EXPECT_DOUBLE_EQ(second.writes_per_second.value(), 50.0) << "points";
  EXPECT_DOUBLE_EQ(second.bytes_in_per_second.value(), 200.0);
  // The response bytes are 5000 in both readings, so the rate is a real zero and not an absent
  // value.
  EXPECT_DOUBLE_EQ(second.bytes_out_per_second.value(), 0.0);
  // A fraction, not a percentage: 4 new errors over 60 - 20 = 40 new requests.
  EXPECT_DOUBLE_EQ(second.error_rate.value(), 0.1) << "4 failed of 40 requests";
  // A restarted server's counters go back: no rate, and the reason says why.
  auto restarted = influxdb1_figures(diagnostics, parse_stat_series(stats_167(1, 2, 0, 5, 10)).value(), second.reading,
                                     at + std::chrono::seconds(20));
  // The query counter fell from 30 to 1. A plain subtraction would give a negative rate, or a huge
  // one in unsigned arithmetic.
  EXPECT_FALSE(restarted.queries_per_second);
  EXPECT_THAT(restarted.reasons.at("queries_per_second"), ::testing::HasSubstr("回退"));
  // No request between the readings: an error rate would be 0 / 0.
  auto idle = influxdb1_figures(diagnostics, parse_stat_series(stats_167(30, 60, 4, 600, 4000)).value(), second.reading,
                                at + std::chrono::seconds(30));
  EXPECT_FALSE(idle.error_rate);
  // Unchanged counters still give a query rate of zero, because its divisor is the elapsed time;
  // only the error rate divides by the number of requests.
  EXPECT_DOUBLE_EQ(idle.queries_per_second.value(), 0.0);
}

TEST(PrometheusFigures, FiguresOfA2xServer) {
  // Only processor seconds, query requests and written points vary between the two readings; the 5
  // refused writes stay constant.
  auto text = [](double cpu, double queries, double points) {
    return fmt::format(
        "influxdb_info{{arch=\"amd64\",cpus=\"4\",os=\"linux\",version=\"v2.7.12\"}} 1\n"
        "influxdb_uptime_seconds{{id=\"x\"}} 338.8\n"
        "go_memstats_heap_alloc_bytes 2.4525824e+07\n"
        "influxdb_buckets_total 3\n"
        "process_cpu_seconds_total {}\n"
        "storage_shard_disk_size{{bucket=\"a\",id=\"1\"}} 1000\n"
        "storage_shard_disk_size{{bucket=\"b\",id=\"2\"}} 500\n"
        "storage_bucket_series_num{{bucket=\"a\"}} 12\n"
        "http_api_requests_total{{path=\"/api/v2/query\",status=\"2XX\"}} {}\n"
        "http_api_requests_total{{path=\"/api/v2/write\",status=\"4XX\"}} 5\n"
        "storage_writer_ok_points_sum{{path=\"/e\"}} {}\n",
        cpu, queries, points);
  };
  auto at = utils::utc_now();
  auto first = prometheus_figures(utils::parse_prometheus_text(text(10, 100, 1000)), std::nullopt, at);
  EXPECT_EQ(first.version, "v2.7.12");
  EXPECT_EQ(first.cpu_count, 4u);
  // Fractional seconds are cut off: 338.8 gives 338.
  EXPECT_EQ(first.uptime_seconds, 338u);
  EXPECT_EQ(first.memory_used, 24525824u);
  EXPECT_EQ(first.database_count, 3u);
  // The size is summed over the labelled samples, 1000 + 500, and the number of those samples
  // gives the shard count below.
  EXPECT_EQ(first.disk_used, 1500u);
  EXPECT_EQ(first.shard_count, 2u);
  EXPECT_EQ(first.series_count, 12u);
  EXPECT_FALSE(first.cpu_usage);
  auto second = prometheus_figures(utils::parse_prometheus_text(text(12, 150, 3000)), first.reading,
                                   at + std::chrono::seconds(10));
  // Processor time grew by 12 - 10 = 2 seconds over 10 seconds, so 0.2, and divided by 4
  // processors that is 0.05. Unlike the error rate, this figure is in percent, hence 5.0.
  EXPECT_DOUBLE_EQ(second.cpu_usage.value(), 5.0) << "0.2 s of processor per second over 4 processors";
  EXPECT_DOUBLE_EQ(second.queries_per_second.value(), 5.0);
  EXPECT_DOUBLE_EQ(second.writes_per_second.value(), 200.0);
  // The 5 responses with status 4XX were already there in the first reading. Only new failures
  // count: 0 out of 50 new requests.
  EXPECT_DOUBLE_EQ(second.error_rate.value(), 0.0);
  EXPECT_FALSE(second.hostname);
  EXPECT_TRUE(second.reasons.contains("hostname"));
}

}  // namespace
}  // namespace tessaline::commands::performance

namespace tessaline::commands::performance {
namespace {

// Login, database and proxy are left unset; tests add what they need. Port 1 serves throughout as
// a port where nobody listens.
utils::ConnectionConfig loopback(std::uint16_t port) {
  utils::ConnectionConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.connection_timeout = 5;
  config.query_timeout = 10;
  return config;
}

TEST(InfluxHttpQuery, LoginOnlyWithBothPartsAndTheServersStatusText) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  auto config = loopback(peer.port);
  EXPECT_EQ(run_influx_http_query(config, "SHOW DATABASES").error(), "InfluxDB查询失败，状态码: 401 Unauthorized");
  config.username = peer.username;
  EXPECT_FALSE(run_influx_http_query(config, "SHOW DATABASES").has_value()) << "a user name alone is not sent";
  config.password = peer.password;
  // The configured database must not influence the query: statistics are asked of _internal. The
  // statement below contains quotes, parentheses, blanks and an equals sign, so it only arrives
  // intact if it is encoded.
  config.database = "elsewhere";
  auto answered = run_influx_http_query(config, R"(SHOW MEASUREMENTS WHERE "a" = 'b-(c)')");
  ASSERT_TRUE(answered.has_value()) << answered.error().render();
  EXPECT_THAT(*answered, ::testing::HasSubstr("results")) << "asked of _internal, whatever the config names";
  auto refused = run_influx_http_query(loopback(1), "SHOW DATABASES");
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().render(), ::testing::StartsWith("请求失败: "));
  auto odd_host = loopback(peer.port);
  // Pasted into a URL, the slash and question mark would end the host and start a path and a
  // query, and the request could reach the peer listening on 127.0.0.1. It has to fail as a
  // request instead.
  odd_host.host = "127.0.0.1/evil?";
  EXPECT_THAT(run_influx_http_query(odd_host, "SHOW DATABASES").error().render(), ::testing::StartsWith("请求失败: "));
}

TEST(InfluxHttpQuery, GoesThroughTheConnectionsProxy) {
  // The stub gives the same answer to whatever it is asked and records the targets, which show
  // what the client requested.
  testing::StubHttpServer proxy([](const testing::StubRequest&) {
    return testing::StubResponse{.status = 200, .body = R"({"results":[{"statement_id":0}]})"};
  });
  // Nothing listens on port 1: only a request relayed by the proxy can be answered.
  auto config = loopback(1);
  config.proxy_config =
      utils::ProxyConfig{true, "127.0.0.1", proxy.port(), std::nullopt, std::nullopt, utils::ProxyType::Http};
  auto answered = run_influx_http_query(config, "SHOW DATABASES");
  ASSERT_TRUE(answered.has_value()) << answered.error().render();
  ASSERT_EQ(proxy.targets().size(), 1u);
  // A plain HTTP proxy receives the absolute URL in the request line, with the real destination's
  // host and port, rather than the path alone.
  EXPECT_THAT(proxy.targets().front(), ::testing::StartsWith("http://127.0.0.1:1/query?q=SHOW"));
  config.proxy_config->enabled = false;
  // With the proxy disabled the client connects directly to port 1 and fails; the unchanged count
  // below confirms that the proxy was bypassed.
  EXPECT_FALSE(run_influx_http_query(config, "SHOW DATABASES").has_value());
  EXPECT_EQ(proxy.targets().size(), 1u) << "a switched-off proxy is not asked";
}

// What the server itself answers to `statement` on `_internal`: its status and its JSON body.
std::pair<long, nlohmann::json> server_answer(const utils::ConnectionConfig& config, const std::string& statement) {
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest request{
      .url = fmt::format("http://127.0.0.1:{}/query?q={}&db=_internal", config.port, form_encode(statement))};
  if (config.username && config.password)
    request.basic_auth = utils::BasicCredentials{*config.username, *config.password};
  auto answer = http.send(request);
  // An ASSERT cannot be used in a function that returns a value, so the failure is only recorded
  // here and the next line returns an empty answer.
  EXPECT_TRUE(answer.has_value());
  if (!answer) return {0, nullptr};
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing.
  return {answer->status, nlohmann::json::parse(answer->body, nullptr, false)};
}

// A refused statistics query names its failure by key and kind, the server's words and status in
// its detail, each as the server answered the same request.
TEST(InfluxHttpQuery, RefusalsCarryTheirKeyKindAndTheServersWords) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  auto login = loopback(peer.port);
  login.username = peer.username;
  login.password = peer.password;
  struct Row {
    std::string name;
    utils::ConnectionConfig config;
    std::string statement;
    std::string key;
    std::vector<std::string> args;
    utils::ErrorKind kind;
  };
  const Row rows[] = {
      {"no login",
       loopback(peer.port),
       "SHOW DATABASES",
       "influx_query_status",
       {"401 Unauthorized"},
       utils::ErrorKind::Authentication},
      {"a refused statement",
       login,
       "SHOW TAG KEYS ON no_such_db_74",
       "metrics_query_error",
       {},
       utils::ErrorKind::Query},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto [status, body] = server_answer(row.config, row.statement);
    auto answered = run_influx_http_query(row.config, row.statement);
    // A refusal can surface at two stages: as a failed request, or as an error inside an answer
    // that was delivered. Both end in the same Result type, so one set of checks covers them.
    utils::Result<std::vector<database::influxdb::StatSeries>> read =
        answered ? parse_stat_series(*answered) : std::unexpected(answered.error());
    ASSERT_FALSE(read.has_value());
    const auto& error = read.error();
    EXPECT_EQ(error.key(), row.key);
    EXPECT_EQ(error.args(), row.args);
    EXPECT_EQ(error.kind(), row.kind);
    const auto* said = error.peer_in_chain();
    ASSERT_NE(said, nullptr);
    // The place of the server's message depends on the status: inside the first result for a 200,
    // at the top level otherwise.
    const auto& words = status == 200 ? body["results"][0]["error"] : body["error"];
    ASSERT_TRUE(words.is_string()) << body.dump();
    EXPECT_EQ(said->text, words.get<std::string>());
    // A 200 is recorded as 0, since the status then says nothing about the failure.
    EXPECT_EQ(said->http_status, status == 200 ? 0 : status);
  }
}

// The local instance gets the configured login only after it refused to answer without one; with
// none configured, or nobody listening, the environment names the server.
TEST(InternalMonitoringConnection, LocalInstanceThenEnvironment) {
  TESSALINE_REQUIRE_INFLUXDB1(open_peer, false);
  TESSALINE_REQUIRE_INFLUXDB1(auth_peer, true);
  MonitoringSettings open;
  open.local_port = open_peer.port;
  auto local = internal_monitoring_connection(open);
  EXPECT_EQ(local.id, "local_influxdb");
  EXPECT_EQ(local.host, "localhost");
  // The open server answered without a login, so none is put into the connection.
  EXPECT_FALSE(local.username);

  MonitoringSettings with_login;
  with_login.local_port = auth_peer.port;
  with_login.local_username = auth_peer.username;
  with_login.local_password = auth_peer.password;
  auto logged_in = internal_monitoring_connection(with_login);
  EXPECT_EQ(logged_in.id, "local_influxdb");
  EXPECT_EQ(logged_in.username, auth_peer.username);

  struct Row {
    const char* name;
    std::optional<std::string> port;
    std::uint16_t expected;
  };
  // A port from the environment has to be a number in full and fit 16 bits. A leading plus is
  // accepted, but a trailing blank is not, and whatever fails falls back to 8086, as an unset
  // variable does.
  const Row rows[] = {{"plus sign", "+8087", 8087}, {"trailing blank", "8087 ", 8086}, {"negative", "-1", 8086},
                      {"too large", "65536", 8086}, {"letters", "80a", 8086},          {"unset", std::nullopt, 8086}};
  // The copy keeps the valid login, so the dead port alone makes the local attempt fail. The host
  // comes from default_host, because INFLUXDB_HOST is unset for each row.
  MonitoringSettings nobody = with_login;
  nobody.local_port = 1;
  nobody.default_host = "monitor.invalid";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedEnv host("INFLUXDB_HOST", std::nullopt), port("INFLUXDB_PORT", row.port),
        user("INFLUXDB_USERNAME", "u"), password("INFLUXDB_PASSWORD", std::nullopt);
    auto config = internal_monitoring_connection(nobody);
    EXPECT_EQ(config.id, "internal_monitoring");
    EXPECT_EQ(config.host, "monitor.invalid");
    EXPECT_EQ(config.port, row.expected);
    EXPECT_EQ(config.username, "u");
    // A user name without a password is passed on as it is; no password is made up for it.
    EXPECT_FALSE(config.password);
  }
  MonitoringSettings no_login;
  no_login.local_port = auth_peer.port;
  // The server is listening here but refuses to answer without a login, which leads to the same
  // fallback as a dead port. The test sets no variables at this point, so only the id is checked.
  EXPECT_EQ(internal_monitoring_connection(no_login).id, "internal_monitoring")
      << "a server that wants a login and none configured";
}

}  // namespace
}  // namespace tessaline::commands::performance
