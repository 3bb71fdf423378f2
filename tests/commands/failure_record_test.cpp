// A failed call's record as the page receives it beside the failure's text, against the real
// servers: the kind of what failed, the server's own words as it sent them, its status or code,
// and where in the statement it places the failure.
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/s3/s3_client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "peers/moto_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/query/store_file.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "support/ipc_harness.hpp"
#include "support/peer_process.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"
#include "utils/persistence.hpp"

namespace tessaline::commands {
namespace {

using ::testing::HasSubstr;
using utils::Json;

// A connection record for a 1.x server on loopback. The password is written only together with a
// user name: with an empty `user` both keys are left out of the record, and a password given alone
// is dropped.
Json influx1_config(const std::string& id, std::uint16_t port, const std::string& user = {},
                    const std::string& password = {}) {
  Json config = {{"id", id},     {"name", id},   {"host", "127.0.0.1"},    {"port", port},
                 {"ssl", false}, {"timeout", 3}, {"connectionTimeout", 3}, {"version", "1.x"}};
  if (!user.empty()) config["username"] = user, config["password"] = password;
  return config;
}

// Each test gets its own home folder, services and IPC. The order of the members matters: `root_`
// comes before the variables that point into it, and `ipc_` comes last, so it is destroyed first,
// while the services, the environment and the folder still exist.
class FailureRecordTest : public ::testing::Test {
 protected:
  FailureRecordTest()
      : home_("HOME", root_.path().string()),
        config_home_("XDG_CONFIG_HOME", (root_.path() / "config").string()),
        data_home_("XDG_DATA_HOME", (root_.path() / "data").string()),
        cache_home_("XDG_CACHE_HOME", (root_.path() / "cache").string()) {
    // The connections file lies under the temporary folder and uses the test cipher, so a run
    // neither reads nor changes the user's own connections.
    service_ = services::ConnectionService::create_at(root_.path() / "config" / "tessaline" / "connections.json",
                                                      testing::test_cipher());
    (void)service_->load_from_file();
    // `create()` is given no path. The home and XDG variables were set in the initialiser list,
    // before this body runs, so a folder taken from them lies under `root_`.
    auto persistence =
        std::make_shared<services::settings::PersistenceStorage>(utils::PersistenceManager::create().value());
    ipc_.manage(service_);
    ipc_.manage(settings_);
    ipc_.manage(std::make_shared<services::PerformanceStats>());
    ipc_.manage(std::make_shared<services::query::QueryHistoryStorage>(
        std::make_shared<services::query::StoreFile>(persistence, std::string(services::query::QUERY_HISTORY_FILE))));
    // The manager is registered as the `ObjectStore` interface, while the fixture keeps the
    // concrete pointer so that a test can add a client directly.
    ipc_.manage_as<database::s3::ObjectStore>(store_);
    ipc_.manage(std::make_shared<services::FileGrants>());
  }

  //! The record of a call that must fail; its text is the answer's text, as before.
  Json failed(const std::string& command, Json args) {
    auto answer = ipc_.call(command, std::move(args));
    // This is an expectation and not an assertion because gtest's fatal assertions cannot be used
    // in a function that returns a value.
    EXPECT_FALSE(answer.resolved) << answer.text;
    // With no record to parse, callers get an empty object. Their lookups then give null and their
    // own expectations fail, where parsing an empty text would throw.
    if (answer.resolved || answer.record.empty()) return Json::object();
    auto record = Json::parse(answer.record);
    EXPECT_EQ(record["message"], answer.text) << "the record holds the failure's text as it stands";
    return record;
  }
  Json query(const std::string& id, const std::string& statement, const std::string& database = "") {
    Json request = {{"connectionId", id}, {"query", statement}};
    // An empty `database` is left out of the request and not sent as an empty name.
    if (!database.empty()) request["database"] = database;
    return failed("execute_query", {{"request", request}});
  }
  //! Saves the connection and makes its client, without testing it.
  void create(const Json& config) {
    // A failed assertion here leaves `create()` but not the test that called it, which goes on and
    // fails at its first use of the connection.
    ASSERT_TRUE(ipc_.call("create_connection", {{"config", config}}).resolved);
    // Passing `false` lets a client exist for a closed port or a wrong password. The failure then
    // comes from the command under test and not from the setup.
    ASSERT_TRUE(service_->register_connection(config["id"].get<std::string>(), false));
  }

