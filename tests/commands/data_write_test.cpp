// The write and import commands called by name, as the page calls them, against the real
// InfluxDB 1.x and 2.x servers: counts and instants read back from the server, every escaping case
// round-tripped, partial writes, and files imported in batches with progress and cancel.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "services/connection_service.hpp"
#include "services/file_grants.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::test_cipher;

//! The keys of a failure's record (or its text), outermost first, joined by blanks.
std::string keys_of(const json& record) {
  std::string keys;
  auto add = [&](const json& link) {
    if (!link.contains("key")) return;
    if (!keys.empty()) keys += ' ';
    keys += link["key"].get<std::string>();
  };
  add(record);
  for (const auto& cause : record.value("causes", json::array())) add(cause);
  return keys;
}
std::string keys_of(const std::string& record_text) {
  return keys_of(json::parse(record_text.empty() ? "{}" : record_text));
}

std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

//! The commands over a connected connection to one real server, and direct reads of that server.
class WriteCommands {
 public:
  explicit WriteCommands(utils::ConnectionConfig config)
      : service_(services::ConnectionService::create_at(dir_.path() / "connections.json", test_cipher())),
        grants_(std::make_shared<services::FileGrants>()) {
    ipc_.manage(service_);
    ipc_.manage(grants_);
    config.id = "conn";
    config.name = "conn";
    config.host = "127.0.0.1";
    config.timeout = 30;
    base_url_ = fmt::format("http://127.0.0.1:{}", config.port);
    if (config.v2_config) token_ = config.v2_config->api_token, org_ = config.v2_config->organization;
    auto created = service_->create_connection(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    auto connected = ipc_.call("connect_to_database", {{"connectionId", "conn"}});
    EXPECT_TRUE(connected.resolved) << connected.text;
  }

  Answer call(const std::string& name, json args) { return ipc_.call(name, std::move(args)); }
  json value(const std::string& name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
  //! A file the user chose in a dialog.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    grants_->grant(path);
    return path;
  }
  void grant(const std::filesystem::path& path) { grants_->grant(path); }
  std::vector<testing::FakeShell::Emitted> events() { return ipc_.fake_shell().emitted(); }

  json influxql(const std::string& statement, const std::string& database = "") {
    auto http = utils::HttpClient::build({}).value();
    std::string body = "q=" + utils::percent_encode(statement);
    if (!database.empty()) body += "&db=" + utils::percent_encode(database);
    utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = base_url_ + "/query"};
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << statement;
    return response ? json::parse(response->body, nullptr, false) : json();
  }
  //! The rows of the first series of a 1.x statement.
  json rows(const std::string& statement, const std::string& database) {
    auto answer = influxql(statement, database);
    auto series = answer["results"][0]["series"];
    return series.is_array() ? series[0]["values"] : json::array();
  }
  //! Points of `measurement` in a 2.x bucket, counted by Flux.
  std::uint64_t flux_count(const std::string& bucket, const std::string& measurement) {
    auto http = utils::HttpClient::build({}).value();
    auto flux = fmt::format(
        "from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._measurement == \"{}\") |> group() |> count()",
        bucket, measurement);
    std::string body = json{{"query", flux}, {"type", "flux"}}.dump();
    utils::HttpRequest request{.method = utils::HttpMethod::Post,
                               .url = base_url_ + "/api/v2/query?org=" + utils::percent_encode(org_)};
    request.headers = {
        {"Authorization", "Token " + token_}, {"Content-Type", "application/json"}, {"Accept", "application/csv"}};
    request.body = body;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << (response ? response->body : "not sent");
    if (!response) return 0;
    // The last cell of the one data row is the count.
    std::uint64_t count = 0;
    std::istringstream lines(response->body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto comma = line.rfind(',');
      if (comma == std::string::npos) continue;
      auto cell = line.substr(comma + 1);
      if (!cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0]))) count = std::stoull(cell);
    }
    return count;
  }
  //! The type of each field of `measurement` as the 2.x server annotates its values
  //! ("#datatype" of "_value": long, double, boolean, string, unsignedLong).
  std::map<std::string, std::string> flux_field_types(const std::string& bucket, const std::string& measurement) {
    auto http = utils::HttpClient::build({}).value();
    auto flux = fmt::format("from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._measurement == \"{}\")",
                            bucket, measurement);
    utils::HttpRequest request{.method = utils::HttpMethod::Post,
                               .url = base_url_ + "/api/v2/query?org=" + utils::percent_encode(org_)};
    request.headers = {
        {"Authorization", "Token " + token_}, {"Content-Type", "application/json"}, {"Accept", "application/csv"}};
    const std::string body = json{{"query", flux},
                                  {"type", "flux"},
                                  {"dialect", {{"annotations", json::array({"datatype"})}, {"header", true}}}}
                                 .dump();
    request.body = body;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << (response ? response->body : "not sent");
    std::map<std::string, std::string> types;
    if (!response) return types;
    std::vector<std::string> datatypes, header;
    std::istringstream lines(response->body);
    auto cells_of = [](const std::string& line) {
      std::vector<std::string> cells;
      std::string cell;
      std::istringstream row(line);
      while (std::getline(row, cell, ',')) cells.push_back(cell);
      return cells;
    };
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) {
        datatypes.clear(), header.clear();
        continue;
      }
      auto cells = cells_of(line);
      if (cells[0] == "#datatype") {
        datatypes = cells, header.clear();
      } else if (header.empty()) {
        header = cells;
      } else {
        auto column = [&](std::string_view name) {
          return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const auto field = column("_field"), value = column("_value");
        if (field < cells.size() && value < datatypes.size()) types[cells[field]] = datatypes[value];
      }
    }
    return types;
  }
  //! Line protocol posted to the server itself (1.x: into `database`; 2.x: into that bucket), and
  //! the words of its answer: the "error" or "message" of the JSON it sent.
  std::string server_words(const std::string& database, const std::string& lines) {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{.method = utils::HttpMethod::Post};
    if (token_.empty()) {
      request.url = fmt::format("{}/write?db={}", base_url_, utils::percent_encode(database));
    } else {
      request.url = fmt::format("{}/api/v2/write?org={}&bucket={}&precision=ns", base_url_, utils::percent_encode(org_),
                                utils::percent_encode(database));
      request.headers = {{"Authorization", "Token " + token_}};
    }
    request.body = lines;
    auto response = http.send(request);
    EXPECT_TRUE(response && !response->is_success()) << (response ? response->body : "not sent");
    if (!response) return "";
    auto answer = json::parse(response->body, nullptr, false);
    for (const char* member : {"error", "message"})
      if (answer.is_object() && answer.contains(member)) return answer[member].get<std::string>();
    return response->body;
  }
  //! Line protocol straight to the 2.x server.
  void write2(const std::string& bucket, const std::string& lines) {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{
        .method = utils::HttpMethod::Post,
        .url = fmt::format("{}/api/v2/write?org={}&bucket={}", base_url_, utils::percent_encode(org_), bucket)};
    request.headers = {{"Authorization", "Token " + token_}};
    request.body = lines;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << (response ? response->body : "not sent");
  }

 private:
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::FileGrants> grants_;
  std::string base_url_, token_, org_;
};

