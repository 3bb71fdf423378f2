#pragma once
// The workspace member of the user preferences as the layout commands read and change it: in
// memory only; it reaches "user_preferences.json" with the page's next preference update.
#include <cstddef>
#include <expected>
#include <string>

#include "services/settings/user_preferences.hpp"
#include "utils/error.hpp"

namespace tessaline::services::settings {

inline constexpr std::size_t MAX_RECENT_FILES = 20;

//! Puts `path` first in the recent files (removing its other entries, exact bytes) and keeps at
//! most MAX_RECENT_FILES entries.
void add_recent_file(WorkspaceSettings& workspace, std::string path);

//! The three commands' work on the store; each fails with "存储访问失败" on a broken lock.
utils::Result<WorkspaceSettings> get_workspace_layout(PreferencesStorage& storage);
utils::Status save_workspace_layout(PreferencesStorage& storage, WorkspaceSettings workspace);
utils::Status add_recent_file(PreferencesStorage& storage, std::string path);

}  // namespace tessaline::services::settings
