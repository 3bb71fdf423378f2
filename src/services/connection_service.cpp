/*
 * Builds the service, describes its connections as JSON and runs the health monitor on a thread of
 * its own. Records, registry and monitor each have their own mutex, and stored_copy and registry
 * hand out copies so that callers work without holding a lock. start_monitoring creates a Monitor
 * whose thread tests the manager's connections at every tick and passes a record for each result
 * to the sink. end_monitor, shared by stop_monitoring and the destructor, signals that thread and
 * joins it before the Monitor is freed.
 */
#include "services/connection_service.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client_backends.hpp"
#include "database/connections/connection_http.hpp"
#include "database/model/query_result.hpp"
#include "services/connection_service_internal.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/persistence.hpp"
#include "utils/record_fields.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::services {

using utils::ConnectionConfig;
using utils::ConnectionState;
using utils::ConnectionStatus;
using utils::ConnectionTestResult;
using utils::Error;
using utils::Json;

// Gives the text of the outermost error without its causes. A classified error gets the prefix of
// its label before its message, except that a Timeout is the prefix alone; an unclassified error
// is just its message.
std::string connection_detail::outer_text(const Error& error) {
  if (error.classified()) {
    std::string text(utils::error_kind_prefix(error.label()));
    if (error.label() != utils::ErrorKind::Timeout) text += error.message();
    return text;
  }
  return error.message();
}

namespace {

// Null when the manager has no client, which can happen even after a Connected status if the
// connection is dropped between the two lookups.
Json server_info(const ConnectionService& service, const std::string& id) {
  auto client = service.manager().get_connection(id);
  if (!client) return nullptr;
  return client->metrics().server_identity();
}

Json time_value(const std::optional<utils::UtcTime>& time) {
  if (!time) return nullptr;
  return utils::format_rfc3339(*time);
}

}  // namespace

std::string quoted_id_list(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) text += ", ";
    // Dumping each id as JSON escapes quotes and control characters, so an id a"b is written as
    // "a\"b". The replace handler substitutes invalid UTF-8 where the default one would throw.
    text += Json(ids[index]).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "]";
  return text;
}

Json make_health_record(std::string_view connection_id, const ConnectionTestResult& result, utils::UtcTime now) {
  return Json{
      {"type", "connection_health_update"},
      {"connection_id", connection_id},
      {"health", utils::to_json_value(result)},
      {"timestamp", utils::format_rfc3339_offset(now)},
  };
}

database::s3::S3ClientConfig build_s3_client_config(const ConnectionConfig& plain) {
  return database::s3::client_settings(plain);
}

// -- construction -----------------------------------------------------------------------------------

struct ConnectionService::Monitor {
  // Guards `stop`, and is the mutex that `wake` waits with.
  std::mutex mutex;
  std::condition_variable wake;
  // Set once and not cleared: each start makes a new Monitor.
  bool stop = false;
  std::thread thread;
};

// A null manager is replaced by a fresh one, so manager_ is set in either case. The encryption
// service has no such fallback and must not be null, because it is dereferenced when a record is
// decrypted.
ConnectionService::ConnectionService(utils::Result<std::filesystem::path> storage_path,
                                     std::shared_ptr<const utils::EncryptionService> encryption,
                                     std::shared_ptr<database::ConnectionManager> manager)
    : storage_path_(std::move(storage_path)),
      manager_(manager ? std::move(manager) : std::make_shared<database::ConnectionManager>()),
      encryption_(std::move(encryption)) {}

