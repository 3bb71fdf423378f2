/*
 * Runs the IoTDB client against a real server: opening sessions, reading rows with nulls, listing
 * the schema, and fetching large results to their end or to a row limit. Tests that write do so
 * inside a ScratchDatabase, which sends its statements through the test's own client and removes
 * the database when the test ends. Answers are then compared through two helpers that take the
 * first series of the first result.
 */
#include "database/iotdb/iotdb_official_client.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/iotdb_peer.hpp"
#include "support/stub_http_server.hpp"
#include "utils/config.hpp"

namespace tessaline::database {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

//! A database of this test process alone, dropped at the end.
struct ScratchDatabase {
  // Shared ownership makes sure that the destructor still has a client to send its DELETE with.
  std::shared_ptr<IoTDBBackend> client;
  std::string path;
  // Process ids come round again, so a database left by an earlier run may bear the same name and
  // is deleted first. Usually there is none and that statement fails, which is why its result is
  // ignored; the CREATE is the one that has to succeed.
  ScratchDatabase(std::shared_ptr<IoTDBBackend> owner, std::string_view name)
      : client(std::move(owner)), path(fmt::format("root.{}_{}", name, ::getpid())) {
    (void)client->execute_query("DELETE DATABASE " + path);
    auto created = client->execute_query("CREATE DATABASE " + path);
    EXPECT_TRUE(created.has_value()) << created.error().render();
  }
  // Runs also when an ASSERT leaves the test early, since that is a plain return from the test
  // body.
  ~ScratchDatabase() { (void)client->execute_query("DELETE DATABASE " + path); }
};

// An answer without results, without a series or with an empty list of series gives no rows. The
// checks must come in this order, as each one makes the next access valid.
std::vector<std::vector<json>> rows_of(const QueryResult& result) {
  if (result.results.empty() || !result.results[0].series || result.results[0].series->empty()) return {};
  return result.results[0].series->front().values.to_json();
}

// Has the same guards as rows_of and reads the same series, so the names line up with the cells.
std::vector<std::string> columns_of(const QueryResult& result) {
  if (result.results.empty() || !result.results[0].series || result.results[0].series->empty()) return {};
  return result.results[0].series->front().columns;
}

TEST(IotdbOfficialClient, SessionsOpenWithTheRightPasswordOnly) {
  TESSALINE_REQUIRE_IOTDB(peer);
  auto config = testing::iotdb_connection(peer);
  config.password = "not-the-password";
  auto refused = make_iotdb_official_client(config, {});
  auto connected = refused->connect();
  ASSERT_FALSE(connected.has_value());
  EXPECT_TRUE(connected.error().render().starts_with("打开IoTDB会话失败: 打开会话失败: "))
      << connected.error().render();
  EXPECT_FALSE(refused->has_session());

  auto client = make_iotdb_official_client(testing::iotdb_connection(peer), {});
  ASSERT_TRUE(client->connect().has_value());
  EXPECT_TRUE(client->has_session());
  // Dropping the client closes its session; a new one opens at once.
  client.reset();
  auto again = make_iotdb_official_client(testing::iotdb_connection(peer), {});
  // There is no connect() before this: a statement opens the session by itself when none is open.
  EXPECT_TRUE(again->execute_statement("SHOW VERSION").has_value());

  // The config still holds the wrong password, but nothing listens on this port, so the error is
  // about the connection and not about the login.
  config.port = testing::closed_loopback_port();
  auto unreachable = make_iotdb_official_client(config, {});
  auto failed = unreachable->connect();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "连接IoTDB服务器失败: 无法连接到IoTDB服务器");
}

