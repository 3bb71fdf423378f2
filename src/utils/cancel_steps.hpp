#pragma once
// A run the page can stop by name (the query editor's Stop): the steps its body left tell each
// server to stop what it runs apart from the request (a statement it goes on with, a stream
// another thread reads), then the run's own HTTP requests end at their next progress check.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "utils/error.hpp"

namespace tessaline::utils {

//! The stop steps of one run, added and removed by its body's thread and run by the thread of
//! the call that stops it.
class CancelSteps {
 public:
  using Step = std::function<Status()>;

  //! Nothing once the run was stopped: the step is then too late to be kept.
  std::optional<std::size_t> add(Step step);
  //! Waits for a step that runs meanwhile: what it names stays alive until it is done.
  void remove(std::size_t id);
  //! Runs each step once, and none added later; the failures, in order.
  std::vector<Error> run();
  //! True once the steps have run: the run's requests end.
  bool stopped() const { return stopped_.load(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::size_t, Step> steps_;
  std::size_t next_ = 0;
  bool ran_ = false;
  std::atomic<bool> stopped_{false};
};

//! The steps of the run this thread works for; null outside a run that can be stopped.
const std::shared_ptr<CancelSteps>& current_cancel_steps();

//! Makes `steps` the thread's for its lifetime.
class ScopedCancelSteps {
 public:
  explicit ScopedCancelSteps(std::shared_ptr<CancelSteps> steps);
  ~ScopedCancelSteps();
  ScopedCancelSteps(const ScopedCancelSteps&) = delete;
  ScopedCancelSteps& operator=(const ScopedCancelSteps&) = delete;

 private:
  std::shared_ptr<CancelSteps> previous_;
};

//! A stop step of the thread's run for its lifetime; nothing outside a run that can be stopped.
//! Added once the run was stopped, it runs at once.
class ScopedCancelStep {
 public:
  explicit ScopedCancelStep(CancelSteps::Step step);
  ~ScopedCancelStep();
  ScopedCancelStep(const ScopedCancelStep&) = delete;
  ScopedCancelStep& operator=(const ScopedCancelStep&) = delete;

 private:
  std::shared_ptr<CancelSteps> steps_;
  std::optional<std::size_t> id_;
};

}  // namespace tessaline::utils
