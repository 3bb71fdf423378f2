#pragma once
// The process-wide registry of loopback ports held by the program's own services: availability
// probes, allocation, health checks and the "port-event" announcements to the page.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::ipc {
class ShellHandle;
}

namespace tessaline::services {

struct PortInfo {
  std::uint16_t port = 0;
  bool is_available = false;
  std::chrono::system_clock::time_point last_check;
  std::string service_name;
};

struct PortChanged {
  std::uint16_t old_port = 0;
  std::uint16_t new_port = 0;
};
struct PortConflict {
  std::uint16_t port = 0;
  std::string service;
};
struct PortAvailable {
  std::uint16_t port = 0;
};
struct HealthCheckFailed {
  std::uint16_t port = 0;
  std::string error;
};
struct HealthCheckSuccess {
  std::uint16_t port = 0;
};
//! The payload of "port-event".
using PortEvent = std::variant<PortChanged, PortConflict, PortAvailable, HealthCheckFailed, HealthCheckSuccess>;

inline constexpr std::string_view PORT_EVENT = "port-event";
inline constexpr std::string_view HEALTH_CHECK_FAILED_TEXT = "端口健康检查失败";

//! {"type": variant name, then the variant's fields}.
utils::Json port_event_json(const PortEvent& event);
//! Emits "port-event" to every window; the shell's failure comes back as its text.
utils::Status emit_port_event(ipc::ShellHandle& app_handle, const PortEvent& event);

struct PortManagerOptions {
  std::uint16_t preferred_port = 14222;
  std::uint16_t range_start = 14222;
  std::uint16_t range_end = 15000;
  std::chrono::milliseconds health_check_interval{30'000};
};

class PortManager {
 public:
  explicit PortManager(PortManagerOptions options = {});
  ~PortManager();
  PortManager(const PortManager&) = delete;
  PortManager& operator=(const PortManager&) = delete;

  //! The one instance, built on first use.
  static PortManager& instance();

  //! Events, the running loops' included, go through `app_handle` from now on (none: no events);
  //! entries and loops stay as they are. Returns once no emission uses the previous handle.
  void init(ipc::ShellHandle* app_handle);

  //! False when one of our services holds the port or a loopback bind on it fails.
  bool is_port_available(std::uint16_t port) const;
  //! The preferred port, else the first available one of the range, else one the system picks.
  //! Fails with the system's error text.
  utils::Result<std::uint16_t> find_available_port() const;
  //! Searches and records as one step, so two services never get the same port.
  utils::Result<std::uint16_t> allocate_port(std::string_view service_name);
  void release_port(std::string_view service_name);
  //! Releases the service's port and allocates again, as one step.
  utils::Result<std::uint16_t> try_reallocate_port(std::string_view service_name);
  //! Records `preferred` for the service when it is available, else a searched port; sends no
  //! event and leaves the current port alone. For services that only hold a number.
  utils::Result<std::uint16_t> reserve_port(std::string_view service_name, std::uint16_t preferred);

  std::optional<std::uint16_t> get_service_port(std::string_view service_name) const;
  //! The port of the latest allocation, whatever the service.
  std::optional<std::uint16_t> current_port() const;
  std::map<std::string, PortInfo> get_port_stats() const;

  //! Connects to the service's port now: healthy when something answers there. False without an entry.
  bool health_check(std::string_view service_name);
  //! Starts the periodic check of the service unless one runs already; it ends once the service
  //! has no entry.
  void start_health_check(std::string service_name);
  //! The services whose port another entry shares or another program holds.
  std::vector<std::string> check_port_conflicts();

  void send_event(const PortEvent& event) const;

  struct Shared;

 private:
  utils::Result<std::uint16_t> allocate_locked(std::string_view service_name);
  bool port_taken_by_entry(std::uint16_t port) const;

  PortManagerOptions options_;
  std::shared_ptr<Shared> shared_;
};

//! Whether a TCP connect to 127.0.0.1:port is accepted (a second at most).
bool port_answers(std::uint16_t port);

}  // namespace tessaline::services
