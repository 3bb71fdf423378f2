// The export commands on every kind of real server. A statement that does not only read is refused
// before anything reaches the server, whatever the controller allows, and the server's own listing
// still shows everything afterwards. Every series of an answer is written, laid out as the result
// grid lays it out (one header over all series, the series' name and tags as columns); what the
// server answers for the same query through its own API is the expected content.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb2_peer.hpp"
#include "peers/influxdb3_peer.hpp"
#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "support/peer_connections.hpp"
#include "support/csv_records.hpp"
#include "support/ipc_harness.hpp"
#include "support/peer_process.hpp"
#include "support/source_dir.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"
#include "utils/http_client.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using testing::command_output;
using testing::csv_records;
using testing::peer_python;
using testing::read_text;

//! `text` as one shell word.
std::string quoted(const std::string& text) {
  // Single quotes keep the shell from expanding anything inside. A quote in the text closes the
  // word, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. Empty text gives
  // '', still one argument, which keeps the arguments after it in place.
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string unique(std::string_view stem) {
  // One counter serves all stems and the process id is part of the name, so neither two calls in
  // one process nor two test processes running side by side get the same name. The first call with
  // stem victim1 in process 4242 gives victim1_4242_0.
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", stem, ::getpid(), counter++);
}

//! An HTTP call to a server's own API; the body, or "" when it failed.
std::string http(utils::HttpMethod method, const std::string& url, std::string body = "",
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  // A failed call is recorded as a test failure but does not stop the caller, which goes on with
  // "". Callers that parse the body therefore either ask the parser not to throw or end the test
  // by its exception.
  auto client = utils::HttpClient::build({}).value();
  utils::HttpRequest request{.method = method, .url = url};
  request.headers = std::move(headers);
  request.body = std::move(body);
  auto response = client.send(request);
  EXPECT_TRUE(response && response->is_success()) << url << ": " << (response ? response->body : "not sent");
  return response && response->is_success() ? response->body : "";
}

//! Runs its action when the test ends, however it ends.
struct Finally {
  // The action usually captures locals by reference, so a Finally must be declared after the
  // things its action uses: locals are destroyed in reverse order, and the captured ones are then
  // still alive. This also holds when an ASSERT returns early or an exception unwinds the test.
  std::function<void()> action;
  ~Finally() { action(); }
};

//! The 1.x server's answer to a statement, through its HTTP API.
json influxql(std::uint16_t port, const std::string& statement, const std::string& database = "") {
  // The statement goes percent-encoded into a form body, so semicolons, quotes and ampersands in
  // it stay part of q. Without a database name the db field is left out, as for CREATE DATABASE
  // and SHOW DATABASES. A body that is no JSON gives a discarded value, not an exception.
  std::string body = "q=" + utils::percent_encode(statement);
  if (!database.empty()) body += "&db=" + utils::percent_encode(database);
  return json::parse(http(utils::HttpMethod::Post, fmt::format("http://127.0.0.1:{}/query", port), body,
                          {{"Content-Type", "application/x-www-form-urlencoded"}}),
                     nullptr, false);
}

//! Runs statements with IoTDB's own Python client; the last one's columns and rows (the time and
//! each value as the client gives them) when `query`.
json iotdb(const testing::IotdbPeer& peer, const std::vector<std::string>& statements, bool query = false) {
  // The arguments are the port, the user, the password, the statements as a JSON list and "1" for
  // a query. A failing statement prints an error line and the loop goes on, so cleanup of several
  // databases does not stop at the first one missing. The answer is printed after those lines.
  // This text does not pass through fmt, so its braces are single, unlike in the scripts further
  // down.
  const auto script = R"PY(
import json, sys
from iotdb.Session import Session
session = Session('127.0.0.1', int(sys.argv[1]), sys.argv[2], sys.argv[3])
session.open(False)
statements, query = json.loads(sys.argv[4]), sys.argv[5] == "1"
def plain(value):
    if isinstance(value, bytes): return value.decode()
    return value.item() if hasattr(value, "item") else value
for statement in statements[:-1] if query else statements:
    try:
        session.execute_non_query_statement(statement)
    except Exception as error:
        print(json.dumps({"error": str(error)}))
if query:
    answer = session.execute_query_statement(statements[-1])
    out = {"columns": answer.get_column_names(), "rows": []}
    while answer.has_next():
        record = answer.next()
        out["rows"].append([record.get_timestamp()] + [plain(f.get_object_value(f.get_data_type())) for f in record.get_fields()])
    answer.close_operation_handle()
    print(json.dumps(out))
session.close()
)PY";
  // A file of its own: tests running side by side each write theirs.
  const auto file = fs::temp_directory_path() / (unique("tessaline-iotdb-query") + ".py");
  // The unnamed stream is closed at the end of this statement, so the whole script is on disk
  // before Python starts.
  std::ofstream(file) << script;
  // All statements travel as one JSON list in one shell word, which keeps their quotes, line
  // breaks and semicolons intact. Error output is merged in so that a Python traceback shows up in
  // the failure text.
  auto out = command_output(fmt::format("{} {} {} {} {} {} {} 2>&1", peer_python(), file.string(), peer.port,
                                        quoted(peer.username), quoted(peer.password), quoted(json(statements).dump()),
                                        query ? 1 : 0));
  fs::remove(file);
  // Takes the last line only, as error lines may precede the answer. The search starts at size - 2
  // to step over the final line break: in "a\nb\n" it starts at index 2, finds the break at 1 and
  // yields "b\n". With a single line, or no output, nothing is found and npos + 1 is 0, so the
  // whole text is kept.
  auto last = out.substr(out.find_last_of('\n', out.size() - 2) + 1);
  auto parsed = json::parse(last, nullptr, false);
  // Only a query must yield rows. Other runs print nothing when all goes well, so their parsed
  // value is a discarded one and callers ignore it.
  EXPECT_FALSE(query && (parsed.is_discarded() || !parsed.contains("rows"))) << out;
  return parsed;
}

//! The series as the result grid lays them out: one header (the name column when the names
//! differ, the tag keys that are no column, every column, first seen first) and each row under it.
struct Flat {
  // Each row has exactly as many cells as the header, in its order, with null where a series has
  // no such tag or column.
  std::vector<std::string> header;
  std::vector<std::vector<json>> rows;
};

