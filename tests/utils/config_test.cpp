/*
 * Checks how a connection record moves between JSON text, parsed JSON values and the
 * ConnectionConfig struct. Most tests are tables: a row's JSON goes through the text reader, the
 * value reader or both, and the result is compared as written-out text or as an exact error
 * message. Both readers should agree on records and wording, while only the text reader adds a
 * line and column. The helpers build inputs and expectations from one small record, so a row
 * spells out just what differs. Later tests cover the compact, indented and in-memory written
 * forms, copying, lists, and use of the record as a command argument.
 */
#include "utils/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_shell.hpp"
#include "ipc/command.hpp"

namespace tessaline::utils {
namespace {

// The six required keys; everything else left to its default.
constexpr std::string_view MINIMAL = R"({"id":"a","name":"n","host":"h","port":1,"ssl":true,"timeout":5})";

// What MINIMAL becomes after one read and write: all 21 keys in declaration order, absent values
// as null, and defaults filled in, such as 30 for "connectionTimeout" and 60 for "queryTimeout".
// Expectations are cut from this text, so a new field or changed default in the record has to be
// reflected here first.
constexpr std::string_view MINIMAL_WRITTEN =
    R"({"id":"a","name":"n","description":null,"dbType":"influxdb","version":"1.x","host":"h","port":1,)"
    R"("username":null,"password":null,"database":null,"ssl":true,"timeout":5,"connectionTimeout":30,)"
    R"("queryTimeout":60,"defaultQueryLanguage":"InfluxQL","proxyConfig":null,"retentionPolicy":null,)"
    R"("v2Config":null,"driverConfig":null,"created_at":null,"updated_at":null})";

//! MINIMAL with extra members spliced in before the closing brace.
std::string minimal_with(std::string_view members) {
  // Dropping the last character removes the closing brace, so the 64 bytes of MINIMAL become 63
  // and the comma lands in column 64. Spliced members therefore start at column 65, which is how
  // the columns in the error rows are worked out: `"connectionTimeout":null` is 24 bytes long and
  // ends at column 88. The members must not be empty, or the comma would be left dangling before
  // the brace.
  std::string text(MINIMAL.substr(0, MINIMAL.size() - 1));
  return text + "," + std::string(members) + "}";
}

// Folds success and failure into one string, so a table can hold either outcome in a single
// column. The "error: " prefix keeps a failure from being mistaken for a written record.
std::string written_from_text(std::string_view text) {
  auto config = connection_config_from_text(text);
  if (!config) return "error: " + config.error().render();
  return serialize_connection_config(*config);
}

// Same folding as written_from_text, but the JSON is parsed before the reader sees it. The input
// must therefore be well-formed JSON; syntax errors belong in the tests that use the text reader
// alone.
std::string written_from_value(std::string_view text) {
  auto config = connection_config_from_value(Json::parse(text));
  if (!config) return "error: " + config.error().render();
  return serialize_connection_config(*config);
}

//! The written form of MINIMAL with one member's written text replaced.
std::string minimal_written_with(std::string_view from, std::string_view to) {
  // Works on a copy, and the search takes the first match. Needles include the opening quote of
  // the key, so `"timeout":5` cannot match inside `"connectionTimeout":30`.
  std::string text(MINIMAL_WRITTEN);
  auto at = text.find(from);
  // Reports the missing needle by name. The check does not stop the function, and replace with
  // npos as its position throws std::out_of_range, so without this line the failure would not say
  // which text was not found.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// One input with its outcome in both readers. Leaving from_value empty is the normal case and
// states that the readers differ only in the position; it is filled in where the wording itself
// differs.
struct ReadRow {
  std::string input;
  std::string from_text;   // written form of the record read, or "error: ..." with the position
  std::string from_value;  // the same for the parsed value; empty: same as from_text without position
};

// Runs each input through both readers. Columns count from 1 and usually point at the last byte
// consumed: in `{"port":65536}` the number ends at column 13, and in `{}` the missing key is
// noticed at the closing brace, column 2. A whole number written with a fraction or exponent still
// counts as floating point, so `1e2` is refused for "timeout" and shown as `100.0`.
TEST(ConnectionConfigTest, ReadsWithDefaultsAndFailsWithTheReadersTexts) {
  // The accepted names in the order the error message lists them, shared by the rows that report
  // an unknown variant.
  const std::string DB_TYPES = "one of `influxdb`, `iotdb`, `prometheus`, `elasticsearch`, `object-storage`";
  // The row with two null texts chains a second replace whose offset comes from MINIMAL_WRITTEN,
  // not from the already edited string. That works because "version" stands before
  // "defaultQueryLanguage", so the first edit does not shift it; 15 is the length of
  // `"version":"1.x"`. The two timestamps show normalisation: 10:00 at +08:00 is written as 02:00
  // in UTC, and a fraction of .5 as .500.
  const std::vector<ReadRow> rows = {
      {std::string(MINIMAL), std::string(MINIMAL_WRITTEN), ""},
      // Null for a defaulted text means absent; the default is not applied.
      {minimal_with(R"("version":null,"defaultQueryLanguage":null)"),
       minimal_written_with(R"("defaultQueryLanguage":"InfluxQL")", R"("defaultQueryLanguage":null)")
           .replace(MINIMAL_WRITTEN.find(R"("version":"1.x")"), 15, R"("version":null)"),
       ""},
      {minimal_with(R"("connectionTimeout":null)"), "error: invalid type: null, expected u64 at line 1 column 88", ""},
      {R"({"id":"a","name":"n","host":"h","port":1,"ssl":true,"timeout":0})",
       minimal_written_with(R"("timeout":5)", R"("timeout":0)"), ""},
      // Keys are matched exactly: other spellings are skipped and not written back.
      {minimal_with(R"("db_type":"iotdb","createdAt":"2024-05-01T02:00:00Z","Port":9)"), std::string(MINIMAL_WRITTEN),
       ""},
      {minimal_with(R"("dbType":{"iotdb":null})"),
       minimal_written_with(R"("dbType":"influxdb")", R"("dbType":"iotdb")"), ""},
      {minimal_with(R"("created_at":"2024-05-01T10:00:00+08:00","updated_at":"2024-05-01T02:00:00.5Z")"),
       minimal_written_with(R"("created_at":null,"updated_at":null})",
                            R"("created_at":"2024-05-01T02:00:00Z","updated_at":"2024-05-01T02:00:00.500Z"})"),
       ""},
      {"5", "error: invalid type: integer `5`, expected struct ConnectionConfig at line 1 column 1", ""},
      {"\"x\"", "error: invalid type: string \"x\", expected struct ConnectionConfig at line 1 column 3", ""},
      {"{}", "error: missing field `id` at line 1 column 2", ""},
      // Required keys are checked in declaration order once the object is read.
      {R"({"id":"a","name":"n","host":"h","port":1})", "error: missing field `ssl` at line 1 column 41", ""},
      // Type failures come before missing keys.
      {R"({"port":"x"})", "error: invalid type: string \"x\", expected u16 at line 1 column 11", ""},
      {R"({"port":65536})", "error: invalid value: integer `65536`, expected u16 at line 1 column 13", ""},
      {R"({"port":-1})", "error: invalid value: integer `-1`, expected u16 at line 1 column 10", ""},
      {R"({"port":8086.0})", "error: invalid type: floating point `8086.0`, expected u16 at line 1 column 14", ""},
      {R"({"timeout":1e2})", "error: invalid type: floating point `100.0`, expected u64 at line 1 column 14", ""},
      {R"({"ssl":"true"})", "error: invalid type: string \"true\", expected a boolean at line 1 column 13", ""},
      {R"({"dbType":"InfluxDB"})", "error: unknown variant `InfluxDB`, expected " + DB_TYPES + " at line 1 column 20",
       "error: unknown variant `InfluxDB`, expected " + DB_TYPES},
      // An enumeration value that is neither a string nor an object is not a value for the text reader.
      {R"({"dbType":null})", "error: expected value at line 1 column 11",
       "error: invalid type: null, expected string or map"},
      {R"({"dbType":5})", "error: expected value at line 1 column 11",
       "error: invalid type: integer `5`, expected string or map"},
      {R"({"dbType":{"iotdb":1}})", "error: invalid type: integer `1`, expected unit at line 1 column 20", ""},
      {R"({"dbType":{"iotdb":null,"influxdb":null}})", "error: expected value at line 1 column 23",
       "error: invalid value: map, expected map with a single key"},
      {R"({"dbType":{}})", "error: expected value at line 1 column 12",
       "error: invalid value: map, expected map with a single key"},
      {R"({"created_at":"yesterday"})", "error: input contains invalid characters at line 1 column 25", ""},
      {R"({"created_at":5})",
       "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 15", ""},
      // Nested records fail inside the enclosing one, at their own place.
      {R"({"proxyConfig":{"enabled":true,"host":"p","proxyType":"http"}})",
       "error: missing field `port` at line 1 column 61", ""},
      {R"({"proxyConfig":{"enabled":true,"host":"p","port":65536,"proxyType":"http"}})",
       "error: invalid value: integer `65536`, expected u16 at line 1 column 54", ""},
      {R"({"proxyConfig":{"proxyType":"ftp"}})",
       "error: unknown variant `ftp`, expected one of `http`, `https`, `socks5` at line 1 column 33", ""},
      {R"({"v2Config":{"apiToken":"t","organization":"o"}})",
       "error: missing field `v1CompatibilityApi` at line 1 column 47", ""},
      {R"({"driverConfig":{"iotdb":{"timeZone":null}}})",
       "error: invalid type: null, expected a string at line 1 column 41", ""},
      {R"({"driverConfig":{"s3":{"useSSL":"true"}}})",
       "error: invalid type: string \"true\", expected a boolean at line 1 column 38", ""},
      {R"({"driverConfig":{"s3":{"region":5}}})",
       "error: invalid type: integer `5`, expected a string at line 1 column 33", ""},
      {R"({"proxyConfig":5})", "error: invalid type: integer `5`, expected struct ProxyConfig at line 1 column 16", ""},
      // Positions count lines and the bytes of the current line.
      {"{\n  \"id\": 5\n}", "error: invalid type: integer `5`, expected a string at line 2 column 9", ""},
  };
  for (const auto& row : rows) {
    // Names the input in failure output, since all rows share the same assertion lines.
    SCOPED_TRACE(row.input);
    EXPECT_EQ(written_from_text(row.input), row.from_text);
    std::string expected_value = row.from_value;
    if (expected_value.empty()) {
      expected_value = row.from_text;
      if (auto at = expected_value.find(" at line "); at != std::string::npos) expected_value.resize(at);
    }
    EXPECT_EQ(written_from_value(row.input), expected_value);
  }
}

// Covers what is lost once JSON has been parsed into a value: repeated keys, bytes after the end,
// and syntax errors. A duplicate is reported at the end of the second key, before its value is
// read, so `{"id":"a","id":"b"}` gives column 14. MINIMAL is 64 bytes long, which puts the stray
// `x` after a space at column 66.
TEST(ConnectionConfigTest, OnlyTheTextReaderSeesDuplicatesTrailingTextAndSyntax) {
  struct Row {
    std::string input;
    std::string error;
  };
  const Row rows[] = {
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      // Also when the first value was null.
      {minimal_with(R"("version":null,"version":"2.x")"), "duplicate field `version` at line 1 column 88"},
      {R"({"proxyConfig":{"enabled":true,"host":"p","host":"q"}})", "duplicate field `host` at line 1 column 48"},
      {R"({"driverConfig":{"s3":{"smmsToken":"a","smmsToken":"b"}}})",
       "duplicate field `smmsToken` at line 1 column 50"},
      {std::string(MINIMAL) + " x", "trailing characters at line 1 column 66"},
      {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a" "name":"n"})", "expected `,` or `}` at line 1 column 11"},
      // Unknown keys are skipped, but their values must still be JSON.
      {R"({"other":[1,}],"id":"a"})", "expected value at line 1 column 13"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto config = connection_config_from_text(row.input);
    // Has to be the fatal form, because the next check reads error(), which is only there when
    // reading failed.
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), row.error);
  }

  // A parsed value holds the last of two equal keys.
  auto value = connection_config_from_value(Json::parse(minimal_with(R"("id":"second")")));
  // The spliced "id" repeats the one already in MINIMAL. The text reader would refuse this input
  // as a duplicate; here the earlier "a" has been overwritten during parsing, before the reader
  // runs.
  ASSERT_TRUE(value.has_value()) << value.error().render();
  EXPECT_EQ(value->id, "second");
}

// With two bad members, the one met first decides the error, so the same JSON fails differently in
// the two readers. Text is read as written and stops at "port"; the value stops at "host".
TEST(ConnectionConfigTest, ValuesAreReadInTheValuesKeyOrder) {
  // A parsed value keeps its keys sorted, so "host" is met before "port".
  auto config = connection_config_from_value(Json::parse(R"({"port":"x","host":5})"));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error(), "invalid type: integer `5`, expected a string");
  auto text = connection_config_from_text(R"({"port":"x","host":5})");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "invalid type: string \"x\", expected u16 at line 1 column 11");
}