TEST(IotdbOfficialClient, RowsWithNullsLandInTheirOwnRows) {
  TESSALINE_REQUIRE_IOTDB(peer);
  auto client = make_iotdb_official_client(testing::iotdb_connection(peer), {});
  ScratchDatabase database(client, "nulls");
  const std::string device = database.path + ".d1";
  // The series are created before the inserts so that their types are fixed and not inferred from
  // the literals. Each insert leaves two series out; if nulls were dropped instead of placed, the
  // -30 of time 3 would slide up into the row of time 2.
  for (const auto& statement : {
           fmt::format("CREATE TIMESERIES {}.s1 WITH DATATYPE=INT32", device),
           fmt::format("CREATE TIMESERIES {}.s2 WITH DATATYPE=TEXT", device),
           fmt::format("CREATE TIMESERIES {}.s3 WITH DATATYPE=DOUBLE", device),
           fmt::format("CREATE TIMESERIES {}.s4 WITH DATATYPE=BOOLEAN", device),
           fmt::format("INSERT INTO {}(timestamp, s1, s2) VALUES(1, 10, 'a')", device),
           fmt::format("INSERT INTO {}(timestamp, s3, s4) VALUES(2, 2.5, true)", device),
           fmt::format("INSERT INTO {}(timestamp, s1, s3) VALUES(3, -30, 3.5)", device),
       }) {
    auto done = client->execute_query(statement);
    ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().render();
  }
  auto result = client->execute_query(fmt::format("select s1, s2, s3, s4 from {}", device));
  ASSERT_TRUE(result.has_value()) << result.error().render();
  // Time is the first column although the query does not name it.
  EXPECT_THAT(columns_of(*result), ElementsAre("Time", device + ".s1", device + ".s2", device + ".s3", device + ".s4"));
  EXPECT_EQ(rows_of(*result),
            (std::vector<std::vector<json>>{
                {1, 10, "a", nullptr, nullptr}, {2, nullptr, nullptr, 2.5, true}, {3, -30, nullptr, 3.5, nullptr}}));
  EXPECT_EQ(result->row_count, 3u);

  // COUNT goes out as an update statement and still answers its row.
  auto counted = client->execute_query(fmt::format("COUNT TIMESERIES {}.**", database.path));
  ASSERT_TRUE(counted.has_value()) << counted.error().render();
  // Four series were created above, and the count comes without a Time column.
  EXPECT_EQ(rows_of(*counted), (std::vector<std::vector<json>>{{4}}));

  auto refused = client->execute_query(fmt::format("select s1 from {} where", device));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().render().starts_with("执行查询失败: ")) << refused.error().render();
  // COUNT goes out as an update, but its failure is a query's.
  auto miscounted = client->execute_query("COUNT TIMESERIES root.((");
  ASSERT_FALSE(miscounted.has_value());
  EXPECT_TRUE(miscounted.error().render().starts_with("执行查询失败: ")) << miscounted.error().render();

  // The server may hold other databases, so the groups are checked with Contains. Devices and
  // series are asked for inside the scratch database and can be matched in full.
  auto groups = client->get_storage_groups();
  ASSERT_TRUE(groups.has_value()) << groups.error().render();
  EXPECT_THAT(*groups, ::testing::Contains(database.path));
  auto devices = client->get_devices(database.path);
  ASSERT_TRUE(devices.has_value()) << devices.error().render();
  EXPECT_THAT(*devices, ElementsAre(device));
  auto series = client->get_timeseries(device);
  ASSERT_TRUE(series.has_value()) << series.error().render();
  // The names come back relative to the device, s1 and not the whole path.
  EXPECT_THAT(*series, UnorderedElementsAre("s1", "s2", "s3", "s4"));
}

TEST(IotdbOfficialClient, LargeResultsAreFetchedToTheEndOrMarkedTruncated) {
  TESSALINE_REQUIRE_IOTDB(peer);
  // Batches larger than the server's blocks (1,000 rows): its "more data" flag then goes false early.
  auto client = make_iotdb_official_client(testing::iotdb_connection(peer), {});
  ScratchDatabase database(client, "large");
  const std::string device = database.path + ".d1";
  ASSERT_TRUE(client->execute_query(fmt::format("CREATE TIMESERIES {}.v WITH DATATYPE=INT64", device)).has_value());
  constexpr int ROWS = 25'000;
  // Five inserts of 5000 rows give the times 1 to 25000 without a gap, with the value twice the
  // time. The inner loop writes a full 5000 each time, so ROWS has to stay a multiple of that.
  for (int first = 1; first <= ROWS; first += 5000) {
    std::string insert = fmt::format("INSERT INTO {}(timestamp, v) VALUES", device);
    for (int row = first; row < first + 5000; ++row)
      insert += fmt::format("{}({}, {})", row > first ? "," : "", row, row * 2);
    auto inserted = client->execute_query(insert);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().render();
  }

  auto all = client->execute_query(fmt::format("SELECT v FROM {}", device));
  ASSERT_TRUE(all.has_value()) << all.error().render();
  auto rows = rows_of(*all);
  // An ASSERT, because front() and back() need at least one row.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(ROWS));
  EXPECT_EQ(rows.front(), (std::vector<json>{1, 2}));
  EXPECT_EQ(rows.back(), (std::vector<json>{ROWS, 2 * ROWS}));
  // A complete result carries no messages, so their presence tells a caller that rows were cut.
  EXPECT_FALSE(all->messages.has_value());

  // The row limit belongs to the client, so a second one is made. It sees the same data because
  // the database lives on the server and not in the first client's session.
  auto capped_client =
      make_iotdb_official_client(testing::iotdb_connection(peer), IoTDBClientLimits{.max_rows = 12'000});
  auto capped = capped_client->execute_query(fmt::format("SELECT v FROM {}", device));
  ASSERT_TRUE(capped.has_value()) << capped.error().render();
  EXPECT_EQ(rows_of(*capped).size(), 12'000u);
  ASSERT_TRUE(capped->messages.has_value());
  EXPECT_EQ(capped->messages->front().type, MessageType::Warning);
  EXPECT_EQ(capped->messages->front().message, "结果超过 12000 行，只返回了前 12000 行");
  // The cut query was closed: the session goes on.
  EXPECT_TRUE(capped_client->execute_statement("SHOW VERSION").has_value());
}

}  // namespace
}  // namespace tessaline::database
