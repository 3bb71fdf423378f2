// The export commands called by name against the real InfluxDB 1.x server: a measurement with
// hostile names and values exported to CSV, JSON, SQL and Excel and read back (CSV by an RFC 4180
// reader, JSON parsed, SQL run by sqlite3, the workbook by openpyxl) with the same cells; a failed
// or cancelled export keeps the earlier file; workbooks past one sheet's rows; the formats
// catalogue and the size estimate.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/data_write/csv_reader.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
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
    ipc_.manage(settings);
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
  testing::IpcHarness& harness() { return ipc_; }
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
  //! The statement controller's switches and the language setting the exports read.
  std::shared_ptr<services::settings::SettingsStorage> settings =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());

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

//! Every sheet of a workbook as openpyxl reads it: names, cells (null for empty), the cells' types
//! and the first sheet's header style.
json read_workbook(const fs::path& path) {
  auto script = fmt::format(R"PY(/usr/bin/python3 - '{}' 2>&1 <<'PY'
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {{"sheets": [], "types": [], "header": None}}
for sheet in book.worksheets:
    out["sheets"].append({{"name": sheet.title, "rows": [[c.value for c in row] for row in sheet.iter_rows()]}})
    out["types"] += sorted({{c.data_type for row in sheet.iter_rows() for c in row if c.value is not None}})
first = book.worksheets[0]["A1"]
out["header"] = {{"bold": first.font.b, "color": first.font.color.rgb if first.font.color else None,
                 "fill": first.fill.fgColor.rgb, "pattern": first.fill.fill_type}}
print(json.dumps(out, default=str))
PY)PY",
                            path.string());
  auto out = run(script);
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

//! A result of one statement holding these series.
database::QueryResult result_of(std::vector<database::Series> series) {
  database::QueryResult result;
  result.results.push_back(database::QueryResultItem{.series = std::move(series), .error = std::nullopt});
  return result;
}

//! Feeds a result to a writer as a streamed query would; the writer, to ask for its rows.
template <class Opened>
std::pair<utils::Result<std::uint64_t>, std::uint64_t> write_all(Opened opened, const database::QueryResult& result) {
  if (!opened) return {std::unexpected(opened.error()), 0};
  auto& writer = **opened;
  std::size_t number = 0;
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series)
        if (auto fed = writer.rows(series, number++); !fed)
          return {std::unexpected(fed.error()), writer.rows_written()};
  auto size = writer.finish(result);
  return {std::move(size), writer.rows_written()};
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
  {  // Excel: text cells, the header in bold white on blue, an earlier file replaced
    auto path = ipc.target("rows.xlsx");
    std::ofstream(path) << "earlier";
    auto answer = ipc.export_query("Excel", path);
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["row_count"], 2);
    EXPECT_EQ(answer["file_size"], fs::file_size(path));
    auto book = read_workbook(path);
    ASSERT_EQ(book["sheets"].size(), 1u) << book.dump();
    EXPECT_EQ(book["sheets"][0]["name"], "Sheet1");
    const auto& rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u) << book.dump();
    EXPECT_EQ(rows[0], json(columns));
    EXPECT_EQ(rows[1], json({"1970-01-01T00:00:00.000000001Z", "true", "2.5", "9007199254740993",
                             std::string(HOSTILE_TEXT), "v"}));
    EXPECT_EQ(rows[2], json({"1970-01-01T00:00:00.000000002Z", "false", "-0.5", "-3", nullptr, "w"}));
    EXPECT_EQ(book["types"], json({"s"}));
    EXPECT_EQ(book["header"],
              json({{"bold", true}, {"color", "FFFFFFFF"}, {"fill", "FF4472C4"}, {"pattern", "solid"}}));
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
  // Beside its text the failure goes as its record: the disk's refusal is the program's own I/O.
  ASSERT_EQ(answer["faults"].size(), 1u) << answer.dump();
  const auto& fault = answer["faults"][0];
  EXPECT_EQ(fault["message"], answer["errors"][0]);
  EXPECT_EQ(fault["line"], 0);
  EXPECT_EQ(fault["kind"], "io") << fault.dump();
  // The system's own words stay as the cause, for a page in any language.
  ASSERT_FALSE(fault["causes"].empty()) << fault.dump();
  EXPECT_EQ(fault["causes"].back()["text"], std::strerror(EFBIG)) << fault.dump();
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

