// The port commands through the IPC, on the process-wide port manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/port_manager.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;

// Drives one service name through allocate, query, reallocate and release in order. Each step
// relies on the entry left by the one before, because the manager is shared by the whole process
// and not reset between calls.
TEST(PortManagerCommandsTest, EveryCommandAnswersThroughTheIpc) {
  testing::IpcHarness ipc;
  EXPECT_EQ(ipc.call("init_port_manager").text, "null");

  auto allocated = ipc.value("allocate_port", {{"serviceName", "ipc-test-a"}});
  ASSERT_TRUE(allocated.is_number_unsigned());
  EXPECT_EQ(ipc.value("get_service_port", {{"serviceName", "ipc-test-a"}}), allocated);
  EXPECT_EQ(ipc.value("get_current_port"), allocated);
  // Availability and health are separate questions: with no listener on the port, the entry alone
  // makes it unavailable, while the health check still fails.
  EXPECT_EQ(ipc.value("is_port_available", {{"port", allocated}}), false) << "the entry holds it";
  EXPECT_EQ(ipc.value("port_health_check", {{"serviceName", "ipc-test-a"}}), false) << "nothing listens there";
  EXPECT_EQ(ipc.value("port_health_check", {{"serviceName", "ipc-test-none"}}), false);
  EXPECT_EQ(ipc.call("start_health_check_loop", {{"serviceName", "ipc-test-a"}}).text, "null");

  // Takes the raw text, since parsing into nlohmann's default json would sort the keys and hide
  // the member order checked below.
  auto stats = ipc.call("get_port_stats");
  ASSERT_TRUE(stats.resolved) << stats.text;
  // Other services may have entries in the shared manager, so the match starts at this one.
  auto entry_at = stats.text.find("\"ipc-test-a\":{");
  ASSERT_NE(entry_at, std::string::npos) << stats.text;
  // MatchesRegex must match the whole string; the closing .* takes in whatever follows the entry.
  EXPECT_THAT(stats.text.substr(entry_at),
              ::testing::MatchesRegex("\"ipc-test-a\":\\{\"port\":" + allocated.dump() +
                                      ",\"is_available\":(true|false),\"last_check\":\\{\"secs_since_epoch\":[0-9]+,"
                                      "\"nanos_since_epoch\":[0-9]+\\},\"service_name\":\"ipc-test-a\"\\}.*"));

  // Only a numeric answer is required; the new port is not compared with the old one.
  auto moved = ipc.value("try_reallocate_port", {{"serviceName", "ipc-test-a"}});
  EXPECT_TRUE(moved.is_number_unsigned());
  EXPECT_EQ(ipc.value("get_service_port", {{"serviceName", "ipc-test-a"}}), moved);
  EXPECT_EQ(ipc.value("check_port_conflicts"), json::array()) << "a registration is no conflict";

  auto found = ipc.value("find_available_port");
  EXPECT_EQ(ipc.value("find_available_port"), found) << "a search records nothing";

  EXPECT_EQ(ipc.call("release_port", {{"serviceName", "ipc-test-a"}}).text, "null");
  // Releasing a name that no longer has an entry still resolves with null.
  EXPECT_EQ(ipc.call("release_port", {{"serviceName", "ipc-test-a"}}).text, "null");
  EXPECT_EQ(ipc.value("get_service_port", {{"serviceName", "ipc-test-a"}}), nullptr);
  EXPECT_EQ(ipc.value("get_current_port"), moved) << "a release keeps the current port";

  auto missing = ipc.call("allocate_port");
  EXPECT_FALSE(missing.resolved);
  EXPECT_THAT(missing.text, ::testing::HasSubstr("serviceName"));
  // 65536 is one past the largest 16-bit port, so the call must be refused, not wrapped to 0.
  EXPECT_FALSE(ipc.call("is_port_available", {{"port", 65536}}).resolved);
  // The harness's shell goes with the test; the released service's loop ends without sending.
  services::PortManager::instance().init(nullptr);
}

TEST(PortManagerCommandsTest, TheFrontEndKeepsItsPort) {
  testing::IpcHarness ipc;
  (void)ipc.call("init_port_manager");
  (void)ipc.call("release_port", {{"serviceName", "frontend"}});
  // The release above clears any entry left in the shared manager, so the null here does not
  // depend on test order.
  EXPECT_EQ(ipc.value("get_frontend_port"), nullptr);
  auto first = ipc.value("ensure_frontend_port_available");
  ASSERT_TRUE(first.is_number_unsigned());
  EXPECT_EQ(ipc.value("get_frontend_port"), first) << "the answer is the recorded port";
  // While the front end holds its port, asking again leaves it there.
  EXPECT_EQ(ipc.value("ensure_frontend_port_available"), first);
  EXPECT_EQ(ipc.value("ensure_frontend_port_available"), first);
  EXPECT_EQ(ipc.value("get_frontend_port"), first);
  (void)ipc.call("release_port", {{"serviceName", "frontend"}});
  services::PortManager::instance().init(nullptr);
}

}  // namespace
}  // namespace tessaline::commands
