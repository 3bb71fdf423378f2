// Browser mode: a call's raw body (an upload) is checked on its head like every call, refused past
// its limit before any of it is read, and reaches the command as it arrives rather than whole.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "ipc/body_pipe.hpp"
#include "shell/browser_server.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

//! What the fake upload command saw.
struct Received {
  std::atomic<bool> ran = false;
  std::atomic<std::uint64_t> bytes = 0;
  std::string args;
  std::string failure;
  std::uint64_t sum = 0;
  //! FNV-1a of the bytes in the order read: a piece out of place changes it.
  std::uint64_t hash = 14695981039346656037ull;
  //! A slow store: the command waits this long after each read.
  std::chrono::microseconds pause{0};
  std::promise<void> first_bytes;
  std::atomic<bool> first_signalled = false;
};

class BrowserUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command streams are allowed for; the body here only counts and sums what it reads.
    commands_.add_async(
        "s3_upload_object", {"request", "body"}, [this](utils::Json request, ipc::CallBody body) -> utils::Status {
          received_.ran = true;
          received_.args = request.dump();
          if (!body.pipe) return std::unexpected(utils::Error::invalid_input("no body"));
          std::vector<char> buffer(64 * 1024);
          while (true) {
            auto read = body.pipe->read(buffer);
            if (!read) {
              received_.failure = read.error().render();
              body.pipe->abandon();
              return std::unexpected(read.error());
            }
            if (*read == 0) break;
            for (std::size_t index = 0; index < *read; ++index) {
              received_.sum += static_cast<unsigned char>(buffer[index]);
              received_.hash = (received_.hash ^ static_cast<unsigned char>(buffer[index])) * 1099511628211ull;
            }
            if (received_.pause.count() > 0) std::this_thread::sleep_for(received_.pause);
            received_.bytes += *read;
            if (!received_.first_signalled.exchange(true)) received_.first_bytes.set_value();
          }
          body.pipe->abandon();
          return {};
        });
    commands_.add_async("s3_list_objects", {"request"}, [](utils::Json) {});
    server_ = std::make_shared<BrowserServer>(context_, ipc_.dispatcher());
    ASSERT_TRUE(server_->start(0).has_value());
  }
  void TearDown() override { server_->stop(); }

  std::string head(std::string_view command, std::uint64_t length, bool with_key = true,
                   std::string_view type = "application/octet-stream") const {
    auto args = std::string("%7B%22request%22%3A%7B%22key%22%3A%22a%20b%2F%C3%A9.bin%22%7D%7D");
    return fmt::format(
        "POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: {}\r\n{}X-Ipc-Args: {}\r\n"
        "Content-Length: {}\r\n\r\n",
        command, server_->port(), type, with_key ? fmt::format("X-Invoke-Key: {}\r\n", server_->invoke_key()) : "",
        args, length);
  }

  struct Reply {
    int status = 0;
    std::string body;
  };
  static Reply read_reply(beast::tcp_stream& stream) {
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code error;
    http::read(stream, buffer, response, error);
    if (error) return {};
    return {static_cast<int>(response.result_int()), response.body()};
  }
  void connect(beast::tcp_stream& stream) {
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
  }

  ipc::CommandTable commands_;
  testing::IpcHarness ipc_{{.table = &commands_, .worker_threads = 2}};
  app_context::AppContext context_ = app_context::build_app_context(app_context::embedded_assets());
  std::shared_ptr<BrowserServer> server_;
  Received received_;
};

TEST_F(BrowserUploadTest, TheHeadIsCheckedBeforeAnyOfTheBodyIsRead) {
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::uint64_t past_limit = ipc::STREAMED_BODY_LIMIT + 1;
  auto chunked = fmt::format(
      "POST /ipc/s3_upload_object HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/octet-stream\r\n"
      "X-Invoke-Key: {}\r\nTransfer-Encoding: chunked\r\n\r\n",
      server_->port(), server_->invoke_key());
  auto bad_args = head("s3_upload_object", 10);
  bad_args.replace(bad_args.find("X-Ipc-Args: ") + 12, 3, "%7");  // "%7%22...": no JSON object
  const Case cases[] = {
      {"without the key", head("s3_upload_object", 10, false), 403},
      {"a command that takes no raw body", head("s3_list_objects", 10), 415},
      {"past the limit", head("s3_upload_object", past_limit), 413},
      {"without a length", chunked, 411},
      {"arguments that are not JSON", bad_args, 400},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    asio::io_context io;
    beast::tcp_stream stream(io);
    connect(stream);
    // Only the head: the answer must come without the body.
    asio::write(stream, asio::buffer(one.head));
    stream.expires_after(5s);
    EXPECT_EQ(read_reply(stream).status, one.status);
  }
  EXPECT_FALSE(received_.ran);
}