utils::ConnectionConfig influx1(const testing::InfluxDb1Peer& peer) {
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "1.x";
  return config;
}

class Influx1Write {
 public:
  explicit Influx1Write(const testing::InfluxDb1Peer& peer) : ipc(influx1(peer)), database(unique("write")) {
    ipc.influxql(fmt::format("CREATE DATABASE \"{}\"", database));
  }
  ~Influx1Write() { ipc.influxql(fmt::format("DROP DATABASE \"{}\"", database)); }
  json write(json request) {
    request["connection_id"] = "conn";
    request["database"] = database;
    return ipc.value("write_data", {{"request", request}});
  }
  std::uint64_t count(const std::string& measurement) {
    auto found = ipc.rows(fmt::format("SELECT count(*) FROM \"{}\"", measurement), database);
    if (found.empty()) return 0;
    std::uint64_t most = 0;
    for (std::size_t column = 1; column < found[0].size(); ++column)
      if (found[0][column].is_number()) most = std::max(most, found[0][column].get<std::uint64_t>());
    return most;
  }

  WriteCommands ipc;
  std::string database;
};

TEST(DataWriteCommandsTest, BatchesPrecisionAndPartialWritesOnInflux1) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);

  std::string lines;
  for (int index = 0; index < 2500; ++index) lines += fmt::format("many v={} {}\n", index, 1'000'000'000 + index);
  auto many = server.write({{"measurement", "ignored"}, {"format", "LineProtocol"}, {"data", lines}});
  EXPECT_EQ(many["success"], true);
  EXPECT_EQ(many["points_written"], 2500);
  EXPECT_EQ(many["message"], "成功写入 2500 个数据点");
  EXPECT_EQ(server.count("many"), 2500u);

  struct Unit {
    std::string precision;
    std::string stamp;
    std::string instant;
  };
  for (const Unit& unit :
       {Unit{"ms", "1700000000123", "2023-11-14T22:13:20.123Z"}, Unit{"s", "1700000000", "2023-11-14T22:13:20Z"},
        Unit{"us", "1700000000123456", "2023-11-14T22:13:20.123456Z"}}) {
    SCOPED_TRACE(unit.precision);
    auto measurement = "p_" + unit.precision;
    auto answer = server.write({{"measurement", "x"},
                                {"format", "LineProtocol"},
                                {"data", fmt::format("{} v=1 {}", measurement, unit.stamp)},
                                {"options", {{"precision", unit.precision}, {"batchSize", 10}}}});
    EXPECT_EQ(answer["success"], true);
    auto stored = server.ipc.rows(fmt::format("SELECT v FROM \"{}\"", measurement), server.database);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], unit.instant);
  }

  // Blank lines and comments are no points: they are neither sent nor counted.
  auto sparse = server.write({{"measurement", "x"},
                              {"format", "LineProtocol"},
                              {"data", "# a comment\n\nsparse v=1 1\n   \n  # indented\nsparse v=2 2\n\n"}});
  EXPECT_EQ(sparse["points_written"], 2) << sparse.dump();
  EXPECT_EQ(sparse["message"], "成功写入 2 个数据点");
  EXPECT_EQ(server.count("sparse"), 2u);
  auto nothing = server.write({{"measurement", "x"}, {"format", "LineProtocol"}, {"data", "# nothing\n"}});
  EXPECT_EQ(nothing["points_written"], 0) << nothing.dump();

  // The server keeps the good lines of a refused batch (here: points past the retention policy);
  // they are counted as written, the others as refused.
  const auto short_lived = unique("short");
  server.ipc.influxql(fmt::format("CREATE DATABASE \"{}\" WITH DURATION 1h", short_lived));
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto partial = server.ipc.value(
      "write_data", {{"request",
                      {{"connection_id", "conn"},
                       {"database", short_lived},
                       {"measurement", "x"},
                       {"format", "LineProtocol"},
                       {"data", fmt::format("part v=1 1\npart v=2 {}\npart v=3 {}\npart v=4 2", now, now + 1)},
                       {"options", {{"batch_size", 2}}}}}});
  EXPECT_EQ(partial["success"], false);
  EXPECT_EQ(partial["points_written"], 2);
  EXPECT_EQ(partial["points_rejected"], 2);
  ASSERT_EQ(partial["errors"].size(), 2u);
  EXPECT_TRUE(partial["errors"][0].get<std::string>().starts_with("批次写入失败: ")) << partial["errors"][0];
  EXPECT_NE(partial["errors"][0].get<std::string>().find("partial write: points beyond retention policy"),
            std::string::npos)
      << partial["errors"][0];
  EXPECT_EQ(partial["message"], "写入完成，但有 2 个错误");
  // Each refused batch is a fault beside its text: no line, its key, and what the server answers
  // when the same lines are posted to it (the kept points land on themselves again).
  ASSERT_EQ(partial["faults"].size(), 2u) << partial.dump();
  const std::vector<std::string> batches = {fmt::format("part v=1 1\npart v=2 {}", now),
                                            fmt::format("part v=3 {}\npart v=4 2", now + 1)};
  for (std::size_t index = 0; index < batches.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& fault = partial["faults"][index];
    EXPECT_EQ(fault["line"], 0);
    EXPECT_EQ(fault["message"], partial["errors"][index]);
    EXPECT_EQ(keys_of(fault), "batch_write_failed write_failed");
    EXPECT_EQ(fault["detail"]["status"], 400);
    EXPECT_EQ(fault["detail"]["server"], server.ipc.server_words(short_lived, batches[index]));
  }
  auto kept = server.ipc.rows("SELECT count(v) FROM part", short_lived);
  EXPECT_EQ(kept, json::parse(R"([["1970-01-01T00:00:00Z",2]])"));
  server.ipc.influxql(fmt::format("DROP DATABASE \"{}\"", short_lived));

  // CSV and JSON go through the same writer; whole-number times are in the chosen unit.
  auto csv = server.write({{"measurement", "csv m"},
                           {"format", "Csv"},
                           {"data", "time,host,value\n1700000000,a b,1\n1700000001,c,2.5\n"},
                           {"options", {{"precision", "s"}}}});
  EXPECT_EQ(csv["points_written"], 2);
  auto csv_rows = server.ipc.rows("SELECT host, value FROM \"csv m\"", server.database);
  EXPECT_EQ(csv_rows, json::parse(R"([["2023-11-14T22:13:20Z","a b",1],["2023-11-14T22:13:21Z","c",2.5]])"));

  struct Refused {
    json request;
    std::string text;
  };
  const Refused refused[] = {
      {{{"measurement", "m"}, {"format", "Csv"}, {"data", "a,b\n1"}}, "第 2 行列数不匹配"},
      // Every line is checked before the first batch goes, so a bad one writes nothing at all.
      {{{"measurement", "m"},
        {"format", "LineProtocol"},
        {"data", "bad v=1 1\nbad v=2 2\nbad v=abc 3\nbad v=4 4"},
        {"options", {{"batch_size", 1}}}},
       "第 3 行格式错误：字段值无效: abc"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "bad v=1i 1\nbad v=1.5 2"}},
       "第 2 行: 字段 v 是 integer 类型，值 1.5 不能写入"},
      {{{"measurement", "m"}, {"format", "Json"}, {"data", "[{\"v\":1},2]"}}, "第 2 个元素不是对象"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "m v=1"}, {"options", {{"batch_size", 0}}}},
       "batch_size 必须至少为 1"},
      {{{"measurement", "m"}, {"format", "LineProtocol"}, {"data", "m v=1"}, {"options", {{"precision", "h"}}}},
       "不支持的时间精度: h（可用 ns、us、ms、s）"},
      {{{"measurement", "m"}, {"format", "csv"}, {"data", ""}},
       "invalid args `request` for command `write_data`: unknown variant `csv`, expected one of `LineProtocol`, `Csv`, "
       "`Json`"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.text);
    json request = row.request;
    request["connectionId"] = "conn";
    request["database"] = server.database;
    auto answer = server.ipc.call("write_data", {{"request", request}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_EQ(server.count("bad"), 0u);
  auto missing = server.ipc.call(
      "write_data",
      {{"request",
        {{"connection_id", "nope"}, {"database", "d"}, {"measurement", "m"}, {"format", "Csv"}, {"data", "x"}}}});
  EXPECT_EQ(missing.text, "获取连接失败: 连接 'nope' 不存在");
}

TEST(DataWriteCommandsTest, EveryEscapeRoundTripsAndUnwritableNamesFail) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  const std::string measurement = "m e,a=s\\u";
  const json point = {{"measurement", measurement},
                      {"tags", {{"t k,=y", "v a,l=ue\\x"}}},
                      {"fields", {{"f i,e=ld", "say \"hi\" C:\\dir\\"}, {"n", 1}, {"b", true}}},
                      {"timestamp", "2024-01-01T08:00:00+08:00"}};
  auto answer = server.ipc.value(
      "write_data_points",
      {{"request", {{"connectionId", "conn"}, {"database", server.database}, {"points", json::array({point})}}}});
  EXPECT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["points_written"], 1);

  auto names = server.ipc.rows("SHOW MEASUREMENTS", server.database);
  EXPECT_EQ(names, json::array({json::array({measurement})}));
  auto tags = server.ipc.rows(fmt::format("SHOW TAG VALUES FROM \"{}\" WITH KEY = \"t k,=y\"", "m e,a=s\\\\u"),
                              server.database);
  EXPECT_EQ(tags, json::parse(R"([["t k,=y","v a,l=ue\\x"]])"));
  auto stored = server.ipc.rows("SELECT * FROM /.*/", server.database);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], json::parse(R"(["2024-01-01T00:00:00Z",true,"say \"hi\" C:\\dir\\",1,"v a,l=ue\\x"])"));

  // The field is an integer on the server now: a later whole number goes in as one, a fraction is
  // refused before anything is sent.
  auto again =
      server.write({{"measurement", measurement}, {"format", "Json"}, {"data", R"({"n": 3, "time": "2024-01-02"})"}});
  EXPECT_EQ(again["success"], true) << again.dump();
  auto fraction = server.ipc.call("write_data", {{"request",
                                                  {{"connection_id", "conn"},
                                                   {"database", server.database},
                                                   {"measurement", measurement},
                                                   {"format", "Json"},
                                                   {"data", R"({"n": 2.5, "time": "2024-01-03"})"}}}});
  EXPECT_EQ(fraction.text, "字段 n 是 integer 类型，值 2.5 不能写入");
  EXPECT_EQ(server.ipc.rows(fmt::format("SHOW FIELD KEYS FROM \"{}\"", "m e,a=s\\\\u"), server.database),
            json::parse(R"([["b","boolean"],["f i,e=ld","string"],["n","integer"]])"));

  const json broken = json::array({
      {{"measurement", "m"}, {"tags", {{"host", "a\nforged"}}}, {"fields", {{"v", 1}}}},
      {{"measurement", "m"}, {"tags", {{"host", "ends\\"}}}, {"fields", {{"v", 1}}}},
      {{"measurement", "m"}, {"tags", json::object()}, {"fields", json::object()}},
  });
  auto failed =
      server.ipc.value("write_data_points",
                       {{"request", {{"connection_id", "conn"}, {"database", server.database}, {"points", broken}}}});
  EXPECT_EQ(failed["success"], false);
  ASSERT_EQ(failed["errors"].size(), 3u);
  EXPECT_EQ(failed["errors"][0]["error"], "数据点 1 转换失败: 标签值不能包含换行符: a\nforged");
  EXPECT_EQ(failed["errors"][1]["error"],
            "数据点 2 转换失败: 标签值中的反斜杠不能位于末尾或逗号、等号、空格之前: ends\\");
  EXPECT_EQ(failed["errors"][2]["error"], "数据点 3 转换失败: 数据点必须包含至少一个字段");
  EXPECT_EQ(failed["errors"][2]["line"], 3);
  // Each beside its record: the point's number, the keys and the values the page words it with.
  const std::vector<std::pair<std::string, json>> records = {{"point_convert_failed name_line_break", {"a\nforged"}},
                                                             {"point_convert_failed name_backslash", {"ends\\"}},
                                                             {"point_convert_failed point_no_field", json::array()}};
  for (std::size_t index = 0; index < records.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& fault = failed["errors"][index]["fault"];
    EXPECT_EQ(fault["line"], index + 1);
    EXPECT_EQ(fault["message"], failed["errors"][index]["error"]);
    EXPECT_EQ(keys_of(fault), records[index].first);
    EXPECT_EQ(fault["causes"][0]["args"], records[index].second);
  }
  EXPECT_EQ(server.ipc.rows("SHOW MEASUREMENTS", server.database).size(), 1u) << "nothing forged";
}

