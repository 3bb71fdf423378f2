#include "app/first_screen.hpp"

#include <optional>

#include "services/settings/first_screen.hpp"

namespace tessaline::app {

std::string first_screen_from(const ipc::StateRegistry& state) {
  auto settings = state.get<services::settings::SettingsStorage>();
  auto preferences = state.get<services::settings::PreferencesStorage>();
  if (!settings || !preferences) return {};
  // One lock at a time, each over a copy: no other holder's order matters.
  std::optional<services::settings::AppSettings> settings_copy;
  if (auto lock = settings->lock()) settings_copy = **lock;
  if (!settings_copy) return {};
  auto lock = preferences->record.lock();
  if (!lock) return {};
  return services::settings::first_screen_values(*settings_copy, **lock);
}

}  // namespace tessaline::app