  testing::TempDir root_;
  testing::ScopedEnv home_, config_home_, data_home_, cache_home_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::settings::SettingsStorage> settings_ =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
  std::shared_ptr<database::s3::S3ClientManager> store_ = std::make_shared<database::s3::S3ClientManager>();
  // The limit on waiting for an answer is wide because these calls go to real server processes.
  testing::IpcHarness ipc_{testing::IpcOptions{.answer_limit = std::chrono::minutes(2)}};
};

//! The reasons of the record's links, outermost first.
std::vector<std::string> reasons(const Json& record) {
  // Links without a reason are skipped, so a position in this list does not give a link's depth.
  // The tests therefore look for a reason anywhere in it.
  std::vector<std::string> found;
  if (record.contains("reason")) found.push_back(record["reason"]);
  for (const auto& cause : record.value("causes", Json::array()))
    if (cause.contains("reason")) found.push_back(cause["reason"]);
  return found;
}

TEST_F(FailureRecordTest, AnInfluxDbFailureKeepsItsKindTheServersWordsAndThePlace) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  // What the server itself says of the statement, asked without the program.
  const std::string statement = "SELECT usage FROM cpu WHERE host = ";
  // A separate client asks the server directly, so the expected words come from the server that is
  // running and not from a text written into the test.
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest direct;
  // The statement holds spaces and an equals sign, so it has to be encoded before it can be one
  // value in the query string.
  direct.url = fmt::format("http://127.0.0.1:{}/query?db=db&q={}", peer.port, utils::percent_encode(statement));
  direct.basic_auth = utils::BasicCredentials{*peer.username, *peer.password};
  auto said = http.send(direct).value();
  ASSERT_EQ(said.status, 400) << said.body;
  const std::string server_words = Json::parse(said.body)["error"];
  // The statement ends after `= ` and is 35 characters long with its trailing space, which is the
  // place the server names. The line and column checked at the end of the test rest on this.
  ASSERT_THAT(server_words, HasSubstr("at line 1, char 35"));

  // Four connections get the same faulty statement. Only the good one gets far enough for the
  // server to refuse the statement itself; the others fail on the password, on connecting or on
  // waiting.
  create(influx1_config("good", peer.port, *peer.username, *peer.password));
  create(influx1_config("wrong", peer.port, *peer.username, "not-the-password"));
  create(influx1_config("closed", testing::closed_loopback_port()));
  // A listener that is there to be connected to but sends no answer, unlike the closed port above,
  // where connecting itself is refused. It has to live until the rows below have run.
  testing::BareTcpListener silent;
  auto slow = influx1_config("silent", silent.port());
  // The shorter limits keep the wait for the silent server to seconds.
  slow["timeout"] = 1;
  slow["connectionTimeout"] = 1;
  slow["queryTimeout"] = 2;
  create(slow);

