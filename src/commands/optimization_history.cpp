// The optimization history, as the page calls it.
#include "commands/register.hpp"

#include <chrono>

#include "ipc/command.hpp"
#include "services/query/optimization_history.hpp"
#include "utils/json_depth.hpp"
#include "utils/guarded.hpp"
#include "utils/logger.hpp"
#include "utils/record_codec.hpp"
#include "utils/uuid.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using ipc::JsonText;
using services::query::OptimizationHistoryEntry;
using services::query::OptimizationHistoryStorage;
using utils::Json;

namespace {

// Each storage call in these commands sends its error through here. Only an error equal to
// POISONED_LOCK_TEXT is logged and swapped for the keyed storage_access_failed; any other error
// goes on to the page unchanged, so the text and key set further down survive.
CommandResult lock_failure(const utils::Error& error) {
  // A failed save already carries its reason (and was logged).
  if (error != utils::POISONED_LOCK_TEXT) return std::unexpected(error);
  TESSALINE_LOG_ERROR("获取优化历史存储锁失败: {}", error);
  return std::unexpected(utils::Error("存储访问失败").with_key("storage_access_failed"));
}

//! Values from the page are kept and written back, so their nesting is bounded like that of a
//! saved history text.
bool too_deep(std::initializer_list<const Json*> values) {
  // The values come in as pointers so that large documents are not copied for the check. Each
  // pointer is dereferenced, so none may be null. The first value that is too deep ends the
  // search, and an empty list counts as not too deep.
  for (const auto* value : values)
    if (utils::json_deeper_than(*value)) return true;
  return false;
}

CommandResult load_optimization_history(OptimizationHistoryStorage& storage) {
  TESSALINE_LOG_DEBUG("加载优化历史记录");
  // On success the pair carries the payload in first and the number of entries in second. The
  // number is only logged; the payload is moved into the reply as it stands.
  auto taken = storage.take_out();
  if (!taken) return lock_failure(taken.error());
  TESSALINE_LOG_INFO("优化历史记录已加载，共 {} 条记录", taken->second);
  return Json(std::move(taken->first));
}

// The whole text is parsed before the storage is touched, so text that does not parse leaves the
// stored history as it was. The parser's own message goes to the log, while the page gets the
// keyed history_data_invalid.
CommandResult save_optimization_history(OptimizationHistoryStorage& storage, const std::string& data) {
  TESSALINE_LOG_DEBUG("保存优化历史记录");
  auto entries = services::query::parse_optimization_history(data);
  if (!entries) {
    TESSALINE_LOG_ERROR("反序列化优化历史失败: {}", entries.error());
    return std::unexpected(utils::Error::invalid_input("数据格式错误").with_key("history_data_invalid"));
  }
  // The count must be read before the next line, because replace receives the entries by move and
  // their size means nothing afterwards.
  auto count = entries->size();
  if (auto replaced = storage.replace(std::move(*entries)); !replaced) return lock_failure(replaced.error());
  TESSALINE_LOG_INFO("优化历史记录已保存，共 {} 条记录", count);
  return Json(nullptr);
}

// Adds one entry and replies with its new id. The id and timestamp are set here, overwriting
// anything the caller put in those fields, so the page cannot choose either.
CommandResult add_optimization_history(OptimizationHistoryStorage& storage, OptimizationHistoryEntry entry) {
  TESSALINE_LOG_DEBUG("添加优化历史记录");
  // The four free-form JSON fields are checked before anything is stored. A value that is too deep
  // is refused with the same key as an unreadable saved text, so the page can treat both alike.
  if (too_deep({&entry.optimization_result, &entry.context, &entry.performance, &entry.metadata})) {
    TESSALINE_LOG_ERROR("反序列化优化历史失败: {}", "recursion limit exceeded");
    return std::unexpected(utils::Error::invalid_input("数据格式错误").with_key("history_data_invalid"));
  }
  entry.id = utils::new_uuid_v4();
  entry.timestamp = utils::utc_now();
  // A copy of the id is kept because the entry is moved into the storage on the next line, and
  // both the log message and the reply still need it.
  auto id = entry.id;
  if (auto added = storage.add(std::move(entry)); !added) return lock_failure(added.error());
  TESSALINE_LOG_INFO("优化历史记录已添加: {}", id);
  return Json(id);
}

CommandResult get_optimization_history(OptimizationHistoryStorage& storage,
                                       const std::optional<std::string>& connection_id,
                                       std::optional<std::uint64_t> limit, std::optional<std::uint64_t> offset) {
  TESSALINE_LOG_DEBUG("获取优化历史记录");
  // A missing limit becomes 50 and a missing offset 0, so a call without either asks the storage
  // for the first 50 entries. A missing connection id is passed on as an empty optional.
  auto page = storage.list(connection_id, limit.value_or(50), offset.value_or(0));
  if (!page) return lock_failure(page.error());
  // The page is already serialised here, so it is wrapped as JsonText rather than built up as a
  // Json value.
  return JsonText{services::query::serialize_optimization_history(*page)};
}

CommandResult delete_optimization_history(OptimizationHistoryStorage& storage, const std::string& entry_id) {
  TESSALINE_LOG_DEBUG("删除优化历史记录: {}", entry_id);
  // The result has two layers. The outer one fails when the storage could not be used; the inner
  // bool is false when the storage worked but had no entry with this id. They must be tested in
  // this order, since reading the bool of a failed result is invalid.
  auto removed = storage.remove(entry_id);
  if (!removed) return lock_failure(removed.error());
  if (!*removed) return std::unexpected(utils::Error::not_found("历史记录不存在").with_key("history_entry_missing"));
  TESSALINE_LOG_INFO("优化历史记录已删除: {}", entry_id);
  return Json(nullptr);
}

CommandResult update_optimization_feedback(OptimizationHistoryStorage& storage, const std::string& entry_id,
                                           Json feedback) {
  TESSALINE_LOG_DEBUG("更新优化历史记录反馈: {}", entry_id);
  // Feedback is a free-form value that will be kept, so its depth is tested before set_feedback is
  // reached. A refusal leaves the entry's earlier feedback in place.
  if (too_deep({&feedback})) {
    TESSALINE_LOG_ERROR("反序列化优化历史失败: {}", "recursion limit exceeded");
    return std::unexpected(utils::Error::invalid_input("数据格式错误").with_key("history_data_invalid"));
  }
  // As with removal, a failed result means the storage could not be used, and a false value means
  // that no entry has this id.
  auto updated = storage.set_feedback(entry_id, std::move(feedback));
  if (!updated) return lock_failure(updated.error());
  if (!*updated) return std::unexpected(utils::Error::not_found("历史记录不存在").with_key("history_entry_missing"));
  TESSALINE_LOG_INFO("优化历史记录反馈已更新: {}", entry_id);
  return Json(nullptr);
}

CommandResult clear_optimization_history(OptimizationHistoryStorage& storage) {
  TESSALINE_LOG_DEBUG("清空优化历史记录");
  if (auto cleared = storage.clear(); !cleared) return lock_failure(cleared.error());
  TESSALINE_LOG_INFO("优化历史记录已清空");
  return Json(nullptr);
}

}  // namespace

