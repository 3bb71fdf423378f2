/*
 * Exports the settings, connections and preferences as one JSON document and imports such a
 * document again. An export copies the stores, builds the text, settles the path and writes the
 * file. An import reads the file, checks and decrypts every section into memory, and only then
 * locks the stores, writes the state files in one transaction and updates memory. The import takes
 * the settings lock first, then the preferences lock if needed, and the persistence manager's
 * last.
 */
#include "services/settings/settings_transfer.hpp"

#include <ctime>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "services/settings/preference_update.hpp"
#include "services/settings/settings_changes.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/error.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/persistence.hpp"

namespace tessaline::services::settings {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::settings";

std::vector<desktop::FileFilterSpec> document_filters() {
  return {{.name = "配置文件", .extensions = {"json"}}, {.name = "所有文件", .extensions = {"*"}}};
}

//! The chosen file as text, or the failure the command answers.
utils::Result<std::string> chosen_path(const std::vector<std::filesystem::path>& chosen, std::string_view cancel_log,
                                       std::string_view cancel_text, std::string_view cancel_key) {
  // An empty list stands for a cancelled dialog; a path named by the caller is put in the list, so
  // it never ends here.
  if (chosen.empty()) {
    TESSALINE_LOG_INFO("{}", cancel_log);
    return std::unexpected(utils::Error(std::string(cancel_text)).with_key(std::string(cancel_key)));
  }
  // An empty path is told apart from a cancelled dialog. Only the first path counts, here and in
  // both callers.
  if (chosen.front().empty())
    return std::unexpected(utils::Error::invalid_input("无效的文件路径").with_key("invalid_file_path"));
  return utils::path_text(chosen.front());
}

//! Every connection of the document with its secrets decrypted, or why the import is refused.
utils::Result<std::vector<utils::ConnectionConfig>> decrypt_all(const std::vector<utils::ConnectionConfig>& stored,
                                                                const utils::EncryptionService& cipher) {
  // All or nothing: the first connection that can't be decrypted ends the loop, and those already
  // decrypted are dropped with this vector.
  std::vector<utils::ConnectionConfig> plain;
  plain.reserve(stored.size());
  for (const auto& config : stored) {
    auto decrypted = utils::decrypt_connection_secrets(config, cipher);
    if (!decrypted) {
      // Rendered before the error is moved into the answer, because both the log line and the
      // sentence need the text.
      auto reason = decrypted.error().render();
      TESSALINE_LOG_ERROR("导入连接配置失败: {} - {}", config.name, reason);
      // The reason stands inside the sentence; the cause travels with it, unrendered.
      return std::unexpected(
          utils::Error(fmt::format("无法读取连接配置 '{}' 的密钥: "
                                   "{}。该文件可能来自使用其他密钥的安装，未导入任何内容，现有配置保持不变",
                                   config.name, reason),
                       std::move(decrypted).error())
              .quiet_causes()
              .with_key("import_secrets_unreadable", {config.name}));
    }
    plain.push_back(std::move(*decrypted));
  }
  return plain;
}

}  // namespace

// Nests three levels: the general format error outside, the section's name inside it, and the
// reader's reason innermost. For "connections" the middle one reads "无法读取 connections 部分".
utils::Error import_section_error(std::string_view section, utils::Error reason) {
  return utils::Error("配置文件格式错误", utils::Error(fmt::format("无法读取 {} 部分", section), std::move(reason))
                                              .with_key("config_section_unreadable", {std::string(section)}))
      .with_key("config_malformed");
}

// read_sections looks for "appSettings", "connections" and "userPreferences" by these names, so
// renaming one here would break the import of new exports. The import doesn't read the time, the
// metadata or the version.
utils::Json build_settings_export_document(const AppSettings& settings,
                                           const std::vector<utils::ConnectionConfig>& connections,
                                           const UserPreferences& preferences) {
  return utils::Json{
      {"appSettings", utils::to_json_value(settings)},
      {"connections", utils::connection_config_to_value(connections)},
      {"exportTime", utils::format_rfc3339_offset(utils::utc_now())},
      {"metadata", {{"application", "Tessaline"}, {"description", "Tessaline完整应用配置文件"}}},
      {"userPreferences", utils::to_json_value(preferences)},
      {"version", "1.0.0"},
  };
}

