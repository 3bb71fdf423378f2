// The export commands called by name against the real InfluxDB 1.x server: a measurement with
// hostile names and values exported to CSV, JSON and SQL and read back (CSV by an RFC 4180
// reader, JSON parsed, SQL run by sqlite3) with the same cells; a failed export keeps the earlier
// file; the formats catalogue and the size estimate.
#include <atomic>
#include <cmath>
#include <limits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "services/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/data_write/csv_reader.hpp"
#include "services/file_grants.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A measurement, a tag and a field key holding quotes, commas and blanks; a text with both kinds
// of quote, a comma, a semicolon and a line break; an integer past 2^53.
constexpr std::string_view MEASUREMENT = "we\"ird, m";
constexpr std::string_view HOSTILE_TEXT = "a \"qu\", 's'\nb;c";
constexpr std::string_view LINES =
    "we\"ird\\,\\ m,t\\ ag=v k\\ \"q\"\\,x=\"a \\\"qu\\\", 's'\nb;c\",i=9007199254740993i,f=2.5,b=true 1\n"
    "we\"ird\\,\\ m,t\\ ag=w i=-3i,f=-0.5,b=false 2\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ExportCommands {
 public:
  explicit ExportCommands(const testing::InfluxDb1Peer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "connections.json", testing::test_cipher())),
        grants_(std::make_shared<services::FileGrants>()) {
    static std::atomic<int> counter{0};
    database = fmt::format("export_{}_{}", ::getpid(), counter++);
    ipc_.manage(service_);
    ipc_.manage(grants_);
    utils::ConnectionConfig config;
    config.id = config.name = "conn";
    config.host = "127.0.0.1";
    config.port = peer.port;
    config.version = "1.x";
    config.timeout = 30;
    base_url_ = fmt::format("http://127.0.0.1:{}", peer.port);
    EXPECT_TRUE(service_->create_connection(config));
    EXPECT_TRUE(ipc_.call("connect_to_database", {{"connectionId", "conn"}}).resolved);
    post("/query", "q=" + utils::percent_encode(fmt::format("CREATE DATABASE \"{}\"", database)));
  }
  ~ExportCommands() { post("/query", "q=" + utils::percent_encode(fmt::format("DROP DATABASE \"{}\"", database))); }

  void write(std::string_view lines) { post("/write?db=" + database, std::string(lines)); }
  //! A path the user chose in the save dialog.
  fs::path target(const std::string& name) {
    auto path = dir_.path() / name;
    grants_->grant(path);
    return path;
  }
  const fs::path& folder() const { return dir_.path(); }
  testing::Answer call(const std::string& name, json args) { return ipc_.call(name, std::move(args)); }
  json value(const std::string& name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
  json export_query(const std::string& format, const fs::path& path, json options = nullptr) {
    json request{{"connection_id", "conn"},
                 {"database", database},
                 {"query", fmt::format("SELECT * FROM \"{}\"", "we\\\"ird, m")},
                 {"format", format},
                 {"file_path", path.string()},
                 {"options", options}};
    return value("export_query_data", {{"request", request}});
  }

  std::string database;

 private:
  void post(const std::string& target, std::string body) {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = base_url_ + target};
    if (target.starts_with("/query")) request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::move(body);
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << target << (response ? response->body : "");
  }
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::FileGrants> grants_;
  std::string base_url_;
};

