// A long answer's pieces handed to its reader on a thread of their own, so that reading one piece
// overlaps the arrival of the next.
#include "database/influxdb/influxql_answer.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "utils/signal_stack.hpp"

namespace tessaline::database::influxdb {

struct PipelinedFeed::State {
  static constexpr std::size_t MAX_QUEUED = 8 * 1024 * 1024;
  //! Pieces are gathered to about this size before they are queued.
  static constexpr std::size_t GATHER = 256 * 1024;

  explicit State(InfluxqlChunkReader& reader) : reader(reader) {}

  void run() {
    utils::install_thread_signal_stack();
    for (;;) {
      std::string piece;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !queue.empty() || closed; });
        if (queue.empty()) return;
        piece = std::move(queue.front());
        queue.pop_front();
        queued -= piece.size();
      }
      room.notify_one();
      reader.feed(piece);
      if (reader.stopped()) {
        std::lock_guard lock(mutex);
        stopped = true;
        queue.clear();
        queued = 0;
        room.notify_all();
        return;
      }
    }
  }

  void push(std::string piece) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return queued < MAX_QUEUED || stopped; });
    if (stopped) return;
    queued += piece.size();
    queue.push_back(std::move(piece));
    ready.notify_one();
  }

  InfluxqlChunkReader& reader;
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable room;
  std::deque<std::string> queue;
  std::size_t queued = 0;
  bool closed = false;
  bool stopped = false;
  std::string gathered;  // on the feeding thread only
  std::thread thread;
};

PipelinedFeed::PipelinedFeed(InfluxqlChunkReader& reader) : state_(std::make_unique<State>(reader)) {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

PipelinedFeed::~PipelinedFeed() { close(); }

bool PipelinedFeed::feed(std::string_view piece) {
  auto& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) return false;
  }
  state.gathered.append(piece);
  // A document's end goes at once: held back, the document would be read only once the next
  // one's first bytes filled the gathering, a whole document late.
  if (state.gathered.size() >= State::GATHER || piece.find('\n') != std::string_view::npos) {
    std::string full;
    full.reserve(State::GATHER + State::GATHER / 4);
    full.swap(state.gathered);
    state.push(std::move(full));
  }
  return true;
}

void PipelinedFeed::close() {
  auto& state = *state_;
  if (!state.thread.joinable()) return;
  if (!state.gathered.empty()) state.push(std::exchange(state.gathered, std::string()));
  {
    std::lock_guard lock(state.mutex);
    state.closed = true;
  }
  state.ready.notify_one();
  state.thread.join();
}

}  // namespace tessaline::database::influxdb
