/*
 * Holds up to 64 notices behind one mutex until collect_notices installs a deliverer; from then on
 * post_notice passes each notice straight on, in the posting thread.
 */
#include "utils/notices.hpp"

#include <mutex>
#include <utility>

namespace tessaline::utils {

namespace {

//! Enough for every state file at once; a flood from a fault keeps the first ones.
constexpr std::size_t MAX_WAITING = 64;

struct Board {
  std::mutex mutex;
  std::vector<Notice> waiting;
  std::function<void(const Notice&)> deliver;
};

Board& board() {
  static Board instance;
  return instance;
}

}  // namespace

void post_notice(Notice notice) {
  std::function<void(const Notice&)> deliver;
  {
    std::lock_guard lock(board().mutex);
    if (!board().deliver) {
      if (board().waiting.size() < MAX_WAITING) board().waiting.push_back(std::move(notice));
      return;
    }
    // Copied so that the call runs unlocked; a deliverer that posts again would otherwise
    // deadlock.
    deliver = board().deliver;
  }
  deliver(notice);
}

std::vector<Notice> collect_notices(std::function<void(const Notice&)> deliver) {
  std::lock_guard lock(board().mutex);
  // Set under the lock that also takes the backlog, so no notice falls between the two.
  board().deliver = std::move(deliver);
  return std::exchange(board().waiting, {});
}

void reset_notices_for_tests() {
  std::lock_guard lock(board().mutex);
  board().waiting.clear();
  board().deliver = nullptr;
}

}  // namespace tessaline::utils