  // A `status` of 0 and an empty `reason` mean that the row expects nothing in particular there,
  // and the check is skipped.
  struct Row {
    const char* name;
    std::string id;
    const char* kind;
    int status;
    std::string reason;
  };
  const Row rows[] = {
      {"a statement the server refuses", "good", "query", 400, ""},
      {"refused credentials", "wrong", "authentication", 401, ""},
      {"a refused connection", "closed", "network", 0, "refused"},
      {"a server that never answers", "silent", "timeout", 0, "timed_out"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto record = query(row.id, statement, "db");
    EXPECT_EQ(record["kind"], row.kind) << record.dump();
    // The key names the operation that failed and is the same for all four rows. What sets them
    // apart is the kind, the status and the reasons.
    EXPECT_EQ(record["key"], "query_failed");
    if (row.status != 0) EXPECT_EQ(record["detail"]["status"], row.status) << record.dump();
    if (!row.reason.empty()) EXPECT_THAT(reasons(record), ::testing::Contains(row.reason)) << record.dump();
  }
  // Connecting keeps the kind and the reason under its own text.
  auto connect = failed("connect_to_database", {{"connectionId", "closed"}});
  // The same closed port through another command: the kind and the reason come from how the
  // request failed, not from the command that made it.
  EXPECT_EQ(connect["kind"], "network") << connect.dump();
  EXPECT_THAT(reasons(connect), ::testing::Contains("refused")) << connect.dump();

  auto refused = query("good", statement, "db");
  // The words must equal those of the direct request exactly. The line and column are numbers of
  // their own beside them, so the page need not read them out of the text.
  EXPECT_EQ(refused["detail"]["server"], server_words);
  EXPECT_EQ(refused["detail"]["line"], 1);
  EXPECT_EQ(refused["detail"]["column"], 35);
}

TEST_F(FailureRecordTest, AnIotdbRefusalKeepsTheServersCodeAndPlace) {
  TESSALINE_REQUIRE_IOTDB(peer);
  // Connecting has to succeed first, so that the failure recorded below belongs to the statement
  // and not to the connection.
  ASSERT_TRUE(service_->create_connection(testing::iotdb_connection(peer, "io")));
  ASSERT_TRUE(ipc_.call("connect_to_database", {{"connectionId", "io"}}).resolved);
  // `FRM` stands where `FROM` should. `SELECT` takes columns 1 to 6 and `s1` columns 8 and 9, so
  // the faulty word starts at column 11.
  auto record = query("io", "SELECT s1 FRM root.nosuch.d1");
  EXPECT_EQ(record["kind"], "query") << record.dump();
  const auto& detail = record["detail"];
  // The server's own status code and words, as its RPC answer carries them.
  ASSERT_TRUE(detail.is_object()) << record.dump();
  // `value()` throws on anything but an object, which is why the assertion above comes first. The
  // code is read as a string here, with an empty one standing for a missing code.
  EXPECT_FALSE(detail.value("code", "").empty()) << record.dump();
  EXPECT_THAT(record["message"].get<std::string>(), HasSubstr(detail.value("server", "?")));
  EXPECT_EQ(detail["line"], 1);
  EXPECT_EQ(detail["column"], 11) << "the column of FRM, counted from 1";
}

//! The keys of the record's links, outermost first.
std::vector<std::string> keys(const Json& record) {
  // Unlike `reasons()`, this keeps an empty string for a link without a key, so the list has one
  // entry for each link and its order is the order of depth.
  std::vector<std::string> found{record.value("key", "")};
  for (const auto& cause : record.value("causes", Json::array())) found.push_back(cause.value("key", ""));
  return found;
}

//! What the store itself answers, asked through boto3 (tests/peers/s3_client.py).
Json store_answer(const testing::MotoPeer& peer, const std::string& access, const std::string& secret,
                  const std::vector<std::string>& call) {
  // The words are put between single quotes for the shell, so an argument must not contain a
  // single quote itself.
  std::string command = fmt::format("'{}' '{}/tests/peers/s3_client.py' {} '{}' '{}'", testing::peer_python(),
                                    TESSALINE_SOURCE_DIR, peer.port, access, secret);
  for (const auto& word : call) command += " '" + word + "'";
  // Error output is joined to the normal output, and parsing is told not to throw. Anything that
  // is not JSON, such as a Python traceback, then ends in the failed expectation below, which
  // shows the command.
  auto answer = Json::parse(testing::command_output(command + " 2>&1"), nullptr, false);
  EXPECT_TRUE(answer.is_object()) << command;
  // A refusal carries `code`, `status` and `message`. An empty object is also what a successful
  // `get_object` gives, so a broken script is told apart by the expectation above and not by the
  // value returned.
  return answer.is_object() ? answer : Json::object();
}

// Path style puts the bucket into the path of the URL. The other style puts it in front of the
// host name, which cannot work with a bare IP address.
Json store_config(std::uint16_t port, const std::string& access, const std::string& secret) {
  return {{"endpoint", "127.0.0.1:" + std::to_string(port)},
          {"region", "us-east-1"},
          {"access_key", access},
          {"secret_key", secret},
          {"use_ssl", false},
          {"path_style", true}};
}

TEST_F(FailureRecordTest, AnObjectStoresRefusalKeepsItsOperationValuesCodeAndStatus) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto connected = ipc_.call(
      "s3_connect", {{"connectionId", "moto"}, {"config", store_config(peer.port, peer.access_key, peer.secret_key)}});
  ASSERT_TRUE(connected.resolved) << connected.text;
  // The process id keeps the names of parallel or repeated runs apart when they share a store.
  const std::string bucket = "tl-record-" + std::to_string(::getpid());
  ASSERT_TRUE(ipc_.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).resolved);

