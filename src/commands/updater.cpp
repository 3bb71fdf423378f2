/*
 * Exposes the updater to the page as a set of commands, mostly thin lambdas that forward to the
 * updater module. Handlers that need the application shell receive it as the "app" argument and
 * pass it on by reference. The download and install steps share no state here: the page carries
 * the package path from one command to the next.
 */
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "updater/updater.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

namespace {
constexpr std::string_view LOG_TARGET = "Tessaline::updater";
}

// Each name list stands in the order of its lambda's parameters, so a new argument has to go into
// the same position in both.
void register_updater_commands(ipc::CommandTable& table) {
  table.add_sync("is_builtin_update_supported", [] { return utils::Json(updater::is_builtin_update_supported()); });
  // The feed settings are fetched inside the handler, on each check, and not once at registration.
  table.add_async("check_for_app_updates", [] { return updater::check_release_feed(updater::feed_settings()); });
  table.add_async("get_updater_settings", [] { return updater::get_updater_settings(); });
  // The argument is taken as raw JSON so that its shape can be checked here: {} passes, while []
  // or "x" is refused with an error naming the "settings" argument and the command.
  table.add_async("update_updater_settings", {"settings"}, [](utils::Json settings) -> utils::Result<utils::Json> {
    if (!settings.is_object())
      return std::unexpected(utils::Error(ipc::command_detail::invalid_args("settings", "update_updater_settings",
                                                                            utils::invalid_type(settings, "a map"))));
    return updater::update_updater_settings(settings);
  });
  table.add_async("skip_version", {"version"}, [](std::string version) { return updater::skip_version(version); });
  table.add_async("download_update", {"app", "downloadUrl", "version"},
                  [](ipc::ShellHandle* shell, std::string url, std::string version) {
                    return updater::download_update_package(*shell, url, version, {});
                  });
  table.add_async(
      "download_and_install_update", {"app", "downloadUrl", "version", "silent"},
      [](ipc::ShellHandle* shell, std::string url, std::string version, bool) -> utils::Result<std::string> {
        TESSALINE_ASSIGN_OR_RETURN(auto package, updater::download_update_package(*shell, url, version, {}));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        TESSALINE_LOG_INFO("更新包下载完成: {}", package);
        return package;
      });
  table.add_async("install_update", {"app", "filePath", "silent"},
                  [](ipc::ShellHandle* shell, std::string file_path, bool silent) {
                    return updater::install_update(*shell, file_path, silent);
                  });
  table.add_async("install_update_and_exit", {"app", "filePath"}, [](ipc::ShellHandle* shell, std::string file_path) {
    return updater::install_update_and_exit(*shell, file_path);
  });
  table.add_async("list_release_notes_files", [] {
    auto roots = updater::release_notes_roots();
    return utils::Json(updater::list_release_notes_files(roots));
  });
  table.add_async("read_release_notes_file", {"path"}, [](std::string path) {
    // The roots are looked up anew and by the same call as for listing, so a path from the list is
    // read against the same kind of lookup.
    auto roots = updater::release_notes_roots();
    return updater::read_release_notes_file(roots, path);
  });
}

}  // namespace tessaline::commands