TEST(DataWriteCommandsTest, ValidationAndPreview) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  WriteCommands ipc(influx1(peer));
  struct Case {
    std::string command;
    json args;
    std::string answer;  // resolved text, or "!" and the error
  };
  std::string fifteen;
  for (int index = 1; index <= 15; ++index) fifteen += fmt::format("m v={}\n", index);
  const Case cases[] = {
      {"validate_data_format",
       {{"data", "m v=1\n\nonly"}, {"format", "LineProtocol"}},
       "!第 3 行格式错误：至少需要测量名和字段"},
      {"validate_data_format", {{"data", "a,b,c\n1,2"}, {"format", "Csv"}}, "!第 2 行列数不匹配"},
      {"validate_data_format", {{"data", ""}, {"format", "Csv"}}, "!CSV 文件为空"},
      {"validate_data_format", {{"data", "3"}, {"format", "Json"}}, "true"},
      {"preview_data_conversion", {{"data", fifteen}, {"format", "LineProtocol"}, {"limit", 2}}, R"("m v=1\nm v=2")"},
      {"preview_data_conversion", {{"data", fifteen}, {"format", "LineProtocol"}, {"limit", 0}}, R"("")"},
      {"preview_data_conversion",
       {{"data", "time,v\n5,1\n6,x,y"}, {"format", "Csv"}, {"limit", 1}},
       "!第 3 行列数不匹配"},
      {"preview_data_conversion", {{"data", R"([{"v":1}])"}, {"format", "Json"}}, R"("cpu v=1i")"},
      {"preview_data_conversion",
       {{"data", "\xEF\xBB\xBFtime;v\n\n5;1\n6;2\n"}, {"format", "Csv"}},
       R"("cpu v=1i 5\ncpu v=2i 6")"},
      {"validate_data_format", {{"data", "a;b\n1;2\n\n3;4\n"}, {"format", "Csv"}}, "true"},
      {"validate_data_format",
       {{"data", "m v=1\nm v=1x"}, {"format", "LineProtocol"}},
       "!第 2 行格式错误：字段值无效: 1x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    json args = c.args;
    args["measurement"] = "cpu";
    auto answer = ipc.call(c.command, args);
    EXPECT_EQ(answer.resolved, !c.answer.starts_with('!')) << answer.text;
    EXPECT_EQ(answer.text, c.answer.starts_with('!') ? c.answer.substr(1) : c.answer);
  }
  auto broken = ipc.call("validate_data_format", {{"data", "{"}, {"format", "Json"}, {"measurement", "m"}});
  EXPECT_TRUE(broken.text.starts_with("JSON 格式错误: ")) << broken.text;
}

