#include "services/port_manager.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "ipc/shell_handle.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"

namespace tessaline::services {

namespace asio = boost::asio;

namespace {

constexpr int CONNECT_PROBE_TIMEOUT_MS = 1000;

// Port and address must be in network byte order. Port 0 asks the system to pick a free one when
// the socket is bound.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

//! Create, bind and listen on 127.0.0.1:port as one probe; the socket is closed again at once.
//! Fails with the system's error text.
utils::Status listen_on_loopback(std::uint16_t port) {
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return std::unexpected(utils::os_error(errno));
  auto address = loopback_address(port);
  bool bound =
      ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_fd, 1) == 0;
  // Saved before close, which may overwrite errno and with it the reason of the failure.
  int error_number = errno;
  ::close(socket_fd);
  if (!bound) return std::unexpected(utils::os_error(error_number));
  return {};
}

//! A port the system picks, its listening socket closed again.
utils::Result<std::uint16_t> system_chosen_port() {
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return std::unexpected(utils::os_error(errno));
  auto address = loopback_address(0);
  if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_fd, 1) != 0) {
    int error_number = errno;
    ::close(socket_fd);
    auto reason = utils::os_error(error_number);
    TESSALINE_LOG_ERROR("无法找到可用端口: {}", reason.message());
    return std::unexpected(utils::Error(fmt::format("无法找到可用端口: {}", reason.message()),
                                        utils::Error(reason.message(), utils::ErrorKind::Io))
                               .quiet_causes()
                               .with_key("no_free_port"));
  }
  // After a bind to port 0 the real number is known only to the system; getsockname writes it over
  // the 0 in the address.
  socklen_t length = sizeof address;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error_number = errno;
    ::close(socket_fd);
    return std::unexpected(utils::os_error(error_number));
  }
  ::close(socket_fd);
  std::uint16_t port = ntohs(address.sin_port);
  TESSALINE_LOG_INFO("系统分配端口: {}", port);
  return port;
}

//! Inodes of the sockets this process has open.
std::set<unsigned long> own_socket_inodes() {
  std::set<unsigned long> inodes;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    // An error variable of its own: a descriptor can close between listing and reading, and that
    // must skip one entry, not end the loop through its condition.
    std::error_code link_error;
    auto target = std::filesystem::read_symlink(entry->path(), link_error).string();
    if (link_error || !target.starts_with("socket:[")) continue;
    unsigned long inode = 0;
    // Skips the eight characters of "socket:[" and stops at the closing bracket, so
    // "socket:[4711]" gives 4711.
    std::from_chars(target.data() + 8, target.data() + target.size(), inode);
    inodes.insert(inode);
  }
  return inodes;
}

//! Whether a socket of another process is bound to the TCP port (IPv4 or IPv6); nullopt when the
//! system's tables cannot be read. Sockets in TIME_WAIT belong to nobody and do not count.
std::optional<bool> port_held_by_other_process(std::uint16_t port) {
  auto own = own_socket_inodes();
  bool readable = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    readable = true;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      auto colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      unsigned local_port = 0;
      // The port is hexadecimal after the last colon: "0100007F:0BB8" is port 3000.
      std::from_chars(local.data() + colon + 1, local.data() + local.size(), local_port, 16);
      // Inode 0 marks a socket without an owner, such as one in TIME_WAIT.
      if (local_port != port || inode == 0) continue;
      if (!own.contains(inode)) return true;
    }
  }
  if (!readable) return std::nullopt;
  return false;
}

// Joins several lambdas into one visitor, and the argument's type picks which one runs. An event
// type without a lambda of its own does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

// Tries a real connection to 127.0.0.1. The socket does not block, so a port that stays silent
// costs at most the probe timeout instead of the system's much longer one. A timeout or a failed
// poll counts as no answer.
bool port_answers(std::uint16_t port) {
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_fd < 0) return false;
  auto address = loopback_address(port);
  bool connected = ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{socket_fd, POLLOUT, 0};
    if (::poll(&waiting, 1, CONNECT_PROBE_TIMEOUT_MS) == 1) {
      // Poll also reports a refused connection as ready, so only a pending error of 0 means that
      // the connection stands.
      int error_number = 0;
      socklen_t length = sizeof error_number;
      connected = ::getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &error_number, &length) == 0 && error_number == 0;
    }
  }
  ::close(socket_fd);
  return connected;
}