// A record may also be given as an array whose positions follow the declaration order of the 21
// fields. What matters for a short array is the first missing position without a default, and its
// index is the number in "invalid length".
TEST(ConnectionConfigTest, ArrayFormTakesPositionsAndDefaultsOnlyTrailingDefaultedOnes) {
  // Fills positions 0 to 18 and leaves out the last two, "created_at" and "updated_at". Both can
  // be defaulted, so this short array is still accepted.
  const std::string NINETEEN =
      R"(["a","n",null,"iotdb","1.x","h",1,null,null,null,true,5,30,60,"InfluxQL",null,null,null,null])";
  auto config = connection_config_from_text(NINETEEN);
  ASSERT_TRUE(config.has_value()) << config.error().render();
  EXPECT_EQ(config->db_type, DbType::IoTDb);
  EXPECT_FALSE(config->created_at.has_value());
  // The value reader must accept the same array and produce the same record, compared here through
  // the written form.
  EXPECT_EQ(written_from_value(NINETEEN), serialize_connection_config(*config));

  struct Row {
    std::string input;
    std::string from_text;
    std::string from_value;
  };
  // One element more than the record has fields. The text reader stops after 21 and finds a comma
  // where the array should close, while the value reader knows the full length and reports 22.
  const std::string TWENTY_TWO =
      R"(["a","n",null,"influxdb","1.x","h",1,null,null,null,true,5,30,60,"InfluxQL",null,null,null,null,null,null,"extra"])";
  // In the three-element row, positions 3 and 4 are filled by defaults and position 5, "host", is
  // the first that cannot be, hence "invalid length 5" and not 3.
  const Row rows[] = {
      // "dbType" and "version" may be left out, "host" may not.
      {R"(["a","n","d"])", "invalid length 5, expected struct ConnectionConfig with 21 elements at line 1 column 13",
       "invalid length 5, expected struct ConnectionConfig with 21 elements"},
      // Optional keys are no exception: position 15 is "proxyConfig".
      {R"(["a","n",null,"influxdb","1.x","h",1,null,null,null,true,5,30,60,"InfluxQL"])",
       "invalid length 15, expected struct ConnectionConfig with 21 elements at line 1 column 76",
       "invalid length 15, expected struct ConnectionConfig with 21 elements"},
      {TWENTY_TWO, "trailing characters at line 1 column 107", "invalid length 22, expected fewer elements in array"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto text = connection_config_from_text(row.input);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), row.from_text);
    auto value = connection_config_from_value(Json::parse(row.input));
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), row.from_value);
  }

  // Nested records in the array form: the settings records need every position, IoTDB's are defaulted.
  std::string nulls;
  // Builds 24 nulls, one fewer than S3Config has fields. All of them are acceptable values, so the
  // length is the only thing left to fail. The opening part takes 23 bytes, the nulls and commas
  // 119, and the closing bracket is column 143.
  for (int index = 0; index < 24; ++index) nulls += index == 0 ? "null" : ",null";
  auto short_s3 = connection_config_from_text(R"({"driverConfig":{"s3":[)" + nulls + "]}}");
  ASSERT_FALSE(short_s3.has_value());
  EXPECT_EQ(short_s3.error(), "invalid length 24, expected struct S3Config with 25 elements at line 1 column 143");
  auto long_proxy = connection_config_from_value(Json::parse(R"({"proxyConfig":[true,"p",1,null,null,"http",7]})"));
  ASSERT_FALSE(long_proxy.has_value());
  EXPECT_EQ(long_proxy.error(), "invalid length 7, expected fewer elements in array");
  auto iotdb = connection_config_from_text(minimal_with(R"("driverConfig":{"iotdb":[8]})"));
  ASSERT_TRUE(iotdb.has_value()) << iotdb.error().render();
  // Starts from the defaults and changes only the first field, because the one-element array `[8]`
  // fills position 0 and leaves the others defaulted.
  IoTDBConfig expected;
  expected.session_pool_size = 8;
  EXPECT_EQ(iotdb->driver_config->iotdb, expected);
}

