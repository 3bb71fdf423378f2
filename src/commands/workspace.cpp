// The workspace tabs as the page saves, lists and removes them.
#include "commands/register.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "ipc/command.hpp"
#include "services/workspace/workspace_tabs.hpp"
#include "utils/error.hpp"
#include "utils/guarded.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using services::workspace::WorkspaceStorage;
using services::workspace::WorkspaceTab;
using utils::Json;

namespace {

// Divides storage errors into two kinds. The poisoned-lock text is logged and replaced by a
// general message with the key "storage_access_failed", so the page does not see the lock's own
// wording; other errors go to the page unchanged.
CommandResult lock_failure(const utils::Error& error) {
  // A failed save already carries its reason (and was logged).
  if (error != utils::POISONED_LOCK_TEXT) return std::unexpected(error);
  TESSALINE_LOG_ERROR("获取工作区存储锁失败: {}", error);
  return std::unexpected(utils::Error("存储访问失败").with_key("storage_access_failed"));
}

// Turns the outcome of a storage change into a command answer. Whatever the storage returned on
// success is dropped: the page gets the given value instead, or null when none is given.
template <class T>
CommandResult answer(utils::Result<T> done, Json value = nullptr) {
  if (!done) return lock_failure(done.error());
  return value;
}

}  // namespace

// The storage reports failures as results, and each handler passes them through lock_failure,
// directly or by way of answer. A new command should do the same so that lock errors look alike to
// the page.
void register_workspace_commands(ipc::CommandTable& table) {
  table.add_async("save_tab_to_workspace",
                  {"tabId", "title", "content", "tabType", "database", "connectionId", "tableName", "workspaceStorage"},
                  [](std::string tab_id, std::string title, std::string content, std::string tab_type,
                     std::optional<std::string> database, std::optional<std::string> connection_id,
                     std::optional<std::string> table_name, std::shared_ptr<WorkspaceStorage> storage) {
                    TESSALINE_LOG_DEBUG("保存标签页到工作区: {}", tab_id);
                    // The page sends no times, so both are set from the clock here. They are two
                    // separate readings, and updated_at may be slightly later than created_at.
                    auto created = utils::utc_now();
                    // The id is copied while the other strings are moved, because tab_id is needed
                    // again for the answer.
                    WorkspaceTab tab{.id = tab_id,
                                     .title = std::move(title),
                                     .content = std::move(content),
                                     .tab_type = std::move(tab_type),
                                     .created_at = created,
                                     .updated_at = utils::utc_now(),
                                     .database = std::move(database),
                                     .connection_id = std::move(connection_id),
                                     .table_name = std::move(table_name)};
                    // The tab owns its copy of the id, so moving tab_id in the second argument
                    // cannot disturb the first, whichever is evaluated first. The page gets the id
                    // back on success.
                    return answer(storage->save_tab(std::move(tab)), Json(std::move(tab_id)));
                  });
  table.add_async("save_tabs_to_workspace", {"tabs", "activeTabId", "workspaceStorage"},
                  [](std::vector<Json> elements, std::optional<std::string> active_tab_id,
                     std::shared_ptr<WorkspaceStorage> storage) {
                    TESSALINE_LOG_DEBUG("批量保存标签页到工作区，共 {} 个标签页", elements.size());
                    std::vector<WorkspaceTab> tabs;
                    tabs.reserve(elements.size());
                    // An element that yields no tab is skipped and does not fail the command: of
                    // three elements with one unusable, two are stored. The count logged above is
                    // the number received, before this filtering.
                    for (const auto& element : elements)
                      if (auto tab = services::workspace::tab_from_element(element, utils::utc_now()))
                        tabs.push_back(*tab);
                    // The new list is handed over in one call together with the active id, not tab
                    // by tab. An empty list is passed on like any other.
                    return answer(storage->replace_all(std::move(tabs), std::move(active_tab_id)));
                  });
  table.add_async("remove_tab_from_workspace", {"tabId", "workspaceStorage"},
                  [](std::string tab_id, std::shared_ptr<WorkspaceStorage> storage) {
                    TESSALINE_LOG_DEBUG("从工作区删除标签页: {}", tab_id);
                    return answer(storage->remove_tab(tab_id));
                  });
  table.add_async("get_workspace_tabs", {"workspaceStorage"},
                  [](std::shared_ptr<WorkspaceStorage> storage) -> CommandResult {
                    TESSALINE_LOG_DEBUG("获取工作区标签页列表");
                    auto tabs = storage->tabs();
                    // The answer is the stored list itself, so the failure is handled here and not
                    // through answer, which would need its value before the outcome is known.
                    if (!tabs) return lock_failure(tabs.error());
                    return ipc::CommandValue(*tabs);
                  });
  table.add_async("set_active_workspace_tab", {"tabId", "workspaceStorage"},
                  [](std::optional<std::string> tab_id, std::shared_ptr<WorkspaceStorage> storage) {
                    TESSALINE_LOG_DEBUG("设置活跃工作区标签页: {}", services::workspace::debug_text(tab_id));
                    // A missing id is passed on as an empty optional, not refused.
                    return answer(storage->set_active(std::move(tab_id)));
                  });
  table.add_async("get_active_workspace_tab", {"workspaceStorage"},
                  [](std::shared_ptr<WorkspaceStorage> storage) -> CommandResult {
                    TESSALINE_LOG_DEBUG("获取活跃工作区标签页");
                    auto active = storage->active();
                    if (!active) return lock_failure(active.error());
                    // There are two layers: the result tells whether the storage could be read,
                    // and the optional inside it whether a tab is active. No active tab is a
                    // normal null answer, and the double dereference is reached only when both
                    // hold a value.
                    return *active ? Json(**active) : Json(nullptr);
                  });
  table.add_async("clear_workspace", {"workspaceStorage"}, [](std::shared_ptr<WorkspaceStorage> storage) {
    TESSALINE_LOG_DEBUG("清空工作区");
    return answer(storage->clear());
  });
}

}  // namespace tessaline::commands
