/*
 * Maps the preference structs to named record fields, supplies the values a fresh set of
 * preferences starts with, and judges how closely preference updates follow each other. The codecs
 * nest: the one for UserPreferences reaches the other structs through its members, so a key
 * changed in one of them changes the whole preferences document. The defaults exist in two forms,
 * the functions here and the member initialisers that a missing optional key falls back on, and
 * the two have to agree.
 */
#include "services/settings/user_preferences.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::services::settings {

using utils::field;
using utils::Omit;
using utils::Presence;
using utils::RecordCodec;

TESSALINE_RECORD(KeyboardShortcut) {
  using R = KeyboardShortcut;
  // Built on the first call and kept for the run; C++ makes this initialisation safe between
  // threads. The quoted names are the keys of the stored text, so renaming one breaks the match
  // with files already written, while renaming the C++ member does not.
  static const RecordCodec codec{
      "KeyboardShortcut",
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::keys>("keys"),
      field<&R::category>("category"),
      field<&R::enabled>("enabled"),
  };
  return codec;
}

TESSALINE_RECORD(NotificationSettings) {
  using R = NotificationSettings;
  static const RecordCodec codec{
      "NotificationSettings",
      field<&R::enabled>("enabled"),
      field<&R::query_completion>("query_completion"),
      field<&R::connection_status>("connection_status"),
      field<&R::system_alerts>("system_alerts"),
      field<&R::export_completion>("export_completion"),
      field<&R::sound>("sound"),
      field<&R::desktop>("desktop"),
      field<&R::position>("position"),
  };
  return codec;
}

TESSALINE_RECORD(AccessibilitySettings) {
  using R = AccessibilitySettings;
  static const RecordCodec codec{
      "AccessibilitySettings",
      field<&R::high_contrast>("high_contrast"),
      field<&R::font_size>("font_size"),
      field<&R::font_family>("font_family"),
      field<&R::reduced_motion>("reduced_motion"),
      field<&R::screen_reader>("screen_reader"),
      field<&R::keyboard_navigation>("keyboard_navigation"),
  };
  return codec;
}

TESSALINE_RECORD(WorkspaceSettings) {
  using R = WorkspaceSettings;
  // Two members may be missing from the text: panel_positions then holds no map, which differs
  // from an empty one, and view keeps its initial value, so records from before it existed still
  // load.
  static const RecordCodec codec{
      "WorkspaceSettings",
      field<&R::layout>("layout"),
      field<&R::panel_sizes>("panel_sizes"),
      field<&R::panel_positions, Presence::Optional, Omit::WhenAbsent>("panel_positions"),
      field<&R::open_tabs>("open_tabs"),
      field<&R::pinned_queries>("pinned_queries"),
      field<&R::recent_files>("recent_files"),
      field<&R::restore_tabs_on_startup>("restore_tabs_on_startup"),
      field<&R::view, Presence::Defaulted>("view"),
  };
  return codec;
}

TESSALINE_RECORD(LoggingSettings) {
  using R = LoggingSettings;
  static const RecordCodec codec{
      "LoggingSettings",
      field<&R::level>("level"),
      field<&R::enable_file_logging>("enable_file_logging"),
      field<&R::max_file_size_mb>("max_file_size_mb"),
      field<&R::max_files>("max_files"),
  };
  return codec;
}

TESSALINE_RECORD(UserPreferences) {
  using R = UserPreferences;
  static const RecordCodec codec{
      "UserPreferences",
      field<&R::shortcuts>("shortcuts"),
      field<&R::notifications>("notifications"),
      field<&R::accessibility>("accessibility"),
      field<&R::workspace>("workspace"),
      // A missing key keeps the member's initial value, the defaults.
      field<&R::logging, Presence::Defaulted>("logging"),
  };
  return codec;
}

// These values repeat the member initialisers of LoggingSettings. Change both together, or new
// preferences and a stored document without "logging" would end up with different settings.
LoggingSettings default_logging_settings() {
  return LoggingSettings{.level = "ERROR", .enable_file_logging = true, .max_file_size_mb = 10, .max_files = 5};
}

// Differs from a plain UserPreferences{}, whose notification switches are all off and whose texts
// are mostly empty. Designated initialisers must stay in the order the members are declared.
UserPreferences default_user_preferences() {
  return UserPreferences{
      .shortcuts = {},
      .notifications = {.enabled = true,
                        .query_completion = true,
                        .connection_status = true,
                        .system_alerts = true,
                        .export_completion = true,
                        .sound = false,
                        .desktop = true,
                        .position = "bottomRight"},
      .accessibility = {.high_contrast = false,
                        .font_size = "medium",
                        .font_family = "system",
                        .reduced_motion = false,
                        .screen_reader = false,
                        .keyboard_navigation = true},
      .workspace = {.layout = "comfortable",
                    .panel_sizes = {},
                    .panel_positions = PanelMap{{"left-panel", 25.0}, {"bottom-panel", 40.0}},
                    .open_tabs = {},
                    .pinned_queries = {},
                    .recent_files = {},
                    .restore_tabs_on_startup = true,
                    .view = "datasource"},
      .logging = default_logging_settings(),
  };
}

PreferenceUpdateLimit::Decision PreferenceUpdateLimit::count_call(std::uint64_t now) {
  // fetch_add answers the old value, so the first call is number 1. Counter and time are two
  // separate atomics: each call gets its own number, but with simultaneous calls the numbers and
  // the times may be taken in different orders.
  std::uint32_t count = calls_.fetch_add(1) + 1;  // wraps, as the counter may
  std::uint64_t last = last_call_.exchange(now);
  // The comparison keeps the unsigned subtraction from wrapping to a huge gap when the clock has
  // gone back.
  std::uint64_t gap = now > last ? now - last : 0;
  // A stored 0 means no earlier call, so the first one is not frequent although its gap is the
  // whole of `now`. After a call at 100, one at 103 has gap 3 and is frequent; one at 105 has gap
  // 5 and is not.
  bool frequent = last != 0 && gap < 5;
  return Decision{.count = count, .gap = gap, .frequent = frequent, .same_second = frequent && now <= last};
}

}  // namespace tessaline::services::settings
