/*
 * Copies the settings and shortcut list out of their stores, builds the menu from the copies and
 * hands it to the host. A language switch queues the build and installation on the blocking pool
 * and waits on a future for the outcome; a rebuild does both on the caller's thread. Each path
 * brings its own LOG_TARGET into scope, so the shared steps are logged under the command that ran
 * them.
 */
#include "services/menu/menu_update.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "utils/logger.hpp"

namespace tessaline::services::menu {

using settings::AppSettings;
using settings::SettingsStorage;
using utils::Error;

namespace {

constexpr auto MENU_SWITCH_PAUSE = std::chrono::milliseconds(50);

// The language switch is a settings command; the rebuild one of the system commands.
namespace language_switch {
constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";
}
namespace rebuild {
constexpr std::string_view LOG_TARGET = "Tessaline::commands::system";
}

//! The settings as they are now, or the error for a broken store.
template <class LogTarget>
utils::Result<AppSettings> copy_settings(SettingsStorage& storage) {
  // The template parameter's text gets the name LOG_TARGET here, so that one function can log for
  // both commands.
  constexpr std::string_view LOG_TARGET = LogTarget::value;
  auto settings = storage.lock();
  if (!settings) {
    TESSALINE_LOG_ERROR("获取设置存储锁失败: {}", settings.error());
    return std::unexpected(Error("获取设置失败", settings.error()).quiet_causes().with_key("settings_read_failed"));
  }
  // The first star opens the result, the second the guard; the value is copied out before the
  // guard is released on return.
  return **settings;
}

//! The user's shortcut list; a broken store leaves the items their default keys.
std::vector<settings::KeyboardShortcut> copy_shortcuts(settings::PreferencesStorage& preferences) {
  auto record = preferences.record.lock();
  // An empty list matches no entry, so keyed items show the default text of their table.
  if (!record) return {};
  return (*record)->shortcuts;
}

struct SwitchTarget {
  static constexpr std::string_view value = language_switch::LOG_TARGET;
};
struct RebuildTarget {
  static constexpr std::string_view value = rebuild::LOG_TARGET;
};

//! On the blocking pool: nothing of the command's state is shared while it runs.
utils::Status install_for_language(MenuHost& host, const std::string& language, const AppSettings& settings,
                                   const std::vector<settings::KeyboardShortcut>& shortcuts) {
  using language_switch::LOG_TARGET;
  std::this_thread::sleep_for(MENU_SWITCH_PAUSE);
  auto menu = build_native_menu(language, settings, MenuContent::Available, shortcuts);
  if (auto installed = host.set_app_menu(menu); !installed) {
    TESSALINE_LOG_ERROR("设置菜单失败: {}", installed.error());
    return std::unexpected(Error::wrap("设置菜单失败", std::move(installed).error()).with_key("menu_set_failed"));
  }
  TESSALINE_LOG_INFO("菜单语言更新成功");
  return {};
}

}  // namespace

utils::Status switch_menu_language(const std::string& language, SettingsStorage& storage,
                                   settings::PreferencesStorage& preferences, std::shared_ptr<MenuHost> host,
                                   const RunBlocking& run_blocking) {
  using language_switch::LOG_TARGET;
  TESSALINE_LOG_INFO("更新菜单语言: {}", language);
  // A broken store ends the command here, before anything is queued.
  TESSALINE_ASSIGN_OR_RETURN(auto settings, copy_settings<SwitchTarget>(storage));
  auto shortcuts = copy_shortcuts(preferences);

  // std::function needs a callable that can be copied and a promise can only be moved, so the task
  // holds it through a shared pointer.
  auto outcome = std::make_shared<std::promise<utils::Status>>();
  auto finished = outcome->get_future();
  run_blocking(
      [outcome, host = std::move(host), language, settings = std::move(settings), shortcuts = std::move(shortcuts)] {
        try {
          outcome->set_value(install_for_language(*host, language, settings, shortcuts));
        } catch (...) {
          // Stored here, the exception is thrown again by get() on the waiting thread instead of
          // escaping into the pool.
          outcome->set_exception(std::current_exception());
        }
      });
  try {
    // Blocks until the task sets its outcome. A failed installation comes back as an ordinary
    // status; the handlers below are for exceptions.
    return finished.get();
  } catch (const std::exception& error) {
    TESSALINE_LOG_ERROR("菜单更新任务失败: {}", error.what());
    return std::unexpected(
        Error(fmt::format("菜单更新任务失败: {}", error.what())).with_key("menu_task_failed", {error.what()}));
  } catch (...) {
    TESSALINE_LOG_ERROR("菜单更新任务失败: {}", "unknown exception");
    return std::unexpected(
        Error("菜单更新任务失败: unknown exception").with_key("menu_task_failed", {"unknown exception"}));
  }
}

utils::Status rebuild_native_menu(SettingsStorage& storage, settings::PreferencesStorage& preferences, MenuHost& host) {
  using rebuild::LOG_TARGET;
  TESSALINE_LOG_DEBUG("重建原生菜单");
  TESSALINE_ASSIGN_OR_RETURN(auto copy, copy_settings<RebuildTarget>(storage));
  // Labels and the ticked language item both follow the stored language here, whereas a switch
  // takes the labels from its argument and the tick from the settings.
  auto menu = build_native_menu(copy.general.language, copy, MenuContent::Available, copy_shortcuts(preferences));
  TESSALINE_LOG_INFO("菜单重建成功，正在更新应用菜单...");
  if (auto installed = host.set_app_menu(menu); !installed) {
    TESSALINE_LOG_ERROR("更新菜单失败: {}", installed.error());
    return std::unexpected(Error::wrap("更新菜单失败", std::move(installed).error()).with_key("menu_update_failed"));
  }
  TESSALINE_LOG_INFO("应用菜单更新成功");
  return {};
}

}  // namespace tessaline::services::menu
