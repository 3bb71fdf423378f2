// Browser mode's dialogs: the dialog commands answer from the test hooks' queue, and a path so
// chosen may then be read by the page like one from a native dialog.
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "services/file_grants.hpp"
#include "shell/browser_platform.hpp"
#include "shell/browser_server.hpp"
#include "shell/desktop_hosts.hpp"
#include "shell/plugins.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

class BrowserDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipc_.manage(std::make_shared<services::FileGrants>());
    ipc_.manage_as<services::desktop::DialogHost>(std::make_shared<BrowserDialogHost>(platform_));
    ipc_.manage_as<services::desktop::WindowHost>(std::make_shared<BrowserWindowHost>());
    server_ = std::make_shared<BrowserServer>(context_, ipc_.dispatcher(), &plugins_, &platform_);
    ASSERT_TRUE(server_->start(0).has_value());
  }
  void TearDown() override { server_->stop(); }

  std::pair<int, std::string> post(const std::string& target, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::string_body> message{http::verb::post, target, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
    message.set(http::field::content_type, "application/json");
    message.set("X-Invoke-Key", server_->invoke_key());
    message.set("X-Window-Label", "main");
    message.body() = body;
    message.prepare_payload();
    http::write(stream, message);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {static_cast<int>(response.result_int()), response.body()};
  }

  testing::IpcHarness ipc_{{.worker_threads = 2}};
  app_context::AppContext context_ = app_context::build_app_context(app_context::embedded_assets());
  testing::TempAppDirs temp_;
  BrowserPlatform platform_{true};
  Plugins plugins_{platform_, temp_.dirs};
  std::shared_ptr<BrowserServer> server_;
};

TEST_F(BrowserDialogsTest, DialogCommandsAnswerThroughTheHook) {
  auto chosen = temp_.root / "chosen.sql";
  std::ofstream(chosen) << "SELECT 1";
  // Before it was chosen the page may not read it.
  EXPECT_EQ(post("/ipc/read_file", nlohmann::json{{"path", chosen.string()}}.dump()).first, 400);

  ASSERT_EQ(post("/test/dialog", nlohmann::json(chosen.string()).dump()).first, 200);
  auto opened = post("/ipc/open_file_dialog", R"({"title":"打开"})");
  EXPECT_EQ(opened.first, 200);
  EXPECT_EQ(opened.second, R"({"path":")" + chosen.string() + R"(","name":"chosen.sql"})");
  auto read = post("/ipc/read_file", nlohmann::json{{"path", chosen.string()}}.dump());
  EXPECT_EQ(read.first, 200);
  EXPECT_EQ(read.second, "\"SELECT 1\"");

  ASSERT_EQ(post("/test/dialog", "null").first, 200);
  EXPECT_EQ(post("/ipc/save_file_dialog", R"({"params":{"default_path":"a.sql"}})").second, "null");
  ASSERT_EQ(post("/test/dialog", "1").first, 200);
  EXPECT_EQ(post("/ipc/show_message_dialog", R"({"title":"t","message":"m","buttons":["是","否"]})").second, "1");
  // Nothing queued: a clear failure, not a cancelled dialog.
  auto empty = post("/ipc/open_file_dialog", "{}");
  EXPECT_EQ(empty.first, 400);
  EXPECT_EQ(empty.second, "\"没有排队的对话框答复\"");
  // One page, no other windows.
  EXPECT_EQ(post("/ipc/get_all_windows", "{}").second, R"(["main"])");
  EXPECT_EQ(post("/ipc/set_window_background", R"({"theme":"dark"})").second, "null");
}

}  // namespace
}  // namespace tessaline::shell
