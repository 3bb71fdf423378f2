/*
 * Runs the port manager against real sockets on the loopback address, covering the availability
 * probe, the port search, service entries, health checks and conflicts with another process. Tests
 * first learn a usable port from a short-lived listener, then build a manager whose preferred port
 * and range are set around it, so no port number is fixed in advance. Where events matter, a fake
 * shell goes in through init before the calls under test, and its recorded payloads are compared.
 * Listeners are opened and closed during a test to change what the manager finds, and the periodic
 * loop is observed by polling the events.
 */
#include "services/port_manager.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_shell.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace tessaline::services {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::wait_until;

//! A socket listening on 127.0.0.1:port (0: a free one), closed with the object.
class HeldPort {
 public:
  explicit HeldPort(std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind or listen is only remembered here, so a test that needs the port must check
    // bound() itself. The backlog lets the kernel complete incoming connections without an accept
    // call, which is enough for a health check that merely connects.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    // With port 0 the kernel picks the number during bind, so it has to be read back from the
    // socket; the result is in network byte order.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { close(); }
  void close() {
    // Resetting the descriptor makes a second call harmless. A test may close early and the
    // destructor still runs, and closing the same number twice could hit an unrelated descriptor
    // opened in between.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

//! A port that was free a moment ago.
std::uint16_t free_port() { return HeldPort().port(); }

//! A child process listening on the port until the object goes.
class OtherProgram {
 public:
  // The constructor blocks until the child has reported over the pipe, so once it returns the port
  // is already held by a different process and the test can look for conflicts at once.
  explicit OtherProgram(std::uint16_t port) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // The byte is 1 on success and 0 on failure and is sent in both cases, so the parent can
      // tell a child that could not listen from one that ended without reporting.
      char ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0;
      (void)!::write(ready[1], &ok, 1);
      // The child must stay in this loop: leaving the constructor would make it run the rest of
      // the test as a second copy.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own write end by now. If the child dies before writing, the read
    // therefore returns 0 instead of blocking forever.
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_TRUE(ok) << "the other program listens";
    ::close(ready[0]);
  }
  // SIGKILL ends the pausing child, and waitpid reaps it, so no zombie is left and the process has
  // ended before the destructor returns.
  ~OtherProgram() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
};

// Filters the shell's emissions down to the payloads of port events, keeping their order. The
// result is a snapshot, so tests that wait for something call it again on each poll.
std::vector<nlohmann::json> port_events(tessaline::testing::FakeShell& shell) {
  std::vector<nlohmann::json> events;
  for (const auto& emitted : shell.emitted())
    if (emitted.event == "port-event") events.push_back(emitted.payload);
  return events;
}

//! A manager whose preferred port and range lie on ports the test picked.
PortManager manager_on(std::uint16_t preferred, std::uint16_t start, std::uint16_t end,
                       std::chrono::milliseconds interval = 30s) {
  // The manager is returned as a temporary and so is constructed directly in the caller's
  // variable, without a copy or move.
  return PortManager(PortManagerOptions{
      .preferred_port = preferred, .range_start = start, .range_end = end, .health_check_interval = interval});
}

TEST(PortManagerTest, APortThatIsListenedOnIsNotAvailable) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  auto port = ntohs(address.sin_port);

  // Capturing starts after the socket setup and ends up holding two records for each probe. The
  // comparison is exact in number and order, so the probe of port 0 has to come after it.
  tessaline::testing::LogCapture log("Tessaline::services=trace");
  EXPECT_FALSE(PortManager::instance().is_port_available(port));
  ::close(holder);
  // No connection was ever accepted on the listener, so closing it frees the port immediately and
  // the second probe can succeed.
  EXPECT_TRUE(PortManager::instance().is_port_available(port));
  const std::string target = "DEBUG Tessaline::services::port_manager: ";
  EXPECT_THAT(log.records(),
              ::testing::ElementsAreArray(std::vector<std::string>{
                  target + "检查端口 " + std::to_string(port) + " 是否可用",
                  target + "端口 " + std::to_string(port) + " 不可用: Address already in use (os error 98)",
                  target + "检查端口 " + std::to_string(port) + " 是否可用",
                  target + "端口 " + std::to_string(port) + " 可用",
              }));
  // Port 0 lets the system choose, so it is always available.
  EXPECT_TRUE(PortManager::instance().is_port_available(0));
}

TEST(PortManagerTest, SearchTakesThePreferredPortThenTheRangeThenTheSystemsChoice) {
  HeldPort first;
  HeldPort second;
  ASSERT_TRUE(first.bound() && second.bound());
  auto low = std::min(first.port(), second.port());
  auto high = std::max(first.port(), second.port());

  {
    SCOPED_TRACE("preferred free");
    auto preferred = free_port();
    // Both ends of the range are held by other sockets, while the preferred port is free, so the
    // result must come from the first step of the search.
    auto manager = manager_on(preferred, low, high);
    EXPECT_EQ(manager.find_available_port(), preferred);
  }
  {
    SCOPED_TRACE("preferred held, a free port in the range");
    HeldPort taken(0);
    // The free port is picked while the other is still held, so the two differ. If 40010 is held
    // and 40003 is free, the range is 40003 to 40010 and has at least one usable port. Ports in
    // between may be free as well, hence the test only rules out the held one.
    auto free = free_port();
    auto manager = manager_on(taken.port(), std::min(taken.port(), free), std::max(taken.port(), free));
    auto found = manager.find_available_port();
    ASSERT_TRUE(found);
    EXPECT_NE(*found, taken.port());
  }
  {
    SCOPED_TRACE("everything held");
    tessaline::testing::LogCapture log("Tessaline::services=info");
    // Preferred port, range start and range end are the same held port, which exhausts both
    // earlier steps and leaves the system's choice.
    auto manager = manager_on(first.port(), first.port(), first.port());
    auto found = manager.find_available_port();
    ASSERT_TRUE(found) << found.error().render();
    EXPECT_NE(*found, first.port());
    EXPECT_THAT(log.records(),
                ::testing::Contains("INFO Tessaline::services::port_manager: 系统分配端口: " + std::to_string(*found)));
  }
}

TEST(PortManagerTest, AllocationsRecordTheServiceAndAnnounceThePort) {
  tessaline::testing::FakeShell shell;
  auto start = free_port();
  // The range reaches past the preferred port because the second allocation needs somewhere to go
  // while the first port is still recorded.
  auto manager = manager_on(start, start, static_cast<std::uint16_t>(start + 20));
  manager.init(&shell);

  auto first = manager.allocate_port("a");
  ASSERT_TRUE(first);
  EXPECT_EQ(manager.get_service_port("a"), *first);
  EXPECT_EQ(manager.current_port(), *first);
  EXPECT_FALSE(manager.is_port_available(*first)) << "an entry holds it, though nothing listens";

  // Allocating again for the same service moves it: its own entry holds the old port.
  auto second = manager.allocate_port("a");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // Two allocations give three events: the first announces its port, the move reports old and new
  // port and then announces the new one. Swapping the last two would fail the comparison.
  EXPECT_EQ(port_events(shell), (std::vector<nlohmann::json>{
                                    {{"type", "PortAvailable"}, {"port", *first}},
                                    {{"type", "PortChanged"}, {"old_port", *first}, {"new_port", *second}},
                                    {{"type", "PortAvailable"}, {"port", *second}},
                                }));

  manager.release_port("a");
  EXPECT_EQ(manager.get_service_port("a"), std::nullopt);
  EXPECT_EQ(manager.current_port(), *second) << "a release keeps the current port";
  EXPECT_EQ(port_events(shell).size(), 3u) << "a release sends nothing";
}

TEST(PortManagerTest, ConcurrentAllocationsNeverShareAPort) {
  auto start = free_port();
  auto manager = manager_on(start, start, static_cast<std::uint16_t>(start + 40));
  std::vector<std::thread> threads;
  // Each thread gets its own copy of the index, since the loop changes it. The manager is shared
  // by reference and outlives the threads because they are joined below.
  for (int index = 0; index < 8; ++index)
    threads.emplace_back([&manager, index] { (void)manager.allocate_port("service-" + std::to_string(index)); });
  for (auto& thread : threads) thread.join();
  std::set<std::uint16_t> ports;
  for (const auto& [name, info] : manager.get_port_stats()) ports.insert(info.port);
  // Eight distinct ports prove two things at once: every thread's service got an entry, and no two
  // entries have the same port.
  EXPECT_EQ(ports.size(), 8u);
}

TEST(PortManagerTest, TheOnDemandCheckConnectsToTheServicesPort) {
  tessaline::testing::FakeShell shell;
  HeldPort service;
  auto manager = manager_on(service.port(), service.port(), service.port());
  manager.init(&shell);
  ASSERT_TRUE(manager.reserve_port("svc", service.port()));  // held, so the search picks another
  // The recorded port has to be read back, because a successful reservation does not mean the
  // requested number was granted.
  auto recorded = *manager.get_service_port("svc");

  EXPECT_FALSE(manager.health_check("svc")) << "nothing listens on the recorded port";
  EXPECT_FALSE(manager.get_port_stats().at("svc").is_available);
  EXPECT_FALSE(manager.health_check("nobody"));
  // A list with one element also shows that neither the reservation nor the check of the
  // unregistered name sent an event.
  EXPECT_EQ(port_events(shell),
            (std::vector<nlohmann::json>{
                {{"type", "HealthCheckFailed"}, {"port", recorded}, {"error", "端口健康检查失败"}}}));

  HeldPort listening(recorded);
  ASSERT_TRUE(listening.bound());
  EXPECT_TRUE(manager.health_check("svc"));
  EXPECT_TRUE(manager.get_port_stats().at("svc").is_available);
  EXPECT_EQ(port_events(shell).back(), (nlohmann::json{{"type", "HealthCheckSuccess"}, {"port", recorded}}));
}

TEST(PortManagerTest, OneHealthLoopPerServiceThatEndsWithItsEntry) {
  tessaline::testing::FakeShell shell;
  auto start = free_port();
  auto manager = manager_on(start, start, static_cast<std::uint16_t>(start + 10), 40ms);
  manager.init(&shell);
  auto port = manager.allocate_port("svc");
  ASSERT_TRUE(port);
  HeldPort service(*port);
  ASSERT_TRUE(service.bound());
  // Counts the events of one type sent so far. The total only grows, so the waits below compare it
  // with a minimum.
  auto checks = [&](std::string_view type) {
    std::size_t count = 0;
    for (const auto& event : port_events(shell)) count += event["type"] == type;
    return count;
  };

  manager.start_health_check("svc");
  manager.start_health_check("svc");  // no second loop
  // Five successes cannot come from a single check, so this shows that the loop repeats at its 40
  // ms interval.
  ASSERT_TRUE(wait_until([&] { return checks("HealthCheckSuccess") >= 5; }));
  service.close();
  ASSERT_TRUE(wait_until([&] { return checks("HealthCheckFailed") >= 1; }));
  // The stored flag is polled separately, as the arrival of the event does not by itself show that
  // the entry has been updated.
  EXPECT_TRUE(wait_until([&] { return !manager.get_port_stats().at("svc").is_available; }));

  manager.release_port("svc");
  std::this_thread::sleep_for(300ms);  // the loop sees the release at its next cycle
  // The count is taken after the 300 ms pause, so a check already under way at the release is not
  // mistaken for a loop that goes on. The 200 ms that follow cover five intervals.
  auto after = port_events(shell).size();
  EXPECT_TRUE(tessaline::testing::stays_false([&] { return port_events(shell).size() > after; }, 200ms));

  // Allocated again, the service gets a loop again.
  ASSERT_TRUE(manager.allocate_port("svc"));
  manager.start_health_check("svc");
  EXPECT_TRUE(wait_until([&] { return checks("HealthCheckFailed") >= 2; }));
}

TEST(PortManagerTest, OneLoopSendsOneCheckPerCycle) {
  tessaline::testing::FakeShell shell;
  auto start = free_port();
  auto manager = manager_on(start, start, static_cast<std::uint16_t>(start + 10), 2s);
  manager.init(&shell);
  ASSERT_TRUE(manager.allocate_port("svc"));
  // The allocation has already sent an event, so the loop's events are counted relative to this
  // number.
  auto before = port_events(shell).size();
  for (int call = 0; call < 5; ++call) manager.start_health_check("svc");
  // A loop's first tick comes at once, its next after 2 s: five loops would send five at once.
  ASSERT_TRUE(wait_until([&] { return port_events(shell).size() > before; }));
  // The window of 500 ms is well below the 2 s interval, so a second event in it could not be the
  // same loop's next tick.
  EXPECT_TRUE(tessaline::testing::stays_false([&] { return port_events(shell).size() > before + 1; }, 500ms));
}

TEST(PortManagerTest, AConflictIsAPortThatAnotherProgramHolds) {
  tessaline::testing::FakeShell shell;
  auto start = free_port();
  auto manager = manager_on(start, start, static_cast<std::uint16_t>(start + 10));
  manager.init(&shell);
  // Three entries separate the cases: one with no listener, one with a listener in this process,
  // and one that a child process will occupy.
  auto reserved = manager.allocate_port("reserved");
  auto own = manager.allocate_port("own");
  auto taken = manager.allocate_port("taken");
  ASSERT_TRUE(reserved && own && taken);
  HeldPort own_listener(*own);  // this program's own service listens on its port
  ASSERT_TRUE(own_listener.bound());
  EXPECT_TRUE(manager.check_port_conflicts().empty()) << "registrations and our own listeners are no conflict";

  // The listener must live in another process, because one opened here would count as the
  // program's own, as the check above has just shown.
  OtherProgram other(*taken);
  EXPECT_EQ(manager.check_port_conflicts(), std::vector<std::string>{"taken"});
  EXPECT_EQ(port_events(shell).back(),
            (nlohmann::json{{"type", "PortConflict"}, {"port", *taken}, {"service", "taken"}}));
}

}  // namespace
}  // namespace tessaline::services