utils::Json port_event_json(const PortEvent& event) {
  // nlohmann's object keeps its keys sorted; the page reads the members by name.
  return std::visit(
      Overloaded{
          [](const PortChanged& changed) {
            return utils::Json{{"type", "PortChanged"}, {"old_port", changed.old_port}, {"new_port", changed.new_port}};
          },
          [](const PortConflict& conflict) {
            return utils::Json{{"type", "PortConflict"}, {"port", conflict.port}, {"service", conflict.service}};
          },
          [](const PortAvailable& available) {
            return utils::Json{{"type", "PortAvailable"}, {"port", available.port}};
          },
          [](const HealthCheckFailed& failed) {
            return utils::Json{{"type", "HealthCheckFailed"}, {"port", failed.port}, {"error", failed.error}};
          },
          [](const HealthCheckSuccess& success) {
            return utils::Json{{"type", "HealthCheckSuccess"}, {"port", success.port}};
          },
      },
      event);
}

// Turns exceptions into a status. The health loops call it on the timer thread, where an exception
// that escaped would end the process.
utils::Status emit_port_event(ipc::ShellHandle& app_handle, const PortEvent& event) {
  try {
    app_handle.emit(PORT_EVENT, port_event_json(event));
  } catch (const std::exception& error) {
    return std::unexpected(utils::Error(std::string(error.what())));
  }
  return {};
}

//! One service's periodic check.
struct HealthLoop {
  std::string service_name;
  asio::steady_timer timer;
  // The planned time of the tick, not the time it ran. Adding the interval to it keeps the rhythm:
  // with 30 seconds between ticks, a check that takes one second is still followed by the next at
  // 30, not 31.
  std::chrono::steady_clock::time_point deadline;
};

// Where locks are nested, allocation_mutex comes first, loops_mutex before services_mutex, and
// current_port_mutex before app_handle_mutex. Keep that order, or two threads can block each
// other.
struct PortManager::Shared {
  mutable std::shared_mutex services_mutex;
  // The transparent comparison allows a lookup by string_view without building a string.
  std::map<std::string, PortInfo, std::less<>> services;

  mutable std::shared_mutex current_port_mutex;
  std::optional<std::uint16_t> current_port;

  // Held shared while an event is emitted, so that binding another handle (or none) waits until
  // no emission uses the old one.
  mutable std::shared_mutex app_handle_mutex;
  // Not owned; whoever binds it must unbind it before destroying it.
  ipc::ShellHandle* app_handle = nullptr;

  // Held from the search to the record, so two allocations never record one port.
  std::mutex allocation_mutex;

  // The loops' own timer thread, started with the first loop.
  asio::io_context io;
  // Keeps io.run() from returning while no timer is pending, which would end the thread.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread timer_thread;
  std::mutex loops_mutex;
  std::map<std::string, std::unique_ptr<HealthLoop>, std::less<>> loops;  // destroyed before `io`

  void schedule(HealthLoop& loop, std::chrono::milliseconds interval);
  void port_health_check_loop(HealthLoop& loop, std::chrono::milliseconds interval);
};

// The handler keeps a reference to the loop, which holds because the map owns it through a pointer
// and its address never moves. An error means that the wait was cancelled and the loop may be
// gone, so the handler must not touch it then.
void PortManager::Shared::schedule(HealthLoop& loop, std::chrono::milliseconds interval) {
  loop.timer.expires_at(loop.deadline);
  loop.timer.async_wait([this, &loop, interval](const boost::system::error_code& error) {
    if (!error) port_health_check_loop(loop, interval);
  });
}