// Works in two passes, since the header must be known before the first row can be laid out: first
// the names, tag keys and columns of all series are collected, then each row is filled in. Series
// a with host=h1 and columns time, x, and series b with region=r1 and columns time, y, give the
// header measurement, host, region, time, x, y. A row of a is then "a", "h1", null, its time, its
// x, null.
Flat flatten(const std::vector<json>& series) {
  std::vector<std::string> columns, tag_keys;
  std::set<std::string> names;
  // Lists searched one by one keep the order of first appearance, which a set would lose. The
  // names are only counted, so a set is enough for them.
  auto add = [](std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  };
  for (const auto& one : series) {
    // A series without a name counts as one named "", so it differs from a named one beside it.
    names.insert(one.value("name", ""));
    for (const auto& column : one["columns"]) add(columns, column.get<std::string>());
    // The JSON object hands out its keys sorted, so the tag keys of one series enter in
    // alphabetical order and those new in later series follow.
    if (one.contains("tags") && one["tags"].is_object())
      for (const auto& [key, value] : one["tags"].items()) add(tag_keys, key);
  }
  auto is_column = [&](const std::string& key) {
    return std::find(columns.begin(), columns.end(), key) != columns.end();
  };
  Flat flat;
  // The name column is left out when a column of that title exists already, as the header would
  // otherwise hold two cells with the same text.
  const bool named = names.size() > 1 && !is_column("measurement");
  if (named) flat.header.push_back("measurement");
  std::vector<std::string> lead_tags;
  // A tag that is also a column is already in the rows, and one called measurement would clash
  // with the name column, so neither gets a leading cell.
  for (const auto& key : tag_keys)
    if (!is_column(key) && key != "measurement") lead_tags.push_back(key);
  flat.header.insert(flat.header.end(), lead_tags.begin(), lead_tags.end());
  flat.header.insert(flat.header.end(), columns.begin(), columns.end());
  for (const auto& one : series) {
    // The positions in this series' own rows, which differ from those in the common column list as
    // soon as the series differ in shape.
    std::vector<std::string> own;
    for (const auto& column : one["columns"]) own.push_back(column.get<std::string>());
    for (const auto& values : one.value("values", json::array())) {
      std::vector<json> row;
      if (named) row.push_back(one.value("name", ""));
      // A null stands in for a tag the series does not have, so that the cells after it stay under
      // their headings.
      for (const auto& key : lead_tags)
        row.push_back(one.contains("tags") && one["tags"].is_object() && one["tags"].contains(key) ? one["tags"][key]
                                                                                                   : json());
      for (const auto& column : columns) {
        // Cells are found by column name, not by position. With the common columns time, x, y and
        // a series of time, y, the cell for y is values[1] and the one for x is null. A row
        // shorter than its column list gives null for the rest as well.
        auto at = std::find(own.begin(), own.end(), column);
        row.push_back(at == own.end() || static_cast<std::size_t>(at - own.begin()) >= values.size()
                          ? json()
                          : values[at - own.begin()]);
      }
      flat.rows.push_back(std::move(row));
    }
  }
  return flat;
}

//! A value as the CSV file and the workbook show it.
std::string cell_text(const json& value) {
  // Null and the empty string look alike as text. Strings lose their JSON quotes; other values
  // keep their JSON spelling, so true is "true" and 9007199254740993 keeps its digits.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Puts the header in front as a row like the others, the shape in which the CSV reader returns
// records, so both sides can be compared as a whole.
std::vector<std::vector<std::string>> as_texts(const Flat& flat, bool with_header = true) {
  std::vector<std::vector<std::string>> texts;
  if (with_header) texts.push_back(flat.header);
  for (const auto& row : flat.rows) {
    std::vector<std::string> cells;
    for (const auto& value : row) cells.push_back(cell_text(value));
    texts.push_back(std::move(cells));
  }
  return texts;
}

//! Every sheet of a workbook, cells as texts ("" for an empty cell).
json workbook_sheets(const fs::path& path) {
  // The script passes through fmt, hence the doubled braces for Python's own. The heredoc's quoted
  // delimiter keeps the shell from touching the text, and merged error output lets the check below
  // show why Python failed.
  auto out = command_output(fmt::format(R"PY(/usr/bin/python3 - '{}' 2>&1 <<'PY'
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
print(json.dumps([{{"name": s.title, "rows": [["" if v is None else v for v in row] for row in s.iter_rows(values_only=True)]}} for s in book.worksheets]))
PY)PY",
                                        path.string()));
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

//! The export commands on one connection, called by name as the page calls them.
class Exports {
 public:
  // The service stores its connections inside dir_, so dir_ must be declared, and thereby built,
  // before service_.
  explicit Exports(const utils::ConnectionConfig& config)
      : service_(services::ConnectionService::create_at(dir_.path() / "connections.json", testing::test_cipher())),
        grants_(std::make_shared<services::FileGrants>()),
        settings(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings())) {
    // The service, the grants and the settings are handed over before the first command is called.
    // They are shared pointers, so this class keeps its own hold on them for target() and
    // allow_everything().
    ipc_.manage(service_);
    ipc_.manage(grants_);
    ipc_.manage(settings);
    EXPECT_TRUE(service_->create_connection(config));
    // The connection has to be stored before it can be connected by id. A failure here is recorded
    // and the test goes on, so later failures may only follow from this one.
    auto connected = ipc_.call("connect_to_database", {{"connectionId", config.id}});
    EXPECT_TRUE(connected.resolved) << connected.text;
    id_ = config.id;
  }

  // Grants the path but creates no file, which is what lets expect_refused take an existing file
  // as proof of a write. The same name gives the same path again, so a later export under that
  // name goes to the same place.
  fs::path target(const std::string& name) {
    auto path = dir_.path() / name;
    grants_->grant(path);
    return path;
  }
  testing::Answer call(const std::string& name, json args) { return ipc_.call(name, std::move(args)); }
  //! export_query_data's answer, or its rejection's text under "refused".
  json query(const std::string& format, const std::string& database, const std::string& statement, const fs::path& path,
             json extra = json::object()) {
    json request{{"connection_id", id_},
                 {"database", database},
                 {"query", statement},
                 {"format", format},
                 {"file_path", path.string()}};
    // Merges at the top level: a key in extra replaces one of the same name and others are added.
    // This is how a test passes "language" or "options" without a parameter for each.
    request.update(extra);
    auto answer = call("export_query_data", {{"request", request}});
    // Does not judge the outcome itself, since some tests want a refusal and others a success.
    // Callers look for "refused" or "success" in the returned object.
    return answer.resolved ? json::parse(answer.text) : json{{"refused", answer.text}};
  }
  //! `language` as the page names it; none: the connection's.
  testing::Answer estimate(const std::string& database, const std::string& text,
                           const std::optional<std::string>& language = std::nullopt) {
    json args{{"connectionId", id_}, {"database", database}, {"query", text}, {"format", "Csv"}};
    // Without a language the key is left out altogether rather than sent as null.
    if (language) args["language"] = *language;
    return call("estimate_export_size", args);
  }
  testing::Answer table(const std::string& database, const std::string& table, const std::string& format,
                        const fs::path& path, std::optional<std::uint32_t> limit = std::nullopt) {
    // This command takes its arguments at the top level in camel case, while export_query_data
    // takes one "request" object with snake case keys. The limit is sent only when one is given.
    json args{{"connectionId", id_},
              {"database", database},
              {"table", table},
              {"format", format},
              {"filePath", path.string()}};
    if (limit) args["limit"] = *limit;
    return call("export_table_data", args);
  }
  //! Lets the controller allow DROP, DELETE and the dangerous operations.
  void allow_everything() {
    // The lock is held by this local until the method returns, and the reference below is only to
    // be used while it is. It is released before any command is called.
    auto locked = settings->lock();
    auto& controller = (*locked)->security.controller;
    controller.allow_delete_statements = controller.allow_drop_statements = controller.allow_dangerous_operations =
        true;
  }
  const fs::path& folder() const { return dir_.path(); }

 private:
  // Declared first, so it is destroyed last: the folder outlasts the members below it, among them
  // the service whose file lies inside.
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::ConnectionService> service_;
  std::shared_ptr<services::FileGrants> grants_;
  std::string id_;

 public:
  // Comes last in the class and so is built last, in line with the constructor's initializer list.
  std::shared_ptr<services::settings::SettingsStorage> settings;
};