std::shared_ptr<ConnectionService> ConnectionService::create(std::shared_ptr<const utils::EncryptionService> encryption,
                                                             std::shared_ptr<database::ConnectionManager> manager) {
  auto directory = utils::get_config_dir();
  utils::Result<std::filesystem::path> path =
      std::unexpected(Error("无法获取系统配置目录", utils::ErrorKind::Io).with_key("config_dir_unavailable"));
  if (directory) {
    path = *directory / CONNECTIONS_FILE_NAME;
  } else {
    // A file in the working folder would be someone else's file, or a secret in the wrong place.
    TESSALINE_LOG_WARN("获取存储路径失败，连接配置不会被读取或保存: {}", directory.error().render());
    path = std::unexpected(std::move(directory).error());
  }
  // Plain new is used because the constructor is private and std::make_shared could not reach it.
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(path), std::move(encryption), std::move(manager)));
}

std::shared_ptr<ConnectionService> ConnectionService::create_at(
    utils::Result<std::filesystem::path> storage_path, std::shared_ptr<const utils::EncryptionService> encryption,
    std::shared_ptr<database::ConnectionManager> manager) {
  return std::shared_ptr<ConnectionService>(
      new ConnectionService(std::move(storage_path), std::move(encryption), std::move(manager)));
}

// The thread must be joined before the members go: destroying a joinable std::thread ends the
// process.
ConnectionService::~ConnectionService() { end_monitor(); }

void ConnectionService::attach_object_storage_registry(std::shared_ptr<database::s3::S3ClientRegistry> registry) {
  std::lock_guard lock(registry_mutex_);
  registry_ = std::move(registry);
}

// The returned pointer keeps the registry alive for the caller even if another one is attached
// meanwhile. It is null until one is attached, so callers check it.
std::shared_ptr<database::s3::S3ClientRegistry> ConnectionService::registry() const {
  std::lock_guard lock(registry_mutex_);
  return registry_;
}

// The copy still has its secrets in stored form, so it must be decrypted before a client is built
// from it.
std::optional<ConnectionConfig> ConnectionService::stored_copy(std::string_view id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(id));
  if (found == configs_.end()) return std::nullopt;
  return utils::clone_connection_config(found->second);
}

// -- information --------------------------------------------------------------------------------------

std::optional<Json> ConnectionService::get_connection_info(std::string_view connection_id) const {
  std::string id(connection_id);
  auto config = get_connection(id);
  if (!config) return std::nullopt;
  auto status = manager_->get_status(id);
  Json info = nullptr;
  // The server is asked only when the manager's status says Connected; otherwise serverInfo stays
  // null.
  if (status && status->status == utils::ConnectionState::Connected) info = server_info(*this, id);
  return Json{
      {"createdAt", time_value(config->created_at)},
      {"dbType", utils::wire_name(config->db_type)},
      {"host", config->host},
      {"id", config->id},
      {"name", config->name},
      {"port", config->port},
      {"serverInfo", std::move(info)},
      {"status", status ? utils::connection_status_to_value(*status) : Json(nullptr)},
      {"updatedAt", time_value(config->updated_at)},
      {"username", config->username ? Json(*config->username) : Json(nullptr)},
  };
}

Json ConnectionService::debug_snapshot() {
  Json dump = Json::object();
  // This counts clients in the manager, not records: with five stored connections of which two are
  // registered it is 2, while "connections" lists five. The parts are read one after another under
  // no common lock, so a change in between can show in one and not in another.
  dump["connection_count"] = get_connection_count();
  dump["connections"] = utils::connection_config_to_value(get_connections());
  Json statuses = Json::object();
  for (const auto& [id, status] : get_all_statuses()) statuses[id] = utils::connection_status_to_value(status);
  dump["statuses"] = std::move(statuses);
  dump["timestamp"] = utils::format_rfc3339_offset(utils::utc_now());
  return dump;
}

// -- health monitor -----------------------------------------------------------------------------------------

