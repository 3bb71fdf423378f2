// What every InfluxDB driver promises through the one driver interface, checked once and stamped
// out per driver against the peer its own tests use: real InfluxDB 1.x servers (Debian's 1.6.7 and a
// current 1.13), a recording server that answers as a 2.x server does, the 2.x driver against the
// current 1.x's 2.x-compatible API, and the real InfluxDB 3 Core.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "database/influxdb/driver.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v3_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "peers/influxdb3_peer.hpp"
#include "support/peer_process.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"
#include "support/source_dir.hpp"

namespace tessaline::database::influxdb {
namespace {

using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

//! A driver's peer while a test runs, with what the shared checks need to know of it.
class DriverPeer {
 public:
  // Tests hold peers through a base pointer, so the destructor must be virtual: otherwise V1Peer's
  // would not run and its scratch database would stay on the server.
  virtual ~DriverPeer() = default;
  //! A driver connected to the peer.
  virtual std::shared_ptr<const InfluxDriver> driver() const = 0;
  //! A driver of the same kind for a port on which nothing listens.
  virtual std::shared_ptr<const InfluxDriver> unreachable() const = 0;
  //! A statement in the driver's own language and the rows the peer answers it with.
  virtual DriverQuery statement() const = 0;
  // The row total over all series of the answer to statement(). A peer that changes its data or
  // its statement must change this number too.
  virtual std::uint64_t rows() const = 0;
};

// One row of the table the tests are stamped from. The name becomes part of a GoogleTest test
// name, so it must be unique and hold only letters, digits and underscores; version and kind are
// what the driver's info() must report.
struct DriverKind {
  std::string name;
  std::string version;
  InfluxVersion kind;
  //! The peer, or nullptr with the reason when it cannot be had here.
  std::function<std::unique_ptr<DriverPeer>(std::string& skip_reason)> start;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct, which has no stream operator, would show up as raw bytes.
void PrintTo(const DriverKind& kind, std::ostream* out) { *out << kind.name; }

// Unwraps a factory's result. A failure is recorded with EXPECT, because ASSERT cannot be used in
// a function that returns a value, and nullptr comes back. The error is read only when the check
// fails, so a good result never has error() called on it.
std::shared_ptr<const InfluxDriver> made(DriverResult<std::shared_ptr<const InfluxDriver>> driver) {
  EXPECT_TRUE(driver) << driver.error().render();
  return driver ? *driver : nullptr;
}

ConnectionConfig base_config(std::uint16_t port) {
  ConnectionConfig config;
  config.id = "conformance";
  config.name = "conformance";
  config.host = "127.0.0.1";
  config.port = port;
  config.timeout = 10;
  return config;
}

//! A scratch database on the real server, with two points, dropped afterwards.
class V1Peer final : public DriverPeer {
 public:
  // The body can already call driver() because peer_ and database_ are both initialised before it
  // runs. The two points share a measurement and have no tags, so only their different timestamps
  // keep the second from overwriting the first; rows() depends on that.
  explicit V1Peer(testing::InfluxDb1Peer peer) : peer_(std::move(peer)) {
    auto admin = driver();
    EXPECT_TRUE(admin->create_database(database_));
    EXPECT_TRUE(admin->write("m v=1 1000000000\nm v=2 2000000000", {database_, std::nullopt}));
  }
  // Runs while peer_ and database_ still exist, since members are destroyed after the body. The
  // result of the drop is not checked.
  ~V1Peer() override { driver()->drop_database(database_); }
  std::shared_ptr<const InfluxDriver> driver() const override { return made(make_v1_driver(config(peer_.port))); }
  std::shared_ptr<const InfluxDriver> unreachable() const override {
    // Only the port differs from driver(), so a failure comes from the connection and not from
    // other settings.
    return made(make_v1_driver(config(testing::closed_loopback_port())));
  }
  DriverQuery statement() const override {
    return {std::nullopt, "SELECT * FROM m", database_, QueryLanguage::InfluxQL};
  }
  std::uint64_t rows() const override { return 2; }
  const std::string& database() const { return database_; }

 private:
  ConnectionConfig config(std::uint16_t port) const {
    auto config = base_config(port);
    config.version = "1.x";
    config.username = peer_.username;
    config.password = peer_.password;
    return config;
  }
  testing::InfluxDb1Peer peer_;
  // The process id keeps test processes that run at the same time on one server apart. Within a
  // process the name is constant, so two V1Peer objects must not be alive together on the same
  // server: the first one destroyed would drop the other's data.
  std::string database_ = "conformance_" + std::to_string(::getpid());
};

//! Answers as a 2.x server: the bucket list for the connection test, 1.x-style JSON for InfluxQL.
class V2Peer final : public DriverPeer {
 public:
  std::shared_ptr<const InfluxDriver> driver() const override { return made(make_v2_driver(config(server_.port()))); }
  std::shared_ptr<const InfluxDriver> unreachable() const override {
    return made(make_v2_driver(config(testing::closed_loopback_port())));
  }
  DriverQuery statement() const override {
    return {std::nullopt, "SELECT * FROM cpu", std::string("b"), QueryLanguage::InfluxQL};
  }
  std::uint64_t rows() const override { return 2; }

