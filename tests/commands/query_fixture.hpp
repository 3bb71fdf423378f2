/*
 * Points the home and XDG variables at a temporary folder, then builds the services and stores on
 * it and hands them to an IPC harness. Tests send commands by name through that harness and read
 * back the answer text, so a statement passes through the same argument decoding as any other
 * command. A connection has to be created and connected under its id before a statement can name
 * that id. Building everything again on the same folder acts as a restart, and only what reached
 * the files comes through it.
 */
#pragma once
// The query commands' tests: the dispatcher with saved connections to the real peers, the query
// history and the settings in a temporary home.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/flux.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "support/ipc_harness.hpp"
#include "support/query_answer.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/persistence.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::query_tests {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TempDir;
using utils::Json;

// The id doubles as the name, and no login is set; a test against a server that wants one adds
// username and password to the result.
inline Json influx1_config(const std::string& id, std::uint16_t port) {
  return {{"id", id},     {"name", id},   {"host", "127.0.0.1"},    {"port", port},
          {"ssl", false}, {"timeout", 5}, {"connectionTimeout", 5}, {"version", "1.x"}};
}

//! A 2.x connection "c2" that speaks Flux.
template <class Peer>
Json influx2_config(const Peer& peer) {
  // The template asks only for port, token and org of the peer. The id is fixed, so one fixture
  // can hold a single connection made from this.
  return {{"id", "c2"},
          {"name", "two"},
          {"host", "127.0.0.1"},
          {"port", peer.port},
          {"ssl", false},
          {"timeout", 10},
          {"version", "2.x"},
          {"defaultQueryLanguage", "flux"},
          {"v2Config", {{"apiToken", peer.token}, {"organization", peer.org}, {"v1CompatibilityApi", false}}}};
}

class QueryCommandsTest : public ::testing::Test {
 protected:
  // PersistenceManager::create() is given no path, so the variables must already point into the
  // temporary folder when start() runs; otherwise the state files would land in the real home.
  QueryCommandsTest()
      : home_("HOME", root_.path().string()),
        config_home_("XDG_CONFIG_HOME", (root_.path() / "config").string()),
        data_home_("XDG_DATA_HOME", (root_.path() / "data").string()),
        cache_home_("XDG_CACHE_HOME", (root_.path() / "cache").string()) {
    start();
  }

  //! A start of the program on the same files.
  void start() {
    // The harness was handed the same shared pointers, so it goes first. The history then ends
    // with its own reset and writes what it still holds before the new storage reads the file.
    ipc_.reset();
    history_.reset();
    // The result of the load is dropped on purpose: on the first start the temporary folder has no
    // connections file yet.
    service_ = services::ConnectionService::create_at(connections_file(), testing::test_cipher());
    (void)service_->load_from_file();
    auto persistence =
        std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
    history_ = std::make_shared<services::query::QueryHistoryStorage>(
        std::make_shared<services::query::StoreFile>(persistence, std::string(services::query::QUERY_HISTORY_FILE)));
    // Settings begin from the defaults at each start and are not read from a file, so a change
    // such as the one in allow_deletes() is gone after start().
    settings_ = std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
    ipc_ = std::make_unique<testing::IpcHarness>();
    ipc_->manage(service_);
    ipc_->manage(settings_);
    ipc_->manage(std::make_shared<services::PerformanceStats>());
    ipc_->manage(history_);
  }

  // Must stay in step with the XDG_CONFIG_HOME value set in the constructor, which is the same
  // "config" folder.
  std::filesystem::path connections_file() const { return root_.path() / "config" / "tessaline" / "connections.json"; }

  testing::Answer call(const std::string& command, Json args) { return ipc_->call(command, std::move(args)); }