// Uses local time, so an export at 14:05:07 gets a name ending in "-140507.json". The stamp takes
// 15 characters and its terminator, well within the buffer; localtime_r fills the caller's own
// struct instead of a shared one.
std::string settings_export_file_name() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fmt::format("tessaline-config-{}.json", stamp);
}

utils::Status export_settings_to_file(desktop::DialogHost& dialogs, const SettingsTransferStores& stores,
                                      const std::optional<std::filesystem::path>& target) {
  TESSALINE_LOG_DEBUG("导出设置到文件");
  // The settings and preferences are copied and their locks released before the dialog opens,
  // since it may stay open for as long as the user likes.
  auto settings = copy_app_settings(stores.settings, SettingsLockTexts::Storage);
  if (!settings) return std::unexpected(std::move(settings).error());
  auto connections = stores.connections.get_stored_connections();
  UserPreferences preferences;
  {
    auto held = stores.preferences.record.lock();
    if (!held) {
      TESSALINE_LOG_ERROR("获取用户偏好存储锁失败: {}", held.error());
      return std::unexpected(
          utils::Error("用户偏好访问失败", held.error()).quiet_causes().with_key("preferences_access_failed"));
    }
    preferences = **held;
  }
  std::string text;
  // dump throws when a string isn't valid UTF-8; the exception becomes an ordinary error here,
  // before the user is asked for a path.
  try {
    text = build_settings_export_document(*settings, connections, preferences).dump(2);
  } catch (const utils::Json::exception& error) {
    TESSALINE_LOG_ERROR("序列化设置失败: {}", error.what());
    return std::unexpected(utils::Error("导出设置失败").with_key("settings_export_failed"));
  }

  std::vector<std::filesystem::path> chosen;
  // A target named by the caller skips the dialog; it still passes through chosen_path, which
  // refuses an empty one.
  if (target) {
    chosen.push_back(*target);
  } else {
    desktop::SaveFileRequest request;
    request.title = "导出配置文件";
    request.file_name = settings_export_file_name();
    request.filters = document_filters();
    auto answer = dialogs.save_file(request);
    // A dialog that failed returns its own error, while one that was cancelled leaves `chosen`
    // empty and gets the cancel text from chosen_path.
    if (!answer) return std::unexpected(std::move(answer).error());
    if (*answer) chosen.push_back(**answer);
  }
  auto path = chosen_path(chosen, "用户取消了配置导出", "用户取消了导出操作", "settings_export_cancelled");
  if (!path) return std::unexpected(std::move(path).error());

  // The document holds every connection's stored secrets: only the user may read it, and a failed
  // write leaves a file already there as it was.
  utils::Status written = utils::replace_file(chosen.front(), text, 0600, utils::ExistingMode::Replace);
  if (auto failed = settings_export_write_error(std::move(written), *path); !failed)
    return std::unexpected(std::move(failed).error());
  TESSALINE_LOG_INFO("配置已导出到: {}", *path);
  return {};
}

