#include "commands/register.hpp"

#include <chrono>
#include <exception>

#include "app_context/platform.hpp"
#include "ipc/command.hpp"
#include "services/connection_service.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::commands {

using utils::Json;

void register_system_commands(ipc::CommandTable& table) {
  table.add_sync("get_platform_info", [] {
    return Json{{"os", app_context::PLATFORM_OS},
                {"arch", app_context::PLATFORM_ARCH},
                {"family", app_context::PLATFORM_FAMILY}};
  });

  // Pages get a short moment to save their state before the loop ends.
  table.add_async("close_app", {"app"}, [](ipc::ShellHandle* shell) {
    TESSALINE_LOG_DEBUG("关闭应用");
    // The pages not hearing of it must not keep the program open.
    try {
      shell->emit("app-closing", nullptr);
    } catch (const std::exception& error) {
      TESSALINE_LOG_WARN("发送应用关闭事件失败: {}", error.what());
    }
    shell->run_after(std::chrono::milliseconds(100), [shell] { shell->request_exit(0); });
  });

  table.add_async("health_check", {"connectionId", "connectionService"},
                  [](std::string id, std::shared_ptr<services::ConnectionService> service) -> ipc::CommandResult {
                    TESSALINE_LOG_DEBUG("处理健康检查命令: {}", id);
                    auto tested = service->test_connection(id);
                    if (!tested) {
                      auto text = fmt::format("健康检查失败: {}", tested.error().message());
                      TESSALINE_LOG_ERROR("{}", text);
                      return std::unexpected(std::move(text));
                    }
                    auto optional_text = [](const std::optional<std::string>& text) {
                      return text ? Json(*text) : Json(nullptr);
                    };
                    return Json{
                        {"status", tested->success ? "healthy" : "unhealthy"},
                        {"latency", tested->latency ? Json(*tested->latency) : Json(nullptr)},
                        {"error", optional_text(tested->error)},
                        {"server_version", optional_text(tested->server_version)},
                        {"timestamp", utils::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now()))},
                    };
                  });
}

}  // namespace tessaline::commands
