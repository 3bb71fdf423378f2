#include "services/port_manager.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <mutex>
#include <string>

#include "utils/logger.hpp"
#include "utils/paths.hpp"

namespace tessaline::services {

namespace {

//! Create, bind and listen on 127.0.0.1:port as one probe; the socket is closed again at once.
//! Fails with the system's error text.
std::expected<void, std::string> listen_on_loopback(std::uint16_t port) {
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return std::unexpected(utils::os_error(errno).message());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound =
      ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_fd, 1) == 0;
  int error_number = errno;
  ::close(socket_fd);
  if (!bound) return std::unexpected(utils::os_error(error_number).message());
  return {};
}

}  // namespace

PortManager& PortManager::instance() {
  static PortManager manager;
  return manager;
}

bool PortManager::is_port_available(std::uint16_t port) const {
  TESSALINE_LOG_DEBUG("检查端口 {} 是否可用", port);
  {
    std::shared_lock lock(services_mutex_);
    for (const auto& [name, info] : services_) {
      if (info.port == port) {
        TESSALINE_LOG_DEBUG("端口 {} 已被内部服务 '{}' 占用", port, info.service_name);
        return false;
      }
    }
  }
  if (auto listened = listen_on_loopback(port); !listened) {
    TESSALINE_LOG_DEBUG("端口 {} 不可用: {}", port, listened.error());
    return false;
  }
  TESSALINE_LOG_DEBUG("端口 {} 可用", port);
  return true;
}

}  // namespace tessaline::services
