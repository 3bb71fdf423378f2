/*
 * Runs commands the way the page does and then asks the database server directly what it holds, so
 * a test compares a command's answer with stored data. WriteCommands builds a connection service
 * and file grants in a temporary directory, hands both to the IPC harness and connects under the
 * id "conn"; commands then travel through the harness, while the read and write helpers use plain
 * HTTP to the same port. Influx1Write adds a database of its own for the lifetime of one test.
 * Whether a token was configured decides which server generation the raw write helper addresses.
 */
#pragma once
// The write and import commands' tests: the dispatcher with a saved connection to the real InfluxDB
// 1.x and 2.x servers, and what the server itself holds afterwards.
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
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "support/influx1_http.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::data_write_tests {

using nlohmann::json;
using testing::Answer;
using testing::test_cipher;

//! The keys of a failure's record (or its text), outermost first, joined by blanks.
inline std::string keys_of(const json& record) {
  std::string keys;
  auto add = [&](const json& link) {
    // A link without a key adds nothing, not even a blank, so the joined text can be compared
    // exactly.
    if (!link.contains("key")) return;
    if (!keys.empty()) keys += ' ';
    keys += link["key"].get<std::string>();
  };
  // The record has to be a JSON object, since value() throws on other types. Causes are read one
  // level deep: a record keyed a with causes b and c gives "a b c".
  add(record);
  for (const auto& cause : record.value("causes", json::array())) add(cause);
  return keys;
}
// An empty record text counts as an empty object and gives "", so a failure without a record shows
// up as a mismatch of keys instead of a parse exception.
inline std::string keys_of(const std::string& record_text) {
  return keys_of(json::parse(record_text.empty() ? "{}" : record_text));
}

// The process id keeps test processes that share a server apart, and the counter separates calls
// within one process: the first two calls in process 4242 give "write_4242_0" and "short_4242_1".
inline std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