TEST(DataWriteCommandsTest, ImportsRowsAndFilesAndWritesNothingOfABadOne) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  auto import_call = [&](json request) {
    request["connection_id"] = "conn";
    request["database"] = server.database;
    if (!request.contains("field_mappings")) request["field_mappings"] = json::array();
    if (!request.contains("data")) request["data"] = json::array();
    if (!request.contains("options")) request["options"] = json::object();
    return server.ipc.call("import_data", {{"request", request}});
  };
  const json mappings = json::parse(R"([
      {"source_field":"t","target_field":"time","field_type":"time"},
      {"source_field":"h","target_field":"host","field_type":"tag"},
      {"source_field":"v","target_field":"value","field_type":"field","data_type":"number"}])");
  const json rows = json::parse(R"([["2024-01-01 00:00:00","a",1],["2024-01-01 00:00:01","a","bad"],
                                    ["2024-01-01 00:00:02","b",3]])");

  auto stopped = import_call({{"measurement", "rows"}, {"field_mappings", mappings}, {"data", rows}});
  EXPECT_FALSE(stopped.resolved);
  EXPECT_EQ(stopped.text, "数据转换失败: 第 2 行: 无效的数字值: bad");
  EXPECT_EQ(keys_of(stopped.record), "import_conversion_failed row_failed cell_not_number") << stopped.record;
  EXPECT_EQ(server.count("rows"), 0u) << "a bad row writes nothing";

  auto skipped = import_call({{"measurement", "rows"},
                              {"field_mappings", mappings},
                              {"data", rows},
                              {"options", {{"batch_size", 2}, {"skip_errors", true}}}});
  ASSERT_TRUE(skipped.resolved) << skipped.text;
  auto skipped_answer = json::parse(skipped.text);
  const auto fault = skipped_answer["faults"].at(0);
  skipped_answer.erase("faults");
  EXPECT_EQ(skipped_answer,
            json::parse(R"({"imported":2,"failed":1,"errors":["第 2 行: 无效的数字值: bad"],"cancelled":false})"));
  EXPECT_EQ(fault["line"], 2);
  EXPECT_EQ(fault["message"], "第 2 行: 无效的数字值: bad");
  EXPECT_EQ(keys_of(fault), "row_failed cell_not_number") << fault;
  EXPECT_EQ(fault["args"], json::array({"2"}));
  EXPECT_EQ(fault["causes"][0]["args"], json::array({"bad"}));
  EXPECT_EQ(server.count("rows"), 2u);

  auto no_time = import_call({{"measurement", "rows"}, {"field_mappings", json::array()}, {"data", rows}});
  EXPECT_EQ(no_time.text, "未找到时间字段映射");

  // A file of 12,000 rows: three batches of 5,000 lines at most, a progress event after each.
  std::string csv = "time,host,value,load,note\n";
  for (int index = 0; index < 12000; ++index)
    csv += fmt::format("{},h{},{},{}.5,\"n, {}\"\n", 1'700'000'000'000LL + index, index % 7, index, index, index);
  auto path = server.ipc.file("big.csv", csv);
  auto big = import_call({{"measurement", "file"},
                          {"file_path", path.string()},
                          {"file_format", "csv"},
                          {"precision", "ms"},
                          {"options", {{"import_id", "import-1"}}}});
  ASSERT_TRUE(big.resolved) << big.text;
  EXPECT_EQ(json::parse(big.text)["imported"], 12000);
  EXPECT_EQ(server.count("file"), 12000u);
  auto first = server.ipc.rows("SELECT * FROM \"file\" LIMIT 1", server.database);
  EXPECT_EQ(first, json::parse(R"([["2023-11-14T22:13:20Z","h0",0.5,"n, 0",0]])"));
  int writing = 0;
  for (const auto& event : server.ipc.events())
    if (event.event == "data-import-progress" && event.payload["phase"] == "writing") {
      ++writing;
      EXPECT_EQ(event.payload["importId"], "import-1");
      EXPECT_EQ(event.payload["totalBytes"].get<std::size_t>(), csv.size());
    }
  EXPECT_EQ(writing, 3);

  const std::string json_text = R"([{"time": 1, "v": 1}, {"time": 2, "v": 2, "host": "x"}])";
  auto json_file = import_call({{"measurement", "jfile"},
                                {"file_path", server.ipc.file("p.json", json_text).string()},
                                {"file_format", "json"}});
  EXPECT_EQ(json_file.text, R"({"imported":2,"failed":0,"errors":[],"cancelled":false,"faults":[]})");

  struct Bad {
    std::string name, content, format, text;
  };
  const Bad bad[] = {
      {"truncated.csv", "time,v\n1,1\n2,\"2", "csv", "第 3 行引号未闭合"},
      {"truncated.json", R"([{"time":1,"v":1},{"time":2,"v")", "json", "JSON 解析失败: 文本意外结束"},
      {"bad.lp", "m v=1 1\nm v=2 2\n", "xml", "不支持的文件格式: xml"},
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.name);
    auto answer = import_call({{"measurement", "broken"},
                               {"file_path", server.ipc.file(row.name, row.content).string()},
                               {"file_format", row.format}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_EQ(server.count("broken"), 0u);
  auto outside = import_call({{"measurement", "x"}, {"file_path", "/etc/passwd"}, {"file_format", "csv"}});
  EXPECT_EQ(outside.text, "拒绝访问未经对话框选择的路径: /etc/passwd");
}

//! The measurement's fields and their types as the 1.x server lists them.
json field_keys(Influx1Write& server, const std::string& measurement) {
  return server.ipc.rows(fmt::format("SHOW FIELD KEYS FROM \"{}\"", measurement), server.database);
}

TEST(DataWriteCommandsTest, TypesSurviveEveryImportOnInflux1) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  struct Case {
    std::string name;
    std::string setup;  // line protocol written first, as another writer would ("M" stands for the measurement)
    std::string command;
    json request;             // "M" in texts stands for the measurement
    std::string outcome;      // "" or the refusal
    std::string fields;       // SHOW FIELD KEYS afterwards
    std::string tags = "";    // SHOW TAG KEYS afterwards, when given
    std::string select = "";  // a statement ("M" for the measurement) ...
    std::string rows = "";    // ... and its rows
  };
  const std::vector<Case> cases = {
      {"CSV of whole numbers, floats, booleans and texts",
       "",
       "write_data",
       {{"format", "Csv"}, {"data", "time,host,count,load,ok\n1,a,9223372036854775807,1.5,true\n2,b,-3,2,F\n"}},
       "",
       R"([["count","integer"],["load","float"],["ok","boolean"]])",
       R"([["host"]])",
       "SELECT \"count\" FROM M",
       R"([["1970-01-01T00:00:00.000000001Z",9223372036854775807],["1970-01-01T00:00:00.000000002Z",-3]])"},
      {"CSV into fields the server has",
       "M count=1i,load=2,name=\"x\" 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,count,load,name\n5,7,3,12\n"}},
       "",
       R"([["count","integer"],["load","float"],["name","string"]])",
       "",
       "SELECT \"count\", \"load\", \"name\" FROM M WHERE time = 5",
       R"([["1970-01-01T00:00:00.000000005Z",7,3,"12"]])"},
      {"a fraction into an integer field is refused",
       "M count=1i 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,count\n5,7\n6,1.5\n"}},
       "第 3 行: 字段 count 是 integer 类型，值 1.5 不能写入",
       R"([["count","integer"]])",
       "",
       "SELECT count(\"count\") FROM M",
       R"([["1970-01-01T00:00:00Z",1]])"},
      {"a tag the server has stays a tag",
       "M,host=a v=1 1",
       "write_data",
       {{"format", "Csv"}, {"data", "time,host,v\n2,5,2\n"}},
       "",
       R"([["v","float"]])",
       R"([["host"]])",
       "SELECT host, v FROM M WHERE time = 2",
       R"([["1970-01-01T00:00:00.000000002Z","5",2]])"},
      {"booleans in every spelling",
       "",
       "write_data",
       {{"format", "Csv"}, {"data", "time;ok\n1;t\n2;FALSE\n3;True\n"}},
       "",
       R"([["ok","boolean"]])",
       "[]",
       "SELECT ok FROM M",
       R"([["1970-01-01T00:00:00.000000001Z",true],["1970-01-01T00:00:00.000000002Z",false],)"
       R"(["1970-01-01T00:00:00.000000003Z",true]])"},
      {"JSON",
       "",
       "write_data",
       {{"format", "Json"}, {"data", R"([{"time":1,"n":1,"f":1.5,"b":true,"s":"x"},{"time":2,"n":-2,"f":2}])"}},
       "",
       R"([["b","boolean"],["f","float"],["n","integer"]])",
       R"([["s"]])"},
      {"points",
       "",
       "write_data_points",
       {{"points",
         json::parse(R"([{"measurement":"M","tags":{},"fields":{"n":1,"f":1},"timestamp":"1970-01-01T00:00:01Z"},
                                   {"measurement":"M","tags":{},"fields":{"n":9223372036854775807,"f":2.5},"timestamp":"1970-01-01T00:00:02Z"}])")}},
       "",
       R"([["f","float"],["n","integer"]])",
       "",
       "SELECT n FROM M",
       R"([["1970-01-01T00:00:01Z",1],["1970-01-01T00:00:02Z",9223372036854775807]])"},
      {"points into an integer field",
       "M n=1i 1",
       "write_data_points",
       {{"points",
         json::parse(R"([{"measurement":"M","tags":{},"fields":{"n":2.0},"timestamp":"1970-01-01T00:00:01Z"}])")}},
       "",
       R"([["n","integer"]])"},
      {"mapped rows",
       "",
       "import_data",
       {{"field_mappings", json::parse(R"([{"source_field":"t","target_field":"time","field_type":"time"},
                                         {"source_field":"a","target_field":"a","field_type":"field","data_type":"number"},
                                         {"source_field":"b","target_field":"b","field_type":"field","data_type":"integer"},
                                         {"source_field":"c","target_field":"c","field_type":"field","data_type":"number"}])")},
        {"data", json::parse(R"([[1, 1, "2", 1], [2, 3, 4, 2.5]])")},
        {"options", json::object()}},
       "",
       R"([["a","integer"],["b","integer"],["c","float"]])"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& row = cases[index];
    SCOPED_TRACE(row.name);
    const auto measurement = fmt::format("types_{}", index);
    auto named = [&](std::string text) {
      for (auto at = text.find('M'); at != std::string::npos; at = text.find('M', at + 1)) {
        if ((at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
            (at + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 1])))) {
          text.replace(at, 1, measurement);
          at += measurement.size() - 1;
        }
      }
      return text;
    };
    if (!row.setup.empty()) {
      auto written = server.write({{"measurement", "x"}, {"format", "LineProtocol"}, {"data", named(row.setup)}});
      ASSERT_EQ(written["success"], true) << written.dump();
    }
    json request = row.request;
    request["connection_id"] = "conn";
    request["database"] = server.database;
    request["measurement"] = measurement;
    if (request.contains("points"))
      for (auto& point : request["points"]) point["measurement"] = measurement;
    auto answer = server.ipc.call(row.command, {{"request", request}});
    if (row.outcome.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.text;
      if (answer.resolved && row.command != "import_data")
        EXPECT_EQ(json::parse(answer.text)["success"], true) << answer.text;
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.text, row.outcome);
    }
    EXPECT_EQ(field_keys(server, measurement), json::parse(row.fields));
    if (!row.tags.empty())
      EXPECT_EQ(server.ipc.rows(fmt::format("SHOW TAG KEYS FROM \"{}\"", measurement), server.database),
                json::parse(row.tags));
    if (!row.select.empty()) EXPECT_EQ(server.ipc.rows(named(row.select), server.database), json::parse(row.rows));
  }
}