TEST_F(BrowserUploadTest, TheBodyReachesTheCommandAsItArrives) {
  constexpr std::uint64_t SIZE = 3u << 20;
  std::string first(SIZE / 2, '\x01');
  std::string second(SIZE - first.size(), '\x02');
  asio::io_context io;
  beast::tcp_stream stream(io);
  connect(stream);
  asio::write(stream, asio::buffer(head("s3_upload_object", SIZE) + first));
  // The command reads the first half while the second has not been sent.
  ASSERT_EQ(received_.first_bytes.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(received_.ran);
  EXPECT_LE(received_.bytes.load(), first.size());
  asio::write(stream, asio::buffer(second));
  stream.expires_after(10s);
  auto reply = read_reply(stream);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(received_.bytes.load(), SIZE);
  EXPECT_EQ(received_.sum, first.size() * 1 + second.size() * 2);
  // The arguments came percent-encoded in their header, non-ASCII key and all.
  EXPECT_EQ(received_.args, R"({"key":"a b/é.bin"})");
}

TEST_F(BrowserUploadTest, ABodyThatBreaksOffFailsTheCommand) {
  {
    asio::io_context io;
    beast::tcp_stream stream(io);
    connect(stream);
    asio::write(stream, asio::buffer(head("s3_upload_object", 1u << 20) + std::string(1000, 'x')));
    ASSERT_EQ(received_.first_bytes.get_future().wait_for(10s), std::future_status::ready);
  }  // closed with most of the body unsent, as a cancelled upload is
  for (int waited = 0; waited < 100 && received_.failure.empty(); ++waited) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(received_.failure, "The upload broke off: the connection broke off");
  EXPECT_EQ(received_.bytes.load(), 1000u);
}

TEST(BodyPipeTest, TheShellWaitsWhileTheWindowIsFullAndBytesPastTheSizeFail) {
  ipc::BodyPipe pipe(10, 4);
  std::atomic<int> resumed = 0;
  EXPECT_TRUE(pipe.push("ab", [&] { ++resumed; }));
  EXPECT_FALSE(pipe.push("cdef", [&] { ++resumed; }));  // 6 buffered, window 4
  std::vector<char> buffer(5);
  ASSERT_EQ(pipe.read(buffer).value(), 5u);
  EXPECT_EQ(std::string(buffer.data(), 5), "abcde");
  EXPECT_EQ(resumed, 1);                   // room again: the shell reads on
  EXPECT_FALSE(pipe.push("ghij", [] {}));  // 5 buffered again
  ASSERT_EQ(pipe.read(buffer).value(), 5u);
  EXPECT_EQ(std::string(buffer.data(), 5), "fghij");
  EXPECT_EQ(pipe.read(buffer).value(), 0u);  // all ten arrived
  EXPECT_EQ(pipe.consumed(), 10u);

  ipc::BodyPipe longer(3);
  longer.push("abcd", [] {});
  auto failed = longer.read(buffer);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().render(), "The upload broke off: the body is longer than the 3 bytes announced");

  ipc::BodyPipe shorter(3);
  shorter.push("ab", [] {});
  shorter.end("the connection broke off");
  auto broke = shorter.read(buffer);
  ASSERT_FALSE(broke.has_value());
  EXPECT_EQ(broke.error().render(), "The upload broke off: the connection broke off");
}

TEST_F(BrowserUploadTest, ABodyLargerThanTheWindowArrivesWholeAndInOrderForASlowCommand) {
  // Past the pipe's window, so that reading stops and resumes; sent in one go with bytes after the
  // declared length, which are not part of the body.
  constexpr std::size_t SIZE = 20u << 20;
  std::string body(SIZE, '\0');
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t index = 0; index < SIZE; ++index) {
    body[index] = static_cast<char>(index * 7 % 251);
    hash = (hash ^ static_cast<unsigned char>(body[index])) * 1099511628211ull;
  }
  received_.pause = 200us;
  asio::io_context io;
  beast::tcp_stream stream(io);
  connect(stream);
  asio::write(stream, asio::buffer(head("s3_upload_object", SIZE) + body + "GET / HTTP/1.1\r\n\r\n"));
  stream.expires_after(60s);
  EXPECT_EQ(read_reply(stream).status, 200);
  EXPECT_EQ(received_.bytes.load(), SIZE);
  EXPECT_EQ(received_.hash, hash);
  EXPECT_EQ(received_.failure, "");
}

}  // namespace
}  // namespace tessaline::shell
