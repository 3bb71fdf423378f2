/*
 * Runs a background task for an embedded server and keeps its port registered while it runs.
 * Copies of an EmbeddedServer share one set of slots, so a start through one copy is seen by the
 * others, while each copy carries its own config. Starting reserves a port, launches a detached
 * task and then records its shutdown promise and port; stopping takes that record out, signals the
 * task and releases the port. Where both slot mutexes are held together, the handle's is taken
 * before the port's.
 */
#include "services/embedded_server.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "services/port_manager.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::services {

TESSALINE_RECORD(PortRange) {
  using R = PortRange;
  static const utils::RecordCodec codec{
      "PortRange",
      utils::field<&R::first>("first"),
      utils::field<&R::last>("last"),
  };
  return codec;
}

TESSALINE_RECORD(ServerConfig) {
  using R = ServerConfig;
  static const utils::RecordCodec codec{
      "ServerConfig",
      utils::field<&R::enabled>("enabled"),
      utils::field<&R::preferred_port>("preferred_port"),
      utils::field<&R::port_range>("port_range"),
      utils::field<&R::auto_start>("auto_start"),
      utils::field<&R::features>("features"),
  };
  return codec;
}

namespace {

constexpr std::chrono::seconds TASK_TICK{1};
constexpr std::chrono::milliseconds RESTART_PAUSE{100};

struct Running {
  std::promise<void> shutdown;  // released unsent, it still ends the task
  std::uint16_t port = 0;
};

std::mutex global_mutex;
std::optional<EmbeddedServer> global_server;

// Quotes each name for the log: debug and proxy give ["debug", "proxy"], and an empty list gives
// [].
std::string feature_list_text(const std::vector<std::string>& features) {
  std::string text = "[";
  for (std::size_t index = 0; index < features.size(); ++index) {
    if (index > 0) text += ", ";
    text += '"' + features[index] + '"';
  }
  return text + "]";
}

void embedded_server_task(std::uint16_t port, std::vector<std::string> features, std::future<void> shutdown) {
  TESSALINE_LOG_INFO("启动嵌入式服务器，端口: {}, 功能: {}", port, feature_list_text(features));
  auto has = [&](std::string_view name) { return std::find(features.begin(), features.end(), name) != features.end(); };
  if (has("debug")) TESSALINE_LOG_INFO("启用调试功能");
  if (has("proxy")) TESSALINE_LOG_INFO("启用代理功能");
  if (has("websocket")) TESSALINE_LOG_INFO("启用 WebSocket 功能");
  // The wait returns as soon as the promise is fulfilled or destroyed, so the tick does not delay
  // a stop; a timeout merely starts the next wait.
  while (shutdown.wait_for(TASK_TICK) != std::future_status::ready) {
  }
  TESSALINE_LOG_INFO("收到关闭信号，停止服务器");
}

}  // namespace

struct EmbeddedServer::Slots {
  std::mutex server_handle_mutex;
  std::optional<Running> server_handle;
  mutable std::mutex current_port_mutex;
  std::optional<std::uint16_t> current_port;
  // Where the running server's port is recorded, to release it when the server goes.
  PortManager* registry = nullptr;
};

bool EmbeddedServer::is_running() const {
  std::lock_guard lock(slots->server_handle_mutex);
  return slots->server_handle.has_value();
}

std::optional<std::uint16_t> EmbeddedServer::current_port() const {
  std::lock_guard lock(slots->current_port_mutex);
  return slots->current_port;
}

ServerConfig startup_server_config() {
  return ServerConfig{.enabled = true,
                      .preferred_port = 14222,
                      .port_range = PortRange{.first = 14222, .last = 15000},
                      .auto_start = true,
                      .features = {"debug", "proxy"}};
}

void init_embedded_server(ServerConfig config) {
  // Declared before the slots' lock so that it is destroyed after it: this may be the last owner
  // of the slots, and the mutex must be unlocked before it goes away.
  std::optional<EmbeddedServer> replaced;
  {
    std::lock_guard lock(global_mutex);
    replaced =
        std::exchange(global_server, EmbeddedServer{std::move(config), std::make_shared<EmbeddedServer::Slots>()});
  }
  // The replaced server's task ends once its last copy is gone; its port is free from now on.
  if (!replaced) return;
  std::lock_guard lock(replaced->slots->server_handle_mutex);
  // The slots do not own this pointer, so the PortManager passed to a start must outlive the
  // running server.
  auto* registry = replaced->slots->registry;
  if (replaced->slots->server_handle && registry != nullptr &&
      registry->get_service_port(EMBEDDED_SERVICE) == replaced->slots->server_handle->port)
    registry->release_port(EMBEDDED_SERVICE);
}

std::optional<EmbeddedServer> get_embedded_server() {
  std::lock_guard lock(global_mutex);
  return global_server;
}

utils::Result<std::uint16_t> start_embedded_server(EmbeddedServer& server, PortManager& ports) {
  if (!server.config.enabled)
    return std::unexpected(
        utils::Error("嵌入式服务器未启用", utils::ErrorKind::Configuration).with_key("embedded_server_off"));
  {
    std::lock_guard lock(server.slots->server_handle_mutex);
    if (server.slots->server_handle) {
      // Already running: the recorded port is returned and no second task starts. current_port()
      // takes the port mutex while the handle mutex is held, the same order as in
      // stop_embedded_server; the reverse order elsewhere could deadlock.
      if (auto port = server.current_port()) return *port;
    }
  }
  auto port = ports.reserve_port(EMBEDDED_SERVICE, server.config.preferred_port);
  if (!port) return port;

  std::promise<void> shutdown;
  // The task owns its copy of the features and the future, so it can outlive this call and the
  // server object. Being detached, it is never joined; the promise is the only way to end it.
  std::thread(embedded_server_task, *port, server.config.features, shutdown.get_future()).detach();
  {
    std::lock_guard lock(server.slots->server_handle_mutex);
    // An earlier task of an overlapping start ends when its signal is dropped here.
    server.slots->server_handle = Running{std::move(shutdown), *port};
    server.slots->registry = &ports;
  }
  {
    std::lock_guard lock(server.slots->current_port_mutex);
    server.slots->current_port = *port;
  }
  TESSALINE_LOG_INFO("嵌入式服务器已启动，端口: {}", *port);
  return port;
}

void stop_embedded_server(EmbeddedServer& server, PortManager& ports) {
  std::lock_guard lock(server.slots->server_handle_mutex);
  auto running = std::exchange(server.slots->server_handle, std::nullopt);
  if (!running) return;
  running->shutdown.set_value();
  {
    std::lock_guard port_lock(server.slots->current_port_mutex);
    server.slots->current_port.reset();
  }
  // Released only while the registry still names this server's port: if it ran on 14222 and the
  // service is now registered on 14230, the newer entry stays.
  if (ports.get_service_port(EMBEDDED_SERVICE) == running->port) ports.release_port(EMBEDDED_SERVICE);
  TESSALINE_LOG_INFO("嵌入式服务器已停止");
}

// If the start fails, the server stays stopped. The pause gives the old task time to leave, but
// nothing confirms that it has.
utils::Result<std::uint16_t> restart_embedded_server(EmbeddedServer& server, PortManager& ports) {
  stop_embedded_server(server, ports);
  std::this_thread::sleep_for(RESTART_PAUSE);
  return start_embedded_server(server, ports);
}

}  // namespace tessaline::services