std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  services::data_write::CsvReader reader;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells;
  std::size_t position = 0;
  for (;;) {
    auto read = reader.next(text, position, true, cells);
    EXPECT_TRUE(read) << (read ? "" : read.error().render());
    if (!read || !*read) break;
    records.push_back(cells);
  }
  return records;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(DataExportCommandsTest, HostileNamesAndValuesReadBackFromEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  ipc.write(LINES);
  const std::vector<std::string> columns = {"time", "b", "f", "i", "k \"q\",x", "t ag"};

  {  // CSV, with a delimiter that also occurs in a value
    auto path = ipc.target("rows.csv");
    auto answer = ipc.export_query("Csv", path, {{"delimiter", ","}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["row_count"], 2);
    EXPECT_EQ(answer["file_size"], fs::file_size(path));
    auto records = csv_records(read_file(path));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], columns);
    EXPECT_EQ(records[1], (std::vector<std::string>{"1970-01-01T00:00:00.000000001Z", "true", "2.5", "9007199254740993",
                                                    std::string(HOSTILE_TEXT), "v"}));
    EXPECT_EQ(records[2][3], "-3");
    EXPECT_EQ(records[2][4], "");
  }
  {  // semicolons: a value holding the delimiter is quoted as well
    auto path = ipc.target("rows_semicolon.csv");
    ASSERT_TRUE(ipc.export_query("Csv", path, {{"delimiter", ";"}, {"include_headers", false}})["success"]);
    auto text = read_file(path);
    EXPECT_TRUE(
        text.starts_with("1970-01-01T00:00:00.000000001Z;true;2.5;9007199254740993;\"a \"\"qu\"\", 's'\nb;c\";v\n"))
        << text;
  }
  {  // JSON: valid, integers exact
    auto path = ipc.target("rows.json");
    ASSERT_TRUE(ipc.export_query("Json", path)["success"]);
    auto rows = json::parse(read_file(path));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3].get<std::uint64_t>(), 9007199254740993ull);
    EXPECT_EQ(rows[0][4], HOSTILE_TEXT);
    EXPECT_TRUE(rows[1][4].is_null());
  }
  {  // SQL: executed by sqlite3 into a table of the measurement's own name
    auto path = ipc.target("rows.sql");
    ASSERT_TRUE(ipc.export_query("Sql", path)["success"]);
    auto db = ipc.folder() / "check.sqlite";
    std::string create = "CREATE TABLE \"we\"\"ird, m\" (\"time\", \"b\", \"f\", \"i\", \"k \"\"q\"\",x\", \"t ag\");";
    std::ofstream(ipc.folder() / "create.sql") << create;
    auto out =
        run(fmt::format("sqlite3 -bail '{0}' < '{1}' && sqlite3 -bail '{0}' < '{2}' && sqlite3 -json '{0}' "
                        "'SELECT * FROM \"we\"\"ird, m\" ORDER BY \"time\"' 2>&1",
                        db.string(), (ipc.folder() / "create.sql").string(), path.string()));
    auto rows = json::parse(out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << out << read_file(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["k \"q\",x"], HOSTILE_TEXT);
    EXPECT_EQ(rows[0]["i"].get<std::int64_t>(), 9007199254740993ll);
    EXPECT_EQ(rows[0]["b"], 1);
    EXPECT_TRUE(rows[1]["k \"q\",x"].is_null());
  }
  {  // the table export: the measurement's newest rows first, quoted and escaped into its statement
    auto path = ipc.target("table.csv");
    auto summary = ipc.value("export_table_data", {{"connectionId", "conn"},
                                                   {"database", ipc.database},
                                                   {"table", std::string(MEASUREMENT)},
                                                   {"format", "csv"},
                                                   {"limit", 1},
                                                   {"filePath", path.string()}});
    EXPECT_EQ(summary, fmt::format("成功导出 1 行数据到 {}", path.string()));
    auto records = csv_records(read_file(path));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], columns);
    EXPECT_EQ(records[1][3], "-3");
    auto json_path = ipc.target("table.json");
    ipc.value("export_table_data", {{"connectionId", "conn"},
                                    {"database", ipc.database},
                                    {"table", std::string(MEASUREMENT)},
                                    {"format", "json"},
                                    {"filePath", json_path.string()}});
    auto whole = json::parse(read_file(json_path));
    EXPECT_EQ(whole["results"][0]["series"][0]["name"], MEASUREMENT);
    auto wrong = ipc.call("export_table_data", {{"connectionId", "conn"},
                                                {"database", ipc.database},
                                                {"table", std::string(MEASUREMENT)},
                                                {"format", "JSON"},
                                                {"filePath", ipc.target("wrong.json").string()}});
    EXPECT_FALSE(wrong.resolved);
    EXPECT_NE(wrong.text.find("不支持的导出格式: JSON"), std::string::npos) << wrong.text;
    EXPECT_FALSE(fs::exists(ipc.folder() / "wrong.json"));
  }
}