TEST(DataWriteCommandsTest, OneRuleForABadRowInEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  // 1000 rows in batches of 100; the bad one is row 700, after six batches would have gone.
  std::string csv = "time,host,v\n", json_text = "[", lp;
  for (int index = 1; index <= 1000; ++index) {
    const bool bad = index == 700;
    csv += fmt::format("{},h{},{}\n", index, index % 3, bad ? "abc" : std::to_string(index));
    json_text += fmt::format("{}{}", index > 1 ? "," : "", bad ? "7" : fmt::format(R"({{"time":{0},"v":{0}}})", index));
    lp += fmt::format("m,host=h{} v={}i {}\n", index % 3, bad ? "x" : std::to_string(index), index);
  }
  json_text += "]";
  struct Case {
    std::string name, file, format, content, refusal, skipped;
    int line;
    std::string keys;  // of the fault, outermost first
  };
  const std::vector<Case> cases = {
      {"CSV", "bad.csv", "csv", csv, "数据转换失败: 第 701 行: 字段 v 是 integer 类型，值 abc 不能写入",
       "第 701 行: 字段 v 是 integer 类型，值 abc 不能写入", 701, "row_failed field_kind_misfit"},
      {"JSON", "bad.json", "json", json_text, "数据转换失败: 第 700 个元素不是对象", "第 700 个元素不是对象", 700,
       "json_not_object"},
      {"line protocol", "bad.lp", "line_protocol", lp, "数据转换失败: 第 700 行格式错误：字段值无效: xi",
       "第 700 行格式错误：字段值无效: xi", 700, "line_malformed lp_value_invalid"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& row = cases[index];
    SCOPED_TRACE(row.name);
    const auto measurement = row.format == "line_protocol" ? std::string("m") : fmt::format("rule_{}", index);
    auto path = server.ipc.file(row.file, row.content);
    auto request = [&](bool skip) {
      return json{{"request",
                   {{"connection_id", "conn"},
                    {"database", server.database},
                    {"measurement", measurement},
                    {"field_mappings", json::array()},
                    {"data", json::array()},
                    {"options", {{"batch_size", 100}, {"skip_errors", skip}}},
                    {"file_path", path.string()},
                    {"file_format", row.format}}}};
    };
    auto refused = server.ipc.call("import_data", request(false));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, row.refusal);
    EXPECT_EQ(server.count(measurement), 0u) << "a bad row writes nothing";
    auto skipped = server.ipc.call("import_data", request(true));
    ASSERT_TRUE(skipped.resolved) << skipped.text;
    auto answer = json::parse(skipped.text);
    ASSERT_EQ(answer["faults"].size(), 1u) << skipped.text;
    const auto fault = answer["faults"][0];
    answer.erase("faults");
    EXPECT_EQ(answer,
              (json{{"imported", 999}, {"failed", 1}, {"errors", json::array({row.skipped})}, {"cancelled", false}}));
    EXPECT_EQ(fault["line"], row.line);
    EXPECT_EQ(fault["message"], row.skipped);
    EXPECT_EQ(keys_of(fault), row.keys);
    EXPECT_EQ(keys_of(json::parse(refused.record)), "import_conversion_failed " + row.keys);
    EXPECT_EQ(server.count(measurement), 999u);
    server.ipc.influxql(fmt::format("DROP MEASUREMENT \"{}\"", measurement), server.database);
  }
}