 private:
  static ConnectionConfig config(std::uint16_t port) {
    auto config = base_config(port);
    config.version = "2.x";
    config.v2_config = InfluxDBV2Config{"tok-2", "acme", std::nullopt, false};
    return config;
  }
  // Picks the answer by the start of the request target, because a query string may follow the
  // path. A target such as /api/v2/query does not start with /query and so gets the 404.
  static StubResponse answer(const StubRequest& request) {
    StubResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    if (request.target.starts_with("/api/v2/buckets")) {
      response.body = R"({"buckets":[{"id":"b1","name":"b","orgID":"o1"}]})";
    } else if (request.target.starts_with("/query")) {
      // One series with the value rows [1,2] and [3,4], which is where the 2 of rows() comes from.
      response.body =
          R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"],"values":[[1,2],[3,4]]}]}]})";
    } else {
      response.status = 404;
      response.body = R"({"code":"not found","message":"path not found"})";
    }
    return response;
  }
  StubHttpServer server_{answer};
};

//! The 2.x driver against a current 1.x server's 2.x-compatible API, "user:password" its token.
class V2OnV1Peer final : public DriverPeer {
 public:
  // peer_ is declared before setup_, so setup_ copies the member that has already been filled and
  // not the moved-from parameter. Swapping the two declarations would break this.
  explicit V2OnV1Peer(testing::InfluxDb1Peer peer) : peer_(std::move(peer)), setup_(peer_) {}
  std::shared_ptr<const InfluxDriver> driver() const override { return made(make_v2_driver(config(peer_.port))); }
  std::shared_ptr<const InfluxDriver> unreachable() const override {
    return made(make_v2_driver(config(testing::closed_loopback_port())));
  }
  DriverQuery statement() const override {
    return {std::nullopt, "SELECT * FROM m", setup_.database(), QueryLanguage::InfluxQL};
  }
  std::uint64_t rows() const override { return 2; }

 private:
  ConnectionConfig config(std::uint16_t port) const {
    auto config = base_config(port);
    config.version = "2.x";
    // Both credentials are dereferenced, so the peer must carry a username and a password. The
    // user "u" with password "p" gives the token "u:p".
    config.v2_config = InfluxDBV2Config{*peer_.username + ":" + *peer_.password, "", std::nullopt, false};
    return config;
  }
  testing::InfluxDb1Peer peer_;
  V1Peer setup_;  //!< the scratch database with its two points
};

//! The real InfluxDB 3 Core, with its token, reading a table of three rows of its own.
class V3Peer final : public DriverPeer {
 public:
  // The rows are written before any test can query them, with timestamps 1, 2 and 3 so that none
  // replaces another. The database is a shared constant, so the table name alone separates these
  // rows from other data in it.
  explicit V3Peer(testing::InfluxDb3Peer peer) : peer_(std::move(peer)), table_(testing::influxdb3_name("m")) {
    testing::influxdb3_write(peer_, testing::INFLUXDB3_DATABASE,
                             table_ + " v=1 1\n" + table_ + " v=2 2\n" + table_ + " v=3 3\n");
  }
  std::shared_ptr<const InfluxDriver> driver() const override { return made(make_v3_driver(config(peer_.port))); }
  std::shared_ptr<const InfluxDriver> unreachable() const override {
    return made(make_v3_driver(config(testing::closed_loopback_port())));
  }
  DriverQuery statement() const override {
    // The table name goes into the SQL unquoted, so it has to be a plain identifier.
    return {std::nullopt, "SELECT * FROM " + table_, testing::INFLUXDB3_DATABASE, QueryLanguage::SQL};
  }
  std::uint64_t rows() const override { return 3; }

