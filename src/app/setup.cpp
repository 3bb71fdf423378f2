#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/crash_hook.hpp"
#include "app/main_window.hpp"
#include "app/setup_settings.hpp"
#include "app/startup_tasks.hpp"
#include "config/config_manager.hpp"
#include "database/s3/s3_client.hpp"
#include "services/app_statistics.hpp"
#include "services/connections/connection_service.hpp"
#include "services/dashboard/dashboard_store.hpp"
#include "services/database_version_detector.hpp"
#include "services/extensions/extension_records.hpp"
#include "services/file_grants.hpp"
#include "services/notifications/notifications.hpp"
#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_config.hpp"
#include "services/performance/performance_monitor.hpp"
#include "services/performance/performance_query_metrics.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/port_manager.hpp"
#include "services/query/optimization_history.hpp"
#include "services/query/query_history.hpp"
#include "services/query/saved_queries.hpp"
#include "services/settings/preference_update.hpp"
#include "services/video_server/temp_video_cleanup.hpp"
#include "services/workspace/workspace_tabs.hpp"
#include "utils/encryption.hpp"
#include "utils/logger.hpp"
#include "utils/logger_init.hpp"
#include "utils/tls_trust.hpp"
#include "ipc/shell_handle.hpp"
#include "ipc/state_registry.hpp"