TEST(DataWriteCommandsTest, ReadsOnlyRegularFilesAndNoRowPastTheLimit) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  Influx1Write server(peer);
  auto import_file = [&](const std::filesystem::path& path, const std::string& format) {
    return server.ipc.call("import_data", {{"request",
                                            {{"connection_id", "conn"},
                                             {"database", server.database},
                                             {"measurement", "limit"},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", path.string()},
                                             {"file_format", format}}}});
  };
  // A pipe with no writer, a folder and a device are refused at once, before anything is read.
  const auto fifo = server.ipc.file("pipe.csv", "");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = server.ipc.file("folder.csv", "");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  server.ipc.grant("/dev/zero");
  for (const auto& path : {fifo, folder, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    auto refused = import_file(path, "csv");
    EXPECT_EQ(refused.text, "只能导入普通文件: " + path.string());
  }
  // A row past 64 MiB is refused when the reading gets there, with its line; nothing is written.
  const std::string huge(std::size_t{64} << 20, 'x');
  struct Case {
    std::string name, file, format, content, refusal;
  };
  const std::vector<Case> cases = {
      {"no line break at all", "one.lp", "line_protocol", huge + "y", "第 1 行超过 64 MiB，无法导入"},
      {"a long cell", "cell.csv", "csv", "time,v,s\n1,1,a\n2,2," + huge + "\n3,3,c\n", "第 3 行超过 64 MiB，无法导入"},
      {"a long element", "element.json", "json", R"([{"v":1},{"v":")" + huge + R"("}])",
       "第 2 个元素超过 64 MiB，无法导入"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto refused = import_file(server.ipc.file(row.file, row.content), row.format);
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, row.refusal);
  }
  EXPECT_EQ(server.count("limit"), 0u);
}