TEST(DataExportCommandsTest, ACancelledExportStopsWithProgressAndLeavesNoFile) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += fmt::format("m,h=host{} v={}i,t=\"{}\" {}\n", i % 7, i, i * 3, i + 1);
  ipc.write(lines);
  auto& shell = ipc.harness().fake_shell();
  for (const std::string format : {"Excel", "Csv"}) {
    SCOPED_TRACE(format);
    auto path = ipc.target("cancelled." + format);
    std::ofstream(path) << "earlier\n";
    const std::string id = "export-" + format;
    json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
                 {"format", format},        {"file_path", path.string()}, {"options", {{"export_id", id}}}};
    auto events = [&] {
      std::vector<json> seen;
      for (const auto& emitted : shell.emitted())
        if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == id)
          seen.push_back(emitted.payload);
      return seen;
    };
    // The cancel lands while the server is still answering: nothing is written.
    auto running = ipc.harness().submit("export_query_data", {{"request", request}});
    ASSERT_TRUE(testing::wait_until([&] { return !events().empty(); }, std::chrono::seconds(20)));
    auto cancelled =
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
    auto answer = running->wait(std::chrono::seconds(30));
    ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->text : "no answer");
    auto result = json::parse(answer->text);
    EXPECT_TRUE(cancelled["cancelled"].get<bool>());
    EXPECT_FALSE(result["success"].get<bool>()) << result.dump();
    EXPECT_EQ(result["errors"], json({"导出已取消"}));
    EXPECT_EQ(read_file(path), "earlier\n");
    for (const auto& entry : fs::directory_iterator(ipc.folder()))
      EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    auto seen = events();
    EXPECT_EQ(seen.front()["phase"], "querying");
    EXPECT_FALSE(
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}})["cancelled"]
            .get<bool>());
  }

  // Uncancelled, the same export reports its rows as it goes and ends with all of them.
  auto path = ipc.target("whole.xlsx");
  json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
               {"format", "Excel"},       {"file_path", path.string()}, {"options", {{"export_id", "whole"}}}};
  auto answer = ipc.value("export_query_data", {{"request", request}});
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  std::vector<std::uint64_t> written;
  for (const auto& emitted : shell.emitted())
    if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == "whole")
      written.push_back(emitted.payload["rowsWritten"].get<std::uint64_t>());
  ASSERT_GE(written.size(), 7u);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(written.back(), 60000u);
}

TEST(DataExportCommandsTest, AStopThatComesBeforeTheExportHasStartedStillStopsIt) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  ipc.write("m v=1i 1\nm v=2i 2\n");
  auto stop = [&](const std::string& id) {
    return ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
  };
  auto run = [&](const std::string& id) {
    auto path = ipc.target(id + ".csv");
    std::ofstream(path) << "earlier\n";
    json request{{"connection_id", "conn"}, {"database", ipc.database},   {"query", "SELECT * FROM m"},
                 {"format", "Csv"},         {"file_path", path.string()}, {"options", {{"export_id", id}}}};
    auto answer = ipc.value("export_query_data", {{"request", request}});
    return std::pair{answer, read_file(path)};
  };
  // The page's Stop can reach the back end before the export has registered its id.
  EXPECT_FALSE(stop("early")["cancelled"].get<bool>()) << "nothing of that id runs yet";
  auto [stopped, left] = run("early");
  EXPECT_FALSE(stopped["success"].get<bool>()) << stopped.dump();
  EXPECT_EQ(stopped["errors"], json({"导出已取消"}));
  EXPECT_EQ(left, "earlier\n");
  // The early stop is spent on that export; only the newest few are kept.
  auto [again, written] = run("early");
  EXPECT_TRUE(again["success"].get<bool>()) << again.dump();
  stop("oldest");
  for (int index = 0; index < 64; ++index) stop(fmt::format("later-{}", index));
  EXPECT_TRUE(run("oldest").first["success"].get<bool>());
  EXPECT_FALSE(run("later-63").first["success"].get<bool>());
}

