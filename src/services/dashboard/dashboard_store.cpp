/*
 * Keeps the dashboards in a map by id and mirrors every change into a file when there is one. The
 * constructor fills the map from the file; afterwards each method takes the map's lock, finds or
 * builds a record and works on it. Creating, removing, duplicating and editing all end in
 * commit(), which writes the whole map while the lock is still held and undoes the change in
 * memory when the write fails. Callers get copies, so nothing they hold points into the map.
 */
#include "services/dashboard/dashboard_store.hpp"

#include <algorithm>
#include <chrono>

#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/uuid.hpp"

namespace tessaline::services::dashboard {

// The store answers for the dashboard commands.
constexpr std::string_view LOG_TARGET = "Tessaline::commands::dashboard";

namespace {

constexpr std::string_view STORE_FAILURE = "存储访问失败";

std::unexpected<utils::Error> lock_failure(const utils::Error& error) {
  // The log gets the lock's own error, while the caller gets the general text with that error
  // attached as its cause.
  TESSALINE_LOG_ERROR("获取仪表板存储锁失败: {}", error);
  return std::unexpected(
      utils::Error(std::string(STORE_FAILURE), error).quiet_causes().with_key("dashboard_store_failed"));
}

}  // namespace

DashboardStorage::DashboardStorage(std::shared_ptr<query::StoreFile> file) : file_(std::move(file)) {
  if (!file_) return;
  auto loaded = file_->load<DashboardFile>();
  // A failed load is not reported from here; the store then starts empty.
  if (!loaded) return;
  auto dashboards = dashboards_.lock();
  for (auto& dashboard : loaded->dashboards) {
    // Copied first, because the next call moves the dashboard that holds it. Should two records
    // share an id, the later one wins.
    auto id = dashboard.id;
    (*dashboards)->insert_or_assign(std::move(id), std::move(dashboard));
  }
}

// The caller holds the lock. The map key must equal the record's own id, since the file keeps only
// the record and a load takes the key from it.
utils::Status DashboardStorage::commit(std::map<std::string, Dashboard>& dashboards, const std::string& id,
                                       std::optional<Dashboard> next) {
  std::optional<Dashboard> previous;
  // The old entry is moved out, not copied, and stays hollow until put() below replaces or erases
  // it.
  if (auto found = dashboards.find(id); found != dashboards.end()) previous = std::move(found->second);
  // Serves both the change and its undoing. A failed removal puts the old dashboard back; a failed
  // creation has no previous value, so the undo erases the new entry.
  auto put = [&](std::optional<Dashboard> value) {
    if (value)
      dashboards.insert_or_assign(id, std::move(*value));
    else
      dashboards.erase(id);
  };
  put(std::move(next));
  if (!file_) return {};
  DashboardFile content;
  content.dashboards.reserve(dashboards.size());
  // The file is always written whole, in the map's order by id, so the cost of one edit grows with
  // all the dashboards.
  for (const auto& [key, dashboard] : dashboards) content.dashboards.push_back(dashboard);
  if (auto saved = file_->write(content); !saved) {
    // The change takes effect only once the file holds it.
    put(std::move(previous));
    return std::unexpected(utils::Error(std::move(saved).error()));
  }
  return {};
}

utils::Result<std::string> DashboardStorage::create(CreateDashboardRequest request) {
  auto created = utils::utc_now();
  Dashboard dashboard{.id = utils::new_uuid_v4(),
                      .name = std::move(request.name),
                      .description = std::move(request.description),
                      .layout = request.layout,
                      .widgets = {},
                      .refresh_interval = request.refresh_interval,
                      .time_range = std::move(request.time_range),
                      .variables = {},
                      .created_at = created,
                      .updated_at = utils::utc_now()};
  // Copied before the dashboard is moved into commit(), as it is still needed for the map key, the
  // log and the answer.
  auto id = dashboard.id;
  auto dashboards = dashboards_.lock();
  if (!dashboards) return lock_failure(dashboards.error());
  if (auto saved = commit(**dashboards, id, std::move(dashboard)); !saved)
    return std::unexpected(std::move(saved).error());
  TESSALINE_LOG_INFO("仪表板已创建: {}", id);
  return id;
}

utils::Result<std::vector<Dashboard>> DashboardStorage::list() {
  // Copied under the lock but sorted after its release, so sorting does not hold up other calls.
  std::vector<Dashboard> copy;
  {
    auto dashboards = dashboards_.lock();
    if (!dashboards) return lock_failure(dashboards.error());
    copy.reserve((*dashboards)->size());
    for (const auto& [id, dashboard] : **dashboards) copy.push_back(dashboard);
  }
  // The copies arrive in id order and the sort is stable, so equal times stay ordered by id.
  std::ranges::stable_sort(
      copy, [](const Dashboard& left, const Dashboard& right) { return left.updated_at > right.updated_at; });
  return copy;
}

utils::Result<Dashboard> DashboardStorage::get(const std::string& id) {
  auto dashboards = dashboards_.lock();
  if (!dashboards) return lock_failure(dashboards.error());
  auto found = (*dashboards)->find(id);
  if (found == (*dashboards)->end())
    return std::unexpected(utils::Error::not_found("仪表板不存在").with_key("dashboard_missing"));
  return found->second;
}

utils::Status DashboardStorage::remove(const std::string& id) {
  auto dashboards = dashboards_.lock();
  if (!dashboards) return lock_failure(dashboards.error());
  // Asked first, because commit() would treat removing an unknown id as a success and write the
  // file for nothing.
  if (!(*dashboards)->contains(id))
    return std::unexpected(utils::Error::not_found("仪表板不存在").with_key("dashboard_missing"));
  if (auto saved = commit(**dashboards, id, std::nullopt); !saved) return saved;
  TESSALINE_LOG_INFO("仪表板已删除: {}", id);
  return {};
}

utils::Result<std::string> DashboardStorage::duplicate(const std::string& id, std::string new_name) {
  auto dashboards = dashboards_.lock();
  if (!dashboards) return lock_failure(dashboards.error());
  auto found = (*dashboards)->find(id);
  if (found == (*dashboards)->end())
    return std::unexpected(utils::Error::not_found("原仪表板不存在").with_key("dashboard_source_missing"));

  // Copied, as the source stays in the map; the lock is held from the lookup to the commit, so the
  // source cannot change in between.
  Dashboard copy = found->second;
  copy.id = utils::new_uuid_v4();
  copy.name = std::move(new_name);
  copy.created_at = utils::utc_now();
  copy.updated_at = utils::utc_now();
  for (auto& widget : copy.widgets) widget.id = utils::new_uuid_v4();
  auto copy_id = copy.id;
  if (auto saved = commit(**dashboards, copy_id, std::move(copy)); !saved)
    return std::unexpected(std::move(saved).error());
  TESSALINE_LOG_INFO("仪表板已复制: {} -> {}", id, copy_id);
  return copy_id;
}

utils::Status DashboardStorage::edit(const std::string& id, const std::function<utils::Status(Dashboard&)>& change) {
  auto dashboards = dashboards_.lock();
  if (!dashboards) return lock_failure(dashboards.error());
  auto found = (*dashboards)->find(id);
  if (found == (*dashboards)->end())
    return std::unexpected(utils::Error::not_found("仪表板不存在").with_key("dashboard_missing"));
  // Changed on a copy, so that a refused change leaves nothing behind.
  Dashboard changed = found->second;
  // Runs under the lock, so other calls wait for it. It must leave the id alone, as the entry is
  // put back under the id that was asked for.
  if (auto done = change(changed); !done) return done;
  // Set after the change, so whatever the change wrote there is replaced.
  changed.updated_at = utils::utc_now();
  return commit(**dashboards, id, std::move(changed));
}

}  // namespace tessaline::services::dashboard
