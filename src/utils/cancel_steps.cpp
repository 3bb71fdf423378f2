#include "utils/cancel_steps.hpp"

#include <utility>

namespace tessaline::utils {

namespace {
thread_local std::shared_ptr<CancelSteps> current_steps;
}  // namespace

std::optional<std::size_t> CancelSteps::add(Step step) {
  std::lock_guard lock(mutex_);
  if (ran_) return std::nullopt;
  const std::size_t id = next_++;
  steps_.emplace(id, std::move(step));
  return id;
}

void CancelSteps::remove(std::size_t id) {
  std::lock_guard lock(mutex_);
  steps_.erase(id);
}

std::vector<Error> CancelSteps::run() {
  std::vector<Error> failures;
  {
    std::lock_guard lock(mutex_);
    ran_ = true;
    for (auto& [id, step] : std::exchange(steps_, {})) {
      if (auto done = step(); !done) failures.push_back(std::move(done).error());
    }
  }
  // The servers were told while the statements still ran; only now do the requests end.
  stopped_.store(true);
  return failures;
}

const std::shared_ptr<CancelSteps>& current_cancel_steps() { return current_steps; }

ScopedCancelSteps::ScopedCancelSteps(std::shared_ptr<CancelSteps> steps)
    : previous_(std::exchange(current_steps, std::move(steps))) {}

ScopedCancelSteps::~ScopedCancelSteps() { current_steps = std::move(previous_); }

ScopedCancelStep::ScopedCancelStep(CancelSteps::Step step) : steps_(current_steps) {
  if (!steps_) return;
  auto kept = step;
  id_ = steps_->add(std::move(kept));
  // Too late to wait for the stop: what the step stops never gets under way.
  if (!id_) (void)step();
}

ScopedCancelStep::~ScopedCancelStep() {
  if (steps_ && id_) steps_->remove(*id_);
}

}  // namespace tessaline::utils
