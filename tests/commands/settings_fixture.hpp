/*
 * Runs the settings commands against real storage objects in a temporary configuration folder,
 * with the menu and the file dialogs replaced by test doubles. The fixture points the
 * configuration variable at that folder, builds the storages there and hands them to the
 * dispatcher. A test then sends commands by name and compares the answers with memory and with the
 * saved file. The storages are shared pointers held by the fixture as well, so a test can reach
 * behind the dispatcher, for instance to break a lock.
 */
#pragma once
// The settings commands' tests: the dispatcher with the settings, menu and preference commands, a
// recording menu host and file dialogs answered from a script.
#include "commands/register.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/setup_settings.hpp"
#include "services/connections/connection_service.hpp"
#include "services/menu/native_menu.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/persistence.hpp"
#include "services/file_grants.hpp"
#include "support/poisoned_lock.hpp"
#include "support/fake_desktop.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "utils/error.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::settings_tests {

using services::menu::NativeMenu;
using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::SettingsStorage;
using tessaline::testing::LogCapture;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::Contains;
using utils::Json;

class RecordingMenuHost final : public services::menu::MenuHost {
 public:
  // While a failure text is set, the call answers it as an error and records nothing, so the
  // recorded list holds only menus that were accepted.
  utils::Status set_app_menu(const NativeMenu& menu) override {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return std::unexpected(utils::Error(failure_));
    installed_.push_back(menu);
    return {};
  }
  void set_menu_event_handler(EventHandler) override {}

  // Returns a copy made under the lock, so a test can walk through it while commands on other
  // threads go on installing menus.
  std::vector<NativeMenu> installed() {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  // Stays in force for every later call until it is set to an empty text.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::vector<NativeMenu> installed_;
  std::string failure_;
};

//! Labels of the menu bar's titles and the ids of its checked items.
inline std::string summary(const NativeMenu& menu) {
  // Only the first title's label is taken, and a menu without submenus throws here. Checked ids
  // follow depth first, each after a blank: label "File" with "a" and "b" checked gives "File a
  // b".
  std::string text = menu.submenus.at(0).label;
  // A std::function rather than auto, because the lambda calls itself by name.
  std::function<void(const std::vector<services::menu::MenuItem>&)> walk = [&](const auto& items) {
    for (const auto& item : items) {
      if (item.checked) text += " " + item.id;
      walk(item.items);
    }
  };
  walk(menu.submenus);
  return text;
}

inline std::shared_ptr<const utils::EncryptionService> cipher_with_key(std::string_view key) {
  return std::make_shared<const utils::EncryptionService>(
      utils::EncryptionService::create(utils::secret_key_from_text(key).value()).value());
}

using testing::poison;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest()
      : config_home_("XDG_CONFIG_HOME", root_.path().string()), locale_("LC_ALL", "C"), ipc_({.worker_threads = 2}) {
    auto settings = services::settings::default_app_settings();
    settings.general.language = "zh-CN";
    // "violet" is not among the schemes the schema offers, so a test can tell these starting
    // settings from reset ones.
    settings.visualization.color_scheme = "violet";
    settings_ = std::make_shared<SettingsStorage>(settings);
    // Created in the body, when the environment variable is already set. Created earlier, it would
    // work in the real configuration folder.
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
    preferences_ = std::make_shared<PreferencesStorage>(services::settings::default_user_preferences());
    ipc_.manage(settings_);
    ipc_.manage(persistence_);
    ipc_.manage(preferences_);
    ipc_.manage(connections_);
    ipc_.manage_as<services::menu::MenuHost>(menu_);
    ipc_.manage_as<services::desktop::DialogHost>(dialogs_);
    ipc_.manage(grants_);
  }

  std::filesystem::path dir() const { return root_.path() / "tessaline"; }
  // Read afresh from disk each time. It throws when nothing has been saved yet.
  Json settings_file() const { return Json::parse(std::ifstream(dir() / "app_settings.json")); }
  Json answered(const std::string& command, Json args = Json::object()) { return ipc_.value(command, std::move(args)); }

  testing::Answer call(const std::string& command, Json args = Json::object()) {
    return ipc_.call(command, std::move(args));
  }

  // Members are built in this order: the folder comes before the variable that names it, and the
  // cipher before the connection service that uses it. Moving one of them up would hand over
  // something not yet built.
  TempDir root_;
  ScopedEnv config_home_;
  ScopedEnv locale_;
  testing::IpcHarness ipc_;
  std::shared_ptr<SettingsStorage> settings_;
  std::shared_ptr<PersistenceStorage> persistence_;
  std::shared_ptr<PreferencesStorage> preferences_;
  std::shared_ptr<RecordingMenuHost> menu_ = std::make_shared<RecordingMenuHost>();
  std::shared_ptr<const utils::EncryptionService> cipher_ = cipher_with_key(utils::DEFAULT_SECRET_KEY);
  std::shared_ptr<services::ConnectionService> connections_ =
      services::ConnectionService::create_at(root_.path() / "tessaline" / "connections.json", cipher_);
  std::shared_ptr<testing::FakeDialogHost> dialogs_ = std::make_shared<testing::FakeDialogHost>();
  std::shared_ptr<services::FileGrants> grants_ = std::make_shared<services::FileGrants>();
};

}  // namespace tessaline::commands::settings_tests