  // One refused request made in two ways: through the program, with the key and values its record
  // must hold, and directly through boto3, which supplies the expected status, code and message.
  struct Row {
    const char* name;
    std::string command;
    Json args;
    std::string key;
    Json values;
    std::vector<std::string> direct;  //!< the same request through boto3
  };
  const std::string missing_bucket = "tl-no-such-bucket-here";
  // The values list what the operation was asked to work on, in order: the bucket alone for a
  // listing, the bucket and then the object's key for a download.
  const Row rows[] = {
      {"a missing bucket",
       "s3_list_objects",
       {{"request", {{"connection_id", "moto"}, {"bucket", missing_bucket}}}},
       "store_list_objects",
       {missing_bucket},
       {"list_objects", missing_bucket}},
      {"a missing object",
       "s3_download_object",
       {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "no/such.txt"}}}},
       "store_download_object",
       {bucket, "no/such.txt"},
       {"get_object", bucket, "no/such.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto said = store_answer(peer, peer.access_key, peer.secret_key, row.direct);
    // If the store had carried out the direct request there would be no refusal to compare with,
    // so the test stops here.
    ASSERT_TRUE(said.contains("code")) << "the store did what was asked: " << said.dump();
    auto record = failed(row.command, row.args);
    EXPECT_EQ(record["kind"], "query") << record.dump();
    EXPECT_EQ(record["key"], row.key) << record.dump();
    EXPECT_EQ(record["args"], row.values) << record.dump();
    EXPECT_EQ(record["detail"]["status"], said["status"]) << record.dump();
    EXPECT_EQ(record["detail"]["code"], said["code"]) << record.dump();
    EXPECT_EQ(record["detail"].value("server", ""), said["message"]) << record.dump();
  }

  // Connecting tests the keys: a refusal is named from the store's own code and status, which
  // it keeps.
  struct Refusal {
    const char* name;
    std::string access;
    std::string secret;
    std::string key;
  };
  // Both keys belong to users the store knows. The first signs correctly but lacks rights, the
  // second signs with the wrong secret, and the record has to tell the two apart though both are
  // `authentication`.
  const Refusal refusals[] = {
      {"a user without rights", peer.limited_access_key, peer.limited_secret_key, "auth_no_access"},
      {"a wrong secret key", peer.access_key, "not-the-secret", "auth_bad_keys"},
  };
  for (const auto& row : refusals) {
    SCOPED_TRACE(row.name);
    // Listing the buckets directly stands in for the connection test: the record must carry the
    // same status and code that this request gets.
    auto said = store_answer(peer, row.access, row.secret, {"list_buckets"});
    ASSERT_TRUE(said.contains("code")) << said.dump();
    // The refused connection has an id of its own, so the working `moto` client is still there for
    // the clean-up at the end.
    auto record = failed("s3_connect",
                         {{"connectionId", "refused"}, {"config", store_config(peer.port, row.access, row.secret)}});
    EXPECT_EQ(record["kind"], "authentication") << record.dump();
    EXPECT_EQ(record["key"], row.key) << record.dump();
    EXPECT_EQ(record["detail"]["status"], said["status"]) << record.dump();
    EXPECT_EQ(record["detail"]["code"], said["code"]) << record.dump();
  }

  // A request that never reached a store keeps how it failed, under the operation's key.
  // (Its client is made without the connection test, which would fail first.)
  database::s3::S3ClientConfig closed;
  closed.endpoint = "127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  closed.path_style = true;
  // The client goes straight into the manager that the IPC uses, past `s3_connect`.
  store_->add_client("closed", closed);
  auto unsent = failed("s3_list_objects", {{"request", {{"connection_id", "closed"}, {"bucket", bucket}}}});
  EXPECT_EQ(unsent["kind"], "network") << unsent.dump();
  // Three links, from the outside in: the operation, the store that could not be reached, and the
  // cause. `ElementsAre` fixes both their number and their order.
  EXPECT_THAT(keys(unsent), ::testing::ElementsAre("store_list_objects", "store_unreachable", "store_cause_refused"))
      << unsent.dump();
  EXPECT_THAT(reasons(unsent), ::testing::Contains("refused")) << unsent.dump();
  // No server answered, so there is no status, code or wording to report, and the record leaves
  // `detail` out altogether.
  EXPECT_FALSE(unsent.contains("detail")) << unsent.dump();
  EXPECT_TRUE(ipc_.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).resolved);
}

