// Stop in the real GTK window under Xvfb, through the window's own IPC transport and a real
// InfluxDB 1.x: a run named by the page is stopped by that name, the server's own SHOW QUERIES no
// longer lists its statement, and the run's call ends as a failure, not an answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "peers/influxdb1_peer.hpp"
#include "support/influx1_http.hpp"
#include "window/page_driver.hpp"
#include "window/page_window.hpp"

namespace tessaline::testing {
namespace {

constexpr const char* DATABASE = "window_stop_db";
// Two points, and 10^12 one-nanosecond windows filled and skipped: the server works on, answering nothing.
constexpr const char* SLOW =
    "SELECT count(v) FROM slow WHERE time >= 0 AND time < 1000s GROUP BY time(1ns) fill(0) LIMIT 1 OFFSET "
    "999999999999";

class WindowStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PageWindow::init_display()) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
  }
};

TEST_F(WindowStopTest, StopEndsTheStatementOnTheServer) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  influx1_statement(base, std::string("DROP DATABASE ") + DATABASE);
  influx1_statement(base, std::string("CREATE DATABASE ") + DATABASE);
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest points{.method = utils::HttpMethod::Post, .url = base + "/write?db=" + DATABASE};
  points.body = "slow v=1 1000000000\nslow v=2 2000000000\n";
  ASSERT_TRUE(http.send(points).has_value());
  auto running = [&] {
    auto listed = influx1_statement(base, "SHOW QUERIES");
    for (const auto& row : listed["results"][0]["series"][0]["values"])
      if (row[1] == SLOW && row[2] == DATABASE) return true;
    return false;
  };

  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_with_setup());
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null",
                              std::chrono::seconds(30)));
  ASSERT_EQ(window.run_js(PAGE_DRIVER), true);
  auto created = window.run_js(
      "return await __flow.ipc('create_connection', {config: {id: 'window-stop', name: 'window stop', "
      "dbType: 'influxdb', version: '1.x', host: '127.0.0.1', port: " +
      std::to_string(peer.port) + ", ssl: false, timeout: 60}});");
  ASSERT_EQ(created["status"], 200) << created.dump();
  auto connected = window.run_js("return await __flow.ipc('connect_to_database', {connectionId: 'window-stop'});");
  ASSERT_EQ(connected["status"], 200) << connected.dump();

  // The run is left going in the page; the loop is turned while the server is asked.
  const nlohmann::json request = {
      {"request", {{"connectionId", "window-stop"}, {"database", DATABASE}, {"query", SLOW}}}, {"runId", "window-run"}};
  ASSERT_EQ(window.run_js("window.__run = __flow.ipc('execute_query', " + request.dump() +
                          ").then((answer) => (window.__ran = answer)); return true;"),
            true);
  auto pumped_until = [&](const std::function<bool()>& check) {
    for (int turn = 0; turn < 300; ++turn) {
      if (check()) return true;
      pump_main_until([] { return false; }, std::chrono::milliseconds(100));
    }
    return check();
  };
  ASSERT_TRUE(pumped_until(running)) << "the server never listed the statement";
  auto stopped = window.run_js("return await __flow.ipc('cancel_query', {runId: 'window-run'});");
  EXPECT_EQ(stopped["status"], 200) << stopped.dump();
  EXPECT_EQ(stopped["body"], (nlohmann::json{{"cancelled", true}})) << stopped.dump();
  EXPECT_TRUE(pumped_until([&] { return !running(); })) << "still running after the stop";
  ASSERT_TRUE(window.wait_for("window.__ran !== undefined", std::chrono::seconds(30)));
  EXPECT_NE(window.run_js("return window.__ran.status;"), 200);
  influx1_statement(base, std::string("DROP DATABASE ") + DATABASE);
}

}  // namespace
}  // namespace tessaline::testing