// One cycle of the loop; it schedules the next until the service has no entry.
void PortManager::Shared::port_health_check_loop(HealthLoop& loop, std::chrono::milliseconds interval) {
  std::uint16_t port = 0;
  {
    // Held from the lookup to the erase, so start_health_check finds the loop either still in the
    // map or fully removed, never in between.
    std::lock_guard loops_lock(loops_mutex);
    std::shared_lock lock(services_mutex);
    auto found = services.find(loop.service_name);
    if (found == services.end()) {
      lock.unlock();
      // A copy, because the erase destroys the loop and the name inside it.
      auto name = loop.service_name;
      loops.erase(name);  // ends the loop; `loop` is gone from here
      return;
    }
    // Read afresh in each cycle, so the loop follows its service to a new port.
    port = found->second.port;
  }
  // No lock is held here: the probe can take up to a second, and allocations and lookups go on
  // meanwhile.
  bool healthy = port_answers(port);
  {
    std::unique_lock lock(services_mutex);
    // Looked up again, since the service may have been released during the probe.
    if (auto found = services.find(loop.service_name); found != services.end()) {
      found->second.is_available = healthy;
      found->second.last_check = std::chrono::system_clock::now();
    }
  }
  {
    // A loop's failed emission is not worth a record every cycle.
    std::shared_lock lock(app_handle_mutex);
    PortEvent event = healthy ? PortEvent(HealthCheckSuccess{port})
                              : PortEvent(HealthCheckFailed{port, std::string(HEALTH_CHECK_FAILED_TEXT)});
    if (app_handle != nullptr) (void)emit_port_event(*app_handle, event);
  }
  // Missed ticks are delivered at once rather than skipped.
  loop.deadline += interval;
  schedule(loop, interval);
}

PortManager::PortManager(PortManagerOptions options) : options_(options), shared_(std::make_shared<Shared>()) {}

PortManager::~PortManager() {
  // The order matters: stop the context, join the thread, and only then clear the loops, which a
  // running cycle still uses. The join can wait for a probe in progress.
  shared_->work.reset();
  shared_->io.stop();
  if (shared_->timer_thread.joinable()) shared_->timer_thread.join();
  // Taken after the join, as a running cycle takes this mutex too and would otherwise never
  // finish.
  std::lock_guard lock(shared_->loops_mutex);
  shared_->loops.clear();
}

PortManager& PortManager::instance() {
  // Never destroyed: health loops may still run while the process exits.
  static auto* manager = new PortManager();
  return *manager;
}

// The exclusive lock waits for emissions under way, so after the return the former handle is no
// longer used here. A null handle turns the events off.
void PortManager::init(ipc::ShellHandle* app_handle) {
  {
    std::unique_lock lock(shared_->app_handle_mutex);
    shared_->app_handle = app_handle;
  }
  TESSALINE_LOG_INFO("端口管理器初始化完成");
}

bool PortManager::port_taken_by_entry(std::uint16_t port) const {
  std::shared_lock lock(shared_->services_mutex);
  for (const auto& [name, info] : shared_->services) {
    if (info.port == port) {
      TESSALINE_LOG_DEBUG("端口 {} 已被内部服务 '{}' 占用", port, info.service_name);
      return true;
    }
  }
  return false;
}

// Asks the entries first: a port given to a service that has not opened it yet would pass the
// listening probe and be handed out twice.
bool PortManager::is_port_available(std::uint16_t port) const {
  TESSALINE_LOG_DEBUG("检查端口 {} 是否可用", port);
  if (port_taken_by_entry(port)) return false;
  if (auto listened = listen_on_loopback(port); !listened) {
    TESSALINE_LOG_DEBUG("端口 {} 不可用: {}", port, listened.error());
    return false;
  }
  TESSALINE_LOG_DEBUG("端口 {} 可用", port);
  return true;
}

utils::Result<std::uint16_t> PortManager::find_available_port() const {
  TESSALINE_LOG_INFO("正在查找可用端口...");
  if (is_port_available(options_.preferred_port)) {
    TESSALINE_LOG_INFO("首选端口 {} 可用", options_.preferred_port);
    return options_.preferred_port;
  }
  // The counter is wider than a port number. A 16-bit one would wrap from 65535 to 0, and a range
  // that ends there would never finish. The end of the range is included.
  for (unsigned port = options_.range_start; port <= options_.range_end; ++port) {
    if (is_port_available(static_cast<std::uint16_t>(port))) {
      TESSALINE_LOG_INFO("找到可用端口: {}", port);
      return static_cast<std::uint16_t>(port);
    }
  }
  return system_chosen_port();
}