TEST_F(FailureRecordTest, TheObjectStoresOwnChecksAnswerTheirKeyValuesAndKindAndLeaveTheStoreAlone) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  ASSERT_TRUE(ipc_.call("s3_connect", {{"connectionId", "moto"},
                                       {"config", store_config(peer.port, peer.access_key, peer.secret_key)}})
                  .resolved);
  const std::string bucket = "tl-checks-" + std::to_string(::getpid());
  ASSERT_TRUE(ipc_.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).resolved);
  // Creating the folder `keep` leaves an object with the key `keep/`. The rows below aim at it, so
  // an operation that wrongly went through would act on something real.
  ASSERT_TRUE(
      ipc_.call("s3_create_folder", {{"connectionId", "moto"}, {"bucket", bucket}, {"folderPath", "keep"}}).resolved);

  struct Row {
    const char* name;
    std::string command;
    Json request;
    const char* kind;
    const char* key;
    Json values;
    std::string text;  //!< the text as it always read
  };
  const Json object = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "keep/"}};
  // The base is taken by value, so `object` stays as it is from row to row. A key found in both is
  // taken from `more`.
  auto with = [&](Json base, const Json& more) {
    base.update(more);
    return base;
  };
  // Each row is faulty in one respect. The presigned URL, for example, asks for 8 * 86400 = 691200
  // seconds where a week has 604800. `Json::array()` marks a refusal that has no values to name.
  const Row rows[] = {
      {"a move onto itself",
       "s3_move_object",
       {{"connection_id", "moto"},
        {"source_bucket", bucket},
        {"source_key", "keep/"},
        {"dest_bucket", bucket},
        {"dest_key", "keep/"}},
       "argument",
       "store_move_onto_itself",
       Json::array(),
       "源对象与目标对象相同，无法移动"},
      {"an ACL the store has no name for",
       "s3_put_object_acl",
       with(object, {{"acl", "everyone-writes"}}),
       "argument",
       "acl_unsupported",
       {"everyone-writes"},
       "Unsupported canned ACL: everyone-writes"},
      {"a policy level there is none of",
       "s3_put_bucket_policy",
       {{"connection_id", "moto"}, {"bucket", bucket}, {"acl", "owner-only"}},
       "argument",
       "policy_level_unsupported",
       {"owner-only"},
       "Unsupported access level for bucket policy: owner-only"},
      {"a presigned URL for longer than a week", "s3_generate_presigned_url",
       with(object, {{"operation", "get"}, {"expires_in_seconds", 8 * 86400}}), "argument", "presign_too_long",
       Json::array(), "Failed to create presigning config: `expires_in` must be no longer than one week"},
      {"a presigned URL for a deletion",
       "s3_generate_presigned_url",
       with(object, {{"operation", "delete"}, {"expires_in_seconds", 60}}),
       "argument",
       "presign_operation_unsupported",
       {"delete"},
       "Unsupported presigned URL operation: delete"},
      {"a connection never made",
       "s3_list_objects",
       {{"connection_id", "tl-never-connected"}, {"bucket", bucket}},
       "not_found",
       "store_client_missing",
       {"tl-never-connected"},
       "S3 client not found: tl-never-connected"},
  };
  // The text is compared along with the key and the values, so a record cannot gain its structure
  // at the cost of changing the message.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto record = failed(row.command, {{"request", row.request}});
    EXPECT_EQ(record["kind"], row.kind) << record.dump();
    EXPECT_EQ(record["key"], row.key) << record.dump();
    EXPECT_EQ(record["args"], row.values) << record.dump();
    EXPECT_EQ(record["message"], row.text) << record.dump();
    EXPECT_FALSE(record.contains("detail")) << "the program refused it, not the store: " << record.dump();
  }
  // The store, asked itself, still holds what the refused move would have removed.
  EXPECT_EQ(store_answer(peer, peer.access_key, peer.secret_key, {"get_object", bucket, "keep/"}), Json::object());
  // The object goes before its bucket, because S3 refuses to delete a bucket that still holds
  // objects.
  EXPECT_TRUE(ipc_.call("s3_delete_object", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "keep/"}}).resolved);
  EXPECT_TRUE(ipc_.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).resolved);
}