// Reads a record with one nested member and checks that writing completes it. Keys missing from
// the input come back as null or as their default, in declaration order, and the unknown key in
// the "s3" row disappears.
TEST(ConnectionConfigTest, NestedRecordsWriteEveryKeyWithNullForAbsentValues) {
  struct Row {
    std::string member;   // spliced into MINIMAL
    std::string written;  // what replaces `"driverConfig":null` or `"proxyConfig":null`
    std::string replaced;
  };
  const Row rows[] = {
      {R"("driverConfig":{})", R"("driverConfig":{"iotdb":null,"s3":null})", R"("driverConfig":null)"},
      {R"("driverConfig":{"iotdb":{"fetchSize":7}})",
       R"("driverConfig":{"iotdb":{"sessionPoolSize":5,"enableCompression":true,"timeZone":"Asia/Shanghai",)"
       R"("fetchSize":7,"enableRedirection":true,"maxRetryCount":3,"retryIntervalMs":1000},"s3":null})",
       R"("driverConfig":null)"},
      {R"("driverConfig":{"s3":{"endpoint":"e","accessKey":"k","unknown":1}})",
       R"("driverConfig":{"iotdb":null,"s3":{"provider":null,"endpoint":"e","region":null,"accessKey":"k",)"
       R"("secretKey":null,"useSSL":null,"pathStyle":null,"sessionToken":null,"signatureVersion":null,)"
       R"("cosAppId":null,"storagePath":null,"customDomain":null,"urlSuffix":null,"proxyUrl":null,)"
       R"("qiniuAccessUrl":null,"upyunOperator":null,"upyunOperatorPassword":null,"upyunServiceName":null,)"
       R"("upyunAccelerateUrl":null,"githubRepo":null,"githubBranch":null,"githubToken":null,"smmsToken":null,)"
       R"("smmsBackupDomain":null,"imgurClientId":null}})",
       R"("driverConfig":null)"},
      {R"("proxyConfig":{"enabled":false,"host":"p","port":3128,"proxyType":"socks5"})",
       R"("proxyConfig":{"enabled":false,"host":"p","port":3128,"username":null,"password":null,"proxyType":"socks5"})",
       R"("proxyConfig":null)"},
      {R"("proxyConfig":null)", R"("proxyConfig":null)", R"("proxyConfig":null)"},
      {R"("v2Config":{"apiToken":"t","organization":"o","v1CompatibilityApi":false})",
       R"("v2Config":{"apiToken":"t","organization":"o","bucket":null,"v1CompatibilityApi":false})",
       R"("v2Config":null)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.member);
    // The member is added at the end of the input but expected at its declared place in the
    // output, so this also shows that input order does not carry over.
    EXPECT_EQ(written_from_text(minimal_with(row.member)), minimal_written_with(row.replaced, row.written));
  }
}

// A record with values in all top-level fields, shared by the writing and copying tests. It mixes
// in a quote, a newline and some absent nested values so that escaping and nulls are exercised;
// changing a value here means changing the compact and indented expectations too.
ConnectionConfig full_record() {
  ConnectionConfig config;
  config.id = "c1";
  config.name = "Prod \"eu\"";
  config.description = "line1\nline2";
  config.db_type = DbType::ObjectStorage;
  config.version = "2.x";
  config.host = "db.example";
  config.port = 8086;
  config.username = "admin";
  config.password = "s3cret";
  config.database = "metrics";
  config.ssl = true;
  config.timeout = 10;
  config.connection_timeout = 5;
  config.query_timeout = 120;
  config.default_query_language = "Flux";
  // Filled by position, so the values must follow the member order of ProxyConfig. The nullopt is
  // the password, which is expected to be written as null.
  config.proxy_config = ProxyConfig{true, "proxy", 3128, "pu", std::nullopt, ProxyType::Socks5};
  config.retention_policy = "autogen";
  config.v2_config = InfluxDBV2Config{"tok", "org", std::nullopt, true};
  // Only three of the 25 fields are set, and not in declaration order; the writer must still put
  // "endpoint" before "secretKey" and "useSSL".
  S3Config s3;
  s3.endpoint = "s3.local";
  s3.use_ssl = false;
  s3.secret_key = "sk";
  config.driver_config = DatabaseDriverConfig{IoTDBConfig{}, s3};
  // Seven fractional digits are written back as nine, .123456700, while the whole second in
  // updated_at gets no fraction at all.
  config.created_at = parse_rfc3339("2024-05-01T02:00:00.1234567Z").value();
  config.updated_at = parse_rfc3339("2024-05-01T02:00:00Z").value();
  return config;
}

// The "s3" object as the compact form writes it, kept apart to keep the full expectation readable.
constexpr std::string_view FULL_S3_COMPACT =
    R"({"provider":null,"endpoint":"s3.local","region":null,"accessKey":null,"secretKey":"sk","useSSL":false,)"
    R"("pathStyle":null,"sessionToken":null,"signatureVersion":null,"cosAppId":null,"storagePath":null,)"
    R"("customDomain":null,"urlSuffix":null,"proxyUrl":null,"qiniuAccessUrl":null,"upyunOperator":null,)"
    R"("upyunOperatorPassword":null,"upyunServiceName":null,"upyunAccelerateUrl":null,"githubRepo":null,)"
    R"("githubBranch":null,"githubToken":null,"smmsToken":null,"smmsBackupDomain":null,"imgurClientId":null})";

// Pins one record in its three output forms and then reads them back. Compact and indented text
// use declaration order; the in-memory value sorts its keys, so it is checked by fragments.
TEST(ConnectionConfigTest, WritesTheFullRecordCompactIndentedAndAsASortedValue) {
  const auto config = full_record();
  const std::string compact =
      R"({"id":"c1","name":"Prod \"eu\"","description":"line1\nline2","dbType":"object-storage","version":"2.x",)"
      R"("host":"db.example","port":8086,"username":"admin","password":"s3cret","database":"metrics","ssl":true,)"
      R"("timeout":10,"connectionTimeout":5,"queryTimeout":120,"defaultQueryLanguage":"Flux",)"
      R"("proxyConfig":{"enabled":true,"host":"proxy","port":3128,"username":"pu","password":null,"proxyType":"socks5"},)"
      R"("retentionPolicy":"autogen","v2Config":{"apiToken":"tok","organization":"org","bucket":null,"v1CompatibilityApi":true},)"
      R"("driverConfig":{"iotdb":{"sessionPoolSize":5,"enableCompression":true,"timeZone":"Asia/Shanghai","fetchSize":10000,)"
      R"("enableRedirection":true,"maxRetryCount":3,"retryIntervalMs":1000},"s3":)" +
      std::string(FULL_S3_COMPACT) +
      R"(},"created_at":"2024-05-01T02:00:00.123456700Z","updated_at":"2024-05-01T02:00:00Z"})";
  EXPECT_EQ(serialize_connection_config(config), compact);

  // Two spaces per level, one space after the colon and no newline after the last brace. The
  // comparison is exact, so whitespace inside this literal matters.
  const std::string indented = R"({
  "id": "c1",
  "name": "Prod \"eu\"",
  "description": "line1\nline2",
  "dbType": "object-storage",
  "version": "2.x",
  "host": "db.example",
  "port": 8086,
  "username": "admin",
  "password": "s3cret",
  "database": "metrics",
  "ssl": true,
  "timeout": 10,
  "connectionTimeout": 5,
  "queryTimeout": 120,
  "defaultQueryLanguage": "Flux",
  "proxyConfig": {
    "enabled": true,
    "host": "proxy",
    "port": 3128,
    "username": "pu",
    "password": null,
    "proxyType": "socks5"
  },
  "retentionPolicy": "autogen",
  "v2Config": {
    "apiToken": "tok",
    "organization": "org",
    "bucket": null,
    "v1CompatibilityApi": true
  },
  "driverConfig": {
    "iotdb": {
      "sessionPoolSize": 5,
      "enableCompression": true,
      "timeZone": "Asia/Shanghai",
      "fetchSize": 10000,
      "enableRedirection": true,
      "maxRetryCount": 3,
      "retryIntervalMs": 1000
    },
    "s3": {
      "provider": null,
      "endpoint": "s3.local",
      "region": null,
      "accessKey": null,
      "secretKey": "sk",
      "useSSL": false,
      "pathStyle": null,
      "sessionToken": null,
      "signatureVersion": null,
      "cosAppId": null,
      "storagePath": null,
      "customDomain": null,
      "urlSuffix": null,
      "proxyUrl": null,
      "qiniuAccessUrl": null,
      "upyunOperator": null,
      "upyunOperatorPassword": null,
      "upyunServiceName": null,
      "upyunAccelerateUrl": null,
      "githubRepo": null,
      "githubBranch": null,
      "githubToken": null,
      "smmsToken": null,
      "smmsBackupDomain": null,
      "imgurClientId": null
    }
  },
  "created_at": "2024-05-01T02:00:00.123456700Z",
  "updated_at": "2024-05-01T02:00:00Z"
})";
  EXPECT_EQ(to_indented_json_text(config), indented);

  // In memory every object keeps its keys in byte order.
  const std::string sorted = connection_config_to_value({config}).dump();
  // "connectionTimeout" sorts ahead of "created_at" because `o` comes before `r`. The 24
  // characters cover the list bracket, the opening brace, the first member and its comma.
  EXPECT_EQ(sorted.substr(0, 24), R"([{"connectionTimeout":5,)");
  EXPECT_NE(
      sorted.find(
          R"("proxyConfig":{"enabled":true,"host":"proxy","password":null,"port":3128,"proxyType":"socks5","username":"pu"})"),
      std::string::npos);
  EXPECT_NE(
      sorted.find(R"("v2Config":{"apiToken":"tok","bucket":null,"organization":"org","v1CompatibilityApi":true})"),
      std::string::npos);
  EXPECT_NE(
      sorted.find(R"("iotdb":{"enableCompression":true,"enableRedirection":true,"fetchSize":10000,"maxRetryCount":3,)"
                  R"("retryIntervalMs":1000,"sessionPoolSize":5,"timeZone":"Asia/Shanghai"})"),
      std::string::npos);
  EXPECT_NE(sorted.find(R"("s3":{"accessKey":null,)"), std::string::npos);
  // "version" comes last, after "v2Config", since the digit `2` sorts before the letter `e`. The
  // final 17 characters are that member plus the closing brace and bracket.
  EXPECT_EQ(sorted.substr(sorted.size() - 17), R"("version":"2.x"}])");
  // Counts the keys of the first list element, so a field that is dropped or added in the value
  // form is caught even though the fragments above do not cover it.
  EXPECT_EQ(connection_config_to_value({config})[0].size(), 21u);

  // Every form reads back as the same record.
  EXPECT_EQ(connection_config_from_text(compact), config);
  EXPECT_EQ(connection_config_from_text(indented), config);
  // The default-constructed record goes along to show that empty texts and absent values survive
  // the round trip as well, and that the order of the list is kept.
  auto list = connection_configs_from_value(connection_config_to_value({config, ConnectionConfig{}}));
  ASSERT_TRUE(list.has_value()) << list.error().render();
  EXPECT_EQ(*list, (std::vector<ConnectionConfig>{config, ConnectionConfig{}}));
}

