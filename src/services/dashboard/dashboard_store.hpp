#pragma once
// The shared state object `dashboardStorage`: the user's dashboards by id, kept in
// "dashboards.json" so that they outlive the program. Changes happen in memory under one lock and
// are saved once it is released. Failures come back as the texts the page shows; a broken lock is
// logged here.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/dashboard/dashboard_records.hpp"
#include "services/query/store_file.hpp"
#include "utils/error.hpp"
#include "utils/guarded.hpp"

namespace tessaline::services::dashboard {

inline constexpr std::string_view DASHBOARDS_FILE = "dashboards.json";

class DashboardStorage {
 public:
  //! Without a file the dashboards live in memory only.
  explicit DashboardStorage(std::shared_ptr<query::StoreFile> file = nullptr);

  //! Stores a new dashboard made from the request; answers its id.
  utils::Result<std::string> create(CreateDashboardRequest request);
  //! Every dashboard, the latest `updated_at` first (equal times keep the store's order).
  utils::Result<std::vector<Dashboard>> list();
  utils::Result<Dashboard> get(const std::string& id);
  utils::Status remove(const std::string& id);
  //! A full copy under a new id and name, with new times and new widget ids; answers its id.
  utils::Result<std::string> duplicate(const std::string& id, std::string new_name);
  //! Applies `change` to the dashboard and renews its `updated_at`; when `change` fails (with the
  //! page's text) the dashboard stays exactly as it was.
  utils::Status edit(const std::string& id, const std::function<utils::Status(Dashboard&)>& change);

  //! For tests: the lock, to break it the way a failing operation would.
  utils::Guarded<std::map<std::string, Dashboard>>& guarded_for_tests() { return dashboards_; }

 private:
  //! Under the lock: puts `next` under `id` (nullopt removes it) and saves; a failed save puts the
  //! old entry back and fails with the save's reason.
  utils::Status commit(std::map<std::string, Dashboard>& dashboards, const std::string& id,
                       std::optional<Dashboard> next);

  utils::Guarded<std::map<std::string, Dashboard>> dashboards_;
  std::shared_ptr<query::StoreFile> file_;
};

}  // namespace tessaline::services::dashboard
