/*
 * Opens the loopback listener, spreads accepted connections over two single-threaded loops and
 * joins those threads on stop. start() settles the port, hosts and origins before it starts the
 * acceptor and the threads, because sessions read them without a lock. The state lives in a shared
 * Impl, which the threads and sessions hold too.
 */
#include "shell/browser_server.hpp"

#include <unistd.h>

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "shell/browser_platform.hpp"
#include "shell/browser_server_internal.hpp"
#include "shell/invoke_key.hpp"
#include "utils/paths.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::shell {

// `hooks` is kept only when its test hooks are on, so the routes need just a null check.
BrowserServer::Impl::Impl(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins,
                          BrowserPlatform* hooks, std::shared_ptr<BrowserFiles> files)
    : context(context),
      dispatcher(dispatcher),
      plugins(plugins),
      hooks(hooks != nullptr && hooks->test_hooks() ? hooks : nullptr),
      files(std::move(files)),
      key(new_invoke_key()) {
  if (auto folder = utils::data_dir(); folder)
    page_storage = std::make_shared<PageStorage>(*folder / PageStorage::FILE_NAME);
}

BrowserServer::BrowserServer(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins,
                             BrowserPlatform* hooks, std::shared_ptr<BrowserFiles> files)
    : impl_(std::make_shared<Impl>(context, dispatcher, plugins, hooks, std::move(files))) {}

BrowserServer::~BrowserServer() { stop(); }

utils::Status BrowserServer::start(std::uint16_t port) {
  beast::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor acceptor(impl_->lanes[0].io);
  acceptor.open(endpoint.protocol(), error);
  // Each step runs only if the one before it succeeded, so `error` still holds the first failure
  // when it is reported.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error)
    return std::unexpected(utils::Error::io(fmt::format("无法监听 127.0.0.1:{}", port), error.message())
                               .with_key("listen_failed", {std::to_string(port)}));

  // Read back from the socket, since port 0 lets the system choose.
  impl_->port = acceptor.local_endpoint().port();
  for (int index = 0; index < 2; ++index) {
    impl_->hosts[index] = fmt::format("{}:{}", index == 0 ? "127.0.0.1" : "localhost", impl_->port);
    impl_->origins[index] = "http://" + impl_->hosts[index];
  }
  impl_->acceptor = std::make_shared<utils::AdmittingAcceptor>(
      std::move(acceptor), impl_->admission,
      [weak = std::weak_ptr<Impl>(impl_)](tcp::socket socket, std::unique_ptr<browser::ConnectionSlot> slot) {
        auto self = weak.lock();
        if (!self) return;
        // Each connection lives on one loop with one thread: its handlers never hop between
        // threads, and the two loops share the connections of a page.
        auto& lane = self->lanes[self->next_lane++ % self->lanes.size()];
        beast::error_code moved;
        // An asio socket is tied to its loop, so changing loops means releasing the descriptor and
        // assigning it to a new socket, which needs the protocol read beforehand.
        auto protocol = socket.local_endpoint(moved).protocol();
        auto handle = moved ? -1 : socket.release(moved);
        if (moved) return;
        tcp::socket own(lane.io);
        own.assign(protocol, handle, moved);
        // After a failed assign no socket owns the released descriptor, so it is closed by hand.
        if (moved) {
          ::close(handle);
          return;
        }
        std::make_shared<browser::HttpSession>(std::move(own), self, std::move(slot))->start();
      });
  impl_->acceptor->start();
  for (auto& lane : impl_->lanes)
    impl_->threads.emplace_back([impl = impl_, &lane] {
      utils::install_thread_signal_stack();
      lane.io.run();
    });
  return {};
}

// Must not be called from one of the loop threads, which would then join itself. A second call,
// such as the destructor's after an explicit stop, finds no threads left to join.
void BrowserServer::stop() {
  if (!impl_) return;
  for (auto& lane : impl_->lanes) lane.io.stop();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  impl_->threads.clear();
}

std::uint16_t BrowserServer::port() const { return impl_->port; }

const std::string& BrowserServer::invoke_key() const { return impl_->key; }

std::string BrowserServer::page_url() const {
  return fmt::format("http://127.0.0.1:{}/#key={}", impl_->port, impl_->key);
}

void BrowserServer::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  impl_->deliver(label, event, payload_json);
}

void BrowserServer::set_page_gone_after(std::chrono::milliseconds wait) { impl_->page_gone_after = wait; }

}  // namespace tessaline::shell
