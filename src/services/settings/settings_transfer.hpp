#pragma once
// Settings export and import: the whole configuration (settings, saved connections with their
// secrets in stored form, preferences) in one document of the user's choice, and back.
//
// The export file holds the connections' stored secrets, so it is written like a state file
// (temporary file, fsync, rename) and created 0600. An import reads and checks the whole document,
// every connection's secrets decrypted included, before it changes anything: a document whose
// secrets this installation cannot read is refused and nothing is lost. What it imports is saved,
// so it survives a restart, and it never loosens the statement controller: a switch the document
// would relax keeps its current value, and the answer names those switches.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/desktop/desktop_host.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/settings_file.hpp"
#include "services/settings/user_preferences.hpp"
#include "utils/error.hpp"

namespace tessaline::services::settings {

struct SettingsTransferStores {
  SettingsStorage& settings;
  ConnectionService& connections;
  PreferencesStorage& preferences;
  PersistenceStorage& persistence;
};

//! The largest document an import reads; it must be a regular file.
inline constexpr std::size_t MAX_IMPORT_FILE_BYTES = 64u << 20;

//! The member of an import's answer that names the controller switches kept as they were.
inline constexpr std::string_view KEPT_CONTROLLER_SETTINGS_KEY = "keptControllerSettings";

//! The export document (keys in byte order at every depth), exportTime in UTC with "+00:00".
utils::Json build_settings_export_document(const AppSettings& settings,
                                           const std::vector<utils::ConnectionConfig>& connections,
                                           const UserPreferences& preferences);

//! "tessaline-config-%Y%m%d-%H%M%S.json" in local time.
std::string settings_export_file_name();

//! Asks for a target file and writes the export document there; with `target` (a page that asked
//! for the file itself, as browser mode's page does) writes there without asking. Fails with the
//! store lock texts, "用户取消了导出操作", "无效的文件路径", a dialog's own failure or "写入文件失败: {}".
utils::Status export_settings_to_file(desktop::DialogHost& dialogs, const SettingsTransferStores& stores,
                                      const std::optional<std::filesystem::path>& target = std::nullopt);

//! "配置文件格式错误: 无法读取 {section} 部分: {reason}", the failure of a document section that
//! does not read.
utils::Error import_section_error(std::string_view section, utils::Error reason);

//! Asks for a document, or takes `source`, and imports it. A section that is there but does not
//! read fails the import with its name, and nothing changes. Answers the settings now in force
//! (declared key order), with KEPT_CONTROLLER_SETTINGS_KEY listing the switches kept when there are
//! any.
utils::Result<ipc::JsonText> import_settings_from_file(
    desktop::DialogHost& dialogs, const SettingsTransferStores& stores,
    const std::optional<std::filesystem::path>& source = std::nullopt);

//! The controller switches of `incoming` that would relax `current` (a permission turned on, a
//! confirmation turned off), set back to their current values; answers their keys.
std::vector<std::string> keep_controller_from_loosening(const ControllerSettings& current,
                                                        ControllerSettings& incoming);

}  // namespace tessaline::services::settings
