/*
 * Keeps the cancel steps of each running call in a map under the call's id while its Hold lives,
 * so that cancel can find them from another thread. One mutex guards the map alone; the steps
 * themselves run outside it.
 */
#include "services/query/running_queries.hpp"

#include <utility>
#include <vector>

#include "utils/logger.hpp"

namespace tessaline::services::query {

RunningQueries::Hold::Hold(RunningQueries& owner, std::string id)
    : owner_(owner), id_(std::move(id)), steps_(std::make_shared<utils::CancelSteps>()), scoped_(steps_) {
  std::lock_guard lock(owner_.mutex_);
  // An id run again names the later run.
  owner_.running_[id_] = steps_;
}

RunningQueries::Hold::~Hold() {
  std::lock_guard lock(owner_.mutex_);
  auto found = owner_.running_.find(id_);
  // After an id is run twice the entry is the later run's; comparing pointers keeps the earlier
  // Hold's end from erasing it.
  if (found != owner_.running_.end() && found->second == steps_) owner_.running_.erase(found);
}

utils::Result<bool> RunningQueries::cancel(const std::string& id) {
  std::shared_ptr<utils::CancelSteps> steps;
  {
    std::lock_guard lock(mutex_);
    auto found = running_.find(id);
    if (found == running_.end()) return false;
    // The shared pointer keeps the steps alive should the Hold end before they have run.
    steps = found->second;
  }
  std::vector<utils::Error> failures = steps->run();
  if (failures.empty()) {
    TESSALINE_LOG_INFO("语句已停止: {}", id);
    return true;
  }
  TESSALINE_LOG_WARN("停止语句时服务器未能停止它: {}", failures.front().render());
  return std::unexpected(utils::Error("服务器未能停止语句", std::move(failures.front())).with_key("cancel_failed"));
}

RunningQueries& running_queries() {
  static RunningQueries queries;
  return queries;
}

}  // namespace tessaline::services::query
