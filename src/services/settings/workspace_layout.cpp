/*
 * Reads and changes the workspace part of the shared preferences. Each store function takes the
 * record's lock first, works on the workspace while holding it, and turns a failed lock into one
 * common error. Nothing here writes a file.
 */
#include "services/settings/workspace_layout.hpp"

#include <algorithm>

#include "utils/error.hpp"
#include "utils/logger.hpp"

namespace tessaline::services::settings {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::user_experience";

namespace {

// The log gets the underlying lock error; the caller gets a general message that wraps it, with a
// fixed key to recognise the failure by.
std::unexpected<utils::Error> lock_failure(const utils::Error& error) {
  TESSALINE_LOG_ERROR("获取偏好设置存储锁失败: {}", error);
  return std::unexpected(utils::Error("存储访问失败", error).quiet_causes().with_key("store_access_failed"));
}

}  // namespace

// The path comes by value, so an entry of this same list can be passed: erasing it cannot change
// the argument. Adding c to [a, b, c] gives [c, a, b].
void add_recent_file(WorkspaceSettings& workspace, std::string path) {
  auto& files = workspace.recent_files;
  std::erase(files, path);
  files.insert(files.begin(), std::move(path));
  // Entries are newest first, so the cut drops the oldest: a new path on a full list makes 21 and
  // the last one goes.
  if (files.size() > MAX_RECENT_FILES) files.resize(MAX_RECENT_FILES);
}

utils::Result<WorkspaceSettings> get_workspace_layout(PreferencesStorage& storage) {
  TESSALINE_LOG_DEBUG("获取工作区布局");
  auto record = storage.record.lock();
  if (!record) return lock_failure(record.error());
  // The answer is a copy made before the lock is released, so later changes to the store do not
  // reach it.
  return (*record)->workspace;
}

// Replaces the whole workspace, recent files and pinned queries included, so the caller has to
// pass a complete one.
utils::Status save_workspace_layout(PreferencesStorage& storage, WorkspaceSettings workspace) {
  TESSALINE_LOG_DEBUG("保存工作区布局");
  auto record = storage.record.lock();
  if (!record) return lock_failure(record.error());
  (*record)->workspace = std::move(workspace);
  TESSALINE_LOG_INFO("工作区布局已保存");
  return {};
}

utils::Status add_recent_file(PreferencesStorage& storage, std::string path) {
  TESSALINE_LOG_DEBUG("添加最近文件: {}", path);
  auto record = storage.record.lock();
  if (!record) return lock_failure(record.error());
  // Calls the overload for a plain workspace under the lock, so other threads never see the list
  // between the removal and the insertion.
  add_recent_file((*record)->workspace, std::move(path));
  return {};
}

}  // namespace tessaline::services::settings