TEST(DataExportCommandsTest, ATableExportStreamsWithProgressAndStopsOnACancel) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += fmt::format("m,h=host{} v={}i,t=\"{}\" {}\n", i % 7, i, i * 3, i + 1);
  ipc.write(lines);
  auto& shell = ipc.harness().fake_shell();
  auto progress = [&](const std::string& id) {
    std::vector<json> seen;
    for (const auto& emitted : shell.emitted())
      if (emitted.event == "data-export-progress" && emitted.payload["exportId"] == id) seen.push_back(emitted.payload);
    return seen;
  };
  auto table_export = [&](const std::string& format, const fs::path& path, const std::string& id) {
    return json{{"connectionId", "conn"},    {"database", ipc.database}, {"table", "m"},    {"format", format},
                {"filePath", path.string()}, {"exportId", id},           {"limit", nullptr}};
  };

  // Whole: the JSON file is the result as a query answers it, less "data" (a second copy of the rows).
  auto json_path = ipc.target("table.json");
  auto summary = ipc.value("export_table_data", table_export("json", json_path, "json-whole"));
  EXPECT_EQ(summary, fmt::format("成功导出 60000 行数据到 {}", json_path.string()));
  auto written = json::parse(read_file(json_path));
  auto client = database::create_unified_client([&] {
    utils::ConnectionConfig config;
    config.id = "direct";
    config.host = "127.0.0.1";
    config.port = peer.port;
    config.version = "1.x";
    return config;
  }());
  ASSERT_TRUE(client);
  auto direct = client->execute_query("SELECT * FROM \"m\" ORDER BY time DESC", ipc.database);
  ASSERT_TRUE(direct) << direct.error().render();
  auto expected = json::parse(database::query_result_to_pretty_json(*direct));
  expected.erase("data");
  written.erase("executionTime");
  expected.erase("executionTime");
  EXPECT_EQ(written, expected);
  auto json_seen = progress("json-whole");
  ASSERT_GE(json_seen.size(), 7u);
  EXPECT_EQ(json_seen.front()["phase"], "querying");
  EXPECT_EQ(json_seen.back()["rowsWritten"], 60000);

  // Stopped: the call fails with the cancel's text and the earlier file stays as it was.
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    auto path = ipc.target("stopped." + format);
    std::ofstream(path) << "earlier\n";
    const std::string id = "table-" + format;
    auto running = ipc.harness().submit("export_table_data", table_export(format, path, id));
    ASSERT_TRUE(testing::wait_until([&] { return !progress(id).empty(); }, std::chrono::seconds(20)));
    auto cancelled =
        ipc.value("export_query_data", {{"request", {{"options", {{"export_id", id}}}}}, {"cancel", true}});
    EXPECT_TRUE(cancelled["cancelled"].get<bool>());
    auto answer = running->wait(std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->text, "导出已取消");
    EXPECT_EQ(read_file(path), "earlier\n");
    for (const auto& entry : fs::directory_iterator(ipc.folder()))
      EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
}

TEST(DataExportCommandsTest, RowsComeFromTheServerInPiecesAndAreNotKept) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  std::string lines;
  for (int i = 0; i < 25000; ++i) lines += fmt::format("m,h=h{} v={}i {}\n", i % 2, i, i + 1);
  ipc.write(lines);
  utils::ConnectionConfig config;
  config.id = config.name = "direct";
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.version = "1.x";
  config.timeout = 30;
  {
    auto client = database::create_unified_client(config);
    ASSERT_TRUE(client) << client.error().render();
    std::vector<std::size_t> pieces;
    std::int64_t next = 0;
    bool in_order = true;
    auto result = client->execute_query_streamed("SELECT v FROM m", ipc.database, [&](const database::Series& piece) {
      EXPECT_EQ(piece.columns, (std::vector<std::string>{"time", "v"}));
      pieces.push_back(piece.values.size());
      for (auto row : piece.values) in_order = in_order && row[1].integer() == next++;
      return true;
    });
    ASSERT_TRUE(result) << result.error().render();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, 25000);
    EXPECT_GE(pieces.size(), 3u);
    EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 10000u);
    // What is left of the first series: its name and columns, none of its rows.
    const auto* first = services::data_export::first_series(*result);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->columns, (std::vector<std::string>{"time", "v"}));
    EXPECT_TRUE(first->values.empty());

    // A sink that says stop ends the query early.
    int calls = 0;
    auto stopped = client->execute_query_streamed("SELECT v FROM m", ipc.database,
                                                  [&](const database::Series&) { return ++calls < 1; });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(calls, 1);
  }
}

