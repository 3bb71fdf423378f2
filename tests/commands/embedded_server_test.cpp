// The embedded server's commands through the IPC, on the process-wide server and port manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/embedded_server.hpp"
#include "services/port_manager.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace tessaline::commands {
namespace {

using nlohmann::json;
using tessaline::testing::wait_until;
using ::testing::HasSubstr;

// The default block passes the enabled check, and tests overwrite or drop single keys to reach the
// refusals. A features list of plain strings such as {"proxy", "debug"} becomes a JSON array,
// because nlohmann builds an object only from key and value pairs.
json config(json features, bool enabled = true) {
  return json{{"enabled", enabled},
              {"preferred_port", 14222},
              {"port_range", {14222, 15000}},
              {"auto_start", true},
              {"features", std::move(features)}};
}

// Compares the whole line, level and target included, so a longer line that merely contains the
// text does not count.
bool has_record(const testing::LogCapture& log, const std::string& record) {
  auto records = log.records();
  return std::find(records.begin(), records.end(), record) != records.end();
}

// The server outlives the test, so the first block holds only if nothing earlier in the same
// process has initialised it. The steps share that one server and depend on their order.
TEST(EmbeddedServerCommandsTest, StartStopRestartAndStatus) {
  testing::IpcHarness ipc;
  testing::LogCapture log("Tessaline::services::embedded_server=info");
  const std::string target = "INFO Tessaline::services::embedded_server: ";

  // Before any init: nothing to start, and the queries answer empty.
  EXPECT_EQ(ipc.call("start_embedded_server_cmd").text, "嵌入式服务器未初始化");
  EXPECT_EQ(ipc.call("restart_embedded_server_cmd").text, "嵌入式服务器未初始化");
  // The same failure is read twice: text is the message shown to the user, record is the
  // structured form with a stable kind and key.
  auto record = utils::Json::parse(ipc.call("start_embedded_server_cmd").record);
  EXPECT_EQ(record["kind"], "configuration") << record.dump();
  EXPECT_EQ(record["key"], "embedded_server_uninitialised");
  EXPECT_EQ(ipc.call("stop_embedded_server_cmd").text, "null");
  EXPECT_EQ(ipc.value("get_embedded_server_status"), nullptr);
  EXPECT_EQ(ipc.value("is_embedded_server_running"), false);

  // The missing auto_start is caught while the arguments are parsed, so the answer names the field
  // and the command body is not reached.
  auto refused =
      ipc.call("init_embedded_server_cmd",
               {{"config",
                 json{{"enabled", true}, {"preferred_port", 1}, {"port_range", {1, 2}}, {"features", json::array()}}}});
  EXPECT_EQ(refused.text, "invalid args `config` for command `init_embedded_server_cmd`: missing field `auto_start`");
  auto three = config(json::array());
  three["port_range"] = {1, 2, 3};
  EXPECT_FALSE(ipc.call("init_embedded_server_cmd", {{"config", three}}).resolved);

  // A disabled configuration is accepted by init and refused only at start, with a message of its
  // own.
  EXPECT_EQ(ipc.call("init_embedded_server_cmd", {{"config", config(json::array(), false)}}).text, "null");
  EXPECT_EQ(ipc.call("start_embedded_server_cmd").text, "嵌入式服务器未启用");

  // The list holds a duplicate and a wrongly cased name. The log below shows one line for debug,
  // none for Proxy, and debug ahead of proxy although the list has them the other way round.
  ASSERT_EQ(
      ipc.call("init_embedded_server_cmd", {{"config", config({"proxy", "debug", "debug", "Proxy", "websocket"})}})
          .text,
      "null");
  auto port = ipc.value("start_embedded_server_cmd");
  ASSERT_TRUE(port.is_number_unsigned());
  EXPECT_EQ(ipc.value("start_embedded_server_cmd"), port) << "a start while running answers the same port";
  EXPECT_EQ(ipc.value("get_embedded_server_status"), port);
  EXPECT_EQ(ipc.value("is_embedded_server_running"), true);
  // The port is recorded, so no other service is handed the same number.
  EXPECT_EQ(services::PortManager::instance().get_service_port(services::EMBEDDED_SERVICE), port.get<std::uint16_t>());
  EXPECT_EQ(ipc.value("is_port_available", {{"port", port}}), false);

  // The feature lines may arrive after start has answered. The WebSocket line is the last of them,
  // so waiting for it makes the snapshot below complete.
  ASSERT_TRUE(wait_until([&] { return has_record(log, target + "启用 WebSocket 功能"); }));
  auto records = log.records();
  std::vector<std::string> task_lines;
  // The shared first character selects both the start line and the feature lines and leaves out
  // the rest of the log.
  for (const auto& record : records)
    if (record.starts_with(target + "启")) task_lines.push_back(record);
  EXPECT_EQ(task_lines, (std::vector<std::string>{
                            target + "启动嵌入式服务器，端口: " + port.dump() +
                                ", 功能: [\"proxy\", \"debug\", \"debug\", \"Proxy\", \"websocket\"]",
                            target + "启用调试功能",
                            target + "启用代理功能",
                            target + "启用 WebSocket 功能",
                        }));

  EXPECT_EQ(ipc.call("stop_embedded_server_cmd").text, "null");
  EXPECT_EQ(ipc.value("is_embedded_server_running"), false);
  EXPECT_EQ(ipc.value("get_embedded_server_status"), nullptr);
  EXPECT_EQ(services::PortManager::instance().get_service_port(services::EMBEDDED_SERVICE), std::nullopt);
  // State is cleared by the time stop answers, but the shutdown line may come later and has to be
  // waited for.
  EXPECT_TRUE(wait_until([&] { return has_record(log, target + "收到关闭信号，停止服务器"); }));
  EXPECT_TRUE(has_record(log, target + "嵌入式服务器已停止"));

  // The configuration survives a stop, so restart works from the stopped state too.
  auto restarted = ipc.value("restart_embedded_server_cmd");
  EXPECT_TRUE(restarted.is_number_unsigned());
  EXPECT_EQ(ipc.value("is_embedded_server_running"), true);

  // A new configuration while it runs leaves a stopped server; the old task ends.
  EXPECT_EQ(ipc.call("init_embedded_server_cmd", {{"config", config(json::array())}}).text, "null");
  EXPECT_EQ(ipc.value("is_embedded_server_running"), false);
  EXPECT_EQ(ipc.value("get_embedded_server_status"), nullptr);
  EXPECT_EQ(services::PortManager::instance().get_service_port(services::EMBEDDED_SERVICE), std::nullopt);
  auto shutdowns = [&] {
    auto all = log.records();
    return std::count(all.begin(), all.end(), target + "收到关闭信号，停止服务器");
  };
  // One shutdown line came from the explicit stop and the second from the init over a running
  // server; the restart from a stopped server added none.
  EXPECT_TRUE(wait_until([&] { return shutdowns() == 2; }));
}

}  // namespace
}  // namespace tessaline::commands
