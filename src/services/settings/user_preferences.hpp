#pragma once
// The user's preferences: shortcuts, notification switches, accessibility, the workspace layout
// and logging options that the page shows. One shared store, filled at start-up from
// "user_preferences.json"; only the preference update writes that file.
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/guarded.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::services::settings {

struct KeyboardShortcut {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> keys;
  std::string category;
  bool enabled = false;

  bool operator==(const KeyboardShortcut&) const = default;
};
TESSALINE_RECORD(KeyboardShortcut);

struct NotificationSettings {
  bool enabled = false;
  bool query_completion = false;
  bool connection_status = false;
  bool system_alerts = false;
  bool export_completion = false;
  bool sound = false;
  bool desktop = false;
  std::string position;

  bool operator==(const NotificationSettings&) const = default;
};
TESSALINE_RECORD(NotificationSettings);

struct AccessibilitySettings {
  bool high_contrast = false;
  std::string font_size;  //!< a word such as "medium", not a number
  std::string font_family;
  bool reduced_motion = false;
  bool screen_reader = false;
  bool keyboard_navigation = false;

  bool operator==(const AccessibilitySettings&) const = default;
};
TESSALINE_RECORD(AccessibilitySettings);

//! Panel name to a number; the page keeps the panels' sizes in `panel_positions` and their
//! collapsed flags in `panel_sizes`, and nothing here looks inside either.
using PanelMap = std::map<std::string, double>;

struct WorkspaceSettings {
  std::string layout;  //!< the density: "compact", "comfortable", "spacious" or "minimal"
  PanelMap panel_sizes;
  std::optional<PanelMap> panel_positions;  //!< none is left out when written; an empty map is {}
  std::vector<std::string> open_tabs;
  std::vector<std::string> pinned_queries;
  std::vector<std::string> recent_files;
  bool restore_tabs_on_startup = false;
  //! The workbench's view at the last save, kept apart from the density; a record without it
  //! (written before it was kept) reads as "datasource".
  std::string view = "datasource";

  bool operator==(const WorkspaceSettings&) const = default;
};
TESSALINE_RECORD(WorkspaceSettings);

//! Kept for the page; the program's own log level is set at start-up, not here.
struct LoggingSettings {
  // These initial values are the defaults that a preferences object without `logging` reads as.
  std::string level = "ERROR";
  bool enable_file_logging = true;
  std::uint32_t max_file_size_mb = 10;
  std::uint32_t max_files = 5;

  bool operator==(const LoggingSettings&) const = default;
};
TESSALINE_RECORD(LoggingSettings);

struct UserPreferences {
  std::vector<KeyboardShortcut> shortcuts;
  NotificationSettings notifications;
  AccessibilitySettings accessibility;
  WorkspaceSettings workspace;
  LoggingSettings logging;  //!< may be missing when read: then default_logging_settings()

  bool operator==(const UserPreferences&) const = default;
};
TESSALINE_RECORD(UserPreferences);

LoggingSettings default_logging_settings();
//! No shortcuts, every switch on but the sound, "left-panel" 25 and "bottom-panel" 40 as the
//! panel positions.
UserPreferences default_user_preferences();

//! The counters of the preference update's rate limit: one set for the run, with the store.
class PreferenceUpdateLimit {
 public:
  struct Decision {
    std::uint32_t count;  //!< this call's number, counting every call (wrapping)
    std::uint64_t gap;    //!< seconds since the previous call (0 when the clock went back)
    bool frequent;        //!< the previous call was less than 5 seconds ago
    bool same_second;     //!< ... and in this same whole second (or the clock went back)
  };
  //! Counts a call made at `now` (whole seconds since 1970).
  Decision count_call(std::uint64_t now);

 private:
  std::atomic<std::uint32_t> calls_{0};
  std::atomic<std::uint64_t> last_call_{0};
};

//! The shared store `preferencesStorage` (also `userPreferencesStorage`).
struct PreferencesStorage {
  explicit PreferencesStorage(UserPreferences initial) : record(std::move(initial)) {}

  utils::Guarded<UserPreferences> record;
  PreferenceUpdateLimit update_limit;
  //! What the preference update last wrote to the file in this run; read and written only while
  //! `record` is locked.
  std::string saved_text;
};

}  // namespace tessaline::services::settings
