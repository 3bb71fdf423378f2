// Which failed writes may have been kept by the server: the request went out and no answer came.
// Each case meets a real socket on loopback (a peer that closes, one that stays silent, nothing
// listening, an answer of its own). And an import stopped on its way says what the real server holds.
#include "services/data_write/batch_write.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/client.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/influx1_http.hpp"
#include "support/peer_connections.hpp"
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

TEST(ImportRunTest, AStoppedImportCountsWhatTheServerHolds) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto made = database::create_unified_client(testing::influx1_connection("import-stop", peer.port, 10));
  ASSERT_TRUE(made.has_value()) << made.error().render();
  const database::DatabaseClient& client = *made;
  const auto server = fmt::format("http://127.0.0.1:{}", peer.port);
  const auto database = fmt::format("import_stop_{}", ::getpid());
  testing::influx1_statement(server, fmt::format("CREATE DATABASE \"{}\"", database));
  // The server's own count of the points, 0 when it holds none.
  auto held = [&] {
    const auto answer = testing::influx1_statement(server, "SELECT count(v) FROM stop", database);
    const auto& series = answer["results"][0];
    return series.contains("series") ? series["series"][0]["values"][0][1].get<std::uint64_t>() : 0;
  };

  std::string lines;
  for (int index = 1; index <= 10; ++index) lines += fmt::format("stop v={} {}\n", index, index);
  struct Row {
    const char* name;
    const char* stop_at;  // the phase whose first report stops the import; "" never
    bool cancelled;
    std::uint64_t most;  // points it may write
  };
  for (const Row& row : {Row{"runs to the end", "", false, 10}, Row{"stopped while checking", "checking", true, 0},
                         Row{"stopped while writing", "writing", true, 9}}) {
    SCOPED_TRACE(row.name);
    testing::influx1_statement(server, "DROP SERIES FROM stop", database);
    auto source = text_source(InputFormat::LineProtocol, lines, SourceOptions{.piece_rows = 1});
    std::atomic<bool> cancelled{false};
    const ImportPlan plan{.database = database, .threads = 1};
    auto summary = run_import(client, *source, plan, cancelled, [&](const ImportProgress& step) {
      if (step.phase == row.stop_at) cancelled = true;
    });
    ASSERT_TRUE(summary.has_value()) << summary.error().render();
    EXPECT_EQ(summary->cancelled, row.cancelled);
    EXPECT_EQ(held(), summary->imported);
    EXPECT_LE(summary->imported, row.most);
    if (!row.cancelled) EXPECT_EQ(summary->imported, 10u);
  }
  testing::influx1_statement(server, fmt::format("DROP DATABASE \"{}\"", database));
}

// A point given again later in a file replaces the earlier one on the server, as when the file is
// written line after line, though several writes are in flight: the first piece is a long write
// that ends with the point, the second piece a short one that gives it again.
TEST(ImportRunTest, APointGivenAgainKeepsTheFilesLastValue) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  auto made = database::create_unified_client(testing::influx1_connection("import-again", peer.port, 10));
  ASSERT_TRUE(made.has_value()) << made.error().render();
  const auto server = fmt::format("http://127.0.0.1:{}", peer.port);
  const auto database = fmt::format("import_again_{}", ::getpid());
  testing::influx1_statement(server, fmt::format("CREATE DATABASE \"{}\"", database));

  constexpr std::size_t PIECE = 40'000;
  std::string lines;
  for (std::size_t row = 0; row + 2 < PIECE; ++row) lines += fmt::format("filler,host=f{} v={} 5000\n", row % 500, row);
  lines += "again,host=a,dc=x v=1 1000\n";
  lines += "again,dc=x,host=b v=1 1000\n";
  // The next piece: the same two points (their tags in the other order) with the file's last values.
  lines += "again,dc=x,host=a v=2 1000\n";
  lines += "again,host=b,dc=x v=2 1000\n";
  auto source = text_source(InputFormat::LineProtocol, lines, SourceOptions{.piece_rows = PIECE});
  std::atomic<bool> cancelled{false};
  const ImportPlan plan{.database = database, .writes_in_flight = 6, .threads = 4};
  auto summary = run_import(*made, *source, plan, cancelled, nullptr);
  ASSERT_TRUE(summary.has_value()) << summary.error().render();
  EXPECT_EQ(summary->imported, PIECE + 2);

  const auto answer = testing::influx1_statement(server, "SELECT v FROM again GROUP BY host", database);
  const auto& series = answer["results"][0]["series"];
  ASSERT_EQ(series.size(), 2u) << answer.dump();
  for (const auto& one : series) {
    SCOPED_TRACE(one["tags"].dump());
    ASSERT_EQ(one["values"].size(), 1u);
    EXPECT_EQ(one["values"][0][1].get<int>(), 2);
  }
  testing::influx1_statement(server, fmt::format("DROP DATABASE \"{}\"", database));
}

}  // namespace
}  // namespace tessaline::services::data_write