TEST_F(FailureRecordTest, TheProgramsOwnRefusalsNameTheirKeyValuesAndKind) {
  auto logs = ipc_.call("get_log_dir_path", Json::object());
  ASSERT_TRUE(logs.resolved) << logs.text;
  // The command answers with JSON text, so parsing takes the quotes off the path. The file name
  // has the right extension and lies in the right folder, so that the one thing wrong with it is
  // that it does not exist.
  const auto absent_log = Json::parse(logs.text).get<std::string>() + "/absent.log";
  struct Row {
    const char* name;
    std::string command;
    Json args;
    const char* kind;
    const char* key;
    Json values;
    std::string text;  //!< the text as it always read
  };
  // The first three rows fail at different checks of one command. `/etc/hosts.txt` is outside the
  // logs folder too but is refused for its extension, so that check comes first.
  // `/tmp/elsewhere.log` passes it and is stopped by the folder check.
  const Row rows[] = {
      {"a file that is not a log",
       "delete_log_file",
       {{"path", "/etc/hosts.txt"}},
       "argument",
       "log_extension_only",
       Json::array(),
       "只能删除 .log 文件"},
      {"a log outside the logs folder",
       "delete_log_file",
       {{"path", "/tmp/elsewhere.log"}},
       "refused",
       "log_outside_folder",
       {"/tmp/elsewhere.log"},
       "只能删除日志目录中的日志文件: /tmp/elsewhere.log"},
      {"a log that is not there",
       "delete_log_file",
       {{"path", absent_log}},
       "not_found",
       "log_missing",
       {absent_log},
       "文件不存在: " + absent_log},
      {"a font that is not there",
       "delete_custom_font",
       {{"fontName", "Serif"}},
       "not_found",
       "font_missing",
       {"Serif"},
       "Font not found: Serif"},
      {"a history entry that is not there",
       "delete_query_history",
       {{"historyId", "tl-none"}},
       "not_found",
       "history_entry_missing",
       Json::array(),
       "历史记录不存在"},
  };
  // None of these rows needs a server: the program itself decides each refusal.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto record = failed(row.command, row.args);
    EXPECT_EQ(record["kind"], row.kind) << record.dump();
    EXPECT_EQ(record["key"], row.key) << record.dump();
    EXPECT_EQ(record["args"], row.values) << record.dump();
    EXPECT_EQ(record["message"], row.text) << record.dump();
  }
}

TEST_F(FailureRecordTest, TheStatementControllersRefusalsNameTheirRuleAndLeaveTheServerAlone) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  auto http = utils::HttpClient::build({}).value();
  // The server's own answer to `statement` in `database`, asked without the program.
  auto ask = [&](const std::string& statement) {
    // Gives the body of a successful answer, or an empty string when the request failed or the
    // status was an error. Callers can therefore test for success with `empty()`.
    utils::HttpRequest direct;
    // InfluxDB 1.x wants POST for statements that change something, and this helper both creates
    // and drops the database.
    direct.method = utils::HttpMethod::Post;
    direct.url =
        fmt::format("http://127.0.0.1:{}/query?db=tl_guarded&q={}", peer.port, utils::percent_encode(statement));
    direct.basic_auth = utils::BasicCredentials{*peer.username, *peer.password};
    auto said = http.send(direct);
    return said && said->is_success() ? said->body : std::string();
  };
  ASSERT_FALSE(ask("CREATE DATABASE tl_guarded").empty());
  utils::HttpRequest write;
  write.method = utils::HttpMethod::Post;
  write.url = fmt::format("http://127.0.0.1:{}/write?db=tl_guarded", peer.port);
  write.basic_auth = utils::BasicCredentials{*peer.username, *peer.password};
  // One point, with its time in nanoseconds, the unit InfluxDB takes when the URL names no
  // precision. The count of 1 at the end of the test is this point.
  write.body = "cpu,host=a usage=1 1700000000000000000";
  ASSERT_EQ(http.send(write).value().status, 204);
  create(influx1_config("good", peer.port, *peer.username, *peer.password));

  // `allow_drop` is the one setting that differs between rows. `rule` is the key of the inner
  // link, and `args` are the values of that link, not of the record around it.
  struct Row {
    const char* name;
    bool allow_drop;
    std::string statement;
    const char* kind;
    const char* rule;
    std::vector<std::string> args;
  };
  // `DROP MEASUREMENT cpu` appears twice on purpose. With drops switched off the general rule
  // refuses it; with drops allowed it gets past that rule and is still refused as dangerous. The
  // last row is a mistake in the statement and not a forbidden act, so its kind is `argument`.
  const Row rows[] = {
      {"a DELETE", false, "DELETE FROM cpu", "refused", "delete_statement_off", {}},
      {"a DROP", false, "DROP MEASUREMENT cpu", "refused", "drop_statement_off", {}},
      {"a DROP DATABASE", true, "DROP DATABASE tl_guarded", "refused", "drop_database_dangerous", {}},
      {"a DROP MEASUREMENT", true, "DROP MEASUREMENT cpu", "refused", "drop_measurement_dangerous", {}},
      {"a DROP after another statement",
       true,
       "SELECT * FROM cpu; DROP SERIES FROM cpu",
       "refused",
       "dangerous_statement",
       {"; DROP"}},
      {"a retention policy's duration changed",
       false,
       "ALTER RETENTION POLICY autogen ON tl_guarded DURATION 1h",
       "refused",
       "dangerous_operation_off",
       {"ALTER RETENTION POLICY ... DURATION"}},
      {"a statement neither read nor write", false, "KILL QUERY 1", "refused", "unknown_statement_off", {"KILL QUERY"}},
      {"a function InfluxQL lacks",
       false,
       "SELECT AVG(usage) FROM cpu",
       "argument",
       "function_not_in_influxql",
       {"AVG()", "MEAN()"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The lock is held in a block of its own, so it is released before the query runs and the
      // command can take the settings itself.
      auto locked = settings_->lock();
      ASSERT_TRUE(locked);
      auto& controller = (**locked).security.controller;
      // All three switches are set for each row, so no row depends on what the defaults or the row
      // before it left behind.
      controller.allow_delete_statements = false;
      controller.allow_drop_statements = row.allow_drop;
      controller.allow_dangerous_operations = false;
    }
    auto record = query("good", row.statement, "tl_guarded");
    EXPECT_EQ(record["kind"], row.kind) << record.dump();
    EXPECT_THAT(keys(record), ::testing::ElementsAre("query_refused", row.rule)) << record.dump();
    // The next line reads the first cause by its index, so the count has to be right before it
    // runs.
    ASSERT_EQ(record["causes"].size(), 1u);
    EXPECT_EQ(record["causes"][0]["args"], Json(row.args));
    // The same statement again as the second of a batch, after one that is allowed. The outer key
    // changes from `query_refused` to `statement_refused` while the rule inside stays the same.
    Json batch = {{"connectionId", "good"}, {"database", "tl_guarded"}, {"queries", {"SHOW DATABASES", row.statement}}};
    auto batched = failed("execute_batch_queries", {{"request", batch}});
    EXPECT_THAT(keys(batched), ::testing::ElementsAre("statement_refused", row.rule)) << batched.dump();
    // The position of the refused statement, counted from 1 and sent as a string: `SHOW DATABASES`
    // is 1, the row's statement is 2.
    EXPECT_EQ(batched["args"], Json({"2"}));
  }
  // The server still holds the database, its point and its policy.
  EXPECT_THAT(ask("SELECT count(usage) FROM cpu"), HasSubstr("[\"1970-01-01T00:00:00Z\",1]"));
  // `0s` is how InfluxDB shows a policy without an end. Had the ALTER reached the server, the
  // duration would now be one hour.
  EXPECT_THAT(ask("SHOW RETENTION POLICIES ON tl_guarded"), HasSubstr("[\"autogen\",\"0s\""))
      << "the policy keeps every point as long as it did";
  // The clean-up goes directly to the server because the program refuses this very statement, as
  // one of the rows shows.
  EXPECT_FALSE(ask("DROP DATABASE tl_guarded").empty());
}