// Changes the copy at three depths, a top-level text, a field of the proxy record and a field
// inside the nested "s3" record, then checks that the source kept its values. A copy that shared
// any of these nested records would show the change in both.
TEST(ConnectionConfigTest, CopiesShareNothingWithTheSource) {
  const auto source = full_record();
  auto copy = clone_connection_config(source);
  copy.password = "changed";
  copy.driver_config->s3->secret_key.reset();
  copy.proxy_config->host += "-2";
  EXPECT_EQ(source.password, "s3cret");
  EXPECT_EQ(source.driver_config->s3->secret_key, "sk");
  EXPECT_EQ(source.proxy_config->host, "proxy");
}

// One bad record fails the whole list, and the error is that record's own message without an index
// or position. Unknown keys inside an element are ignored, as they are for a single record.
TEST(ConnectionConfigTest, ListReaderIsAllOrNothing) {
  struct Row {
    std::string input;
    std::string result;  // number of records, or the error
  };
  // The first record is valid and the second lacks "host", which shows that records already read
  // are not returned when a later one fails.
  const std::string second_without_host =
      R"([)" + std::string(MINIMAL) + R"(,{"id":"b","name":"n","port":1,"ssl":true,"timeout":5}])";
  const Row rows[] = {
      {"[]", "0"},
      {"[" + std::string(MINIMAL) + "," + minimal_with(R"("extra":{"x":1})") + "]", "2"},
      {second_without_host, "missing field `host`"},
      {std::string(MINIMAL), "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto list = connection_configs_from_value(Json::parse(row.input));
    // Turns the outcome into text, so the count and the error message can share one column.
    EXPECT_EQ(list ? std::to_string(list->size()) : list.error().render(), row.result);
  }
}

// Runs the record through the command table, where the type of the lambda's parameter decides how
// the "config" argument is decoded. The reader's message must arrive unchanged behind a prefix
// naming the argument and the command.
TEST(ConnectionConfigTest, IsACommandArgumentWithTheSameTexts) {
  ipc::CommandTable table;
  table.add_async("create_connection", {"config"}, [](ConnectionConfig config) { return Json(config.id); });
  ipc::StateRegistry state;
  testing::FakeShell shell;
  ipc::CommandEnv env{state, shell};
  // Calls the registered handler directly and returns the answer as JSON text or the error as it
  // stands. That is why the successful case expects "a" with its quotes.
  auto run = [&](const char* args) {
    ipc::Call call{"create_connection", Json::parse(args), false, "main", nullptr};
    auto answer = table.find("create_connection")->handler(call, env);
    return answer ? answer->dump() : answer.error();
  };
  EXPECT_EQ(run(R"({"config":{"id":"a","name":"n","host":"h","port":1,"ssl":true,"timeout":5}})"), "\"a\"");
  EXPECT_EQ(run(R"({"config":{"id":"a","port":1}})"),
            "invalid args `config` for command `create_connection`: missing field `name`");
  EXPECT_EQ(run(R"({"config":"x"})"),
            "invalid args `config` for command `create_connection`: invalid type: string \"x\", expected struct "
            "ConnectionConfig");

  // The same phrase ends the wrong-type message above, so the decoder and the reader have to agree
  // on it.
  EXPECT_EQ(Decoder<ConnectionConfig>::expecting(), "struct ConnectionConfig");
  // Several required keys are missing here, and "name" is reported because it is the first of them
  // in declaration order.
  auto decoded = Decoder<ConnectionConfig>::decode(Json::parse(R"({"id":"a"})"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), "missing field `name`");
  EXPECT_EQ(Decoder<DbType>::decode(Json("iotdb")), DbType::IoTDb);
  // The wire names are the spellings used in JSON, which differ from the enumerator names.
  EXPECT_EQ(wire_name(DbType::ObjectStorage), "object-storage");
  EXPECT_EQ(wire_name(ProxyType::Socks5), "socks5");
}

}  // namespace
}  // namespace tessaline::utils
