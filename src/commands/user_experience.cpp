#include "commands/register.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

#include "ipc/command.hpp"
#include "services/settings/preference_update.hpp"

namespace tessaline::commands {

using services::settings::PersistenceStorage;
using services::settings::PreferencesStorage;
using services::settings::UserPreferences;

namespace {

//! Whole seconds since 1970; 0 (as for a first call) when the clock reads an earlier time.
std::uint64_t seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

void register_user_experience_commands(ipc::CommandTable& table) {
  table.add_async("get_user_preferences", {"preferencesStorage"}, [](std::shared_ptr<PreferencesStorage> storage) {
    return services::settings::get_user_preferences(*storage);
  });
  table.add_async("update_user_preferences", {"preferences", "preferencesStorage", "persistence"},
                  [](UserPreferences preferences, std::shared_ptr<PreferencesStorage> storage,
                     std::shared_ptr<PersistenceStorage> persistence) {
                    return services::settings::update_user_preferences(*storage, *persistence, std::move(preferences),
                                                                       seconds_now());
                  });
}

}  // namespace tessaline::commands
