// Which failed writes may have been kept by the server: the request went out and no answer came.
// Each case meets a real socket on loopback (a peer that closes, one that stays silent, nothing
// listening, an answer of its own).
#include "services/data_write/batch_write.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/tcp_listener.hpp"
#include "utils/http_client.hpp"

namespace tessaline::services::data_write {
namespace {

using testing::BareTcpListener;

utils::Error failed_write(std::uint16_t port) {
  auto http = utils::HttpClient::build({}).value();
  utils::HttpRequest request{.method = utils::HttpMethod::Post,
                             .url = fmt::format("http://127.0.0.1:{}/write?db=x", port)};
  request.body = "cpu v=1 1";
  request.timeout = std::chrono::milliseconds(500);
  auto sent = http.send(request);
  if (sent) return utils::Error::query(fmt::format("HTTP {}", sent->status));
  return utils::Error::wrap(utils::ErrorKind::Write, "写入失败", std::move(sent).error());
}

TEST(WriteFateTest, OnlyARequestWithoutAnAnswerIsUnknown) {
  BareTcpListener closing(BareTcpListener::Mode::CloseAtOnce);
  BareTcpListener silent(BareTcpListener::Mode::Silent);
  std::uint16_t nothing = 0;
  {
    BareTcpListener gone;
    nothing = gone.port();
  }
  EXPECT_TRUE(write_fate_unknown(failed_write(closing.port()))) << "closed without an answer";
  EXPECT_TRUE(write_fate_unknown(failed_write(silent.port()))) << "no answer in time";
  EXPECT_FALSE(write_fate_unknown(failed_write(nothing))) << "a refused connection sent nothing";
  auto answered = utils::Error::wrap("写入失败", utils::Error::query("partial write").with_peer({.http_status = 400}));
  EXPECT_FALSE(write_fate_unknown(answered)) << "the server said what it did";
}

}  // namespace
}  // namespace tessaline::services::data_write