utils::Status ConnectionService::start_monitoring(std::uint64_t interval_seconds, HealthRecordSink sink) {
  TESSALINE_LOG_DEBUG("启动健康监控，间隔: {}秒", interval_seconds);
  // Both ends are allowed: 1 and 86400 pass, 0 and 86401 are refused. The check comes first, so a
  // refused call leaves a running monitor alone.
  if (interval_seconds < MIN_MONITOR_INTERVAL_SECONDS || interval_seconds > MAX_MONITOR_INTERVAL_SECONDS)
    return std::unexpected(
        Error::invalid_input(fmt::format("健康监控间隔必须在 {} 到 {} 秒之间: {}", MIN_MONITOR_INTERVAL_SECONDS,
                                         MAX_MONITOR_INTERVAL_SECONDS, interval_seconds))
            .with_key("monitor_interval_range",
                      {std::to_string(MIN_MONITOR_INTERVAL_SECONDS), std::to_string(MAX_MONITOR_INTERVAL_SECONDS),
                       std::to_string(interval_seconds)}));
  std::lock_guard serial(monitor_mutex_);
  // When a monitor already runs, the call succeeds but its interval and sink are dropped; a new
  // interval needs stop_monitoring first.
  if (monitoring_active_.exchange(true)) {
    TESSALINE_LOG_WARN("健康监控已经在运行");
    return {};
  }
  auto monitor = std::make_unique<Monitor>();
  // The thread uses this raw pointer, which stays valid because end_monitor joins the thread
  // before it frees the Monitor.
  Monitor* state = monitor.get();
  // The task holds the manager, not the service, so that the service can end it on destruction.
  monitor->thread = std::thread(
      [state, manager = manager_, interval = std::chrono::seconds(interval_seconds), sink = std::move(sink)] {
        utils::install_thread_signal_stack();
        // Starting at the present time makes the first pass run at once and not after one
        // interval. The steady clock keeps the ticks independent of changes to the system time.
        auto next_tick = std::chrono::steady_clock::now();
        for (;;) {
          {
            std::unique_lock lock(state->mutex);
            // Ticks that a long pass let slip by fire at once, one after another.
            if (state->wake.wait_until(lock, next_tick, [state] { return state->stop; })) return;
          }
          // The next tick counts from the planned time, not from the end of the pass. With an
          // interval of 30 seconds and a first pass of 70, the ticks for 30 and 60 are due at
          // once, and if those passes are short the next one waits for 90.
          next_tick += interval;
          auto results = manager->health_check_all();
          for (const auto& [connection_id, result] : results) {
            {
              // Checked before each record so that a stop cuts the rest of the pass short. The
              // lock is released before the sink runs, so a slow sink does not keep end_monitor
              // from setting the flag.
              std::lock_guard lock(state->mutex);
              if (state->stop) return;
            }
            auto record = make_health_record(connection_id, result, utils::utc_now());
            TESSALINE_LOG_DEBUG("健康检查事件: {}", record.dump(-1, ' ', false, Json::error_handler_t::replace));
            // The sink runs on the monitor's thread and must not call stop_monitoring, which would
            // join the thread from itself. An empty sink is allowed; the results are then only
            // logged.
            if (sink) sink(record);
          }
        }
      });
  monitor_ = std::move(monitor);
  TESSALINE_LOG_INFO("健康监控已启动");
  return {};
}

void ConnectionService::stop_monitoring() {
  TESSALINE_LOG_DEBUG("停止健康监控");
  end_monitor();
  TESSALINE_LOG_INFO("健康监控已停止");
}

void ConnectionService::end_monitor() {
  // Held until the join is done, so a start_monitoring made meanwhile waits and two monitors
  // cannot overlap.
  std::lock_guard serial(monitor_mutex_);
  monitoring_active_.store(false);
  if (monitor_) {
    {
      // Setting the flag under the mutex keeps it from falling between the thread's check and its
      // wait, where the notification would be lost and the join would last until the next tick.
      std::lock_guard lock(monitor_->mutex);
      monitor_->stop = true;
    }
    monitor_->wake.notify_all();
    // A test in flight ends within its own time limit; nothing of the task outlives the stop.
    if (monitor_->thread.joinable()) monitor_->thread.join();
    monitor_.reset();
  }
}

}  // namespace tessaline::services