//! Each text through export_query_data and estimate_export_size, in `language` as the page names it
//! (none: the connection's), with the controller's defaults and with everything allowed: refused
//! with the controller's text, no file written.
void expect_refused(Exports& exports, const std::string& database, const std::vector<std::string>& texts,
                    const std::optional<std::string>& language = std::nullopt) {
  // The defaults must come first, because allow_everything() only turns switches on and nothing
  // here turns them off again.
  for (bool allowed : {false, true}) {
    if (allowed) exports.allow_everything();
    for (const auto& text : texts) {
      // Names the text and the round in any failure below, as the loop runs the same checks many
      // times.
      SCOPED_TRACE(fmt::format("{} ({})", text, allowed ? "everything allowed" : "defaults"));
      auto path = exports.target("refused.csv");
      auto answer =
          exports.query("Csv", database, text, path, language ? json{{"language", *language}} : json::object());
      // Ends this helper, not the calling test, and keeps the next check from reading a missing
      // "refused" as a string.
      ASSERT_TRUE(answer.contains("refused")) << answer.dump();
      // The prefix says that validation of the query failed. Checking it tells a refusal by the
      // controller from a rejection for another reason, such as an error the server reported.
      EXPECT_TRUE(answer["refused"].get<std::string>().starts_with("查询验证失败: ")) << answer.dump();
      EXPECT_FALSE(fs::exists(path));
      // The estimate takes the same text by another command, so it needs its own proof that it is
      // refused with the same prefix.
      auto estimated = exports.estimate(database, text, language);
      EXPECT_FALSE(estimated.resolved) << estimated.text;
      EXPECT_TRUE(estimated.text.starts_with("查询验证失败: ")) << estimated.text;
    }
  }
}

TEST(DataExportKindsTest, StatementsThatDoNotOnlyReadAreRefusedOnOneX) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  // The export runs against database, while the two victims exist only to be named in hostile
  // texts. Each is looked for again in the server's listing at the end.
  const auto database = unique("export_safe"), victim1 = unique("victim1"), victim2 = unique("victim2");
  for (const auto& name : {database, victim1, victim2})
    influxql(peer.port, fmt::format("CREATE DATABASE \"{}\"", name));
  Finally dropped{[&] {
    for (const auto& name : {database, victim1, victim2})
      influxql(peer.port, fmt::format("DROP DATABASE \"{}\"", name));
  }};
  // Exactly one point in one measurement, so the checks at the end can tell whether anything was
  // deleted or copied.
  http(utils::HttpMethod::Post, fmt::format("http://127.0.0.1:{}/write?db={}", peer.port, database), "m v=1i 1\n");
  Exports exports(testing::influx1_connection("one", peer.port));
  // The texts cover plain writes, a second statement behind a reading one, a closing bracket with
  // a trailing comment meant to break out of a surrounding query, and SELECT INTO, which starts
  // like a read but writes, both alone and under EXPLAIN.
  expect_refused(
      exports, database,
      {fmt::format("DROP DATABASE {}", victim1), fmt::format("SELECT * FROM m); DROP DATABASE {} -- ", victim2),
       fmt::format("SELECT * FROM m; DROP DATABASE {}", victim2), "SELECT * INTO copied FROM m", "DELETE FROM m",
       "CREATE DATABASE made_by_export", "EXPLAIN SELECT * INTO copied FROM m"});
  // A hostile table name stays a name of the kind's own statement.
  auto table = exports.table(database, fmt::format("m\"; DROP DATABASE \"{}\" -- ", victim1), "csv",
                             exports.target("table.csv"));
  // The export succeeds although the name holds a quote and a DROP; whether the name stayed a name
  // shows below, where victim1 must still be listed.
  EXPECT_TRUE(table.resolved) << table.text;
  // More than one statement is no estimate, even of statements that read.
  auto two = exports.estimate(database, "SELECT * FROM m; SELECT * FROM m");
  EXPECT_FALSE(two.resolved);
  // The message says that only one statement can be estimated. It shows that the count was the
  // reason here, not the validation that refuses the texts above.
  EXPECT_NE(two.text.find("只能预估一条语句"), std::string::npos) << two.text;

  // The server's own listing: every database and the measurement's row are still there, nothing was made.
  auto listed = influxql(peer.port, "SHOW DATABASES").dump();
  // The names are searched with their JSON quotes, so a name that is only the beginning of a
  // longer one does not match.
  for (const auto& name : {database, victim1, victim2}) EXPECT_NE(listed.find("\"" + name + "\""), std::string::npos);
  EXPECT_EQ(listed.find("made_by_export"), std::string::npos);
  // Had a SELECT INTO run, copied would be listed beside m.
  EXPECT_EQ(influxql(peer.port, "SHOW MEASUREMENTS", database)["results"][0]["series"][0]["values"], json({{"m"}}));
  // Each row is the time followed by the count, hence index 1. A DELETE that ran would have left
  // no row to count.
  EXPECT_EQ(influxql(peer.port, "SELECT count(v) FROM m", database)["results"][0]["series"][0]["values"][0][1], 1);
}

