// Processor and memory cost of the performance collector and the system-monitoring task running
// together (goal: under 1% of one core over 10 minutes, memory bounded by the retention).
//   ninja -C build -j4 performance_overhead && build/performance_overhead [seconds, default 600] [sources, default 20]
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "services/performance/performance_collector.hpp"
#include "services/performance/performance_monitor.hpp"
#include "services/performance/performance_stats.hpp"

namespace {

// Counts the processor time of all threads in the process, so work the two services do on threads
// of their own is included, while the sleeping main thread adds next to nothing.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reads the file word by word until the key matches; the result is 0 if the file can't be read or
// has no such key.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so that its values aren't taken for keys.
    status.ignore(256, '\n');
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaline::services;
  int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  int sources = argc > 2 ? std::atoi(argv[2]) : 20;
  auto stats = std::make_shared<PerformanceStats>();
  // Gives each source, such as conn-0/db, one finished query before the baselines are read, so
  // seeding is not part of the measured cost.
  for (int index = 0; index < sources; ++index) {
    auto key = fmt::format("conn-{}/db", index);
    stats->record_query_start(key, fmt::format("conn-{}", index), "db");
    stats->record_query_end(key, 3, true);
  }
  double cpu_before = process_cpu_seconds();
  long rss_before = resident_kib();
  auto began = std::chrono::steady_clock::now();
  {
    // The collector is stopped by nothing but its destructor at the end of this scope, so both
    // readings after it include the shutdown.
    PerformanceCollector collector(stats);
    SystemMonitor monitor;
    collector.start();
    monitor.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    monitor.stop();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  double cpu = process_cpu_seconds() - cpu_before;
  std::printf("collector (60 s) + monitoring task (30 s), %d sources, %.0f s wall\n", sources, wall);
  // With 3 s of processor time over 600 s of wall time this prints 0.5%.
  std::printf("processor: %.3f s = %.4f%% of one core\n", cpu, cpu / wall * 100.0);
  std::printf("resident memory: %ld KiB before, %ld KiB after; history points: %zu\n", rss_before, resident_kib(),
              stats->history_size());
  return 0;
}
