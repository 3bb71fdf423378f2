/*
 * Runs a background thread that measures the machine, stores a point and sleeps until the period
 * ends or it is told to stop. The running flag and generation number, both under the flag mutex,
 * decide whether a thread may go on; changing them and then notifying ends its sleep early.
 * Stopping only signals, and the old thread is joined by the next start or by the destructor.
 * Measuring happens outside the flag mutex, so a stop need not wait for it.
 */
#include "services/performance/performance_monitor.hpp"

#include "utils/logger.hpp"

namespace tessaline::services {

SystemMonitor::SystemMonitor(std::chrono::milliseconds period) : period_(period) {}

// Does not test running_, because a thread that stop() ended may still be unjoined, and destroying
// a joinable std::thread terminates the program.
SystemMonitor::~SystemMonitor() {
  std::thread ending;
  {
    std::lock_guard lock(flag_mutex_);
    running_ = false;
    ++generation_;
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable()) ending.join();
}

void SystemMonitor::start() {
  std::thread ending;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(flag_mutex_);
    if (running_) {
      TESSALINE_LOG_DEBUG("系统监控已在运行中，跳过启动");
      return;
    }
    TESSALINE_LOG_DEBUG("启动系统监控");
    running_ = true;
    generation = ++generation_;
    // Moved out so that the join below runs without the lock; the old task needs flag_mutex_ to
    // see that it is over, and joining under it would deadlock.
    ending = std::move(thread_);
  }
  // A task stopped moments ago sees its generation is over and ends at once.
  wake_.notify_all();
  if (ending.joinable()) ending.join();
  std::lock_guard lock(flag_mutex_);
  if (generation != generation_) return;  // stopped or restarted meanwhile
  tasks_alive_.fetch_add(1);
  thread_ = std::thread([this, generation] { run_system_monitoring(generation); });
}

void SystemMonitor::stop() {
  {
    std::lock_guard lock(flag_mutex_);
    if (!running_) {
      TESSALINE_LOG_DEBUG("系统监控已停止，跳过停止操作");
      return;
    }
    TESSALINE_LOG_DEBUG("停止系统监控");
    running_ = false;
    ++generation_;
  }
  wake_.notify_all();
}

bool SystemMonitor::running() const {
  std::lock_guard lock(flag_mutex_);
  return running_;
}

std::size_t SystemMonitor::history_size() const {
  std::lock_guard lock(history_mutex_);
  return history_.size();
}

void SystemMonitor::run_system_monitoring(std::uint64_t generation) {
  TESSALINE_LOG_DEBUG("系统监控后台任务已启动");
  auto current = [this, generation] { return running_ && generation_ == generation; };
  for (;;) {
    {
      std::lock_guard lock(flag_mutex_);
      if (!current()) break;
    }
    cycle();
    std::unique_lock lock(flag_mutex_);
    // The condition is tested before sleeping, so a stop during cycle() is noticed at once. A
    // timeout returns false and leads to the next cycle.
    if (wake_.wait_for(lock, period_, [&] { return !current(); })) break;
  }
  TESSALINE_LOG_DEBUG("监控状态为停止，退出监控循环");
  TESSALINE_LOG_DEBUG("系统监控后台任务已停止");
  tasks_alive_.fetch_sub(1);
}

void SystemMonitor::cycle() {
  std::lock_guard handle(handle_mutex_);
  SystemMonitoringPoint point;
  point.cpu_usage = cpu_.usage();
  auto memory = read_memory();
  // 16 GiB in total with 4 GiB available gives 75.
  point.memory_usage = memory.total == 0 ? 0
                                         : static_cast<double>(memory.total - memory.available) /
                                               static_cast<double>(memory.total) * 100.0;
  auto disk = disk_io_totals();
  auto interfaces = list_interfaces();
  auto network = traffic_totals(interfaces);
  // Rates use the steady clock, so setting the system time does not distort them; the point itself
  // carries the wall-clock time.
  auto now = std::chrono::steady_clock::now();
  point.timestamp = utils::utc_now();
  // The three last_ values are set together below, so testing one of them covers the others.
  if (last_at_) {
    double seconds = std::chrono::duration<double>(now - *last_at_).count();
    point.disk_read_rate = rate_per_second(last_disk_->read_bytes, disk.read_bytes, seconds);
    point.disk_write_rate = rate_per_second(last_disk_->written_bytes, disk.written_bytes, seconds);
    point.network_in_rate = rate_per_second(last_network_->bytes_received, network.bytes_received, seconds);
    point.network_out_rate = rate_per_second(last_network_->bytes_sent, network.bytes_sent, seconds);
  }
  last_disk_ = disk;
  last_network_ = network;
  last_at_ = now;
  std::lock_guard lock(history_mutex_);
  history_.push_back(point);
  // At the default 30 seconds the cap of 100 points is reached after about 50 minutes, before the
  // age limit; the age matters for longer periods or gaps.
  auto cutoff = utils::utc_now() - HISTORY_AGE;
  while (!history_.empty() && history_.front().timestamp <= cutoff) history_.pop_front();
  while (history_.size() > HISTORY_CAP) history_.pop_front();
  TESSALINE_LOG_DEBUG("当前历史数据点数量: {}", history_.size());
  TESSALINE_LOG_DEBUG("系统指标收集完成");
}

}  // namespace tessaline::services