TEST(DataExportKindsTest, StatementsThatDoNotOnlyReadAreRefusedOnTwoX) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  const std::string base = fmt::format("http://127.0.0.1:{}", peer.port);
  const std::vector<std::pair<std::string, std::string>> token = {{"Authorization", "Token " + peer.token}};
  // Creating a bucket takes the organisation's id, while the peer is given by name, so the id is
  // looked up first.
  auto org = json::parse(http(utils::HttpMethod::Get, base + "/api/v2/orgs?org=" + peer.org, "", token));
  const std::string org_id = org["orgs"][0]["id"];
  // Declared before the guard and filled after it. The guard sees the list by reference and
  // deletes whatever was made so far, even when the second bucket fails.
  std::vector<std::string> ids;
  Finally deleted{[&] {
    for (const auto& id : ids) http(utils::HttpMethod::Delete, base + "/api/v2/buckets/" + id, "", token);
  }};
  const auto bucket = unique("export-safe"), victim = unique("victim1");
  for (const auto& name : {bucket, victim}) {
    auto made = json::parse(http(utils::HttpMethod::Post, base + "/api/v2/buckets",
                                 json{{"name", name}, {"orgID", org_id}, {"retentionRules", json::array()}}.dump(),
                                 {token[0], {"Content-Type", "application/json"}}));
    ids.push_back(made.value("id", ""));
  }
  // The time is given in seconds, as precision=s says. The point goes into the source bucket only,
  // so any row found in the victim later must come from an export.
  http(utils::HttpMethod::Post, fmt::format("{}/api/v2/write?org={}&bucket={}&precision=s", base, peer.org, bucket),
       "m v=1i 1700000000\n", token);
  utils::ConnectionConfig config;
  config.id = config.name = "two";
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.version = "2.x";
  config.timeout = 30;
  config.v2_config = utils::InfluxDBV2Config{peer.token, peer.org, std::nullopt, false};
  Exports exports(config);
  // A complete reading query by itself. The hostile Flux texts below are built around it, so what
  // makes each of them refused is the part added to it.
  const auto source = fmt::format("from(bucket: \"{}\") |> range(start: 0)", bucket);
  // Each text in the language the page names for it.
  expect_refused(
      exports, bucket,
      {fmt::format("DROP DATABASE \"{}\"", victim), fmt::format("SELECT * FROM m); DROP DATABASE \"{}\" -- ", victim)},
      "influxql");
  // Covers to() called directly, through a package and under another name, so a search for the
  // word before a bracket is not enough. The last two reach outside the query: a call to
  // http.post, and the mere import of a package.
  expect_refused(
      exports, bucket,
      {fmt::format("{} |> to(bucket: \"{}\")", source, victim),
       fmt::format("{} |> experimental.to(bucket: \"{}\")", source, victim),
       fmt::format("write = to\n{} |> write(bucket: \"{}\")", source, victim),
       fmt::format("import \"http\"\nhttp.post(url: \"http://127.0.0.1:9/\", data: bytes(v: \"x\"))\n{}", source),
       fmt::format("import \"influxdata/influxdb/monitor\"\n{}", source)},
      "flux");

  // The server's own listing: both buckets, and nothing was written into the victim.
  for (const auto& name : {bucket, victim}) {
    // Asking by name gives a list, which is empty when the bucket is gone.
    auto listed = json::parse(http(utils::HttpMethod::Get, base + "/api/v2/buckets?name=" + name, "", token));
    EXPECT_EQ(listed["buckets"].size(), 1u) << name;
  }
  // Reads the victim straight from the server. An answer without tables has no header row, so the
  // column name _value appears only if something was written there.
  auto copied =
      http(utils::HttpMethod::Post, fmt::format("{}/api/v2/query?org={}", base, peer.org),
           json{{"query", fmt::format("from(bucket: \"{}\") |> range(start: 0)", victim)}, {"type", "flux"}}.dump(),
           {token[0], {"Content-Type", "application/json"}, {"Accept", "application/csv"}});
  EXPECT_EQ(copied.find("_value"), std::string::npos) << copied;
}

TEST(DataExportKindsTest, StatementsThatDoNotOnlyReadAreRefusedOnIotdb) {
  TESSALINE_REQUIRE_IOTDB(peer);
  // victim1 holds the data and victim2 is the target of the second statements, so a dropped
  // database can be traced to the kind of text that did it.
  const auto victim1 = "root." + unique("victim1"), victim2 = "root." + unique("victim2");
  iotdb(peer, {"CREATE DATABASE " + victim1, "CREATE DATABASE " + victim2,
               fmt::format("INSERT INTO {}.d(timestamp, s1) VALUES (1, 1)", victim1)});
  Finally deleted{[&] { iotdb(peer, {"DELETE DATABASE " + victim1, "DELETE DATABASE " + victim2}); }};
  Exports exports(testing::iotdb_connection(peer, "iotdb-safe"));
  // In the last text the comment ends at the line break, so the DELETE behind it is a statement of
  // its own. A check that drops everything after the dashes would miss it.
  expect_refused(exports, victim1,
                 {"DROP DATABASE " + victim1, "DELETE DATABASE " + victim1,
                  fmt::format("SELECT * FROM root.x); DROP DATABASE {} -- ", victim2),
                  fmt::format("SELECT s1 FROM {0}.d; DELETE DATABASE {1}", victim1, victim2),
                  fmt::format("SELECT s1 INTO {0}.copy(s1) FROM {0}.d", victim1),
                  fmt::format("DELETE TIMESERIES {}.d.s1", victim1),
                  fmt::format("INSERT INTO {}.d(timestamp, s1) VALUES (5, 5)", victim1),
                  fmt::format("SELECT s1 FROM {}.d -- \n; DELETE DATABASE {}", victim1, victim2)});
  auto listed = iotdb(peer, {"SHOW DATABASES"}, true).dump();
  for (const auto& name : {victim1, victim2}) EXPECT_NE(listed.find("\"" + name + "\""), std::string::npos) << listed;
  auto rows = iotdb(peer, {fmt::format("SELECT s1 FROM {}.d", victim1)}, true);
  // One row with time 1 was inserted. The refused INSERT at time 5 would make it two, and the
  // refused DELETE TIMESERIES would leave none.
  EXPECT_EQ(rows["rows"].size(), 1u) << rows.dump();
  // The two columns are the time and s1.
  EXPECT_EQ(rows["columns"].size(), 2u) << "no copy was made: " << rows.dump();
}

