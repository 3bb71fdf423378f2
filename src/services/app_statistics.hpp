#pragma once
// The usage figures that the statistics command reports. Every figure is counted in this run
// (statements through the performance counters, user actions as the page records them) or read
// from the stored connections; a figure that nothing counts is left out rather than made up.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "services/performance/performance_stats.hpp"
#include "utils/json_fwd.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::services {

//! How often the page recorded each user action in this run. Bounded whatever the page sends:
//! names are cut to MAX_ACTION_NAME characters, and at most MAX_ACTIONS names are kept (a new name
//! beyond that replaces the least used one).
class UserActionLog {
 public:
  static constexpr std::size_t MAX_ACTION_NAME = 128;
  static constexpr std::size_t MAX_ACTIONS = 1000;

  //! The name as it is counted.
  static std::string counted_name(const std::string& action);
  void record(const std::string& action);
  std::map<std::string, std::size_t> counts() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
};

//! {"usage": {...}, "performance": {...}, "features": {...}}: statement counts and times of this
//! run (the performance figures only once a statement has finished), the number of saved
//! connections, the four most recorded actions with their share in percent, and `now` as lastUsed.
utils::Json app_statistics(const PerformanceStats& stats, std::size_t connection_count, const UserActionLog& actions,
                           utils::UtcTime now);

}  // namespace tessaline::services