TEST_F(FailureRecordTest, ABucketTheServerRefusesKeepsItsStatusAndWords) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Json config = {{"id", "two"},
                 {"name", "two"},
                 {"host", "127.0.0.1"},
                 {"port", peer.port},
                 {"ssl", false},
                 {"timeout", 5},
                 {"version", "2.x"},
                 {"v2Config", {{"apiToken", peer.token}, {"organization", peer.org}, {"v1CompatibilityApi", false}}}};
  create(config);
  // A copy that differs in its id, its name and its port. With the same token and organisation,
  // the closed port is what makes its requests fail.
  auto closed = config;
  closed["id"] = closed["name"] = "two-closed";
  closed["port"] = testing::closed_loopback_port();
  create(closed);
  // Creating a bucket takes the organisation's id, while the peer supplies its name, so the id is
  // looked up first through the working connection.
  auto organization = ipc_.call("get_organization_info", {{"connectionId", "two"}, {"orgName", peer.org}});
  ASSERT_TRUE(organization.resolved) << organization.text;
  const std::string org_id = Json::parse(organization.text)["id"];

  // The server's own words for a bucket that is there already, asked without the program.
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest direct;
  direct.method = utils::HttpMethod::Post;
  direct.url = fmt::format("http://127.0.0.1:{}/api/v2/buckets", peer.port);
  direct.headers = {{"Authorization", "Token " + peer.token}, {"Content-Type", "application/json"}};
  // The server's own API spells the key `orgID`, while the program's command takes `orgId`. Both
  // requests name the bucket the peer already has, which is what makes the server refuse them.
  const std::string body = Json{{"name", peer.bucket}, {"orgID", org_id}}.dump();
  direct.body = body;
  auto said = http.send(direct).value();
  // Any error status will do here. The record is compared with whatever this server answered, so
  // the test does not fix the number itself.
  ASSERT_GE(said.status, 400) << said.body;
  const std::string server_words = Json::parse(said.body)["message"];

  const Json request = {{"name", peer.bucket}, {"orgId", org_id}};
  auto refused = failed("create_influxdb2_bucket", {{"connectionId", "two"}, {"request", request}});
  // Two links: the operation that failed, and the fact that the server refused it. The status and
  // the server's words are read from the outer record.
  EXPECT_THAT(keys(refused), ::testing::ElementsAre("bucket_create_failed", "bucket_create_refused")) << refused.dump();
  EXPECT_EQ(refused["detail"]["status"], said.status);
  EXPECT_EQ(refused["detail"]["server"], server_words);

  // A request that never reached a server keeps how it failed.
  auto unsent = failed("create_influxdb2_bucket", {{"connectionId", "two-closed"}, {"request", request}});
  EXPECT_EQ(unsent["kind"], "network") << unsent.dump();
  // The outer key is the same as for the refusal, but the second link now says that the request
  // failed. The innermost link has no key, which `keys()` shows as an empty string, and the reason
  // is still found among the links.
  EXPECT_THAT(keys(unsent), ::testing::ElementsAre("bucket_create_failed", "bucket_create_request_failed", ""));
  EXPECT_THAT(reasons(unsent), ::testing::Contains("refused")) << unsent.dump();
}