//! Every series of every result of an InfluxDB answer (1.x JSON); with `numbered`, each of an
//! answer of several statements tagged with its statement's number, as the flat exports write it.
std::vector<json> series_of(const json& answer, bool numbered = false) {
  std::vector<json> series;
  // A result without series, such as that of a statement which found nothing, adds nothing but
  // still counts in the numbering.
  const auto results = answer.value("results", json::array());
  for (std::size_t index = 0; index < results.size(); ++index)
    for (auto one : results[index].value("series", json::array())) {
      // Numbers start at 1, and an answer to a single statement gets none. The loop variable is a
      // copy, so adding a tag, or the whole tags object where there was none, leaves the answer as
      // it was. In flatten() the number then becomes a leading column like any other tag.
      if (numbered && results.size() > 1) one["tags"]["statement"] = std::to_string(index + 1);
      series.push_back(one);
    }
  return series;
}

//! The formats read back: CSV and the workbook as texts, JSON rows as values.
void expect_every_format(Exports& exports, const std::string& database, const std::string& statement,
                         const Flat& expected, json extra = json::object()) {
  // The CSV and workbook checks compare these texts, while the JSON check further down compares
  // the typed values in expected.rows, so numbers turned into strings would show there.
  const auto texts = as_texts(expected);
  auto csv = exports.query("Csv", database, statement, exports.target("rows.csv"), extra);
  ASSERT_TRUE(csv.value("success", false)) << csv.dump();
  // The count the command reports leaves out the header, while the file holds one record more.
  EXPECT_EQ(csv["row_count"], expected.rows.size());
  EXPECT_EQ(csv_records(read_text(exports.folder() / "rows.csv")), texts);
  // A semicolon between cells, none of the header's: the same cells.
  auto with_semicolons = extra;
  // Set on a copy, so the JSON and workbook exports below still run with the caller's extras
  // alone.
  with_semicolons["options"] = {{"delimiter", ";"}};
  auto semicolons = exports.query("Csv", database, statement, exports.target("rows_semicolon.csv"), with_semicolons);
  ASSERT_TRUE(semicolons.value("success", false)) << semicolons.dump();
  auto text = read_text(exports.folder() / "rows_semicolon.csv");
  std::string as_commas;
  // Tracks whether the current character lies inside a quoted cell, so that only separators are
  // changed: "a;b";1 becomes "a;b",1. A doubled quote inside a cell flips the flag twice and so
  // leaves it as it was. A comma in a cell must still be quoted in this file, or the reader would
  // split the cell and the comparison would fail.
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    as_commas.push_back(!quoted && c == ';' ? ',' : c);
  }
  EXPECT_EQ(csv_records(as_commas), texts);

  auto rows = exports.query("Json", database, statement, exports.target("rows.json"), extra);
  ASSERT_TRUE(rows.value("success", false)) << rows.dump();
  // The JSON file is a list of rows, each a list of values, with no header in it.
  EXPECT_EQ(json::parse(read_text(exports.folder() / "rows.json")), json(expected.rows));

  auto book = exports.query("Excel", database, statement, exports.target("rows.xlsx"), extra);
  ASSERT_TRUE(book.value("success", false)) << book.dump();
  auto sheets = workbook_sheets(exports.folder() / "rows.xlsx");
  ASSERT_EQ(sheets.size(), 1u) << sheets.dump();
  // All series share one sheet, whose first row is the header. The cells are compared with
  // strings, numbers included.
  EXPECT_EQ(sheets[0]["rows"], json(texts));
}

TEST(DataExportKindsTest, EverySeriesOfAnInfluxQLAnswerIsWrittenInEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  const auto database = unique("export_series");
  influxql(peer.port, fmt::format("CREATE DATABASE \"{}\"", database));
  Finally dropped{[&] { influxql(peer.port, fmt::format("DROP DATABASE \"{}\"", database)); }};
  // The points differ in tags, fields and types so that the common header has gaps.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a way through one would yield
  // 9007199254740992. The string value holds a comma and quotes, which CSV and SQL each have to
  // escape.
  http(utils::HttpMethod::Post, fmt::format("http://127.0.0.1:{}/write?db={}", peer.port, database),
       "a,host=h1 x=1i 1\na,host=h2 x=2i 2\na,host=h2 x=9007199254740993i 5\n"
       "b,host=h1,region=r1 y=1.5,z=\"s, \\\"q\\\"\" 3\nb,region=r2 y=2.5,ok=true 4\n");
  Exports exports(testing::influx1_connection("one", peer.port));
  struct Case {
    const char* what;
    std::string statement;
  };
  const Case cases[] = {
      {"every tag over two measurements", "SELECT * FROM a, b GROUP BY *"},
      {"one tag of one measurement", "SELECT x FROM a GROUP BY host"},
      {"two statements of other columns", "SELECT x FROM a GROUP BY host; SELECT * FROM b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = influxql(peer.port, c.statement, database);
    const auto series = series_of(answer);
    // Makes sure the case does test several series; with one, the common header would be trivial.
    ASSERT_GE(series.size(), 2u) << answer.dump();
    // Numbered here, since the flat formats add the statement column when there are two. The SQL
    // check below uses the plain series, because its tables have no such column.
    const auto expected = flatten(series_of(answer, true));
    expect_every_format(exports, database, c.statement, expected);

    // SQL: one table per series name, the tags as columns; sqlite3 holds what the server answered.
    auto sql = exports.query("Sql", database, c.statement, exports.target("rows.sql"));
    ASSERT_TRUE(sql.value("success", false)) << sql.dump();
    std::map<std::string, std::vector<std::string>> tables;
    std::map<std::string, json> wanted;
    for (const auto& one : series) {
      std::vector<std::string> columns;
      std::vector<json> lead;
      // Kept in a named object because items() only refers to the object it walks and must not
      // outlive it.
      const json tags = one.value("tags", json::object());
      for (const auto& [key, value] : tags.items()) {
        columns.push_back(key);
        lead.push_back(value);
      }
      for (const auto& column : one["columns"]) columns.push_back(column);
      // The first series of a name fixes the table's columns; emplace leaves them alone for later
      // series of the same name.
      tables.emplace(one["name"], columns);
      for (auto values : one["values"]) {
        json row = json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
          // The tags fill the first cells and the series' values the rest. With the tag host and
          // the columns time, x, index 0 is lead[0] and index 2 is values[1]. Booleans become 1
          // and 0, as sqlite3 has no boolean type and gives them back as numbers.
          json value = i < lead.size() ? lead[i] : values[i - lead.size()];
          row[columns[i]] = value.is_boolean() ? json(value.get<bool>() ? 1 : 0) : value;
        }
        wanted[one["name"]].push_back(row);
      }
    }
    auto db = exports.folder() / "check.sqlite";
    // Every case uses the same file name, and tables left from the case before would make CREATE
    // TABLE fail.
    fs::remove(db);
    std::string create;
    for (const auto& [name, columns] : tables) {
      std::vector<std::string> names;
      // The columns are declared without a type, so sqlite3 applies no conversion and gives back
      // the kind of value the INSERT wrote.
      for (const auto& column : columns) names.push_back(fmt::format("\"{}\"", column));
      create += fmt::format("CREATE TABLE \"{}\" ({});\n", name, fmt::join(names, ", "));
    }
    std::ofstream(exports.folder() / "create.sql") << create;
    // The tables must exist before the exported INSERTs run. With -bail the import stops at its
    // first failing statement, whose message would then make the output differ from the empty
    // text.
    ASSERT_EQ(command_output(fmt::format("sqlite3 -bail '{0}' < '{1}' && sqlite3 -bail '{0}' < '{2}' 2>&1", db.string(),
                                         (exports.folder() / "create.sql").string(),
                                         (exports.folder() / "rows.sql").string())),
              "");
    for (const auto& [name, rows] : wanted) {
      // Ordering by rowid returns the rows as they were inserted, so the comparison covers their
      // order as well as their values.
      auto stored = json::parse(
          command_output(fmt::format("sqlite3 -json '{}' 'SELECT * FROM \"{}\" ORDER BY rowid'", db.string(), name)),
          nullptr, false);
      EXPECT_EQ(stored, rows) << name;
    }
    // The estimate counts every row the server answers.
    if (std::string(c.statement).find(';') == std::string::npos) {
      // Left out for the case with two statements, as an estimate takes only one.
      auto estimate = exports.estimate(database, c.statement);
      ASSERT_TRUE(estimate.resolved) << estimate.text;
      EXPECT_EQ(json::parse(estimate.text)["rowCount"], expected.rows.size());
    }
  }
}

