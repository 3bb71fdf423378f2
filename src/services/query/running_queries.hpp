#pragma once
// The statements running now, by the id the page gave their run, so that the page can stop one:
// the steps the statement's client left tell its server, then the call's own requests end.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "utils/cancel_steps.hpp"
#include "utils/error.hpp"

namespace tessaline::services::query {

class RunningQueries {
 public:
  //! The thread's call, kept under its id while this lives; the steps added meanwhile are its.
  class Hold {
   public:
    Hold(RunningQueries& owner, std::string id);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    RunningQueries& owner_;
    std::string id_;
    std::shared_ptr<utils::CancelSteps> steps_;
    utils::ScopedCancelSteps scoped_;
  };

  //! Stops the run of that id: false when none runs (it had ended); a failure says which server
  //! could not be told (the call's requests are ended all the same).
  utils::Result<bool> cancel(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<utils::CancelSteps>> running_;
};

//! The program's one list.
RunningQueries& running_queries();

}  // namespace tessaline::services::query