TEST(DataWriteCommandsTest, TypesSurviveAndPartialWritesAreToldOnInflux2) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "2.x";
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, peer.bucket, false};
  WriteCommands ipc(config);
  auto write = [&](const std::string& measurement, const std::string& format, const std::string& data) {
    return ipc.call("write_data", {{"request",
                                    {{"connection_id", "conn"},
                                     {"database", peer.bucket},
                                     {"measurement", measurement},
                                     {"format", format},
                                     {"data", data}}}});
  };
  const auto typed = unique("typed2");
  ipc.write2(peer.bucket, typed + " count=1i,load=2 1");
  auto csv = write(typed, "Csv", "time,count,load,ok,host\n5,7,3,true,a\n6,9223372036854775807,4.5,F,b\n");
  ASSERT_TRUE(csv.resolved) << csv.text;
  EXPECT_EQ(json::parse(csv.text)["points_written"], 2);
  const std::map<std::string, std::string> kinds{{"count", "long"}, {"load", "double"}, {"ok", "boolean"}};
  EXPECT_EQ(ipc.flux_field_types(peer.bucket, typed), kinds);
  // The server's types are asked for line protocol too: a float into its integer field is refused
  // before anything is sent.
  EXPECT_EQ(write(typed, "Csv", "time,count\n7,1.5\n").text, "第 2 行: 字段 count 是 integer 类型，值 1.5 不能写入");
  EXPECT_EQ(write("x", "LineProtocol", fmt::format("{0} load=5 8\n{0} count=2.5 9", typed)).text,
            "第 2 行: 字段 count 是 integer 类型，值 2.5 不能写入");
  // Two values of the first point, three of each of the two rows: nothing of a refused text.
  EXPECT_EQ(ipc.flux_count(peer.bucket, typed), 8u);

  // A point the server refuses (a string past its 1 MiB) is told apart from the one it kept.
  const auto partial = unique("partial2");
  auto refused = write("x", "LineProtocol",
                       fmt::format("{0} s=\"{1}\" 1\n{0} v=1 2", partial, std::string(std::size_t{1} << 21, 'x')));
  ASSERT_TRUE(refused.resolved) << refused.text;
  const auto answer = json::parse(refused.text);
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["points_written"], 1);
  EXPECT_EQ(answer["points_rejected"], 1);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_NE(answer["errors"][0].get<std::string>().find("partial write"), std::string::npos) << answer.dump();
  // The fault beside the text carries the server's own words: those it answers to the same lines.
  ASSERT_EQ(answer["faults"].size(), 1u);
  EXPECT_EQ(keys_of(answer["faults"][0]), "batch_write_failed write_failed");
  EXPECT_EQ(answer["faults"][0]["line"], 0);
  EXPECT_EQ(answer["faults"][0]["detail"]["server"],
            ipc.server_words(peer.bucket, fmt::format("{0} s=\"{1}\" 1\n{0} v=1 2", partial,
                                                      std::string(std::size_t{1} << 21, 'x'))));
  EXPECT_EQ(ipc.flux_count(peer.bucket, partial), 1u);
}