TEST_F(FailureRecordTest, AnImportTheServerRefusesKeepsItsCountsStatusAndWords) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, true);
  auto http = utils::HttpClient::build({}).value();
  // `value()` takes for granted that some answer came back, whatever its status, so this helper is
  // for requests that are expected to reach the server.
  auto send = [&](utils::HttpMethod method, const std::string& path, std::string_view body) {
    utils::HttpRequest direct;
    direct.method = method;
    direct.url = fmt::format("http://127.0.0.1:{}{}", peer.port, path);
    direct.basic_auth = utils::BasicCredentials{*peer.username, *peer.password};
    direct.body = body;
    return http.send(direct).value();
  };
  auto statement = [&](const std::string& text) {
    return send(utils::HttpMethod::Post, "/query?q=" + utils::percent_encode(text), {});
  };
  // Points older than one hour fall outside this policy, so the server refuses the fixed dates of
  // January 2024 whenever the test runs.
  ASSERT_EQ(statement("CREATE DATABASE tl_kept_hour WITH DURATION 1h").status, 200);
  // What the server itself says of points older than its policy keeps.
  auto said = send(utils::HttpMethod::Post, "/write?db=tl_kept_hour&precision=s",
                   "old,host=a value=1 1704067200\nold,host=a value=2 1704067201");
  // The direct write sends the same two points as the import below: 1704067200 is 2024-01-01
  // 00:00:00 UTC and the other is a second later. Words that count the points can then be compared
  // as they stand.
  ASSERT_GE(said.status, 400) << said.body;
  const std::string server_words = Json::parse(said.body)["error"];

  create(influx1_config("good", peer.port, *peer.username, *peer.password));
  // Each row of `data` is an array whose values follow the order of the mappings: the time, then
  // the tag `host`, then the number stored as the field `value`.
  const Json request = {
      {"connection_id", "good"},
      {"database", "tl_kept_hour"},
      {"measurement", "old"},
      {"field_mappings", Json::parse(R"([{"source_field":"t","target_field":"time","field_type":"time"},
          {"source_field":"h","target_field":"host","field_type":"tag"},
          {"source_field":"v","target_field":"value","field_type":"field","data_type":"number"}])")},
      {"data", Json::parse(R"([["2024-01-01 00:00:00","a",1],["2024-01-01 00:00:01","a",2]])")},
      {"options", Json::object()}};
  auto record = failed("import_data", {{"request", request}});
  EXPECT_THAT(keys(record), ::testing::ElementsAre("import_write_partly", "write_failed")) << record.dump();
  // The counts are sent as strings: 0 because the server kept neither point, beside the 2 rows of
  // the request.
  EXPECT_EQ(record["args"], Json({"0", "2"})) << record.dump();
  EXPECT_EQ(record["detail"]["status"], said.status);
  EXPECT_EQ(record["detail"]["server"], server_words);
  // The database is dropped directly on the server, so the clean-up does not depend on the
  // program's rules for DROP statements.
  EXPECT_EQ(statement("DROP DATABASE tl_kept_hour").status, 200);
}

}  // namespace
}  // namespace tessaline::commands