TEST(DataExportWritersTest, AWorkbookPastOneSheetsRowsGoesOnTheNextSheetUnderTheSameHeader) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series series{.name = "m", .columns = {"n", "text"}};
  // The header takes a row of each sheet: 0 .. 1048574 on the first, the last two on the second.
  const std::uint64_t rows = ex::SHEET_ROWS + 1;
  series.values.reserve(rows, rows * 2);
  for (std::uint64_t i = 0; i < rows; ++i) {
    series.values.add_uint(i);
    if (i % 2 == 0)
      series.values.add_text("x");
    else
      series.values.add_null();
    series.values.end_row();
  }
  auto path = dir.path() / "big.xlsx";
  std::vector<std::string> phases;
  const auto big = result_of({series});
  auto [written, written_rows] = write_all(ex::open_xlsx(path, {.cancelled = nullptr,
                                                                .progress =
                                                                    [&](std::string_view phase, std::uint64_t) {
                                                                      if (phases.empty() || phases.back() != phase)
                                                                        phases.emplace_back(phase);
                                                                    }}),
                                           big);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written_rows, rows);
  EXPECT_EQ(*written, fs::file_size(path));
  EXPECT_EQ(phases, (std::vector<std::string>{"writing", "saving"}));
  // Read the package's parts directly: openpyxl would take minutes over a million rows.
  auto out = run(fmt::format(R"PY(/usr/bin/python3 - '{}' 2>&1 <<'PY'
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
book = z.read("xl/workbook.xml").decode()
print(re.findall(r'<sheet name="([^"]+)"', book))
for name in ("xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"):
    sheet = z.read(name).decode()
    rows = re.findall(r'<row r="(\d+)"', sheet)
    print(len(rows), rows[-1], re.findall(r'<is><t>([^<]*)</t></is>', sheet)[:4])
PY)PY",
                             path.string()));
  EXPECT_EQ(out,
            "['Sheet1', 'Sheet2']\n"
            "1048576 1048576 ['n', 'text', '0', 'x']\n"
            "3 3 ['n', 'text', '1048575', '1048576']\n")
      << out;

  // Cancelled halfway, nothing of the workbook is left and the earlier file stays.
  std::ofstream(path) << "earlier";
  std::atomic<bool> stop{false};
  auto cancelled = write_all(ex::open_xlsx(path, {.cancelled = &stop,
                                                  .progress =
                                                      [&](std::string_view, std::uint64_t done) {
                                                        if (done >= 500000) stop = true;
                                                      }}),
                             big)
                       .first;
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), ex::CANCELLED_TEXT);
  EXPECT_EQ(read_file(path), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DataExportWritersTest, JsonRowsAreOnePrettyArrayWhateverThePieces) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series empty{.name = "m", .columns = {"a"}, .values = {}};
  database::Series two{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{1, "x"}, {nullptr, true}}};
  EXPECT_EQ(write_all(ex::open_json_rows(dir.path() / "none.json"), {}).first.value(), 2u);
  EXPECT_EQ(read_file(dir.path() / "none.json"), "[]");
  ASSERT_TRUE(write_all(ex::open_json_rows(dir.path() / "empty.json"), result_of({empty})).first);
  EXPECT_EQ(read_file(dir.path() / "empty.json"), "[]");
  // Fed in two pieces, the text is the same as in one.
  auto writer = ex::open_json_rows(dir.path() / "pieces.json");
  ASSERT_TRUE(writer);
  database::Series first{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{1, "x"}}};
  database::Series second{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{nullptr, true}}};
  EXPECT_TRUE((*writer)->rows(first, 0));
  EXPECT_TRUE((*writer)->rows(second, 0));
  ASSERT_TRUE((*writer)->finish(result_of({two})));
  ASSERT_TRUE(write_all(ex::open_json_rows(dir.path() / "whole.json"), result_of({two})).first);
  const std::string pretty = "[\n  [\n    1,\n    \"x\"\n  ],\n  [\n    null,\n    true\n  ]\n]";
  EXPECT_EQ(read_file(dir.path() / "whole.json"), pretty);
  EXPECT_EQ(read_file(dir.path() / "pieces.json"), pretty);
}

