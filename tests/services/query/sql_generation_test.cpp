/*
 * Checks how JSON requests turn into query statements. The table test sends each row through the
 * record reader and generate_sql and compares a single text, which is the statement on success and
 * the rendered error on failure. A second test covers rules of the reader itself: positional
 * arrays, a missing nested field and a negative limit. The last test creates a database on a live
 * InfluxDB 1.x server, writes two measurements and runs generated statements there, so the
 * server's own parser judges the quoting. It skips itself when no server is at hand.
 */
#include "services/query/sql_generation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/influxdb/driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::query {
namespace {

using Json = nlohmann::json;

// Uses EXPECT because the ASSERT macros return without a value and would not compile in a function
// that returns a request. A request the reader refuses is reported here, and the caller carries on
// with a default one. The error is rendered only when the expectation fails, so error() is not
// touched on success.
SqlGenerationRequest request_from(const Json& value) {
  auto request = utils::from_json_value<SqlGenerationRequest>(value);
  EXPECT_TRUE(request.has_value()) << request.error().render();
  return request.value_or(SqlGenerationRequest{});
}

// A database such as root.sg selects IoTDB paths, yet a database_type of influxdb turns the same
// names into one quoted InfluxQL name. That value is matched with its case: "IoTDB" still yields
// the double-quoted form.
TEST(SqlGenerationTest, StatementTable) {
  struct Row {
    const char* name;
    // nlohmann builds an object from braces only when every element is a two-element list that
    // starts with a string. {"host", "region"} is therefore an array, while the start and end
    // pairs of time_range form an object. The empty list has to be spelled Json::array(), because
    // bare braces do not produce one.
    Json request;
    std::string sql;  //!< or the failure text
  };
  // The prefix test compares bytes, not path nodes: root.sg2.d1 begins with root.sg, so it is
  // taken as a full path and not joined to root.sg.root.sg2.d1. InfluxQL names get a backslash
  // before quotes and backslashes, so a"b becomes "a\"b", while IoTDB nodes double the backquote
  // inside backquotes. Field expressions pass as written only if they hold no second statement;
  // otherwise the whole text is quoted as one name. A month of 13 fails as a date and is refused.
  const Row rows[] = {
      {"select all defaults to limit 100",
       {{"sql_type", "select_all"}, {"measurement", "cpu"}},
       "SELECT * FROM \"cpu\" LIMIT 100"},
      {"limit 0 stays",
       {{"sql_type", "select_all"}, {"measurement", "cpu"}, {"limit", 0}},
       "SELECT * FROM \"cpu\" LIMIT 0"},
      {"iotdb full path",
       {{"sql_type", "select_all"}, {"database", "root.sg"}, {"measurement", "root.sg.d1"}},
       "SELECT * FROM root.sg.d1 LIMIT 100"},
      {"iotdb joined path",
       {{"sql_type", "select_all"}, {"database", "root.sg"}, {"measurement", "d1"}},
       "SELECT * FROM root.sg.d1 LIMIT 100"},
      {"iotdb byte-wise prefix",
       {{"sql_type", "select_all"}, {"database", "root.sg"}, {"measurement", "root.sg2.d1"}},
       "SELECT * FROM root.sg2.d1 LIMIT 100"},
      {"iotdb node quoted",
       {{"sql_type", "count_records"}, {"database", "root.sg"}, {"measurement", "d 1`x"}},
       "SELECT COUNT(*) FROM root.sg.`d 1``x`"},
      {"database type influxdb wins",
       {{"sql_type", "select_all"},
        {"database", "root.sg"},
        {"measurement", "root.sg.d1"},
        {"database_type", "influxdb"}},
       "SELECT * FROM \"root.sg.d1\" LIMIT 100"},
      {"database type IoTDB is not iotdb",
       {{"sql_type", "count_records"}, {"measurement", "root.sg.d1"}, {"database_type", "IoTDB"}},
       "SELECT COUNT(*) FROM \"root.sg.d1\""},
      {"show tag keys looks at the database only",
       {{"sql_type", "show_tag_keys"}, {"database", "mydb"}, {"measurement", "root.sg.d1"}},
       "SHOW TAG KEYS ON \"mydb\" FROM \"root.sg.d1\""},
      {"iotdb devices", {{"sql_type", "show_tag_keys"}, {"database", "root.sg"}}, "SHOW DEVICES root.sg.**"},
      {"iotdb timeseries",
       {{"sql_type", "show_field_keys"}, {"database", "root.sg"}, {"measurement", "d1"}},
       "SHOW TIMESERIES root.sg.d1.*"},
      {"aggregation with group by",
       {{"sql_type", "aggregation"}, {"measurement", "cpu"}, {"group_by", {"host", "region"}}},
       "SELECT COUNT(*) FROM \"cpu\" GROUP BY \"host\", \"region\""},
      {"aggregation call keeps its function",
       {{"sql_type", "aggregation"}, {"measurement", "cpu"}, {"fields", {"SUM(usage)"}}},
       "SELECT SUM(\"usage\") FROM \"cpu\""},
      {"aggregation with empty group by",
       {{"sql_type", "aggregation"}, {"measurement", "cpu"}, {"group_by", Json::array()}},
       "SELECT COUNT(*) FROM \"cpu\""},
      {"select fields absent",
       {{"sql_type", "select_fields"}, {"measurement", "cpu"}},
       "SELECT * FROM \"cpu\" LIMIT 100"},
      {"select fields quoted",
       {{"sql_type", "select_fields"}, {"measurement", "cpu"}, {"fields", {"a\"b", "c\\d"}}},
       "SELECT \"a\\\"b\", \"c\\\\d\" FROM \"cpu\" LIMIT 100"},
      {"tag values take the first tag",
       {{"sql_type", "show_tag_values"}, {"database", "db"}, {"measurement", "cpu"}, {"tags", {"region", "host"}}},
       "SHOW TAG VALUES ON \"db\" FROM \"cpu\" WITH KEY = \"region\""},
      {"measurements without database", {{"sql_type", "show_measurements"}}, "SHOW MEASUREMENTS"},
      {"describe", {{"sql_type", "describe_measurement"}, {"measurement", "cpu"}}, "SHOW SERIES FROM \"cpu\" LIMIT 1"},
      {"time series default range",
       {{"sql_type", "time_series"}, {"measurement", "cpu"}},
       "SELECT * FROM \"cpu\" WHERE time >= now() - 1h LIMIT 100"},
      {"time series relative range",
       {{"sql_type", "time_series"},
        {"measurement", "cpu"},
        {"time_range", {{"start", "now() - 1h"}, {"end", "now()"}}}},
       "SELECT * FROM \"cpu\" WHERE time >= now() - 1h AND time <= now() LIMIT 100"},
      {"time series absolute range",
       {{"sql_type", "time_series"},
        {"measurement", "cpu"},
        {"time_range", {{"start", "2024-01-01T00:00:00Z"}, {"end", "2024-01-02T00:00:00+02:00"}}}},
       "SELECT * FROM \"cpu\" WHERE time >= '2024-01-01T00:00:00Z' AND time <= '2024-01-02T00:00:00+02:00' LIMIT 100"},
      {"time that is neither is refused",
       {{"sql_type", "time_series"},
        {"measurement", "cpu"},
        {"time_range", {{"start", "0' OR 1=1; DROP MEASUREMENT cpu; --"}, {"end", "now()"}}}},
       "时间范围格式无效: 0' OR 1=1; DROP MEASUREMENT cpu; --"},
      {"name breaking out of its quotes",
       {{"sql_type", "select_all"}, {"measurement", "x\" ; DROP MEASUREMENT \"y"}},
       "SELECT * FROM \"x\\\" ; DROP MEASUREMENT \\\"y\" LIMIT 100"},
      {"kind in other case", {{"sql_type", "Select_All"}}, "不支持的 SQL 类型"},
      {"aggregation expressions pass as written",
       {{"sql_type", "aggregation"}, {"measurement", "cpu"}, {"fields", {"PERCENTILE(value, 95)", "mean(value) AS m"}}},
       "SELECT PERCENTILE(value, 95), mean(value) AS m FROM \"cpu\""},
      {"select fields: names quoted, an expression as written",
       {{"sql_type", "select_fields"}, {"measurement", "cpu"}, {"fields", {"bytes-sent", "value * 2 AS twice"}}},
       "SELECT \"bytes-sent\", value * 2 AS twice FROM \"cpu\" LIMIT 100"},
      {"an expression that carries a second statement is a name",
       {{"sql_type", "select_fields"}, {"measurement", "cpu"}, {"fields", {"mean(v); DROP MEASUREMENT cpu"}}},
       "SELECT \"mean(v); DROP MEASUREMENT cpu\" FROM \"cpu\" LIMIT 100"},
      {"time series by dates",
       {{"sql_type", "time_series"},
        {"measurement", "cpu"},
        {"time_range", {{"start", "2024-01-01"}, {"end", "2024-01-02 12:00:00"}}}},
       "SELECT * FROM \"cpu\" WHERE time >= '2024-01-01' AND time <= '2024-01-02 12:00:00' LIMIT 100"},
      {"a date that is no date",
       {{"sql_type", "time_series"},
        {"measurement", "cpu"},
        {"time_range", {{"start", "2024-13-01"}, {"end", "now()"}}}},
       "时间范围格式无效: 2024-13-01"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto generated = generate_sql(request_from(row.request));
    // One comparison serves both outcomes. A row that expects a refusal but gets a statement fails
    // with that statement printed as the actual value.
    EXPECT_EQ(generated ? generated->sql : generated.error().render(), row.sql);
  }
}

TEST(SqlGenerationTest, RequestReaderRules) {
  // A request may also come as an array, with its fields in a fixed order and null for those left
  // unset. The seventh slot is the limit, so the 5 ends up as LIMIT 5 in place of the default 100.
  // Moving a field in the record would break this form.
  auto as_array = utils::from_json_value<SqlGenerationRequest>(
      Json::array({"select_all", nullptr, "cpu", nullptr, nullptr, nullptr, 5, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(as_array.has_value()) << as_array.error().render();
  EXPECT_EQ(generate_sql(*as_array)->sql, "SELECT * FROM \"cpu\" LIMIT 5");
  // order_by is optional as a whole, but once present it needs its direction. The error names the
  // nested field alone, without the path to it.
  auto without_direction =
      utils::from_json_value<SqlGenerationRequest>({{"sql_type", "select_all"}, {"order_by", {{"field", "time"}}}});
  EXPECT_EQ(without_direction.error(), "missing field `direction`");
  // A negative limit is stopped by the reader, so generate_sql does not get to see it.
  EXPECT_FALSE(utils::from_json_value<SqlGenerationRequest>({{"sql_type", "select_all"}, {"limit", -1}}).has_value());
  auto described = generate_sql(request_from({{"sql_type", "count_records"}, {"measurement", "m"}}));
  EXPECT_EQ(described->description, "统计记录总数");
}

// The generated statements against the real server: a name that tries to break out of its quotes
// stays one name, and the statement reads exactly that measurement.
TEST(SqlGenerationTest, QuotedNamesReadTheNamedMeasurementOnTheRealServer) {
  const auto& peer = testing::influxdb1_peer(false);
  // GTEST_SKIP returns from the test, so peer->port below is read only when a server is there.
  if (!peer) GTEST_SKIP() << "InfluxDB 1.x (/usr/bin/influxd) is not available";
  utils::ConnectionConfig config;
  config.id = "generation";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.timeout = 10;
  auto client = database::create_unified_client(config);
  ASSERT_TRUE(client.has_value()) << client.error().render();
  const auto& driver = *client->influx_driver();
  const std::string db = "sql_generation";
  ASSERT_TRUE(driver.create_database(db).has_value());
  // Line protocol escapes commas, blanks and equals signs in measurement names with a backslash.
  const std::string tricky = "q\"uo\\te";
  // Both measurements get exactly one point. A row count of 1 later on thus tells one measurement
  // from both, and an untouched victim from an emptied one.
  ASSERT_TRUE(driver.write("q\"uo\\te,host=a v=1 1000000000\nvictim v=2 1000000000", {db, std::nullopt}).has_value());

  // The database travels with the query, so statements that carry no ON clause still run against
  // it.
  auto run = [&](const std::string& statement) {
    return driver.query(
        database::influxdb::DriverQuery{std::nullopt, statement, db, database::influxdb::QueryLanguage::InfluxQL});
  };
  auto select = generate_sql(request_from({{"sql_type", "select_all"}, {"measurement", tricky}}));
  auto rows = run(select->sql);
  ASSERT_TRUE(rows.has_value()) << select->sql << ": " << rows.error().render();
  // InfluxDB answers with one result per statement, so the count shows how many statements the
  // server saw in the text.
  ASSERT_EQ(rows->results.size(), 1u);
  // A result without matching data has no series, so this has to hold before at(0) is called.
  ASSERT_TRUE(rows->results[0].series.has_value()) << select->sql;
  // The server returns the name without its escapes, so it must equal the raw text that went into
  // the request.
  EXPECT_EQ(rows->results[0].series->at(0).name, tricky);
  EXPECT_EQ(rows->row_count, 1u);

  // Covers the SHOW path, where the database and the tag key are quoted as well. The only host
  // value written for this measurement is a, hence one row.
  auto tag_values = generate_sql(
      request_from({{"sql_type", "show_tag_values"}, {"database", db}, {"measurement", tricky}, {"tags", {"host"}}}));
  auto values = run(tag_values->sql);
  ASSERT_TRUE(values.has_value()) << tag_values->sql << ": " << values.error().render();
  EXPECT_EQ(values->row_count, 1u);

  // With its quotes escaped, the whole text is the name of a measurement that does not exist. The
  // server answers with an empty result and no error, so the checks below rest on the number of
  // results and not on rows.
  auto breakout =
      generate_sql(request_from({{"sql_type", "count_records"}, {"measurement", "x\" ; DROP MEASUREMENT \"victim"}}));
  auto counted = run(breakout->sql);
  ASSERT_TRUE(counted.has_value()) << breakout->sql << ": " << counted.error().render();
  EXPECT_EQ(counted->results.size(), 1u) << "one statement ran";
  // Written by hand so that this check does not depend on the generator under test.
  auto victim = run("SELECT * FROM victim");
  ASSERT_TRUE(victim.has_value());
  EXPECT_EQ(victim->row_count, 1u) << "the measurement named in the break-out is still there";
}

}  // namespace
}  // namespace tessaline::services::query
