// "updater_settings.json": an object of the page's update preferences, opaque here but for
// "skipped_versions".
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "updater/updater.hpp"
#include "utils/paths.hpp"
#include "utils/persistence.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::updater {

using utils::Error;
using utils::Json;

namespace {

constexpr std::string_view SETTINGS_FILE = "updater_settings.json";

// The three commands read, change and write one file: serialised, no change overwrites another.
std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

utils::Result<std::filesystem::path> settings_dir() {
  auto dir = utils::config_dir();
  if (!dir)
    return std::unexpected(
        Error("Failed to get config directory", std::move(dir).error()).with_key("config_dir_unknown"));
  return *dir;
}

// A folder that already exists is no error, so this can run before each write.
utils::Status create_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return std::unexpected(
        Error::io("Failed to create config directory", error.message()).with_key("config_dir_create_failed"));
  return {};
}

//! The stored object, or nullopt when there is no file.
utils::Result<std::optional<Json>> read_settings(const std::filesystem::path& file) {
  std::error_code error;
  // Looks at the link itself, not its target: a dangling link counts as a file and goes on to the
  // read instead of passing for "no settings yet".
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return std::optional<Json>();
  auto text = utils::read_state_file(file);
  if (!text)
    return std::unexpected(
        Error("Failed to read settings", std::move(text).error()).with_key("updater_settings_read_failed"));
  auto parsed = utils::json_from_text(*text);
  if (!parsed)
    return std::unexpected(
        Error("Failed to parse settings", std::move(parsed).error()).with_key("updater_settings_unreadable"));
  // Callers look up and set keys on the result, which a JSON array or number would not allow, so
  // other valid JSON is refused too.
  if (!parsed->is_object())
    return std::unexpected(
        Error(fmt::format("Failed to parse settings: invalid type: {}, expected a map", parsed->type_name()),
              utils::ErrorKind::Configuration)
            .with_key("updater_settings_not_map", {parsed->type_name()}));
  return std::optional<Json>(std::move(*parsed));
}

utils::Status write_settings(const std::filesystem::path& file, const Json& settings) {
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8. The whole text is made before the file is
    // touched, so such a failure leaves the stored settings as they were.
    text = settings.dump(2);
  } catch (const Json::exception& error) {
    return std::unexpected(Error(fmt::format("Failed to serialize settings: {}", error.what()))
                               .with_key("updater_settings_unwritable", {error.what()}));
  }
  if (auto written = utils::write_state_file(file, text); !written)
    return std::unexpected(
        Error("Failed to write settings", std::move(written).error()).with_key("updater_settings_write_failed"));

  return {};
}

}  // namespace

// A missing file reads as an empty object, and neither the folder nor the file is created for it.
utils::Result<Json> get_updater_settings() {
  std::lock_guard lock(settings_mutex());
  TESSALINE_ASSIGN_OR_RETURN(auto dir, settings_dir());
  TESSALINE_ASSIGN_OR_RETURN(auto stored, read_settings(dir / SETTINGS_FILE));
  return stored ? std::move(*stored) : Json::object();
}

// Replaces the whole file without reading it first. Nothing is merged: a key absent from the
// argument, "skipped_versions" included, is gone afterwards. An unparsable file does not stop the
// update.
utils::Result<Json> update_updater_settings(const Json& settings) {
  std::lock_guard lock(settings_mutex());
  TESSALINE_ASSIGN_OR_RETURN(auto dir, settings_dir());
  TESSALINE_RETURN_IF_ERROR(create_dir(dir));
  TESSALINE_RETURN_IF_ERROR(write_settings(dir / SETTINGS_FILE, settings));
  return settings;
}

// Reads, changes and writes under one hold of the lock, so no other change can fall in between. It
// uses the helpers and not the two public functions above, because those take the same
// non-recursive mutex and would deadlock.
utils::Status skip_version(const std::string& version) {
  std::lock_guard lock(settings_mutex());
  TESSALINE_ASSIGN_OR_RETURN(auto dir, settings_dir());
  TESSALINE_RETURN_IF_ERROR(create_dir(dir));
  auto file = dir / SETTINGS_FILE;
  // An unreadable or unparsable file ends the call here, before the write, so its content is not
  // replaced by a list of one version.
  TESSALINE_ASSIGN_OR_RETURN(auto stored, read_settings(file));
  Json settings = stored ? std::move(*stored) : Json::object();
  Json list = Json::array();
  // The list is rebuilt with its strings in their old order, dropping other entries. With
  // ["1.2.0", 7] stored, skipping "1.3.0" gives ["1.2.0", "1.3.0"], and skipping "1.2.0" gives
  // ["1.2.0"]. A missing key or a value that is not an array becomes a new list of one.
  if (auto found = settings.find("skipped_versions"); found != settings.end() && found->is_array()) {
    bool listed = false;
    for (const auto& entry : *found) {
      if (!entry.is_string()) continue;
      listed = listed || entry.get_ref<const std::string&>() == version;
      list.push_back(entry);
    }
    if (!listed) list.push_back(version);
  } else {
    list.push_back(version);
  }
  settings["skipped_versions"] = std::move(list);
  return write_settings(file, settings);
}

}  // namespace tessaline::updater