TEST(DataWriteCommandsTest, WritesAndImportsIntoAnInflux2Bucket) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "2.x";
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, peer.bucket, false};
  WriteCommands ipc(config);
  const auto measurement = unique("w2");
  std::string lines;
  for (int index = 0; index < 2500; ++index)
    lines += fmt::format("{} v={} {}\n", measurement, index, 1'700'000'000 + index);
  auto written = ipc.value("write_data", {{"request",
                                           {{"connection_id", "conn"},
                                            {"database", peer.bucket},
                                            {"measurement", "x"},
                                            {"format", "LineProtocol"},
                                            {"data", lines},
                                            {"options", {{"precision", "s"}}}}}});
  EXPECT_EQ(written["points_written"], 2500) << written.dump();
  EXPECT_EQ(ipc.flux_count(peer.bucket, measurement), 2500u);

  const auto imported_measurement = unique("i2");
  auto path = ipc.file("two.csv", "time,host,v\n2024-01-01T00:00:00Z,a,1\n2024-01-01T00:00:01Z,b,2\n");
  auto imported = ipc.call("import_data", {{"request",
                                            {{"connection_id", "conn"},
                                             {"database", peer.bucket},
                                             {"measurement", imported_measurement},
                                             {"field_mappings", json::array()},
                                             {"data", json::array()},
                                             {"options", json::object()},
                                             {"file_path", path.string()},
                                             {"file_format", "csv"}}}});
  EXPECT_EQ(imported.text, R"({"imported":2,"failed":0,"errors":[],"cancelled":false,"faults":[]})");
  EXPECT_EQ(ipc.flux_count(peer.bucket, imported_measurement), 2u);
}

}  // namespace
}  // namespace tessaline::commands