TEST(DataExportCommandsTest, AFailedExportKeepsTheEarlierFileAndUngrantedPathsAreRefused) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += fmt::format("m v=\"{}\" {}\n", std::string(40, 'x'), i + 1);
  ipc.write(lines);
  auto path = ipc.target("earlier.csv");
  std::ofstream(path) << "earlier\n";

  // The disk refuses the file past 4 KB, partway through the export.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  json request{{"connection_id", "conn"},
               {"database", ipc.database},
               {"query", "SELECT * FROM m"},
               {"format", "Csv"},
               {"file_path", path.string()}};
  auto answer = ipc.value("export_query_data", {{"request", request}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_TRUE(answer["file_path"].is_null());
  EXPECT_EQ(answer["file_size"], 0);
  EXPECT_EQ(answer["row_count"], 300);
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_TRUE(answer["message"].get<std::string>().starts_with("导出失败: ")) << answer.dump();
  EXPECT_EQ(read_file(path), "earlier\n");
  for (const auto& entry : fs::directory_iterator(ipc.folder()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();

  // A path no dialog answered is refused before anything is written.
  request["file_path"] = (ipc.folder() / "elsewhere.csv").string();
  auto refused = ipc.call("export_query_data", {{"request", request}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_FALSE(fs::exists(ipc.folder() / "elsewhere.csv"));
  // The format names are exact.
  request["format"] = "csv";
  EXPECT_FALSE(ipc.call("export_query_data", {{"request", request}}).resolved);
}

TEST(DataExportCommandsTest, FormatsCatalogueAndSaturatingSizeEstimate) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  auto formats = ipc.value("get_export_formats", json::object());
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_EQ(formats[1]["id"], "excel");
  EXPECT_EQ(formats[3]["mimeType"], "text/sql");

  std::string lines;
  for (int i = 0; i < 12000; ++i) lines += fmt::format("cpu v={} {}\n", i, i + 1);
  ipc.write(lines);
  struct Case {
    std::string query, format;
    std::uint64_t rows, size, duration;
    std::string formatted;
  };
  const Case cases[] = {
      {"cpu", "Csv", 12000, 1200000, 1, "1.14 MB"},
      {"  select v from cpu where v < 100", "Sql", 100, 25000, 1, "24.41 KB"},
      {"nothing_here", "Json", 0, 0, 1, "0.00 B"},
      // A name that is no measurement, hostile or not, counts nothing and changes nothing.
      {"cpu\"; DROP DATABASE x; --", "Excel", 0, 0, 1, "0.00 B"},
  };
  for (const auto& c : cases) {
    auto estimate =
        ipc.value("estimate_export_size",
                  {{"connectionId", "conn"}, {"database", ipc.database}, {"query", c.query}, {"format", c.format}});
    EXPECT_EQ(estimate["rowCount"], c.rows) << c.query;
    EXPECT_EQ(estimate["estimatedSize"], c.size) << c.query;
    EXPECT_EQ(estimate["estimatedDuration"], c.duration) << c.query;
    EXPECT_EQ(estimate["estimatedSizeFormatted"], c.formatted) << c.query;
  }
  EXPECT_FALSE(ipc.call("estimate_export_size",
                        {{"connectionId", "conn"}, {"database", ipc.database}, {"query", "cpu"}, {"format", "csv"}})
                   .resolved);
}

TEST(DataExportCommandsTest, EstimateArithmeticSaturates) {
  namespace ex = services::data_export;
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ex::saturating_count(-5), 0u);
  EXPECT_EQ(ex::saturating_count(std::nan("")), 0u);
  EXPECT_EQ(ex::saturating_count(12.9), 12u);
  EXPECT_EQ(ex::saturating_count(1e30), MAX);
  EXPECT_EQ(ex::saturating_product(MAX, 250), MAX);
  EXPECT_EQ(ex::saturating_product(MAX / 100, 100), MAX / 100 * 100);
  EXPECT_EQ(ex::formatted_size(MAX), "16777216.00 TB");
}

}  // namespace
}  // namespace tessaline::commands