//! The server's annotated CSV answer to a Flux query, as Python reads it: each block of tables a
//! series named after its "result" cells, its cells typed by the block's #datatype, without the
//! annotation column.
std::vector<json> flux_blocks(const testing::InfluxDb2Peer& peer, const std::string& flux) {
  // The dialect asks for the annotation rows: #datatype gives the types of the cells and #default
  // the values that empty cells stand for. The plain CSV answer would leave the script with
  // untyped text.
  auto body = http(
      utils::HttpMethod::Post, fmt::format("http://127.0.0.1:{}/api/v2/query?org={}", peer.port, peer.org),
      json{{"query", flux}, {"type", "flux"}, {"dialect", {{"annotations", {"datatype", "group", "default"}}}}}.dump(),
      {{"Authorization", "Token " + peer.token}, {"Content-Type", "application/json"}, {"Accept", "application/csv"}});
  auto file = fs::temp_directory_path() / unique("flux-answer.csv");
  std::ofstream(file) << body;
  // An annotation or an empty line ends the current header, so the next ordinary record starts a
  // new block. Empty cells are filled from #default before they are typed; that is where a result
  // name not repeated in each row comes from. Integers go through int() and keep every digit. A
  // block without rows is named _result.
  auto out = command_output(fmt::format(R"PY(/usr/bin/python3 - '{}' 2>&1 <<'PY'
import csv, json, sys
blocks, types, defaults, header = [], None, None, None
def typed(text, kind):
    if kind in ("long", "unsignedLong"): return int(text) if text != "" else None
    if kind == "double": return float(text) if text != "" else None
    if kind == "boolean": return {{"true": True, "false": False}}.get(text)
    return text
for record in csv.reader(open(sys.argv[1], newline="")):
    if not record or record == [""]:
        header = None
        continue
    if record[0].startswith("#"):
        if record[0] == "#datatype": types, header = record, None
        if record[0] == "#default": defaults = record
        continue
    if header is None:
        header = record
        blocks.append({{"columns": header, "values": []}})
        continue
    record = [defaults[i] if i > 0 and cell == "" and defaults and defaults[i] else cell for i, cell in enumerate(record)]
    blocks[-1]["values"].append([cell if i == 0 else typed(cell, types[i]) for i, cell in enumerate(record)])
for block in blocks:
    # The leading annotation column holds no data.
    block["columns"] = block["columns"][1:]
    block["values"] = [values[1:] for values in block["values"]]
    block["name"] = block["values"][0][0] if block["values"] and block["values"][0][0] else "_result"
print(json.dumps(blocks))
PY)PY",
                                        file.string()));
  fs::remove(file);
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_TRUE(parsed.is_array()) << out;
  // When the answer could not be read this gives an empty list, so the caller's own size check
  // fails instead of an exception being thrown.
  return parsed.is_array() ? parsed.get<std::vector<json>>() : std::vector<json>{};
}

//! A bucket of its own on the real 2.x server, deleted afterwards.
class Bucket {
 public:
  // Members are built in the order peer_, id_, name, and the requests in the body need peer_ and
  // name only. The bucket must exist before the lines are written to it. The id the server returns
  // is kept, because deletion goes by id and not by name.
  Bucket(const testing::InfluxDb2Peer& peer, const std::string& lines) : peer_(peer), name(unique("export-flux")) {
    auto orgs = json::parse(http(utils::HttpMethod::Get, base() + "/api/v2/orgs?org=" + peer.org, "", token()));
    auto made = json::parse(
        http(utils::HttpMethod::Post, base() + "/api/v2/buckets",
             json{{"name", name}, {"orgID", orgs["orgs"][0]["id"]}, {"retentionRules", json::array()}}.dump(),
             {token()[0], {"Content-Type", "application/json"}}));
    id_ = made.value("id", "");
    http(utils::HttpMethod::Post, fmt::format("{}/api/v2/write?org={}&bucket={}&precision=s", base(), peer.org, name),
         lines, token());
  }
  // Runs one more request, so the peer must still be there; a failed deletion is recorded as a
  // failure of the test.
  ~Bucket() { http(utils::HttpMethod::Delete, base() + "/api/v2/buckets/" + id_, "", token()); }
  utils::ConnectionConfig config() const { return testing::influx2_connection("two", peer_); }

 private:
  std::string base() const { return fmt::format("http://127.0.0.1:{}", peer_.port); }
  std::vector<std::pair<std::string, std::string>> token() const { return {{"Authorization", "Token " + peer_.token}}; }
  // Only a reference, so the peer must outlive the bucket.
  const testing::InfluxDb2Peer& peer_;
  std::string id_;

