/*
 * Tests the connections on a background thread at a fixed interval and passes each result as a
 * JSON record to a sink. start() creates one Task whose thread sleeps on a condition variable
 * until the next tick or a stop, then runs a pass through the manager. end(), shared by stop() and
 * the destructor, raises the stop flag, wakes the thread and joins it. The monitor's mutex orders
 * start and end; the task's own mutex guards the stop flag.
 */
#include "services/connections/health_monitor.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::services {

constexpr std::string_view LOG_TARGET = "Tessaline::services::connection_service";

using utils::Error;
using utils::Json;

Json make_health_record(std::string_view connection_id, const utils::ConnectionTestResult& result, utils::UtcTime now) {
  return Json{
      {"type", "connection_health_update"},
      {"connection_id", connection_id},
      {"health", utils::to_json_value(result)},
      {"timestamp", utils::format_rfc3339_offset(now)},
  };
}

struct HealthMonitor::Task {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

HealthMonitor::HealthMonitor(std::shared_ptr<database::ConnectionManager> manager) : manager_(std::move(manager)) {}

HealthMonitor::~HealthMonitor() { end(); }

utils::Status HealthMonitor::start(std::uint64_t interval_seconds, HealthRecordSink sink) {
  TESSALINE_LOG_DEBUG("启动健康监控，间隔: {}秒", interval_seconds);
  if (interval_seconds < MIN_MONITOR_INTERVAL_SECONDS || interval_seconds > MAX_MONITOR_INTERVAL_SECONDS)
    return std::unexpected(
        Error::invalid_input(fmt::format("健康监控间隔必须在 {} 到 {} 秒之间: {}", MIN_MONITOR_INTERVAL_SECONDS,
                                         MAX_MONITOR_INTERVAL_SECONDS, interval_seconds))
            .with_key("monitor_interval_range",
                      {std::to_string(MIN_MONITOR_INTERVAL_SECONDS), std::to_string(MAX_MONITOR_INTERVAL_SECONDS),
                       std::to_string(interval_seconds)}));
  std::lock_guard serial(mutex_);
  // The exchange sets the flag and reads its old value in one step; a second start keeps the
  // running task with its old interval and sink.
  if (active_.exchange(true)) {
    TESSALINE_LOG_WARN("健康监控已经在运行");
    return {};
  }
  auto task = std::make_unique<Task>();
  Task* state = task.get();
  // The task holds the manager, not its owner, so that the owner can end it on destruction.
  task->thread = std::thread(
      [state, manager = manager_, interval = std::chrono::seconds(interval_seconds), sink = std::move(sink)] {
        utils::install_thread_signal_stack();
        // The first tick is due at once, so the first pass does not wait out an interval.
        auto next_tick = std::chrono::steady_clock::now();
        for (;;) {
          {
            std::unique_lock lock(state->mutex);
            // Ticks that a long pass let slip by fire at once, one after another.
            if (state->wake.wait_until(lock, next_tick, [state] { return state->stop; })) return;
          }
          // Counted from the due time, not from now, so the ticks do not drift. With 30 seconds, a
          // first pass of 70 leaves the ticks at 30 and 60 overdue; after them comes 90.
          next_tick += interval;
          auto results = manager->health_check_all();
          for (const auto& [connection_id, result] : results) {
            {
              // Looked at before each record, so a stop during a pass drops the records still
              // left.
              std::lock_guard lock(state->mutex);
              if (state->stop) return;
            }
            auto record = make_health_record(connection_id, result, utils::utc_now());
            TESSALINE_LOG_DEBUG("健康检查事件: {}", record.dump(-1, ' ', false, Json::error_handler_t::replace));
            if (sink) sink(record);
          }
        }
      });
  task_ = std::move(task);
  TESSALINE_LOG_INFO("健康监控已启动");
  return {};
}

void HealthMonitor::stop() {
  TESSALINE_LOG_DEBUG("停止健康监控");
  end();
  TESSALINE_LOG_INFO("健康监控已停止");
}

void HealthMonitor::end() {
  // Held through the join, so a start() meanwhile waits for the old thread to end. The sink runs
  // on that thread and therefore must not call start() or stop().
  std::lock_guard serial(mutex_);
  active_.store(false);
  if (!task_) return;
  {
    std::lock_guard lock(task_->mutex);
    // Set under the task's mutex, so the thread cannot miss the wake between testing the flag and
    // falling asleep.
    task_->stop = true;
  }
  task_->wake.notify_all();
  // A test in flight ends within its own time limit; nothing of the task outlives the stop.
  if (task_->thread.joinable()) task_->thread.join();
  task_.reset();
}

}  // namespace tessaline::services