namespace tessaline::app {

namespace {

void clean_temp_videos(const SetupDirs& dirs) {
  if (auto cleaned = services::video_server::cleanup_temp_video_files(dirs.local_data_dir); !cleaned)
    TESSALINE_LOG_WARN("Failed to cleanup temp video files: {}", cleaned.error());
}

//! Reads the saved connections into memory once, without connecting any; start-up does not wait.
void autoload_connections_task(const ipc::StateRegistry& state) {
  auto service = state.get<services::ConnectionService>();
  if (!service) {
    TESSALINE_LOG_ERROR("❌ 无法获取连接服务实例");
    return;
  }
  if (auto loaded = service->load_from_file(); loaded)
    TESSALINE_LOG_INFO("✅ 已自动加载保存的连接配置");
  else
    TESSALINE_LOG_ERROR("⚠️ 加载连接配置失败: {}", loaded.error().render());
}

void register_connection_service(ipc::StateRegistry& state, ipc::ShellHandle& shell,
                                 std::shared_ptr<const utils::EncryptionService> encryption) {
  auto service = services::ConnectionService::create(std::move(encryption));
  // s3Manager: the object-storage clients, shared by the connection service and the commands.
  auto objects = std::make_shared<database::s3::S3ClientManager>();
  service->attach_object_storage_registry(objects);
  state.manage(std::move(service));
  state.manage(std::shared_ptr<database::s3::ObjectStore>(std::move(objects)));
  shell.run_after(std::chrono::milliseconds(0), [&state] { autoload_connections_task(state); });
}

void register_version_detector(ipc::StateRegistry& state) {
  auto detector = services::DatabaseVersionDetector::create();
  if (!detector) end_startup("Failed to create HTTP client", detector.error().render());
  state.manage(std::make_shared<services::LockedDetector>(std::move(*detector)));
}

std::shared_ptr<const utils::EncryptionService> create_encryption_service(const SetupServices& services) {
  auto created = services.create_encryption_service ? services.create_encryption_service()
                                                    : []() -> std::expected<utils::EncryptionService, utils::Error> {
    auto key = utils::secret_key_from_environment();
    if (!key) return std::unexpected(std::move(key).error());
    return utils::EncryptionService::create(*key);
  }();
  if (!created) end_startup("Failed to create encryption service", created.error().chain_text());
  return std::make_shared<const utils::EncryptionService>(std::move(*created));
}

//! The query history, the saved queries and the optimization history, each read back from its
//! state file: they are the user's data and outlive the program.
void register_query_stores(ipc::StateRegistry& state, ipc::ShellHandle& shell,
                           const std::shared_ptr<services::settings::PersistenceStorage>& persistence) {
  using namespace services::query;
  auto file = [&](std::string_view name) { return std::make_shared<StoreFile>(persistence, std::string(name)); };
  // The history is saved off the statements' threads; a failed save is shown, not only logged.
  auto history_failure = [&shell](const utils::Error& reason) {
    services::notifications::NotificationRequest notice{.title = "查询历史保存失败",
                                                        .message = reason.render(),
                                                        .notification_type = "error",
                                                        .duration = std::nullopt,
                                                        .actions = std::nullopt};
    shell.emit("notification", utils::to_json_value(notice));
  };
  state.manage(std::make_shared<QueryHistoryStorage>(file(QUERY_HISTORY_FILE), history_failure));
  state.manage(std::make_shared<SavedQueryStorage>(file(SAVED_QUERIES_FILE)));
  state.manage(std::make_shared<OptimizationHistoryStorage>(file(OPTIMIZATION_HISTORY_FILE)));
}

//! The workspace tabs and the dashboards, read back from their state files: the user's work
//! outlives the program.
void register_workspace_stores(ipc::StateRegistry& state,
                               const std::shared_ptr<services::settings::PersistenceStorage>& persistence) {
  auto file = [&](std::string_view name) {
    return std::make_shared<services::query::StoreFile>(persistence, std::string(name));
  };
  state.manage(std::make_shared<services::workspace::WorkspaceStorage>(file(services::workspace::WORKSPACE_FILE)));
  state.manage(std::make_shared<services::dashboard::DashboardStorage>(file(services::dashboard::DASHBOARDS_FILE)));
  // What the usage statistics count of the page's actions in this run.
  state.manage(std::make_shared<services::UserActionLog>());
}

void start_logging(const SetupDirs& dirs) {
  if (auto started = utils::init_logger(dirs.logs_dir); started) {
    TESSALINE_LOG_INFO("日志系统初始化成功");
  } else {
    // The logger is what failed, so this goes to stderr; start-up goes on without a file log.
    std::fprintf(stderr, "Failed to initialize logger: %s\n", started.error().render().c_str());
  }
}

void check_config_file(const SetupDirs& dirs) {
  // Read and checked only; nothing uses the record, so it is dropped at once.
  if (auto manager = config::ConfigManager::create(dirs.config_dir); !manager)
    TESSALINE_LOG_ERROR("Failed to initialize config: {}", manager.error().chain_text());
}

}  // namespace

void end_startup(std::string_view failure, std::string_view cause, const std::source_location& location) {
  std::string message = cause.empty() ? std::string(failure) : fmt::format("{}: {}", failure, cause);
  report_crash(CrashInfo{location.file_name(), location.line(), location.column(), message});
  std::fflush(nullptr);
  std::_Exit(SETUP_FAILURE_STATUS);
}

// The steps run in this order. Records before the logging step are discarded: the logger does
// not exist yet, so its gate is closed.
void setup_app(ipc::StateRegistry& state, ipc::ShellHandle& shell, const SetupDirs& dirs,
               const SetupServices& services) {
  TESSALINE_LOG_INFO("Application setup started");
  install_crash_hook();
  clean_temp_videos(dirs);
  // The video server starts now; its outcome is written once the logger runs.
  auto startup_log = std::make_shared<DeferredLog>();
  shell.run_after(std::chrono::milliseconds(0), [startup_log] { start_video_server_task(*startup_log); });
  prepare_main_window(services.main_window);
  auto encryption = create_encryption_service(services);
  register_connection_service(state, shell, std::move(encryption));
  register_version_detector(state);
  auto persistence = create_persistence_manager(services.create_persistence_manager);
  // historyStorage / queryHistoryStorage, savedQueryStorage and the optimization history's historyStorage.
  register_query_stores(state, shell, persistence);
  auto settings = read_app_settings_file(*persistence);
  utils::set_trusted_ca_file(settings.security.trusted_ca_file);
  auto preferences = read_user_preferences_file(*persistence);
  install_native_menu(state, settings, preferences.shortcuts);
  state.manage(std::make_shared<services::settings::SettingsStorage>(std::move(settings)));
  install_menu_event_handler(state, shell);
  // dashboardStorage, queryMetricsStorage.
  auto performance_stats = std::make_shared<services::PerformanceStats>();
  state.manage(performance_stats);
  auto query_metrics = std::make_shared<services::QueryMetricsStorage>();
  state.manage(query_metrics);
  // Statements that query execution finds slow land in the slow-statement store.
  performance_stats->set_statement_sink([metrics = std::weak_ptr(query_metrics)](const auto& statement) {
    if (auto store = metrics.lock())
      (void)store->record(statement.query, statement.database, statement.connection_id, statement.execution_ms,
                          statement.rows, utils::utc_now());
  });
  state.manage(std::make_shared<services::SystemMonitor>());
  state.manage(std::make_shared<services::MonitoringConfigStore>());
  // The collector ends with the registry at shut-down.
  // Browser tests (test hooks on) may ask for a short period, so that a history has points in seconds.
  auto period = std::chrono::duration_cast<std::chrono::milliseconds>(services::PerformanceCollector::PERIOD);
  if (const char* hooks = std::getenv("TESSALINE_TEST_HOOKS"); hooks != nullptr && std::string_view(hooks) == "1")
    if (const char* test_period = std::getenv("TESSALINE_TEST_COLLECTOR_MS"))
      if (auto milliseconds = std::strtoll(test_period, nullptr, 10); milliseconds >= 200)
        period = std::chrono::milliseconds(milliseconds);
  auto collector = std::make_shared<services::PerformanceCollector>(performance_stats, period);
  state.manage(collector);
  collector->start();
  TESSALINE_LOG_INFO("✅ 性能数据采集器已启动");
  auto logging = preferences.logging;
  state.manage(std::make_shared<services::settings::PreferencesStorage>(std::move(preferences)));
  state.manage(persistence);
  // The files the page may touch outside the program's folders: those its file dialogs returned.
  state.manage(std::make_shared<services::FileGrants>());
  // pluginStorage, apiStorage, webhookStorage, automationStorage, s3Manager, in this order.
  state.manage(std::make_shared<services::extensions::PluginStorage>());
  state.manage(std::make_shared<services::extensions::ApiStorage>());
  state.manage(std::make_shared<services::extensions::WebhookStorage>());
  state.manage(std::make_shared<services::extensions::AutomationStorage>());
  register_workspace_stores(state, persistence);
  services::settings::apply_logging_preferences(logging);
  start_logging(dirs);
  startup_log->ready();
  check_config_file(dirs);
  services::PortManager::instance().init(&shell);
  shell.run_after(std::chrono::milliseconds(0),
                  [&shell] { startup_port_task(shell, services::PortManager::instance()); });
  TESSALINE_LOG_INFO("Application setup completed");
}

}  // namespace tessaline::app