//! The commands over a connected connection to one real server, and direct reads of that server.
class WriteCommands {
 public:
  // Taken by value because id, name, host and timeout are overwritten here; the caller's port,
  // version and 2.x settings are what count.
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
    // Stays empty for a 1.x connection, and server_words relies on that to choose its endpoint.
    if (config.v2_config) token_ = config.v2_config->api_token, org_ = config.v2_config->organization;
    auto created = service_->create_connection(config);
    // Expectations are used here because the ASSERT macros return from the enclosing function,
    // which a constructor does not allow. A failed set-up is therefore recorded and construction
    // goes on.
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    auto connected = ipc_.call("connect_to_database", {{"connectionId", "conn"}});
    EXPECT_TRUE(connected.resolved) << connected.text;
  }

  // Hands back refusals as well as results, for tests that check the error text or its record;
  // value() is for calls whose JSON the test goes on to use.
  Answer call(const std::string& name, json args) { return ipc_.call(name, std::move(args)); }
  json value(const std::string& name, json args) { return testing::resolved_value(name, call(name, std::move(args))); }
  //! A file the user chose in a dialog.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // path is granted. Binary mode keeps the byte count equal to content.size(), which the
    // progress test compares with.
    std::ofstream(path, std::ios::binary) << content;
    grants_->grant(path);
    return path;
  }
  void grant(const std::filesystem::path& path) { grants_->grant(path); }
  std::vector<testing::FakeShell::Emitted> events() { return ipc_.fake_shell().emitted(); }

  // Leave the database empty for statements that need none, such as CREATE DATABASE.
  json influxql(const std::string& statement, const std::string& database = "") {
    return testing::influx1_statement(base_url_, statement, database);
  }
  //! The rows of the first series of a 1.x statement.
  json rows(const std::string& statement, const std::string& database) {
    auto answer = influxql(statement, database);
    // A statement that matches nothing has no "series" member; the non-const [] then yields null,
    // and the caller gets an empty array instead of an exception. In a row of a SELECT the first
    // cell is the time.
    auto series = answer["results"][0]["series"];
    return series.is_array() ? series[0]["values"] : json::array();
  }
  //! Points of `measurement` in a 2.x bucket, counted by Flux.
  std::uint64_t flux_count(const std::string& bucket, const std::string& measurement) {
    auto http = utils::HttpClient::build({}).value();
    // Flux keeps one table per series and field, so group() has to merge them before count() or
    // there would be several counts. Field values are counted, so the result equals the number of
    // points when each point has one field. Starting at 0 takes in points with old dates.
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
      // The header's last cell, "_value", does not start with a digit and is passed over; a row
      // ",_result,0,3" sets 3. With no data row the count stays 0.
      if (!cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0]))) count = std::stoull(cell);
    }
    return count;
  }
  //! The times of the points of `measurement`'s field v in a 2.x bucket, earliest first, as Flux writes them.
  json flux_times(const std::string& bucket, const std::string& measurement) {
    auto http = utils::HttpClient::build({}).value();
    // Filtering on one field gives one row per point. sort() works within each table, so group()
    // must come first or every series would be ordered on its own.
    auto flux = fmt::format(
        "from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._measurement == \"{}\" and r._field == \"v\")"
        " |> keep(columns: [\"_time\"]) |> group() |> sort(columns: [\"_time\"])",
        bucket, measurement);
    utils::HttpRequest request{.method = utils::HttpMethod::Post,
                               .url = base_url_ + "/api/v2/query?org=" + utils::percent_encode(org_)};
    request.headers = {
        {"Authorization", "Token " + token_}, {"Content-Type", "application/json"}, {"Accept", "application/csv"}};
    const std::string body = json{{"query", flux}, {"type", "flux"}}.dump();
    request.body = body;
    auto response = http.send(request);
    EXPECT_TRUE(response && response->is_success()) << (response ? response->body : "not sent");
    json times = json::array();
    if (!response) return times;
    // Rows ",_result,0,<time>" after the header ",result,table,_time".
    std::istringstream lines(response->body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto comma = line.rfind(',');
      // The header says "result" without the underscore, so this search drops it and keeps the
      // data rows.
      if (comma == std::string::npos || line.find("_result") == std::string::npos) continue;
      times.push_back(line.substr(comma + 1));
    }
    return times;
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
    // The server sends the "#datatype" row only when the dialect asks for it, and without that row
    // the CSV would not tell a long from a double.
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
      // A blank line ends a table. The next one may have other columns and types, so nothing is
      // carried over.
      if (line.empty()) {
        datatypes.clear(), header.clear();
        continue;
      }
      auto cells = cells_of(line);
      if (cells[0] == "#datatype") {
        // The first line after the annotation is taken as the header, which is why the old header
        // is cleared here.
        datatypes = cells, header.clear();
      } else if (header.empty()) {
        header = cells;
      } else {
        auto column = [&](std::string_view name) {
          // An absent column gives header.size(), an index the bounds check below is meant to
          // reject.
          return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const auto field = column("_field"), value = column("_value");
        // Annotation, header and data rows share their column positions. If "_value" is column 6
        // and the annotation has "double" there, a row whose "_field" cell is v records v as
        // double.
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
    // Without a token this is a 1.x server, where the database is a parameter of /write; 2.x takes
    // an organization and a bucket.
    if (token_.empty()) {
      request.url = fmt::format("{}/write?db={}", base_url_, utils::percent_encode(database));
    } else {
      request.url = fmt::format("{}/api/v2/write?org={}&bucket={}&precision=ns", base_url_, utils::percent_encode(org_),
                                utils::percent_encode(database));
      request.headers = {{"Authorization", "Token " + token_}};
    }
    request.body = lines;
    auto response = http.send(request);
    // Made for lines the server refuses: an accepted write fails the test.
    EXPECT_TRUE(response && !response->is_success()) << (response ? response->body : "not sent");
    if (!response) return "";
    // Parsing without exceptions gives a discarded value for a body that is not JSON. It is no
    // object, so the raw body is returned.
    auto answer = json::parse(response->body, nullptr, false);
    for (const char* member : {"error", "message"})
      if (answer.is_object() && answer.contains(member)) return answer[member].get<std::string>();
    return response->body;
  }
  //! Line protocol straight to the 2.x server.
  void write2(const std::string& bucket, const std::string& lines) {
    // The counterpart of server_words for lines that must be accepted. No precision is sent, so
    // the server reads the timestamps as nanoseconds.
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
  // Members are built in this order, and service_ takes its file path from dir_, so dir_ has to
  // stay ahead of it. Destruction runs backwards, which leaves the directory in place until the
  // others are gone.
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::FileGrants> grants_;
  std::string base_url_, token_, org_;
};

// Only the port and version are set; WriteCommands fills in the id, name, host and timeout.
inline utils::ConnectionConfig influx1(const testing::InfluxDb1Peer& peer) {
  utils::ConnectionConfig config;
  config.port = peer.port;
  config.version = "1.x";
  return config;
}

// Owns a freshly named database: created with the object and dropped with it, also when an ASSERT
// ends the test early.
class Influx1Write {
 public:
  explicit Influx1Write(const testing::InfluxDb1Peer& peer) : ipc(influx1(peer)), database(unique("write")) {
    ipc.influxql(fmt::format("CREATE DATABASE \"{}\"", database));
  }
  ~Influx1Write() { ipc.influxql(fmt::format("DROP DATABASE \"{}\"", database)); }
  // Adds the connection and database to the request and goes through value(), so it suits calls
  // that resolve. Expected refusals use ipc.call instead.
  json write(json request) {
    request["connection_id"] = "conn";
    request["database"] = database;
    return ipc.value("write_data", {{"request", request}});
  }
  std::uint64_t count(const std::string& measurement) {
    // count(*) answers with one column per field, and a field missing from some points counts
    // lower. The largest is taken: 3 for a and 1 for b gives 3, which is the number of points if
    // some field is in all of them.
    auto found = ipc.rows(fmt::format("SELECT count(*) FROM \"{}\"", measurement), database);
    if (found.empty()) return 0;
    std::uint64_t most = 0;
    // Column 0 is the time, so the counts start at 1.
    for (std::size_t column = 1; column < found[0].size(); ++column)
      if (found[0][column].is_number()) most = std::max(most, found[0][column].get<std::uint64_t>());
    return most;
  }

  WriteCommands ipc;
  std::string database;
};

}  // namespace tessaline::commands::data_write_tests
