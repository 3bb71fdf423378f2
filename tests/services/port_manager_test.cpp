#include "services/port_manager.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tessaline::services {
namespace {

TEST(PortManagerTest, APortThatIsListenedOnIsNotAvailable) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  auto port = ntohs(address.sin_port);

  tessaline::testing::LogCapture log("Tessaline::services=trace");
  EXPECT_FALSE(PortManager::instance().is_port_available(port));
  ::close(holder);
  EXPECT_TRUE(PortManager::instance().is_port_available(port));
  const std::string target = "DEBUG Tessaline::services::port_manager: ";
  EXPECT_THAT(log.records(),
              ::testing::ElementsAreArray(std::vector<std::string>{
                  target + "检查端口 " + std::to_string(port) + " 是否可用",
                  target + "端口 " + std::to_string(port) + " 不可用: Address already in use (os error 98)",
                  target + "检查端口 " + std::to_string(port) + " 是否可用",
                  target + "端口 " + std::to_string(port) + " 可用",
              }));
  // Port 0 lets the system choose, so it is always available.
  EXPECT_TRUE(PortManager::instance().is_port_available(0));
}

}  // namespace
}  // namespace tessaline::services