// The caller holds allocation_mutex. The service's present entry counts as taken during the
// search, so a second allocation under the same name moves to another port and then replaces the
// entry. When no port is found, nothing is recorded and no event is sent.
utils::Result<std::uint16_t> PortManager::allocate_locked(std::string_view service_name) {
  TESSALINE_LOG_INFO("为服务 '{}' 分配端口", service_name);
  auto found = find_available_port();
  if (!found) return found;
  std::uint16_t port = *found;
  auto now = std::chrono::system_clock::now();
  {
    std::unique_lock lock(shared_->services_mutex);
    shared_->services.insert_or_assign(
        std::string(service_name),
        PortInfo{.port = port, .is_available = true, .last_check = now, .service_name = std::string(service_name)});
  }
  {
    std::unique_lock lock(shared_->current_port_mutex);
    // There is one current port for all services: if one got 8080 and another now gets 8081, the
    // event says 8080 to 8081. The first allocation sends none. The lock stays held while sending,
    // so the events come in the order of the changes.
    if (shared_->current_port) send_event(PortChanged{*shared_->current_port, port});
    shared_->current_port = port;
  }
  send_event(PortAvailable{port});
  TESSALINE_LOG_INFO("端口 {} 已分配给服务 '{}'", port, service_name);
  return port;
}

utils::Result<std::uint16_t> PortManager::allocate_port(std::string_view service_name) {
  std::lock_guard allocation(shared_->allocation_mutex);
  return allocate_locked(service_name);
}

// Does not take allocation_mutex, because try_reallocate_port calls it with that mutex held.
// Removing the entry also ends the service's health loop at its next cycle. The current port stays
// as it was.
void PortManager::release_port(std::string_view service_name) {
  TESSALINE_LOG_INFO("释放服务 '{}' 的端口", service_name);
  std::optional<std::uint16_t> released;
  {
    std::unique_lock lock(shared_->services_mutex);
    if (auto found = shared_->services.find(service_name); found != shared_->services.end()) {
      released = found->second.port;
      shared_->services.erase(found);
    }
  }
  if (released)
    TESSALINE_LOG_INFO("已释放端口 {} (服务: {})", *released, service_name);
  else
    TESSALINE_LOG_WARN("未找到服务 '{}' 的端口信息", service_name);
}

// One lock covers both steps, so no other allocation slips in between. Because the entry goes
// first, the old port may be chosen again if nothing listens on it. If the search fails, the
// service is left without an entry.
utils::Result<std::uint16_t> PortManager::try_reallocate_port(std::string_view service_name) {
  TESSALINE_LOG_WARN("尝试为服务 '{}' 重新分配端口", service_name);
  std::lock_guard allocation(shared_->allocation_mutex);
  release_port(service_name);
  return allocate_locked(service_name);
}

// Like an allocation, but it starts from the caller's own preference and is silent: it sends no
// event and leaves the current port alone. The number returned may differ from the one asked for,
// so callers must use the result.
utils::Result<std::uint16_t> PortManager::reserve_port(std::string_view service_name, std::uint16_t preferred) {
  std::lock_guard allocation(shared_->allocation_mutex);
  std::uint16_t port = preferred;
  if (!is_port_available(preferred)) {
    auto found = find_available_port();
    if (!found) return found;
    port = *found;
  }
  std::unique_lock lock(shared_->services_mutex);
  shared_->services.insert_or_assign(std::string(service_name), PortInfo{.port = port,
                                                                         .is_available = true,
                                                                         .last_check = std::chrono::system_clock::now(),
                                                                         .service_name = std::string(service_name)});
  return port;
}

std::optional<std::uint16_t> PortManager::get_service_port(std::string_view service_name) const {
  std::shared_lock lock(shared_->services_mutex);
  if (auto found = shared_->services.find(service_name); found != shared_->services.end()) return found->second.port;
  return std::nullopt;
}

