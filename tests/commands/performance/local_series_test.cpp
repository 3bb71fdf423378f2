// The last hour's system series from the collector's samples: rates only over a real interval.
#include <gtest/gtest.h>

#include "commands/performance/local_sample.hpp"

namespace tessaline::commands {
namespace {

using namespace std::chrono_literals;

services::SystemSample sample(utils::UtcTime at, std::uint64_t received, std::uint64_t completed) {
  services::SystemSample one;
  one.at = at;
  one.network.bytes_received = received;
  one.completed_queries = completed;
  return one;
}

TEST(LocalSeriesTest, RatesAreOverTheIntervalBeforeEachPoint) {
  auto now = utils::parse_rfc3339("2026-03-02T10:00:00Z").value();
  struct Row {
    const char* name;
    std::vector<services::SystemSample> taken;
    // The newest point's received bytes per second and statements completed; null: not measurable.
    nlohmann::json bytes_in, completed;
  };
  const Row rows[] = {
      {"one sample: nothing to compare with", {sample(now, 6000, 4)}, nullptr, nullptr},
      {"a minute apart", {sample(now - 60s, 0, 0), sample(now, 6000, 4)}, 100, 4},
      // The sample of the call may follow the collector's by a moment: the rate is taken over the
      // minute before that one, never over a second scaled up.
      {"a sample a second before the newest is passed over",
       {sample(now - 60s, 0, 0), sample(now - 1s, 5990, 4), sample(now, 6000, 4)},
       100,
       4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto series = system_performance_series(row.taken, now);
    ASSERT_FALSE(series["network"].empty());
    const auto& network = series["network"].back();
    const auto& queries = series["queries"].back();
    EXPECT_EQ(network["bytesIn"], row.bytes_in);
    EXPECT_EQ(queries["completed"], row.completed);
    EXPECT_EQ(network.contains("reason"), row.bytes_in.is_null());
  }
}

}  // namespace
}  // namespace tessaline::commands
