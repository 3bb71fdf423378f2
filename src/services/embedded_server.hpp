#pragma once
// The embedded server: a switchable background service that holds a loopback port number and
// reports it. It opens no socket; its port is recorded with the port manager under
// EMBEDDED_SERVICE so that no other service is handed the same number.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services {

class PortManager;

struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};
TESSALINE_RECORD(PortRange);

struct ServerConfig {
  bool enabled = false;
  std::uint16_t preferred_port = 0;
  PortRange port_range;
  bool auto_start = false;
  std::vector<std::string> features;
};
TESSALINE_RECORD(ServerConfig);

inline constexpr std::string_view EMBEDDED_SERVICE = "embedded";

//! What start-up runs the server with when the environment asks for it.
ServerConfig startup_server_config();

class EmbeddedServer {
 public:
  struct Slots;

  ServerConfig config;
  //! Shared by every copy of one server, so that a start or stop through any copy acts on it.
  std::shared_ptr<Slots> slots;

  bool is_running() const;
  std::optional<std::uint16_t> current_port() const;
};

//! Replaces the process-wide server with a stopped one built from `config`.
void init_embedded_server(ServerConfig config);
//! A copy of the process-wide server, or nothing before the first init.
std::optional<EmbeddedServer> get_embedded_server();

//! Starts the server unless it runs, answering its port. Fails with "嵌入式服务器未启用" when
//! the configuration is disabled, or with the port manager's search error.
utils::Result<std::uint16_t> start_embedded_server(EmbeddedServer& server, PortManager& ports);
//! Signals the task to stop and clears the running state; does not wait for the task.
void stop_embedded_server(EmbeddedServer& server, PortManager& ports);
//! A stop, a pause of 100 ms, then a start of the same server.
utils::Result<std::uint16_t> restart_embedded_server(EmbeddedServer& server, PortManager& ports);

}  // namespace tessaline::services