  //! `points` points of cpu over two hosts, a number and a text each, written to `db` on c1.
  void write_cpu_points(const std::string& db, int points) {
    // Points lie one second apart, starting one second after the epoch. Index 3, for example,
    // gives host h1, value 1.5, text "t 3" and timestamp 4000000000, in nanoseconds.
    std::string lines;
    for (int index = 0; index < points; ++index)
      lines += fmt::format("cpu,host=h{} value={},text=\"t {}\" {}\n", index % 2, index * 0.5, index,
                           1'000'000'000LL + index * 1'000'000'000LL);
    auto inserted = call("write_data", {{"request",
                                         {{"connection_id", "c1"},
                                          {"database", db},
                                          {"measurement", "cpu"},
                                          {"format", "LineProtocol"},
                                          {"data", lines}}}});
    // A failed ASSERT returns from this helper only, and the calling test goes on. The text is cut
    // to 500 characters to keep the failure message readable.
    ASSERT_TRUE(inserted.resolved) << inserted.text.substr(0, 500);
  }
  //! execute_query for the connection; the answer text, or the failure text. `streams`: the answer
  //! may come in pieces, as the shells take it.
  testing::Answer query(const std::string& id, const std::string& statement,
                        std::optional<std::string> database = std::nullopt, Json extra = Json::object(),
                        bool streams = false) {
    // Without a database the key is left out rather than sent as null. The extra fields are merged
    // last, so they replace a key of the same name, including connectionId and query.
    Json request = {{"connectionId", id}, {"query", statement}};
    if (database) request["database"] = *database;
    request.update(extra);
    return ipc_->call("execute_query", {{"request", request}}, {.streams = streams});
  }
  testing::Answer query_streamed(const std::string& id, const std::string& statement,
                                 std::optional<std::string> database = std::nullopt, Json extra = Json::object()) {
    return query(id, statement, std::move(database), std::move(extra), true);
  }
  void connect(const Json& config) {
    // The config must hold an "id": it is const here, and reading a missing key of a const object
    // is undefined in nlohmann::json. A failed ASSERT ends this helper but not the test that
    // called it.
    ASSERT_TRUE(call("create_connection", {{"config", config}}).resolved);
    auto connected = call("connect_to_database", {{"connectionId", config["id"]}});
    ASSERT_TRUE(connected.resolved) << connected.text;
  }
  void allow_deletes() {
    // The guard is kept in a local, so the lock is held until the setting has been written.
    auto settings = settings_->lock();
    (**settings).security.controller.allow_delete_statements = true;
  }
  //! The error of the newest history entry.
  std::string last_history_error() {
    auto entries = history_->list(std::nullopt, 1, 0).value();
    // An empty string stands for two cases: no entry at all, and a newest entry without an error.
    return entries.empty() || !entries[0].error ? std::string() : *entries[0].error;
  }
  std::uint64_t count_points(const std::string& id, const std::string& database) {
    auto counted = query(id, "SELECT count(value) FROM cpu", database);
    EXPECT_TRUE(counted.resolved) << counted.text;
    auto value = Json::parse(counted.text);
    const auto& series = value["results"][0]["series"];
    // A count over no points comes back without a series, which is read as 0. Otherwise the single
    // row holds the time in column 0 and the count in column 1.
    return series.is_array() && !series.empty() ? series[0]["values"][0][1].get<std::uint64_t>() : 0;
  }
  std::vector<std::string> databases(const std::string& id) {
    auto listed = query(id, "SHOW DATABASES");
    EXPECT_TRUE(listed.resolved) << listed.text;
    // Parsed apart from the loop: a range over a part of a temporary outlives the temporary.
    const auto answer = Json::parse(listed.text);
    std::vector<std::string> names;
    for (const auto& row : answer["results"][0]["series"][0]["values"]) names.push_back(row[0]);
    // Sorted so that tests can compare with a fixed list whatever order the server lists them in.
    std::ranges::sort(names);
    return names;
  }

  // Members are built in this order and destroyed in reverse. The folder must exist before the
  // variables that name it, and it must outlive the stores, which may still write while they end.
  TempDir root_;
  testing::ScopedEnv home_, config_home_, data_home_, cache_home_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::settings::SettingsStorage> settings_;
  std::shared_ptr<services::query::QueryHistoryStorage> history_;
  // Last, so it is destroyed first, before the fixture lets go of the stores it was given.
  std::unique_ptr<testing::IpcHarness> ipc_;
};

}  // namespace tessaline::commands::query_tests