 private:
  ConnectionConfig config(std::uint16_t port) const {
    auto config = base_config(port);
    config.version = "3.x";
    // The 3.x driver takes its token through v2_config as well; a peer without a token gives an
    // empty string.
    config.v2_config = InfluxDBV2Config{peer_.token.value_or(""), "", std::nullopt, false};
    return config;
  }
  testing::InfluxDb3Peer peer_;
  std::string table_;
};

// The start functions run in SetUp and not when this table is built, so a server is asked for only
// when a test that needs it runs.
const DriverKind KINDS[] = {
    {"V1", "1.x", InfluxVersion::V1,
     [](std::string& skip) -> std::unique_ptr<DriverPeer> {
       const auto& peer = testing::influxdb1_peer(false);
       if (!peer) {
         skip = "influxd is not installed";
         return nullptr;
       }
       return std::make_unique<V1Peer>(*peer);
     }},
    {"V1_13", "1.x", InfluxVersion::V1,
     [](std::string& skip) -> std::unique_ptr<DriverPeer> {
       const auto& peer = testing::influxdb1_current_peer();
       if (!peer) {
         // A server that is merely absent skips the test, but one that was wanted and is missing
         // records a failure first. The test then counts as failed even though SetUp goes on to
         // skip.
         EXPECT_FALSE(testing::influxdb1_current_wanted()) << "the current InfluxDB 1.x is built but did not start";
         skip = "the current InfluxDB 1.x is not built";
         return nullptr;
       }
       return std::make_unique<V1Peer>(*peer);
     }},
    {"V2", "2.x", InfluxVersion::V2,
     [](std::string&) -> std::unique_ptr<DriverPeer> { return std::make_unique<V2Peer>(); }},
    {"V2_on_V1_13", "2.x", InfluxVersion::V2,
     [](std::string& skip) -> std::unique_ptr<DriverPeer> {
       const auto& peer = testing::influxdb1_current_peer();
       if (!peer) {
         EXPECT_FALSE(testing::influxdb1_current_wanted()) << "the current InfluxDB 1.x is built but did not start";
         skip = "the current InfluxDB 1.x is not built";
         return nullptr;
       }
       return std::make_unique<V2OnV1Peer>(*peer);
     }},
    {"V3", "3.x", InfluxVersion::V3,
     [](std::string& skip) -> std::unique_ptr<DriverPeer> {
       const auto& peer = testing::influxdb3_peer();
       if (!peer) {
         // Same rule as for the current 1.x server: wanted but missing is a failure, not wanted is
         // a plain skip.
         EXPECT_FALSE(testing::peer3_detail::wanted()) << "InfluxDB 3 was asked for but did not start";
         skip = "InfluxDB 3 is not installed";
         return nullptr;
       }
       return std::make_unique<V3Peer>(*peer);
     }},
};

class InfluxDriverConformanceTest : public ::testing::TestWithParam<DriverKind> {
 protected:
  // Each test gets a fresh peer, destroyed with the fixture. Skipping here keeps the test body
  // from running, which is why the bodies use peer_ without a null check.
  void SetUp() override {
    std::string skip;
    peer_ = GetParam().start(skip);
    if (!peer_) GTEST_SKIP() << skip;
  }
  std::unique_ptr<DriverPeer> peer_;
};

// The expected values follow the driver and not the server behind it: V2_on_V1_13 must report
// "2.x" although a 1.x server answers.
TEST_P(InfluxDriverConformanceTest, InfoIsTheDriversOwnAndNeverTheServers) {
  const auto& info = peer_->driver()->info();
  EXPECT_EQ(info.version, GetParam().version);
  EXPECT_EQ(info.kind, GetParam().kind);
  EXPECT_TRUE(info.supports_write);
  // Compares two booleans, so it checks both directions: deletion must be supported for V1 and V2
  // and must not be for V3.
  EXPECT_EQ(info.kind != InfluxVersion::V3, info.supports_delete);
}

TEST_P(InfluxDriverConformanceTest, ARowCountIsTheNumberOfRowsOfEverySeries) {
  auto driver = peer_->driver();
  ASSERT_TRUE(driver->test_connection()) << "the peer answers the connection test";
  auto result = driver->query(peer_->statement());
  ASSERT_TRUE(result) << result.error().render();
  std::uint64_t visited = 0;
  // Counts the rows by walking them, independently of row_count, so a wrong total cannot confirm
  // itself. For V2 the walk, row_count and rows() must all give 2.
  result->for_each_row([&](const auto&) { ++visited; });
  EXPECT_EQ(result->row_count, peer_->rows());
  EXPECT_EQ(visited, result->row_count);
  EXPECT_TRUE(result->execution_time_ms.has_value());
  ASSERT_FALSE(result->results.empty());
}

TEST_P(InfluxDriverConformanceTest, AnUnreachableServerFailsEveryCallWithAText) {
  // Only the driver points at the closed port; the peer itself is still running and supplies the
  // statement.
  auto driver = peer_->unreachable();
  struct Row {
    std::string name;
    std::function<std::optional<utils::Error>()> call;
  };
  // Generic because the calls return different result types; it reduces each to its error, or to
  // nullopt on success.
  auto failure = [](const auto& result) -> std::optional<utils::Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  const Row rows[] = {
      {"test_connection", [&] { return failure(driver->test_connection()); }},
      {"query", [&] { return failure(driver->query(peer_->statement())); }},
      {"write",
       [&] {
         return failure(driver->write("m v=1", {"db", std::nullopt}));
       }},
      {"list_databases", [&] { return failure(driver->list_databases()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto error = row.call();
    // Must be an ASSERT, since the next line dereferences the error.
    ASSERT_TRUE(error.has_value()) << "succeeded against a closed port";
    EXPECT_FALSE(error->render().empty());
  }
}

TEST_P(InfluxDriverConformanceTest, CloseLeavesTheDriverUsable) {
  auto driver = peer_->driver();
  ASSERT_TRUE(driver->test_connection());
  EXPECT_TRUE(driver->close());
  // Uses the same driver object after close(), so it has to reconnect by itself if closing dropped
  // its connection.
  auto again = driver->test_connection();
  EXPECT_TRUE(again) << again.error().render();
}

// Runs each test once per row of KINDS, with the row's name as suffix, as in
// CloseLeavesTheDriverUsable/V2_on_V1_13.
INSTANTIATE_TEST_SUITE_P(Drivers, InfluxDriverConformanceTest, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<DriverKind>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaline::database::influxdb
