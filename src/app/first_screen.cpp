/*
 * Copies the language out of the settings, then derives the first screen's values from it under
 * the preferences lock; a missing store or failed lock gives an empty string.
 */
#include "app/first_screen.hpp"

#include <optional>

#include "services/settings/app_settings.hpp"
#include "services/settings/first_screen.hpp"

namespace tessaline::app {

std::string first_screen_from(const ipc::StateRegistry& state) {
  auto settings = state.get<services::settings::SettingsStorage>();
  auto preferences = state.get<services::settings::PreferencesStorage>();
  if (!settings || !preferences) return {};
  // One lock at a time: no other holder's order matters.
  std::optional<std::string> language;
  if (auto lock = settings->lock()) language = (*lock)->general.language;
  if (!language) return {};
  // Held until the return, since first_screen_values reads the locked record.
  auto lock = preferences->record.lock();
  if (!lock) return {};
  return services::settings::first_screen_values(*language, **lock);
}

}  // namespace tessaline::app
