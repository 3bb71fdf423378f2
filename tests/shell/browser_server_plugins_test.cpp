// Browser mode: plugin calls go through the same access check and plugin bodies as in the window,
// and the test hooks feed the clipboard and file dialogs.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "shell/browser_platform.hpp"
#include "shell/browser_server.hpp"
#include "shell/plugins.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Holds copies of the status and body, so a test can still compare them after the connection made
// in request() is gone.
struct Reply {
  int status;
  std::string body;
};

// Runs a real server on a loopback port and talks to it over HTTP. Members are built in the order
// declared: platform_ and temp_ come before plugins_, which is constructed from both.
class BrowserModePluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server gets plain pointers to plugins_ and platform_, so TearDown stops it before the
    // fixture's members are destroyed.
    server_ = std::make_shared<BrowserServer>(context_, ipc_.dispatcher(), &plugins_, &platform_);
    // Port 0 lets the system pick a free port; requests read the real one back from port().
    ASSERT_TRUE(server_->start(0).has_value());
  }
  void TearDown() override { server_->stop(); }

  // Opens a new connection for each call and blocks until the whole answer is read. With with_key
  // false only the key header is left out, so a 403 can be put down to that alone.
  Reply request(http::verb verb, const std::string& target, const std::string& body, const std::string& label = "main",
                bool with_key = true) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::string_body> message{verb, target, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
    message.set(http::field::content_type, "application/json");
    if (with_key) message.set("X-Invoke-Key", server_->invoke_key());
    message.set("X-Window-Label", label);
    message.body() = body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    message.prepare_payload();
    http::write(stream, message);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {static_cast<int>(response.result_int()), response.body()};
  }
  // The command goes into the target as given, with no escaping here.
  Reply ipc(const std::string& command, const std::string& args, const std::string& label = "main") {
    return request(http::verb::post, "/ipc/" + command, args, label);
  }

  // Declared ahead of ipc_, which is given its address. The tests add no commands to it.
  ipc::CommandTable commands_;
  testing::IpcHarness ipc_{{.table = &commands_, .worker_threads = 2}};
  app_context::AppContext context_ = app_context::build_app_context(app_context::embedded_assets());
  testing::TempAppDirs temp_;
  // True turns the /test/ endpoints on; the last test passes false and gets 405 from the same
  // path.
  BrowserPlatform platform_{true};
  Plugins plugins_{platform_, temp_.dirs};
  std::shared_ptr<BrowserServer> server_;
};

TEST_F(BrowserModePluginsTest, ClipboardAndDialogThroughTheHooks) {
  // %7C is the percent-encoded form of the bar. The read further down sends the bar bare, so both
  // spellings are covered.
  EXPECT_EQ(ipc("plugin:clipboard-manager%7Cwrite_text", R"({"text":"copied"})").status, 200);
  auto hooked = request(http::verb::get, "/test/clipboard", "");
  EXPECT_EQ(hooked.status, 200);
  EXPECT_EQ(hooked.body, "\"copied\"");

  EXPECT_EQ(request(http::verb::post, "/test/clipboard", "\"pasted\"").status, 200);
  auto read = ipc("plugin:clipboard-manager|read_text", "{}");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, "\"pasted\"");

  // The answer must be queued before the dialog is opened. The test never creates this file: the
  // path comes back just as it was queued, as a bare JSON string.
  EXPECT_EQ(request(http::verb::post, "/test/dialog", "\"/tmp/face.ttf\"").status, 200);
  auto picked = ipc("plugin:dialog|open", R"({"options":{"multiple":false}})");
  EXPECT_EQ(picked.body, "\"/tmp/face.ttf\"");
}

TEST_F(BrowserModePluginsTest, AccessRulesAndKeyHold) {
  // The test above makes this same call successfully as "main"; only the label differs here. An
  // access refusal is a 400, while a missing key is a 403.
  auto refused = ipc("plugin:clipboard-manager|read_text", "{}", "detached-tab-1-2");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"Command plugin:clipboard-manager|read_text not allowed by ACL\"");
  // Sent as "main", so that label alone does not open every plugin command.
  EXPECT_EQ(ipc("plugin:window|close", "{}").body, "\"Command plugin:window|close not allowed by ACL\"");
  // The hooks need the key like every call.
  EXPECT_EQ(request(http::verb::post, "/test/clipboard", "\"x\"", "main", false).status, 403);
  EXPECT_EQ(request(http::verb::post, "/test/dialog", "null", "main", false).status, 403);
  // Each test gets a new platform_, so an empty clipboard here shows that the refused write stored
  // nothing.
  EXPECT_EQ(platform_.clipboard_text(), std::nullopt);
}

TEST_F(BrowserModePluginsTest, APortInUseFailsWithTheSystemsReason) {
  BrowserServer second(context_, ipc_.dispatcher(), &plugins_, &platform_);
  // server_ is already listening on this port, so the bind has to fail.
  auto started = second.start(server_->port());
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().render(),
            "无法监听 127.0.0.1:" + std::to_string(server_->port()) + ": Address already in use");
  EXPECT_EQ(started.error().kind(), utils::ErrorKind::Io);
}

// Builds its own set of objects because the fixture's platform has the hooks turned on.
TEST(BrowserModeWithoutHooksTest, HookEndpointsDoNotExist) {
  ipc::CommandTable commands;
  testing::IpcHarness ipc({.table = &commands, .worker_threads = 2});
  auto context = app_context::build_app_context(app_context::embedded_assets());
  testing::TempAppDirs temp;
  BrowserPlatform platform{false};
  Plugins plugins{platform, temp.dirs};
  auto server = std::make_shared<BrowserServer>(context, ipc.dispatcher(), &plugins, &platform);
  ASSERT_TRUE(server->start(0).has_value());
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  http::request<http::string_body> message{http::verb::post, "/test/clipboard", 11};
  message.set(http::field::host, "127.0.0.1:" + std::to_string(server->port()));
  // The key is sent, so the refusal below cannot come from the key check.
  message.set("X-Invoke-Key", server->invoke_key());
  message.body() = "\"x\"";
  message.prepare_payload();
  http::write(stream, message);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  // Not a hook: answered like any other path, with the page.
  EXPECT_EQ(response.result_int(), 405u);
  EXPECT_EQ(platform.clipboard_text(), std::nullopt);
  server->stop();
}

}  // namespace
}  // namespace tessaline::shell