// Compares the imported switches with the current ones and undoes, in `incoming` itself, each
// change that would loosen control. Changes that tighten it pass. The result names the switches
// that were put back, and is empty when there were none.
std::vector<std::string> keep_controller_from_loosening(const ControllerSettings& current,
                                                        ControllerSettings& incoming) {
  std::vector<std::string> kept;
  // A permission stays on only if it is on in both: incoming true with current false goes back to
  // false and is listed, while incoming false with current true is accepted.
  auto permission = [&](bool ControllerSettings::*flag, std::string_view key) {
    if (incoming.*flag && !(current.*flag)) {
      incoming.*flag = false;
      kept.emplace_back(key);
    }
  };
  // The mirror image, since here turning the switch off is what loosens: incoming false with
  // current true goes back to true.
  auto confirmation = [&](bool ControllerSettings::*flag, std::string_view key) {
    if (!(incoming.*flag) && current.*flag) {
      incoming.*flag = true;
      kept.emplace_back(key);
    }
  };
  permission(&ControllerSettings::allow_delete_statements, "allow_delete_statements");
  permission(&ControllerSettings::allow_drop_statements, "allow_drop_statements");
  permission(&ControllerSettings::allow_dangerous_operations, "allow_dangerous_operations");
  confirmation(&ControllerSettings::require_confirmation_for_delete, "require_confirmation_for_delete");
  confirmation(&ControllerSettings::require_confirmation_for_drop, "require_confirmation_for_drop");
  return kept;
}