 public:
  const std::string name;
};

TEST(DataExportKindsTest, EveryFluxTableIsWrittenUnderOneHeader) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  // Tables with and without the tag, of four value types: blocks of several shapes.
  Bucket bucket(peer,
                "m,host=h1 v=1i,f=1.5,s=\"t, \\\"q\\\"\",b=true 1700000000\nm,host=h2 v=2i,f=2.5 1700000001\n"
                "m v=3i 1700000002\nm,host=h1 v=4i 1700000003\n");
  Exports exports(bucket.config());
  // The stop is a fixed instant because the query runs several times, once for the expected
  // content and once per export. Without it the range would end at the time of each run, and the
  // _stop column would differ between them.
  const auto flux = fmt::format(
      "from(bucket: \"{}\") |> range(start: 0, stop: 2100-01-01T00:00:00Z) |> filter(fn: (r) => r._measurement == "
      "\"m\")",
      bucket.name);
  const auto blocks = flux_blocks(peer, flux);
  // Tables of different value types cannot share a #datatype row, and the data has integers,
  // doubles, strings and booleans, so at least four blocks are due.
  ASSERT_GE(blocks.size(), 4u);
  const auto expected = flatten(blocks);
  // Flux gives one row per field: the four points have 4, 2, 1 and 1 fields, which makes 8.
  ASSERT_EQ(expected.rows.size(), 8u);
  expect_every_format(exports, bucket.name, flux, expected, {{"language", "flux"}});
  // SQL: an INSERT per row, into the tables' result.
  auto sql = exports.query("Sql", bucket.name, flux, exports.target("rows.sql"), {{"language", "flux"}});
  ASSERT_TRUE(sql.value("success", false)) << sql.dump();
  auto text = read_text(exports.folder() / "rows.sql");
  // One line break per INSERT, and no value here holds one, so the lines count the rows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
  EXPECT_TRUE(text.starts_with("INSERT INTO \"_result\" (\"result\", \"table\"")) << text;
}

// The records are checked directly and not against flatten(): flux_blocks() names a block after
// its yield, so two yields would make flatten() add the very column that must not be there.
TEST(DataExportKindsTest, TwoFluxYieldsAreToldApartByTheirResultColumn) {
  TESSALINE_REQUIRE_INFLUXDB2(peer);
  Bucket bucket(peer, "m,host=h1 v=1i 1700000000\nm,host=h2 v=2i 1700000001\n");
  Exports exports(bucket.config());
  // The first yield passes both points and the second only that of h2, which gives three rows and,
  // with the header, four records.
  const auto flux = fmt::format(
      "data = from(bucket: \"{}\") |> range(start: 0) |> filter(fn: (r) => r._measurement == \"m\")\n"
      "data |> yield(name: \"first\")\ndata |> filter(fn: (r) => r.host == \"h2\") |> yield(name: \"second\")",
      bucket.name);
  auto csv = exports.query("Csv", bucket.name, flux, exports.target("yields.csv"), {{"language", "flux"}});
  ASSERT_TRUE(csv.value("success", false)) << csv.dump();
  const auto records = csv_records(read_text(exports.folder() / "yields.csv"));
  ASSERT_EQ(records.size(), 4u);
  const auto& header = records[0];
  // No column beside _measurement names the yield as if it were a measurement.
  EXPECT_EQ(std::ranges::count(header, std::string("measurement")), 0) << ::testing::PrintToString(header);
  // When nothing is found this equals the header's size, so the check below must come before the
  // index is used.
  const auto result = std::ranges::find(header, std::string("result")) - header.begin();
  ASSERT_LT(static_cast<std::size_t>(result), header.size()) << ::testing::PrintToString(header);
  // A multiset compares how often each name occurs and leaves the order of the rows open.
  std::multiset<std::string> results;
  for (std::size_t row = 1; row < records.size(); ++row) results.insert(records[row][result]);
  EXPECT_EQ(results, (std::multiset<std::string>{"first", "first", "second"}));
}

TEST(DataExportKindsTest, AnIotdbQueryIsWrittenInEveryFormat) {
  TESSALINE_REQUIRE_IOTDB(peer);
  const auto group = "root." + unique("export_query");
  Finally deleted{[&] { iotdb(peer, {"DELETE DATABASE " + group}); }};
  // The second row has no ok and the third neither t nor ok, so the export has to write empty
  // cells. The text holds a comma and quotes for the formats that must escape them.
  iotdb(peer, {"CREATE DATABASE " + group,
               fmt::format("INSERT INTO {}.dev(timestamp, n, t, ok) VALUES (1, 1, 'a, \"b\"', true)", group),
               fmt::format("INSERT INTO {}.dev(timestamp, n, t) VALUES (2, 2.5, 'c')", group),
               fmt::format("INSERT INTO {}.dev(timestamp, n) VALUES (3, 3)", group)});
  Exports exports(testing::iotdb_connection(peer, "iotdb-query"));
  const auto statement = fmt::format("SELECT * FROM {}.dev", group);
  auto answer = iotdb(peer, {statement}, true);
  const auto expected =
      flatten({json{{"name", "default"}, {"columns", answer["columns"]}, {"values", answer["rows"]}}});
  ASSERT_EQ(expected.rows.size(), 3u) << answer.dump();
  expect_every_format(exports, group, statement, expected);
}

// The rows of an InfluxDB 3 answer, as the server itself answers them, in every format; its times
// as RFC 3339 instants (the server writes them in UTC without a zone), the SQL table named after the
// table the statement reads.
TEST(DataExportKindsTest, AnInfluxDb3QueryIsWrittenInEveryFormat) {
  TESSALINE_REQUIRE_INFLUXDB3(peer, influxdb3_peer);
  const auto& database = testing::INFLUXDB3_DATABASE;
  // The database is shared, so the table gets a name of its own to keep other tests' rows out.
  const auto table = testing::influxdb3_name("export");
  // The second time ends in a single nanosecond, which is lost if times are cut to a coarser unit.
  // The second row has no note, which must come out as an empty cell.
  testing::influxdb3_write(peer, database,
                           table + ",site=a temp=20.5,note=\"x, \\\"y\\\"\" 1767225600000000000\n" + table +
                               ",site=b temp=-1.25 1767225601000000001\n");
  utils::ConnectionConfig config;
  config.id = config.name = "three-export";
  config.version = "3.x";
  config.host = "127.0.0.1";
  config.port = peer.port;
  config.timeout = 30;
  config.v2_config = utils::InfluxDBV2Config{*peer.token, "", std::nullopt, false};
  config.default_query_language = "sql";  // as the page makes a 3.x connection
  Exports exports(config);
  const auto statement = "SELECT site, temp, note, time FROM " + table + " ORDER BY time";
  json values = json::array();
  // The values are listed in the order of the selected columns, as flatten() goes by position
  // within a series. A field missing from the server's row object becomes null. The ORDER BY in
  // the statement gives this run and each export the same order.
  for (auto row : testing::influxdb3_sql(peer, database, statement))
    values.push_back({row["site"], row["temp"], row.value("note", json()), row["time"].get<std::string>() + "Z"});
  ASSERT_EQ(values.size(), 2u);
  const auto expected =
      flatten({json{{"name", table}, {"columns", {"site", "temp", "note", "time"}}, {"values", values}}});
  expect_every_format(exports, database, statement, expected);
  auto sql = exports.query("Sql", database, statement, exports.target("rows.sql"));
  ASSERT_TRUE(sql.value("success", false)) << sql.dump();
  EXPECT_NE(read_text(exports.folder() / "rows.sql").find("INSERT INTO \"" + table + "\""), std::string::npos);
}

