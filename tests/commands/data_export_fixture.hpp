#pragma once
// The export commands' tests: the dispatcher with a saved connection to the real InfluxDB 1.x
// server, and the readers that read an export back (an RFC 4180 reader, sqlite3, openpyxl).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <csignal>
#include <cstdio>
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
#include "services/connections/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "support/peer_connections.hpp"
#include "support/csv_records.hpp"
#include "support/ipc_harness.hpp"
#include "support/peer_process.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/http_client.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::data_export_tests {

using nlohmann::json;
namespace fs = std::filesystem;

// A measurement, a tag and a field key holding quotes, commas and blanks; a text with both kinds
// of quote, a comma, a semicolon and a line break; an integer past 2^53.
constexpr std::string_view MEASUREMENT = "we\"ird, m";
constexpr std::string_view HOSTILE_TEXT = "a \"qu\", 's'\nb;c";
constexpr std::string_view LINES =
    "we\"ird\\,\\ m,t\\ ag=v k\\ \"q\"\\,x=\"a \\\"qu\\\", 's'\nb;c\",i=9007199254740993i,f=2.5,b=true 1\n"
    "we\"ird\\,\\ m,t\\ ag=w i=-3i,f=-0.5,b=false 2\n";

using testing::command_output;
using testing::csv_records;
using testing::read_text;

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
    base_url_ = fmt::format("http://127.0.0.1:{}", peer.port);
    EXPECT_TRUE(service_->create_connection(testing::influx1_connection("conn", peer.port)));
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
  json value(const std::string& name, json args) { return testing::resolved_value(name, call(name, std::move(args))); }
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

//! Every sheet of a workbook as openpyxl reads it: names, cells (null for empty), the cells' types
//! and the first sheet's header style.
inline json read_workbook(const fs::path& path) {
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
  auto out = command_output(script);
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

//! A result of one statement holding these series.
inline database::QueryResult result_of(std::vector<database::Series> series) {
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

}  // namespace tessaline::commands::data_export_tests