std::optional<std::uint16_t> PortManager::current_port() const {
  std::shared_lock lock(shared_->current_port_mutex);
  return shared_->current_port;
}

std::map<std::string, PortInfo> PortManager::get_port_stats() const {
  std::shared_lock lock(shared_->services_mutex);
  // Built from a range because the stored map has a different comparison type. The caller gets a
  // copy that later changes do not reach.
  return {shared_->services.begin(), shared_->services.end()};
}

// A single check on the caller's thread, which may wait up to the probe timeout. The entry is
// looked up again after the probe, as it may have been released; the event and the answer still
// tell what the probe found. An unknown service gives false without an event.
bool PortManager::health_check(std::string_view service_name) {
  TESSALINE_LOG_DEBUG("对服务 '{}' 进行健康检查", service_name);
  auto port = get_service_port(service_name);
  if (!port) {
    TESSALINE_LOG_WARN("未找到服务 '{}' 的端口信息", service_name);
    return false;
  }
  bool healthy = port_answers(*port);
  {
    std::unique_lock lock(shared_->services_mutex);
    if (auto found = shared_->services.find(service_name); found != shared_->services.end()) {
      found->second.last_check = std::chrono::system_clock::now();
      found->second.is_available = healthy;
    }
  }
  if (healthy)
    send_event(HealthCheckSuccess{*port});
  else
    send_event(HealthCheckFailed{*port, std::string(HEALTH_CHECK_FAILED_TEXT)});
  return healthy;
}

// The service should have its entry before this call, since a loop that finds none ends at its
// first cycle. A reallocation needs no new call, as the running loop picks up the new port.
void PortManager::start_health_check(std::string service_name) {
  auto& shared = *shared_;
  std::lock_guard lock(shared.loops_mutex);
  if (shared.loops.contains(service_name)) return;  // one loop per service
  // A thread that is not joinable has not been started yet; loops_mutex keeps two callers from
  // both starting it.
  if (!shared.timer_thread.joinable()) {
    shared.work.emplace(shared.io.get_executor());
    shared.timer_thread = std::thread([&shared] { shared.io.run(); });
  }
  // Its first tick comes at once.
  auto loop = std::make_unique<HealthLoop>(
      HealthLoop{service_name, asio::steady_timer(shared.io), std::chrono::steady_clock::now()});
  // Taken before the pointer moves into the map; the object itself stays where it is.
  auto& started = *loop;
  shared.loops.emplace(std::move(service_name), std::move(loop));
  shared.schedule(started, options_.health_check_interval);
}

// Works on a copy of the entries, so no lock on them is held while it probes and sends events. Two
// entries with the same port are both reported. Otherwise a port that can be listened on is fine,
// and one that cannot is a conflict only if another process has a socket there, or if the system's
// tables cannot be read.
std::vector<std::string> PortManager::check_port_conflicts() {
  auto entries = get_port_stats();
  std::vector<std::string> conflicts;
  for (const auto& [name, info] : entries) {
    bool shared_with_entry = false;
    for (const auto& [other, other_info] : entries)
      if (other != name && other_info.port == info.port) shared_with_entry = true;
    bool conflict = shared_with_entry;
    // The entry's own registration is no conflict; a socket of this process on it is its service.
    if (!conflict && !listen_on_loopback(info.port)) conflict = port_held_by_other_process(info.port).value_or(true);
    if (!conflict) continue;
    conflicts.push_back(name);
    send_event(PortConflict{info.port, name});
  }
  return conflicts;
}

void PortManager::send_event(const PortEvent& event) const {
  // Shared, so several threads can emit at once while init waits for them. A failed emission is
  // logged and does not reach the caller, whose port work is already done.
  std::shared_lock lock(shared_->app_handle_mutex);
  if (shared_->app_handle == nullptr) return;
  if (auto emitted = emit_port_event(*shared_->app_handle, event); !emitted)
    TESSALINE_LOG_ERROR("发送端口事件失败: {}", emitted.error());
}

}  // namespace tessaline::services
