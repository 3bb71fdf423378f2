// Browser mode: an answer written in pieces goes out as HTTP chunks as it is written, marked as
// streamed, and the connection serves the next call after it; the command learns when the page
// has gone, and an answer cut off after its first piece cannot pass for a whole one.
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "shell/browser_server.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_support.hpp"
#include "utils/file_ops.hpp"

namespace tessaline::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

constexpr std::size_t PIECE = 1u << 20;

class BrowserStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `count` pieces of a JSON array of texts; cut off after them when `cut` is set.
    commands_.add_async("test_streamed_answer", {"count", "cut", "stream"},
                        [this](int count, bool cut, ipc::AnswerStream stream) -> ipc::CommandResult {
                          if (!stream.available()) return std::unexpected(ipc::CommandError("not streamed"));
                          bool sent = stream.send("[");
                          for (int index = 0; sent && index < count; ++index) {
                            sent = stream.send(fmt::format("{}\"{}\"", index ? "," : "", std::string(PIECE, 'a')));
                            if (sent) ++pieces_sent_;
                          }
                          if (!sent) {
                            page_gone_ = true;
                            return std::unexpected(ipc::CommandError("gone"));
                          }
                          if (cut) return std::unexpected(ipc::CommandError("cut off"));
                          return ipc::JsonText{"]"};
                        });
    commands_.add_async("test_plain_answer", [] { return utils::Json("plain"); });
    commands_.add_async("test_file_answer", {"path"}, [](std::string path) -> utils::Result<ipc::FileText> {
      TESSALINE_ASSIGN_OR_RETURN(auto file, utils::TextFileReader::open(path));
      return ipc::FileText{std::move(file), "读取文件失败"};
    });
    server_ = std::make_shared<BrowserServer>(context_, ipc_.dispatcher());
    ASSERT_TRUE(server_->start(0).has_value());
  }
  void TearDown() override { server_->stop(); }

  std::string request(std::string_view command, std::string_view body) const {
    return fmt::format(
        "POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nX-Invoke-Key: {}\r\n"
        "Content-Length: {}\r\n\r\n{}",
        command, server_->port(), server_->invoke_key(), body.size(), body);
  }
  //! Opens `stream` and sends the call on it.
  void call(beast::tcp_stream& stream, std::string_view command, std::string_view body) {
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    asio::write(stream, asio::buffer(request(command, body)));
    stream.expires_after(30s);
  }

  //! A streamed answer read off `stream`, checked to have come as one.
  static http::response<http::string_body> read_streamed(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    http::read(stream, buffer, parser);
    auto answer = parser.release();
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_TRUE(answer.chunked());
    EXPECT_EQ(answer["X-Ipc-Streamed"], "1");
    EXPECT_EQ(answer[http::field::content_type], "application/json");
    return answer;
  }

  ipc::CommandTable commands_;
  testing::IpcHarness ipc_{{.table = &commands_, .worker_threads = 2}};
  app_context::AppContext context_ = app_context::build_app_context(app_context::embedded_assets());
  std::shared_ptr<BrowserServer> server_;
  std::atomic<int> pieces_sent_ = 0;
  std::atomic<bool> page_gone_ = false;
};

TEST_F(BrowserStreamTest, PiecesGoAsChunksAndTheConnectionCallsOn) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  call(stream, "test_streamed_answer", R"({"count":12,"cut":false})");
  beast::flat_buffer buffer;
  const auto streamed = read_streamed(stream, buffer);
  EXPECT_EQ(streamed.body().size(), 12 * (PIECE + 3) + 1);
  EXPECT_TRUE(streamed.body().starts_with("[\"aaa"));
  EXPECT_TRUE(streamed.body().ends_with("aaa\"]"));
  // The same connection takes the next call, answered whole as ever.
  asio::write(stream, asio::buffer(request("test_plain_answer", "{}")));
  http::response<http::string_body> plain;
  http::read(stream, buffer, plain);
  EXPECT_EQ(plain.result_int(), 200u);
  EXPECT_EQ(plain.body(), "\"plain\"");
  EXPECT_FALSE(plain.chunked());
  EXPECT_EQ(plain["X-Ipc-Streamed"], "");
}

// A long file answered again unchanged goes from the answer kept of it, as the same chunked text
// its first answer was, on a connection that calls on after it.
TEST_F(BrowserStreamTest, AKeptFileAnswerIsTheSameStreamedText) {
  testing::TempDir folder;
  const auto path = folder.path() / "long.txt";
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) text += "第一行 \"q\" \\ tab\t\x01 😀é\n";
  std::ofstream(path, std::ios::binary) << text;
  // Kept only once the file has stood unchanged for a while.
  std::this_thread::sleep_for(2100ms);
  const std::string expected = utils::Json(text).dump();
  const std::string body = utils::Json({{"path", path.string()}}).dump();
  asio::io_context io;
  beast::tcp_stream stream(io);
  call(stream, "test_file_answer", body);
  beast::flat_buffer buffer;
  for (int reading = 0; reading < 3; ++reading) {
    SCOPED_TRACE(reading);
    if (reading > 0) asio::write(stream, asio::buffer(request("test_file_answer", body)));
    const auto answer = read_streamed(stream, buffer);
    EXPECT_TRUE(answer.body() == expected) << answer.body().size() << " bytes";
  }
  asio::write(stream, asio::buffer(request("test_plain_answer", "{}")));
  http::response<http::string_body> plain;
  http::read(stream, buffer, plain);
  EXPECT_EQ(plain.body(), "\"plain\"");
}

TEST_F(BrowserStreamTest, AnAnswerCutOffIsNotWhole) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  call(stream, "test_streamed_answer", R"({"count":3,"cut":true})");
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code error;
  http::read(stream, buffer, response, error);
  EXPECT_TRUE(error) << "a body without its last chunk is not a message";
}

// A page that stops reading holds the command at the unsent limit; once it goes away the command
// is told, instead of writing on into memory.
TEST_F(BrowserStreamTest, ThePageGoingAwayStopsTheCommand) {
  {
    asio::io_context io;
    beast::tcp_stream stream(io);
    call(stream, "test_streamed_answer", R"({"count":400,"cut":false})");
    for (int waited = 0; waited < 100 && pieces_sent_ < 4; ++waited) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
    // Nothing read: the pieces sent stop at the unsent limit and what the sockets hold.
    EXPECT_LT(pieces_sent_.load(), 40);
  }
  for (int waited = 0; waited < 200 && !page_gone_; ++waited) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(page_gone_);
  EXPECT_LT(pieces_sent_.load(), 400);
}

}  // namespace
}  // namespace tessaline::shell