namespace {

//! Every section of an imported configuration, read and checked.
struct ImportedSections {
  AppSettings settings;
  // Without a value the document had no such section and the store is left alone. A section that
  // holds an empty list is different: it goes to replace_all_connections as a list of none.
  std::optional<std::vector<utils::ConnectionConfig>> connections;
  std::optional<UserPreferences> preferences;
};

// A section that does not read fails the whole import with its name: importing the rest would
// leave a configuration the user never had.
utils::Result<ImportedSections> read_sections(const utils::Json& document, const SettingsTransferStores& stores) {
  // Without "appSettings" the whole document is taken as the settings. The const operator[]
  // requires the key to exist, so each lookup in this function comes after a contains check.
  bool new_format = document.is_object() && document.contains("appSettings");
  const utils::Json& settings_value = new_format ? document["appSettings"] : document;
  // The error step gets a copy of the result, because its own error replaces the reader's; the
  // reader's reason is still needed for import_section_error below.
  auto settings_read = read_app_settings(settings_value);
  auto settings =
      new_format ? settings_import_error_new_format(settings_read) : settings_import_error_old_format(settings_read);
  if (!settings) {
    // Finds the section to name in the error. An unreadable "editor" is reported as
    // "appSettings.editor" in the new format and as "editor" in the old one; if no single section
    // can be blamed, the name is "appSettings" or "settings".
    auto section = first_unreadable_section(settings_value);
    auto name = new_format ? (section.empty() ? std::string("appSettings") : "appSettings." + section)
                           : (section.empty() ? std::string("settings") : section);
    return std::unexpected(import_section_error(name, std::move(settings_read).error()));
  }
  ImportedSections sections{.settings = std::move(*settings), .connections = std::nullopt, .preferences = std::nullopt};

  if (document.is_object() && document.contains("connections")) {
    auto listed = utils::connection_configs_from_value(document["connections"]);
    if (!listed) {
      TESSALINE_LOG_ERROR("连接配置格式错误，未导入任何内容: {}", listed.error());
      return std::unexpected(import_section_error("connections", std::move(listed).error()));
    }
    TESSALINE_LOG_INFO("导入 {} 个连接配置", listed->size());
    // Decrypting belongs to the checks: a secret that can't be read stops the import while the
    // stores and their files are still unchanged.
    auto plain = decrypt_all(*listed, stores.connections.encryption());
    if (!plain) return std::unexpected(std::move(plain).error());
    sections.connections = std::move(*plain);
  }

  if (document.is_object() && document.contains("userPreferences")) {
    auto read = utils::from_json_value<UserPreferences>(document["userPreferences"]);
    if (!read) {
      TESSALINE_LOG_ERROR("用户偏好设置格式错误，未导入任何内容: {}", read.error());
      return std::unexpected(import_section_error("userPreferences", std::move(read).error()));
    }
    sections.preferences = std::move(*read);
  }
  return sections;
}

//! The settings as imported, with the switches kept at their current values beside them.
ipc::JsonText import_answer(const AppSettings& imported, const std::vector<std::string>& kept) {
  auto answered = utils::to_json_text(imported);
  // Adds one more key to the finished JSON text: the closing brace is removed, then a comma, the
  // key, the list and a new brace are appended, as in {"general":...,"monitoring":...} gaining a
  // last member. The comma is right because the settings object is never empty. With nothing kept,
  // the answer is the plain settings.
  if (!kept.empty()) {
    answered.pop_back();
    answered += fmt::format(R"(,"{}":{}}})", KEPT_CONTROLLER_SETTINGS_KEY, utils::Json(kept).dump());
  }
  return ipc::JsonText{std::move(answered)};
}

//! The file an import reads: named by the caller, else chosen by the user.
struct ImportFile {
  std::string path;
  utils::Json document;
};

utils::Result<ImportFile> read_import_file(desktop::DialogHost& dialogs,
                                           const std::optional<std::filesystem::path>& source) {
  // Starts as a successful empty list, so that both branches leave their outcome in one variable
  // and the checks below serve both.
  utils::Result<std::vector<std::filesystem::path>> chosen{std::vector<std::filesystem::path>{}};
  if (source) {
    chosen->push_back(*source);
  } else {
    desktop::OpenFileRequest request;
    request.title = "导入配置文件";
    request.filters = document_filters();
    chosen = dialogs.open_files(request);
  }
  if (!chosen) return std::unexpected(std::move(chosen).error());
  auto path = chosen_path(*chosen, "用户取消了配置导入", "用户取消了导入操作", "settings_import_cancelled");
  if (!path) return std::unexpected(std::move(path).error());

  // The size limit and the regular-file reader apply to a path named by the caller as well as to
  // one picked in the dialog.
  auto text = utils::read_regular_text_file(chosen->front(), MAX_IMPORT_FILE_BYTES);
  if (!text) {
    TESSALINE_LOG_ERROR("读取配置文件失败: {}: {}", *path, text.error());
    return std::unexpected(utils::Error("读取文件失败", std::move(text).error()).with_key("read_file_failed"));
  }
  auto document = utils::json_from_text(*text);
  if (!document) return std::unexpected(utils::Error::invalid_input("配置文件格式无效").with_key("config_not_json"));
  return ImportFile{.path = std::move(*path), .document = std::move(*document)};
}

//! The stores and their files replaced by the imported sections; the switches kept at their
//! current values are named in the answer. The stores stay locked until the files hold the
//! import; memory changes only after that.
utils::Result<std::vector<std::string>> replace_with_import(const SettingsTransferStores& stores,
                                                            ImportedSections& sections) {
  // These refer to the caller's sections, so the adjustments to `settings` below also show in the
  // answer that import_settings_from_file builds.
  auto& settings = sections.settings;
  auto& connections = sections.connections;
  auto& preferences = sections.preferences;
  // Held until the function returns, so the switches compared below are still the current ones
  // when the import takes their place.
  auto current = stores.settings.lock();
  if (!current) return std::unexpected(copy_app_settings(stores.settings, SettingsLockTexts::Storage).error());
  auto kept = keep_controller_from_loosening((*current)->security.controller, settings.security.controller);
  // Whom the connections trust is chosen here, never taken from a file someone handed over.
  settings.security.trusted_ca_file = (*current)->security.trusted_ca_file;
  // The lock is taken only if the import brings preferences. The optional lives outside the `if`,
  // so the lock lasts through the write and the change in memory.
  std::optional<decltype(stores.preferences.record.lock())> held_preferences;
  if (preferences) {
    held_preferences.emplace(stores.preferences.record.lock());
    if (!*held_preferences) {
      TESSALINE_LOG_ERROR("获取用户偏好存储锁失败: {}", held_preferences->error());
      return std::unexpected(utils::Error("用户偏好访问失败", held_preferences->error())
                                 .quiet_causes()
                                 .with_key("preferences_access_failed"));
    }
  }
  if (preferences) TESSALINE_LOG_INFO("导入用户偏好设置");
  // One text serves both the file and, after success, `saved_text`, so update_user_preferences can
  // recognise a repeat of the imported record.
  std::string preferences_text = preferences ? utils::to_indented_json_text(*preferences) : std::string();
  // Every file the import changes is replaced together, or none is.
  auto write_files = [&](const std::filesystem::path* connections_path,
                         const std::string* connections_text) -> utils::Status {
    // The manager is locked inside the callback, after the settings and preferences locks, which
    // keeps the order that saving a single change uses.
    auto manager = stores.persistence.lock();
    if (!manager)
      return std::unexpected(
          utils::Error("持久化管理器访问失败", manager.error()).quiet_causes().with_key("persistence_access_failed"));
    utils::StateFileTransaction transaction;
    // A null path means that the document had no connections; their file then stays out of the
    // transaction.
    if (connections_path != nullptr) transaction.stage(*connections_path, *connections_text);
    if (preferences) transaction.stage((*manager)->config_dir() / USER_PREFERENCES_FILE, preferences_text);
    // Staged in every import, and after the switches and the CA file were adjusted, so the file
    // holds what memory will hold.
    transaction.stage((*manager)->config_dir() / APP_SETTINGS_FILE, utils::to_indented_json_text(settings));
    return transaction.commit();
  };
  auto failed = [](const utils::Error& error) {
    TESSALINE_LOG_ERROR("导入配置失败: {}", error.chain_text());
    return std::unexpected(utils::Error("导入配置失败", error).with_key("config_import_failed"));
  };
  if (connections) {
    // The names are copied first because the list is moved into the store, yet they are to be
    // logged only after the import has succeeded.
    std::vector<std::string> names;
    for (const auto& config : *connections) names.push_back(config.name);
    // The connection store hands its path and text to the callback instead of being saved apart,
    // so its file joins the same transaction as the other two.
    auto replaced = stores.connections.replace_all_connections(
        std::move(*connections),
        [&](const std::filesystem::path& path, const std::string& text) { return write_files(&path, &text); });
    if (!replaced) return failed(replaced.error());
    for (const auto& name : names) TESSALINE_LOG_INFO("成功导入连接配置: {}", name);
  } else if (auto written = write_files(nullptr, nullptr); !written) {
    return failed(written.error());
  }
  // From here on the files hold the import, so memory may follow. The three stars go through the
  // optional, the lock's result and the guard to the record itself.
  if (preferences) {
    ***held_preferences = std::move(*preferences);
    stores.preferences.saved_text = std::move(preferences_text);
    TESSALINE_LOG_INFO("用户偏好设置导入成功");
    // Reads the record in the store, as `preferences` has been moved from.
    apply_logging_preferences((***held_preferences).logging);
  }
  **current = settings;
  // The settings were copied into the store, not moved, because the caller still needs them for
  // its answer.
  TESSALINE_LOG_INFO("应用设置已导入");
  return kept;
}

}  // namespace

// Runs the import in three steps, each of which returns its error at once: read the file, check
// the sections, replace the stores. Only the last one changes state.
utils::Result<ipc::JsonText> import_settings_from_file(desktop::DialogHost& dialogs,
                                                       const SettingsTransferStores& stores,
                                                       const std::optional<std::filesystem::path>& source) {
  TESSALINE_LOG_DEBUG("从文件导入设置");
  TESSALINE_ASSIGN_OR_RETURN(auto file, read_import_file(dialogs, source));
  // Everything is read and checked before anything is replaced.
  TESSALINE_ASSIGN_OR_RETURN(auto sections, read_sections(file.document, stores));
  TESSALINE_ASSIGN_OR_RETURN(auto kept, replace_with_import(stores, sections));
  if (!kept.empty()) TESSALINE_LOG_WARN("导入的配置会放宽语句控制，以下开关保持当前值: {}", fmt::join(kept, ", "));
  TESSALINE_LOG_INFO("完整配置导入成功: {}", file.path);
  // Answers the settings as adjusted, not as they stood in the file, so the page shows what is now
  // in force.
  return import_answer(sections.settings, kept);
}

}  // namespace tessaline::services::settings