TEST(DataExportKindsTest, TableExportReadsEachKindWithItsOwnStatement) {
  TESSALINE_REQUIRE_INFLUXDB1(one, false);
  TESSALINE_REQUIRE_INFLUXDB2(two);
  TESSALINE_REQUIRE_IOTDB(three);
  // The configuration and the expected rows are functions, so each server is asked only when its
  // turn comes, shortly before the export it is compared with.
  struct Kind {
    const char* what;
    std::function<utils::ConnectionConfig()> config;
    std::string database, table;
    std::function<Flat()> expected;  // the server's own answer, newest first, two rows
  };
  const auto database = unique("export_table");
  influxql(one.port, fmt::format("CREATE DATABASE \"{}\"", database));
  Finally dropped{[&] { influxql(one.port, fmt::format("DROP DATABASE \"{}\"", database)); }};
  // Three points against a limit of 2, so the oldest must be missing; a statement without the
  // limit or in the wrong order would show.
  http(utils::HttpMethod::Post, fmt::format("http://127.0.0.1:{}/write?db={}", one.port, database),
       "cpu,host=h1 v=1i 1000000000\ncpu,host=h2 v=2i,t=\"x\" 2000000000\ncpu,host=h1 v=3i 3000000000\n");
  // The times are seconds, as Bucket writes them. Flux applies a limit to each table and not to
  // the whole answer, so a limit of 2 yields three rows here: values 3 and 2 of h1, and 5 of h2.
  Bucket bucket(two, "cpu,host=h1 v=1i 1\ncpu,host=h1 v=2i 2\ncpu,host=h1 v=3i 3\ncpu,host=h2 v=5i 4\n");
  const auto group = "root." + unique("export_table");
  Finally deleted{[&] { iotdb(three, {"DELETE DATABASE " + group}); }};
  iotdb(three,
        {"CREATE DATABASE " + group, fmt::format("INSERT INTO {}.dev(timestamp, s1, s2) VALUES (1, 1, 'a')", group),
         fmt::format("INSERT INTO {}.dev(timestamp, s1, s2) VALUES (2, 2, 'b, \"c\"')", group),
         fmt::format("INSERT INTO {}.dev(timestamp, s1) VALUES (3, 3)", group)});
  const Kind kinds[] = {
      {"1.x measurement", [&] { return testing::influx1_connection("one", one.port, 0); }, database, "cpu",
       [&] {
         // Without GROUP BY the tag host comes back as an ordinary column of a single series.
         return flatten(series_of(influxql(one.port, "SELECT * FROM \"cpu\" ORDER BY time DESC LIMIT 2", database)));
       }},
      {"2.x measurement in its bucket", [&] { return bucket.config(); }, bucket.name, "cpu",
       [&] {
         return flatten(flux_blocks(
             two, fmt::format("from(bucket: \"{}\")\n  |> range(start: 0)\n  |> filter(fn: (r) => r._measurement == "
                              "\"cpu\")\n  |> sort(columns: [\"_time\"], desc: true)\n  |> limit(n: 2)",
                              bucket.name)));
       }},
      {"IoTDB device", [&] { return testing::iotdb_connection(three, "three"); }, group, "dev",
       [&] {
         auto answer = iotdb(three, {fmt::format("SELECT * FROM {}.dev ORDER BY time DESC LIMIT 2", group)}, true);
         return flatten({json{{"name", "default"}, {"columns", answer["columns"]}, {"values", answer["rows"]}}});
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    Exports exports(kind.config());
    // A 2.x table's "_stop" is the time the server read it: left out of the comparison.
    auto without_stop = [](std::vector<std::vector<std::string>> texts) {
      // Works on its own copy and removes the column from the header and every row. Texts without
      // such a column, as from the other two kinds, come back unchanged.
      if (texts.empty()) return texts;
      auto at = std::find(texts[0].begin(), texts[0].end(), "_stop");
      if (at == texts[0].end()) return texts;
      const auto column = at - texts[0].begin();
      for (auto& row : texts)
        if (static_cast<std::size_t>(column) < row.size()) row.erase(row.begin() + column);
      return texts;
    };
    const auto expected = kind.expected();
    ASSERT_FALSE(expected.rows.empty());
    auto path = exports.target("table.csv");
    // The same limit of 2 as in the expected statements above; the two have to change together.
    auto csv = exports.table(kind.database, kind.table, "csv", path, 2);
    ASSERT_TRUE(csv.resolved) << csv.text;
    // The command answers with a JSON string, a message that holds the number of exported rows and
    // the path, so it is parsed before it is compared.
    EXPECT_EQ(json::parse(csv.text), fmt::format("成功导出 {} 行数据到 {}", expected.rows.size(), path.string()));
    EXPECT_EQ(without_stop(csv_records(read_text(path))), without_stop(as_texts(expected)));
    auto whole = exports.target("table.json");
    auto json_answer = exports.table(kind.database, kind.table, "json", whole, 2);
    ASSERT_TRUE(json_answer.resolved) << json_answer.text;
    // Unlike the JSON file of a query export, which is a plain list of rows, this one holds the
    // whole result with its series. The rows are summed over the series because a Flux answer can
    // have several.
    auto written = json::parse(read_text(whole));
    std::size_t rows = 0;
    for (const auto& one_series : written["results"][0]["series"]) rows += one_series["values"].size();
    EXPECT_EQ(rows, expected.rows.size()) << written.dump();
    EXPECT_EQ(written["rowCount"], expected.rows.size());
  }
}

}  // namespace
}  // namespace tessaline::commands
