/*
 * Runs startup_port_task against real loopback sockets and checks the records it logs, the port it
 * registers and the events it emits. A Holder obtains a port number from the kernel; the test then
 * either releases it or keeps it listening, so the same task meets a free or an occupied default
 * port. The PortManager passed to the task starts its range at that number, and the test reads the
 * task's choice back from it.
 */
#include "app/startup_tasks.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/embedded_server.hpp"
#include "services/port_manager.hpp"
#include "support/fake_shell.hpp"
#include "support/test_support.hpp"

namespace tessaline::app {
namespace {

using ::testing::ElementsAreArray;

//! A loopback port held by a listening socket; 0 picks a free one.
struct Holder {
  // Runs before the constructor body, so the descriptor is already open when bind uses it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Holder() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    // Binding to port 0 leaves the choice to the kernel, so the number is known only after
    // getsockname. It arrives in network byte order, hence ntohs.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Holder() { release(); }
  // Setting fd to -1 makes a second call do nothing. The destructor calls this again after an
  // early release, and closing the old number twice could hit a descriptor opened in between.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

services::PortManager manager_from(std::uint16_t port) {
  // The preferred port is also the start of the range: 40000 gives 40000 to 40020, which leaves
  // alternatives when the first is taken. The cast is needed because port + 20 is an int and
  // braces reject narrowing.
  return services::PortManager(services::PortManagerOptions{
      .preferred_port = port, .range_start = port, .range_end = static_cast<std::uint16_t>(port + 20)});
}

//! The task's own records ("Tessaline" target), in order.
std::vector<std::string> task_records(const testing::LogCapture& log) {
  std::vector<std::string> records;
  for (const auto& record : log.records())
    if (record.find(" Tessaline: ") != std::string::npos) records.push_back(record);
  return records;
}

TEST(StartupPortTaskTest, RecordsTheFrontEndOnItsDefaultPortWhenItIsFree) {
  testing::ScopedEnv embedded("ENABLE_EMBEDDED_SERVER", std::nullopt);
  testing::LogCapture log("Tessaline=info");
  testing::FakeShell shell;
  Holder probe;
  auto port = probe.port;
  // Only the number is kept; the socket must be closed before the task looks at the port.
  probe.release();
  auto ports = manager_from(port);
  startup_port_task(shell, ports, port);
  auto p = std::to_string(port);
  EXPECT_THAT(task_records(log), ElementsAreArray(std::vector<std::string>{
                                     "INFO Tessaline: 检查启动时端口状态...",
                                     "INFO Tessaline: 生产模式：默认端口 " + p + " 可用",
                                     "INFO Tessaline: 前端服务成功使用默认端口: " + p,
                                     "INFO Tessaline: 嵌入式服务器已禁用",
                                 }));
  EXPECT_EQ(ports.get_service_port("frontend"), port);
}

TEST(StartupPortTaskTest, MovesTheFrontEndWhenAnotherProgramHoldsTheDefaultPort) {
  testing::ScopedEnv embedded("ENABLE_EMBEDDED_SERVER", std::nullopt);
  testing::LogCapture log("Tessaline=info");
  testing::FakeShell shell;
  // Stays in scope to the end of the test, so the port is still listening while the task runs.
  Holder held;
  auto ports = manager_from(held.port);
  startup_port_task(shell, ports, held.port);
  auto recorded = ports.get_service_port("frontend");
  ASSERT_TRUE(recorded);
  EXPECT_NE(*recorded, held.port);
  auto p = std::to_string(held.port);
  EXPECT_THAT(task_records(log),
              ElementsAreArray(std::vector<std::string>{
                  "INFO Tessaline: 检查启动时端口状态...",
                  "WARN Tessaline: 生产模式：默认端口 " + p + " 被占用，需要查找替代端口",
                  "WARN Tessaline: 端口冲突已解决，前端将使用端口: " + std::to_string(*recorded) + " 而不是默认的 " + p,
                  "INFO Tessaline: 嵌入式服务器已禁用",
              }));
}

TEST(StartupPortTaskTest, TheEmbeddedServerStartsOnlyForExactlyTrue) {
  // Near misses of "true": unset, empty, other case, a digit, and padding on either side.
  for (std::optional<std::string> value :
       std::vector<std::optional<std::string>>{std::nullopt, "", "TRUE", "1", " true", "true ", "false"}) {
    SCOPED_TRACE(value.value_or("(unset)"));
    testing::ScopedEnv embedded("ENABLE_EMBEDDED_SERVER", value);
    testing::FakeShell shell;
    Holder probe;
    auto port = probe.port;
    probe.release();
    auto ports = manager_from(port);
    startup_port_task(shell, ports, port);
    for (const auto& emitted : shell.emitted()) EXPECT_NE(emitted.event, "embedded-server-started");
  }
  // The process-wide server is set up in a child, so other tests find it untouched.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child exits with 0 only if the event's payload, the running server's port and the port
  // registered for EMBEDDED_SERVICE all agree; otherwise status stays 3. _Exit ends the child
  // without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        ::setenv("ENABLE_EMBEDDED_SERVER", "true", 1);
        testing::FakeShell shell;
        Holder probe;
        auto port = probe.port;
        probe.release();
        auto ports = manager_from(port);
        startup_port_task(shell, ports, port);
        auto server = services::get_embedded_server();
        int status = 3;
        for (const auto& emitted : shell.emitted())
          if (emitted.event == "embedded-server-started" && emitted.payload.is_number_unsigned() && server &&
              server->current_port() == emitted.payload.get<std::uint16_t>() &&
              ports.get_service_port(services::EMBEDDED_SERVICE) == emitted.payload.get<std::uint16_t>())
            status = 0;
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessaline::app
