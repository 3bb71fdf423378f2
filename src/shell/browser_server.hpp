#pragma once
// Browser mode: the page, the IPC commands and the events on a loopback-only HTTP server, for
// use without a desktop session and for end-to-end tests. Every call needs the per-start invoke
// key, and Host and Origin must be this server's own loopback origin.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/error.hpp"
#include "shell/shell.hpp"

namespace tessaline::app {
class Dispatcher;
}
namespace tessaline::app_context {
struct AppContext;
}

namespace tessaline::shell {

class BrowserFiles;
class BrowserPlatform;
class Plugins;

class BrowserServer : public EventTarget, public std::enable_shared_from_this<BrowserServer> {
 public:
  //! Without `plugins` every plugin call is refused; with `hooks` whose test hooks are on, the
  //! endpoints /test/clipboard and /test/dialog let a test set what the clipboard and the next
  //! file dialog answer. With `files`, POST /download/<token> (the key in a form body) streams a
  //! saved file to the browser's download, once.
  BrowserServer(const app_context::AppContext& context, app::Dispatcher& dispatcher, Plugins* plugins = nullptr,
                BrowserPlatform* hooks = nullptr, std::shared_ptr<BrowserFiles> files = nullptr);
  ~BrowserServer() override;

  //! Binds 127.0.0.1:`port` (0 picks a free one) and starts serving on its own thread.
  //! Returns an error text when the port cannot be bound.
  //! Fails with "无法监听 127.0.0.1:{port}" and the system's reason.
  utils::Status start(std::uint16_t port);
  void stop();

  std::uint16_t port() const;
  const std::string& invoke_key() const;
  //! The page's address, with the key in the fragment so it never reaches a server log.
  std::string page_url() const;

  void deliver(std::string_view label, std::string_view event, const std::string& payload_json) override;

  //! How long after its last event stream closed the page counts as gone (30 s; tests shorten it).
  void set_page_gone_after(std::chrono::milliseconds wait);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaline::shell