TEST(DataExportWritersTest, ACsvFileLaysEverySeriesUnderTheLastHeaderWhateverTheDelimiter) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  using Tags = std::map<std::string, std::string>;
  // The second series brings a name, a tag and a column the first has not: the header widens.
  database::Series a1{
      .name = "a", .columns = {"time", "x"}, .values = database::Rows{{1, 10}}, .tags = Tags{{"host", "h1"}}};
  database::Series a2{
      .name = "a", .columns = {"time", "x"}, .values = database::Rows{{2, 20}}, .tags = Tags{{"host", "h1"}}};
  database::Series b{
      .name = "b", .columns = {"time", "y"}, .values = database::Rows{{3, 2.5}}, .tags = Tags{{"region", "r1"}}};
  const std::vector<std::vector<std::string>> lines = {{"measurement", "host", "region", "time", "x", "y"},
                                                       {"a", "h1", "", "1", "10", ""},
                                                       {"a", "h1", "", "2", "20", ""},
                                                       {"b", "", "r1", "3", "", "2.5"}};
  // One character is written as it comes and rewritten at the end; a longer or an empty one is
  // set aside and written once.
  for (const std::string delimiter : {",", "\t", "||", ""}) {
    SCOPED_TRACE("delimiter '" + delimiter + "'");
    std::string expected;
    for (const auto& line : lines) expected += fmt::format("{}\n", fmt::join(line, delimiter));
    auto path = dir.path() / "series.csv";
    auto writer = ex::open_csv(path, {.delimiter = delimiter});
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->rows(a1, 0));
    ASSERT_TRUE((*writer)->rows(a2, 0));
    ASSERT_TRUE((*writer)->rows(b, 1));
    auto size = (*writer)->finish(result_of({a1, b}));
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(*size, expected.size());
    EXPECT_EQ((*writer)->rows_written(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no part left";
  }
}