// Each command is listed with the names of its arguments in the same order as the parameters of
// its lambda, so an argument that is added or moved must change in both places. The lambdas hold
// the storage as a shared pointer by value, which keeps it alive for the length of the call, and
// pass a plain reference on to the functions above.
void register_optimization_history_commands(ipc::CommandTable& table) {
  using Storage = std::shared_ptr<OptimizationHistoryStorage>;
  table.add_async("load_optimization_history", {"historyStorage"},
                  [](Storage storage) { return load_optimization_history(*storage); });
  table.add_async("save_optimization_history", {"historyStorage", "data"},
                  [](Storage storage, std::string data) { return save_optimization_history(*storage, data); });
  table.add_async("add_optimization_history",
                  {"historyStorage", "connectionId", "database", "originalQuery", "optimizedQuery",
                   "optimizationResult", "context", "performance", "tags", "metadata"},
                  [](Storage storage, std::string connection_id, std::string database, std::string original_query,
                     std::string optimized_query, Json optimization_result, Json context,
                     std::optional<Json> performance, std::vector<std::string> tags, Json metadata) {
                    // The id and timestamp are left out here because add_optimization_history
                    // fills them in. Missing performance figures become an empty object, not null.
                    // Designated initialisers must follow the order in which the struct declares
                    // its fields, so reordering the struct breaks this expression.
                    return add_optimization_history(
                        *storage, OptimizationHistoryEntry{.connection_id = std::move(connection_id),
                                                           .database = std::move(database),
                                                           .original_query = std::move(original_query),
                                                           .optimized_query = std::move(optimized_query),
                                                           .optimization_result = std::move(optimization_result),
                                                           .context = std::move(context),
                                                           .performance = performance.value_or(Json::object()),
                                                           .tags = std::move(tags),
                                                           .metadata = std::move(metadata)});
                  });
  table.add_async("get_optimization_history", {"historyStorage", "connectionId", "limit", "offset"},
                  [](Storage storage, std::optional<std::string> connection_id, std::optional<std::uint64_t> limit,
                     std::optional<std::uint64_t> offset) {
                    return get_optimization_history(*storage, connection_id, limit, offset);
                  });
  table.add_async(
      "delete_optimization_history", {"historyStorage", "entryId"},
      [](Storage storage, std::string entry_id) { return delete_optimization_history(*storage, entry_id); });
  table.add_async("update_optimization_feedback", {"historyStorage", "entryId", "feedback"},
                  [](Storage storage, std::string entry_id, Json feedback) {
                    return update_optimization_feedback(*storage, entry_id, std::move(feedback));
                  });
  table.add_async("clear_optimization_history", {"historyStorage"},
                  [](Storage storage) { return clear_optimization_history(*storage); });
}

}  // namespace tessaline::commands
