#pragma once
// The schema explorer's commands' tests: the program's command table and dispatcher with a saved
// connection to the real InfluxDB 1.x server, on each of its lines.
#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/settings/app_settings.hpp"
#include "support/influx1_http.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"
#include "utils/http_client.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::schema_commands_tests {

using nlohmann::json;
using testing::Answer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

using testing::test_cipher;

//! A name no other test run uses on the shared server.
inline std::string unique(std::string_view stem) {
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

//! The program's commands with a connection service holding one saved, unconnected connection to
//! the real server.
class SchemaCommands {
 public:
  explicit SchemaCommands(const testing::InfluxDb1Peer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "config" / "connections.json", test_cipher())) {
    ipc_.manage(service_);
    ipc_.manage(settings_);
    utils::ConnectionConfig config;
    config.id = "influx-1";
    config.name = "influx";
    config.host = "127.0.0.1";
    config.port = peer.port;
    config.timeout = 10;
    config.version = "1.x";
    config.username = peer.username;
    config.password = peer.password;
    auto created = service_->create_connection(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    base_url_ = fmt::format("http://127.0.0.1:{}", peer.port);
    if (peer.username && peer.password) credentials_ = utils::BasicCredentials{*peer.username, *peer.password};
  }

  Answer call(const std::string& name, json args) {
    if (!args.contains("connectionId")) args["connectionId"] = "influx-1";
    return ipc_.call(name, std::move(args));
  }
  //! The resolved answer as JSON; fails the test when the call was rejected.
  json value(const std::string& name, json args) { return testing::resolved_value(name, call(name, std::move(args))); }
  //! Registers the connection the way the page's first tree expansion does.
  void connect() { value("get_databases", json::object()); }

  //! Statements and writes straight to the server, to set up and check what the commands did.
  json server_query(const std::string& statement, const std::string& database = "") {
    return testing::influx1_statement(base_url_, statement, database, credentials_);
  }
  void write(const std::string& database, const std::string& lines) {
    auto http = utils::HttpClient::build({}).value();
    utils::HttpRequest request{.method = utils::HttpMethod::Post,
                               .url = base_url_ + "/write?db=" + utils::percent_encode(database)};
    request.body = lines;
    request.basic_auth = credentials_;
    auto response = http.send(request);
    ASSERT_TRUE(response && response->status == 204) << (response ? response->body : response.error().message());
  }
  //! The bytes the server's shard statistics give for the database's shards.
  std::uint64_t server_disk_bytes(const std::string& database) {
    double bytes = 0;
    const auto stats = server_query("SHOW STATS");
    for (const auto& series : stats["results"][0]["series"])
      if (series.value("name", "") == "shard" && series["tags"].value("database", "") == database) {
        const auto& columns = series["columns"];
        const auto at = std::find(columns.begin(), columns.end(), "diskBytes") - columns.begin();
        bytes += series["values"][0][at].get<double>();
      }
    return static_cast<std::uint64_t>(bytes);
  }
  std::vector<std::string> server_databases() {
    std::vector<std::string> names;
    auto answer = server_query("SHOW DATABASES");
    for (const auto& row : answer["results"][0]["series"][0]["values"]) names.push_back(row[0]);
    return names;
  }

  services::ConnectionService& service() { return *service_; }

  //! The statement controller's DROP switch (off, as a fresh program has it).
  void allow_drops(bool allowed) { (*settings_->lock())->security.controller.allow_drop_statements = allowed; }

 private:
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::settings::SettingsStorage> settings_ =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
  std::shared_ptr<services::ConnectionService> service_;
  std::string base_url_;
  std::optional<utils::BasicCredentials> credentials_;
};

//! The tests of what the commands read out of the server's answers run on each 1.x line (Debian's
//! 1.6.7 and the current one, whose answers hold more columns), with authentication on.
class SchemaCommandsOnEachLineTest : public ::testing::TestWithParam<testing::Influx1Line> {};

inline std::string line_name(const ::testing::TestParamInfo<testing::Influx1Line>& info) {
  return testing::influx1_line_name(info.param);
}

}  // namespace tessaline::commands::schema_commands_tests