TEST(DataExportWritersTest, EveryWriterHearsACancelWithinOnePiece) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series piece{.name = "m", .columns = {"n", "t"}, .values = {}};
  for (int i = 0; i < 35000; ++i) piece.values.push_back(database::Row{i, fmt::format("r{}", i)});
  using Open =
      std::function<utils::Result<std::unique_ptr<ex::SeriesWriter>>(const fs::path&, const ex::ExportControl&)>;
  const std::pair<const char*, Open> writers[] = {
      {"csv", [](const fs::path& path, const ex::ExportControl& control) { return ex::open_csv(path, {}, control); }},
      {"json", ex::open_json_rows},
      {"sql", ex::open_sql},
      {"xlsx", [](const fs::path& path, const ex::ExportControl& control) { return ex::open_xlsx(path, control); }},
  };
  for (const auto& [name, open] : writers) {
    SCOPED_TRACE(name);
    std::atomic<bool> stop{false};
    // The cancel comes with the first progress report, a third of the way through the one piece.
    ex::ExportControl control{.cancelled = &stop, .progress = [&](std::string_view, std::uint64_t) { stop = true; }};
    auto path = dir.path() / fmt::format("cancelled.{}", name);
    auto writer = open(path, control);
    ASSERT_TRUE(writer) << writer.error();
    auto stopped = (*writer)->rows(piece, 0);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), ex::CANCELLED_TEXT);
    EXPECT_EQ((*writer)->rows_written(), 2 * ex::PROGRESS_ROWS);
    writer->reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(DataExportWritersTest, APlaceThatCannotBeWrittenAnswersTheKeyTheKindAndTheSystemsWords) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "a file, not a folder\n";
  fs::create_directory(dir.path() / "folder.out");
  using Open = std::function<utils::Result<std::unique_ptr<ex::SeriesWriter>>(const fs::path&)>;
  struct Writer {
    const char* name;
    Open open;
    const char* text;
    const char* key;
  };
  const Writer writers[] = {
      {"csv", [](const fs::path& path) { return ex::open_csv(path, {}); }, "创建文件失败", "export_create_failed"},
      {"json", [](const fs::path& path) { return ex::open_json_rows(path); }, "创建文件失败", "export_create_failed"},
      {"sql", [](const fs::path& path) { return ex::open_sql(path); }, "创建文件失败", "export_create_failed"},
      {"result", [](const fs::path& path) { return ex::open_result_json(path); }, "创建文件失败",
       "export_create_failed"},
      {"xlsx", [](const fs::path& path) { return ex::open_xlsx(path); }, "保存Excel文件失败", "xlsx_save_failed"},
  };
  struct Place {
    const char* name;
    fs::path target;
    std::string cause;      //!< the cause's words
    const char* cause_key;  //!< empty: the system's own words, without a key
  };
  const auto folder = dir.path() / "folder.out";
  const Place places[] = {
      {"a folder that is a file", dir.path() / "plain" / "out", std::generic_category().message(ENOTDIR), ""},
      {"a target that is a folder", folder, folder.string() + " 不是普通文件", "export_target_not_regular"},
  };
  for (const auto& writer : writers) {
    for (const auto& place : places) {
      SCOPED_TRACE(fmt::format("{}, {}", writer.name, place.name));
      auto opened = writer.open(place.target);
      ASSERT_FALSE(opened);
      const auto& error = opened.error();
      EXPECT_EQ(error.render(), fmt::format("{}: {}", writer.text, place.cause));
      EXPECT_EQ(error.key(), writer.key);
      EXPECT_EQ(error.kind(), utils::ErrorKind::Io);
      ASSERT_NE(error.cause(), nullptr);
      EXPECT_EQ(error.cause()->message(), place.cause);
      EXPECT_EQ(error.cause()->key(), place.cause_key);
      if (!std::string_view(place.cause_key).empty())
        EXPECT_EQ(error.cause()->args(), std::vector<std::string>{folder.string()});
    }
  }
  // Nothing was left behind in either place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(DataExportWritersTest, WorkbookCellsAndFailures) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  struct Case {
    const char* what;
    database::Series series;
    std::string failure;  // empty: the workbook is written
  };
  database::Series no_columns{.name = "m", .values = database::Rows{database::Row{1, "a"}}};
  database::Series too_long{
      .name = "m", .columns = {"v"}, .values = database::Rows{database::Row{std::string(32768, 'x')}}};
  database::Series nested{.name = "m",
                          .columns = {"v", "w"},
                          .values = database::Rows{database::Row{json{{"a", 1}}, json::array({1, "b"})}}};
  const Case cases[] = {
      {"rows without columns start in the first row", no_columns, ""},
      {"a text past the format's limit", too_long, "写入数据失败: "},
      {"arrays and objects as their compact JSON", nested, ""},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.path() / fmt::format("case{}.xlsx", number++);
    auto written = write_all(ex::open_xlsx(path), result_of({c.series})).first;
    if (!c.failure.empty()) {
      ASSERT_FALSE(written);
      EXPECT_TRUE(written.error().render().starts_with(c.failure)) << written.error();
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    auto rows = read_workbook(path)["sheets"][0]["rows"];
    if (c.series.columns.empty())
      EXPECT_EQ(rows, json::array({json::array({"1", "a"})}));
    else
      EXPECT_EQ(rows, json::array({json::array({"v", "w"}), json::array({"{\"a\":1}", "[1,\"b\"]"})}));
  }
  // No series: one empty sheet; a folder that is not there: the save fails and creates nothing.
  auto [empty, empty_rows] = write_all(ex::open_xlsx(dir.path() / "empty.xlsx"), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty_rows, 0u);
  EXPECT_EQ(read_workbook(dir.path() / "empty.xlsx")["sheets"], json({{{"name", "Sheet1"}, {"rows", json::array()}}}));
  auto missing = write_all(ex::open_xlsx(dir.path() / "no" / "such.xlsx"), {}).first;
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("保存Excel文件失败: ")) << missing.error();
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
