/*
 * Checks a Thrift client for IoTDB at three levels. Request bytes and the classing of statements
 * by first word need no server, loopback listeners that stay silent or send canned replies drive
 * the failure paths, and a real server covers sessions, long answers and refusals. Clients go
 * through connect, open_session and execute_statement in that order, as far as a case needs, and a
 * failure comes back as a value whose text, key or kind is compared. Canned replies are
 * length-prefixed frames, written by hand where a length has to lie, and resident memory is
 * sampled around the call that reads the broken one.
 */
#include "database/iotdb/drivers/official_thrift.hpp"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ClientRPCSessions.h"
#include "client_rpc_types.h"
#include "peers/iotdb_peer.hpp"
#include "support/stub_http_server.hpp"
#include "support/tcp_listener.hpp"

namespace tessaline::database::iotdb::drivers {
namespace {

using namespace std::chrono_literals;

// Writes into a memory transport without framing, so the result is the bare structure, with
// neither a message header nor a frame length.
std::string written(const rpc::TSExecuteStatementReq& request) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(buffer);
  request.write(&protocol);
  return buffer->getBufferAsString();
}

TEST(IotdbOfficialThrift, StatementRequestBytes) {
  rpc::TSExecuteStatementReq request;
  request.sessionId = 1;
  request.statement = "SHOW VERSION";
  request.statementId = 2;
  // The length 42 is passed because the literal holds zero bytes, at which a C string would end.
  // It is 11 bytes for sessionId (type 0x0a, two bytes of field id, eight of value), 19 for the
  // statement (3, a four-byte length of 12, 12 characters), 11 for statementId and one stop byte.
  EXPECT_EQ(written(request), std::string("\x0a\x00\x01\0\0\0\0\0\0\0\x01"
                                          "\x0b\x00\x02\0\0\0\x0c"
                                          "SHOW VERSION"
                                          "\x0a\x00\x03\0\0\0\0\0\0\0\x02\x00",
                                          42));
  // The __set_ functions also raise the field's isset flag, without which an optional field is
  // left out of the bytes. That is why the two switches appear below although they are false.
  request.__set_fetchSize(1000);
  request.__set_timeout(60000);
  request.__set_enableRedirectQuery(false);
  request.__set_jdbcQuery(false);
  const std::string full = written(request);
  EXPECT_EQ(full.size(), 68u);
  // Offset 41 is where the stop byte stood in the shorter form. From there the new fields take 7 +
  // 11 + 4 + 4 bytes and the stop byte moves to the end: 41 + 27 = 68. 1000 is 0x03e8 and 60000 is
  // 0xea60.
  EXPECT_EQ(full.substr(41), std::string("\x08\x00\x04\x00\x00\x03\xe8"
                                         "\x0a\x00\x05\0\0\0\0\0\0\xea\x60"
                                         "\x02\x00\x06\x00"
                                         "\x02\x00\x07\x00\x00",
                                         27));
}

// The server's grammar has no comments and no leading brackets: it refuses such a text before
// reading a first word, so neither is a query's.
TEST(IotdbOfficialThrift, StatementsAreRoutedByTheirFirstWord) {
  struct Case {
    const char* statement;
    bool query;
  };
  // SELECT and SHOW are the words that count, in either case and after leading blanks or a tab.
  // The word has to match whole, so "selection" is no query, and neither is a text that opens with
  // a quote.
  const Case cases[] = {
      {"  select * from root.sg.d1", true}, {"show databases", true},     {"\tSHOW VERSION", true},
      {"COUNT TIMESERIES", false},          {"LIST USER", false},         {"insert into x", false},
      {"EXPLAIN select 1", false},          {"-- note\nselect 1", false}, {"/* a */ (SELECT 1)", false},
      {"selection of root", false},         {"'select' 1", false},        {"/* select */ insert into x", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.statement);
    EXPECT_EQ(is_query_statement(row.statement), row.query);
  }
}

TEST(IotdbOfficialThrift, AFailureIsNamedByWhatTheStatementDoes) {
  struct Case {
    const char* statement;
    bool reads;
  };
  // The reading set is wider than the routing one: COUNT, LIST and EXPLAIN read although
  // is_query_statement answers false for them. Whole words count here too: "desc" reads,
  // "describer" does not.
  const Case cases[] = {{"select * from root.sg.d1", true},
                        {"COUNT TIMESERIES root.**", true},
                        {"list user", true},
                        {"EXPLAIN select 1", true},
                        {"/* x */ select 1", false},
                        {"insert into root.sg.d1(time,s1) values(1,1)", false},
                        {"delete from root.sg.d1.s1", false},
                        {"CREATE DATABASE root.x", false},
                        {"desc root.sg", true},
                        {"-- select\ndelete from root.sg.d1.s1", false},
                        {"describer root.sg", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.statement);
    EXPECT_EQ(statement_reads(row.statement), row.reads);
  }
}

// The two rows fail at different steps. A closed port is noticed by connect, while the silent
// listener lets the TCP connection through, so the first call that waits for an answer,
// open_session, has to give up by itself.
TEST(IotdbOfficialThrift, UnreachableAndSilentServersFailWithinTheLimits) {
  testing::BareTcpListener silent(testing::BareTcpListener::Mode::Silent);
  struct Case {
    const char* name;
    std::uint16_t port;
    // Null when connect is expected to succeed and open_session to fail.
    const char* connect_text;
  };
  const Case cases[] = {{"closed port", testing::closed_loopback_port(), "无法连接到IoTDB服务器"},
                        {"silent listener", silent.port(), nullptr}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    OfficialThriftClient client(
        SessionSettings{.host = "127.0.0.1", .port = row.port, .connect_timeout = 1s, .io_timeout = 500ms});
    const auto started = std::chrono::steady_clock::now();
    auto connected = client.connect();
    if (row.connect_text) {
      ASSERT_FALSE(connected.has_value());
      EXPECT_EQ(connected.error().message(), row.connect_text);
    } else {
      ASSERT_TRUE(connected.has_value()) << connected.error().render();
      auto opened = client.open_session();
      ASSERT_FALSE(opened.has_value());
      EXPECT_TRUE(opened.error().message().starts_with("Thrift RPC调用失败: ")) << opened.error().render();
      EXPECT_FALSE(client.session_valid());
    }
    // Leaves room for the 1 s connect limit and the 500 ms read limit together, yet catches a wait
    // that ignores them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
}

//! A reply frame to the first openSession call, around `result` (the result structure's fields).
std::string open_session_reply(const std::string& result) {
  // Big-endian, as both the binary protocol and the frame length need it: 11 becomes 00 00 00 0b.
  auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  // 0x80010002 holds the binary protocol's version in its upper half and message type 2, a reply,
  // in its lowest byte. The name follows with its length of 11, then sequence id 0. Nothing is
  // added behind `result`, so a complete answer has to bring its own stop bytes.
  std::string message = be32(0x80010002) + be32(11) + "openSession" + be32(0) + result;
  // The frame length does not count its own four bytes.
  return be32(static_cast<std::uint32_t>(message.size())) + message;
}

// Declared ahead, because the first test that measures memory stands before the definition.
std::int64_t resident_bytes();

//! The same in the compact protocol (REPLY, sequence 0).
std::string compact_open_session_reply(const std::string& result) {
  // 0x82 marks the compact protocol; 0x41 packs version 1 in the low five bits and type 2 in the
  // top three (2 << 5 = 0x40). Sequence 0 and name length 11 take one varint byte each.
  std::string message = std::string("\x82\x41\x00\x0b", 4) + "openSession" + result;
  const auto size = static_cast<std::uint32_t>(message.size());
  // Only the two low bytes of the size are written, so a message has to stay below 64 KiB. A
  // 14-byte result gives 4 + 11 + 14 = 29, sent as 00 00 00 1d.
  return std::string{0, 0, static_cast<char>(size >> 8), static_cast<char>(size)} + message;
}

TEST(IotdbOfficialThrift, BrokenRepliesFailTheCallWithoutGiantAllocations) {
  struct Case {
    const char* name;
    std::string reply;
    // Has to match the encoding of `reply`; otherwise the call would fail over the protocol and
    // not over the announced length.
    bool compact = false;
  };
  // In the binary replies 0c 00 00 opens the result's success structure and 0c 00 01 the status in
  // it. The first row gives code 200 (0xc8), then a text of 0x7ffffff0 bytes with three bytes
  // behind it. In the compact text row 90 03 is the varint 400, which zigzag turns into 200, and
  // 80 80 80 64 is 100 << 21 = 209715200 bytes.
  const Case cases[] = {
      // A status message that announces 2 GiB inside a frame of a few bytes.
      {"a string longer than its frame",
       open_session_reply(std::string("\x0c\x00\x00\x0c\x00\x01\x08\x00\x01\x00\x00\x00\xc8"
                                      "\x0b\x00\x02\x7f\xff\xff\xf0xyz",
                                      23))},
      {"a list longer than its frame",
       open_session_reply(std::string("\x0c\x00\x00\x0c\x00\x01\x0f\x00\x03\x0c\x7f\xff\xff\xf0", 14))},
      {"a frame past the limit", std::string("\x7f\xff\xff\xff\x80\x01\x00\x02", 8)},
      {"no status in the answer",
       open_session_reply(std::string("\x0c\x00\x00\x08\x00\x02\x00\x00\x00\x02\x00\x00", 12))},
      // The compact protocol sizes a text's buffer by its announced length: 200 MiB here.
      {"a compact string longer than its frame",
       compact_open_session_reply(std::string("\x0c\x00\x1c\x15\x90\x03\x18\x80\x80\x80\x64xyz", 14)), true},
      {"a compact map longer than its frame",
       compact_open_session_reply(std::string("\x0c\x00\x1c\x15\x90\x03\x00\x3b\x80\x80\x10\x88ab", 14)), true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    testing::BareTcpListener server(testing::BareTcpListener::Mode::Greet, row.reply);
    // The 1 MiB frame limit lets the small frames in, so that the lengths inside them are put to
    // the test, while the frame announcing 0x7fffffff bytes is over it.
    OfficialThriftClient client(SessionSettings{.host = "127.0.0.1",
                                                .port = server.port(),
                                                .link = RpcLink{.compact = row.compact},
                                                .io_timeout = 2s,
                                                .max_frame_bytes = 1 << 20});
    ASSERT_TRUE(client.connect().has_value());
    // Sampled after connect, so the difference covers open_session alone.
    const auto before = resident_bytes();
    auto opened = client.open_session();
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().message().starts_with("Thrift RPC调用失败: ")) << opened.error().render();
    EXPECT_FALSE(client.session_valid());
    EXPECT_LT(resident_bytes() - before, 8 << 20);
  }
}

//! One reply frame of `method`, its result structure written by the library.
template <class Result>
std::string reply_frame(const std::string& method, const Result& result) {
  // Result types written by the library put out `success` only if its isset flag is raised, so
  // callers have to raise it before they come here.
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(buffer);
  protocol.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, 0);
  result.write(&protocol);
  protocol.writeMessageEnd();
  auto message = buffer->getBufferAsString();
  auto size = static_cast<std::uint32_t>(message.size());
  // The memory buffer holds the bare message, so the frame length is put in front by hand.
  return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                     static_cast<char>(size)} +
         message;
}

// Reads the VmRSS line of the process status. The label takes 6 characters, std::stoll skips the
// blanks after it and stops at the unit, and the figure is in kB, hence the factor 1024. Gives 0
// when there is no such line.
std::int64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Here the session opens properly and only the statement's answer is broken: its frame ends right
// after the count, with no element behind it.
TEST(IotdbOfficialThrift, AShortAnswerAnnouncingAHugeListIsRefusedAtOnce) {
  rpc::ClientRPCSessions_openSession_result opened;
  opened.success.status.code = 200;
  opened.success.__set_sessionId(1);
  // Filling the members of `success` does not raise this flag, and without it write() would leave
  // the whole field out.
  opened.__isset.success = true;
  rpc::ClientRPCSessions_requestStatementId_result statement;
  statement.success = 2;
  statement.__isset.success = true;
  struct Case {
    const char* name;
    // Forms the last four bytes of the answer: 00 0f 42 40 is 1,000,000.
    std::string count;  //!< big-endian
    const char* text;
  };
  const Case cases[] = {
      // The library's own check multiplies 2^30 by 4 bytes in 32 bits and gets 0; the protocol's
      // container limit refuses it.
      {"2^30 names", std::string("\x40\x00\x00\x00", 4), "Exceeded size limit"},
      // Within every limit of the library, yet far more than the frame holds.
      {"a million names", std::string("\x00\x0f\x42\x40", 4), "a count in the answer runs past its frame"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The column names of an executeQueryStatement answer: 40 bytes after the message name.
    std::string answer = std::string(
                             "\x80\x01\x00\x02\x00\x00\x00\x15"
                             "executeQueryStatement"
                             "\x00\x00\x00\x00"
                             "\x0c\x00\x00"
                             "\x0c\x00\x01\x08\x00\x01\x00\x00\x00\xc8\x00"
                             "\x0f\x00\x03\x0b",
                             51) +
                         row.count;
    const auto size = static_cast<std::uint32_t>(answer.size());
    // The answer is 51 + 4 = 55 bytes long, so the lowest byte of the frame length is enough.
    answer = std::string{0, 0, 0, static_cast<char>(size)} + answer;
    // All three frames belong to one greeting and are used up in the order of the client's calls.
    // The last is named executeQueryStatement because SHOW is routed as a query.
    testing::BareTcpListener server(
        testing::BareTcpListener::Mode::Greet,
        reply_frame("openSession", opened) + reply_frame("requestStatementId", statement) + answer);
    OfficialThriftClient client(SessionSettings{.host = "127.0.0.1", .port = server.port(), .io_timeout = 2s});
    ASSERT_TRUE(client.connect().has_value());
    ASSERT_TRUE(client.open_session().has_value());
    const auto before = resident_bytes();
    const auto started = std::chrono::steady_clock::now();
    auto executed = client.execute_statement("SHOW VERSION");
    ASSERT_FALSE(executed.has_value());
    // The text tells which check refused the count, so a row cannot pass by failing at the other
    // one.
    EXPECT_NE(executed.error().message().find(row.text), std::string::npos) << executed.error().render();
    // Below the 2 s read limit, so a client that waited for the announced names would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_LT(resident_bytes() - before, 8 << 20);
  }
}

TEST(IotdbOfficialThrift, SessionsOnTheRealServer) {
  TESSALINE_REQUIRE_IOTDB(peer);
  {
    // The password travels with openSession, not with the connection, so connect succeeds even
    // with a wrong one.
    OfficialThriftClient client(
        SessionSettings{.host = "127.0.0.1", .port = peer.port, .username = peer.username, .password = "wrong"});
    ASSERT_TRUE(client.connect().has_value());
    auto opened = client.open_session();
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().message().starts_with("打开会话失败: ")) << opened.error().render();
    EXPECT_FALSE(client.session_valid());
  }
  OfficialThriftClient client(
      SessionSettings{.host = "127.0.0.1", .port = peer.port, .username = peer.username, .password = peer.password});
  ASSERT_TRUE(client.connect().has_value());
  auto opened = client.open_session();
  ASSERT_TRUE(opened.has_value()) << opened.error().render();
  EXPECT_TRUE(client.session_valid());
  auto version = client.execute_statement("SHOW VERSION");
  ASSERT_TRUE(version.has_value()) << version.error().render();
  // SHOW answers carry no times of their own, so no Time column.
  ASSERT_GE(version->columns.size(), 1u);
  EXPECT_EQ(version->columns[0], "Version");
  ASSERT_EQ(version->rows.size(), 1u);
  // The exact text ties this test to one server release.
  EXPECT_EQ(version->rows[0][0].text(), "2.0.1-beta");
  auto refused = client.execute_statement("SELECT FROM nowhere");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("执行查询失败: ")) << refused.error().render();
  // The session survives a refused statement.
  EXPECT_TRUE(client.execute_statement("SHOW VERSION").has_value());
}

// A long answer is kept, cut at the row limit, or handed to a sink batch by batch, which may
// stop the read; the session goes on after each.
TEST(IotdbOfficialThrift, LongAnswersAcrossFetches) {
  TESSALINE_REQUIRE_IOTDB(peer);
  const std::string database = "root.lf_fetch_steps";
  // With 1000 rows a fetch, the 2500 rows written below cannot come in a single one.
  const SessionSettings base{
      .host = "127.0.0.1", .port = peer.port, .username = peer.username, .password = peer.password, .fetch_size = 1000};
  OfficialThriftClient writer(base);
  ASSERT_TRUE(writer.connect().has_value());
  ASSERT_TRUE(writer.open_session().has_value());
  // The result is ignored, since there may be nothing to delete. Rows left by an earlier run would
  // upset the counts.
  writer.execute_statement("DELETE DATABASE " + database);
  std::string insert = "INSERT INTO " + database + ".d1(timestamp, s1) VALUES ";
  // Each value equals its timestamp, so the value in the last kept row tells how many rows were
  // kept.
  for (int row = 1; row <= 2500; ++row) insert += fmt::format("{}({}, {})", row > 1 ? ", " : "", row, row);
  auto inserted = writer.execute_statement(insert);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().render();
  const std::string select = "SELECT s1 FROM " + database + ".d1";

  struct Case {
    std::string_view name;
    std::size_t max_rows;
    bool with_sink;
    // Makes max_rows count for handed rows too: 1500 of the 2500 reach the sink and the answer is
    // marked as truncated.
    bool limit_handed;
    std::size_t stop_after;  // batches the sink takes before it says stop; 0: never
    // These two and `truncated` are not read when stop_after is set, because the call then gives
    // an error and no answer.
    std::size_t kept, handed;
    bool truncated;
  };
  // The limits 1200 and 1500 are no multiples of the fetch size, so a batch of 1000 has to be cut
  // in the middle.
  const Case cases[] = {
      {"all kept", 10'000, false, false, 0, 2500, 0, false},
      {"cut at the limit", 1200, false, false, 0, 1200, 0, true},
      {"all handed", 10'000, true, false, 0, 0, 2500, false},
      {"handed within the limit", 1500, true, true, 0, 0, 1500, true},
      {"stopped by the sink", 10'000, true, false, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = base;
    settings.max_rows = c.max_rows;
    OfficialThriftClient client(settings);
    ASSERT_TRUE(client.connect().has_value());
    ASSERT_TRUE(client.open_session().has_value());
    std::vector<std::size_t> batches;  // rows of each hand-over
    // Returning false stops the read. With stop_after 1 the first call already finds 1 < 1 false,
    // so exactly one batch is handed over.
    AnswerSink sink = [&](const std::vector<std::string>& columns, Rows&& rows) {
      EXPECT_EQ(columns, (std::vector<std::string>{"Time", database + ".d1.s1"}));
      batches.push_back(rows.size());
      return c.stop_after == 0 || batches.size() < c.stop_after;
    };
    auto answer = client.execute_statement(select, c.with_sink ? &sink : nullptr, c.limit_handed);
    if (c.stop_after != 0) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().key(), "read_stopped");
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error().render();
      EXPECT_EQ(answer->rows.size(), c.kept);
      EXPECT_EQ(answer->handed, c.handed);
      EXPECT_EQ(answer->truncated, c.truncated);
      if (!answer->rows.empty()) {
        EXPECT_EQ(answer->rows.front()[1].number(), 1.0);
        EXPECT_EQ(answer->rows.back()[1].number(), static_cast<double>(c.kept));
      }
    }
    if (c.stop_after != 0) {
      EXPECT_EQ(batches.size(), c.stop_after);
    } else {
      // Adds up what the sink really got, apart from the count the client reports in `handed`.
      std::size_t handed = 0;
      for (auto rows : batches) handed += rows;
      EXPECT_EQ(handed, c.handed);
    }
    // Runs on the same client, so the unread rest of a cut or stopped answer must not get into the
    // way of the next statement.
    auto after = client.execute_statement("SELECT COUNT(s1) FROM " + database + ".d1");
    ASSERT_TRUE(after.has_value()) << after.error().render();
    ASSERT_EQ(after->rows.size(), 1u);
    const auto count = after->rows[0];
    // Takes the last cell, so a Time column in front of the count would make no difference.
    EXPECT_EQ(count[count.size() - 1].number(), 2500.0);
  }
  EXPECT_TRUE(writer.execute_statement("DELETE DATABASE " + database).has_value());
}

// Each refusal names its step by key and kind and keeps the server's code and words, as the
// server's own client meets them running the same request.
TEST(IotdbOfficialThrift, RefusalsKeepTheServersCodeAndWords) {
  TESSALINE_REQUIRE_IOTDB(peer);
  struct Row {
    std::string name;
    std::string password;
    std::string statement;
    std::string key;
    utils::ErrorKind kind;
  };
  const Row rows[] = {
      {"a wrong password", "wrong", "SHOW VERSION", "session_open_refused", utils::ErrorKind::Authentication},
      {"a query", peer.password, "SELECT FROM nowhere", "statement_query_refused", utils::ErrorKind::Query},
      {"an update", peer.password, "CREATE TIMESERIES root.x WITH DATATYPE=NOPE", "statement_update_refused",
       utils::ErrorKind::Query},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OfficialThriftClient client(
        SessionSettings{.host = "127.0.0.1", .port = peer.port, .username = peer.username, .password = row.password});
    ASSERT_TRUE(client.connect().has_value());
    // Chains both steps into one status, so a refusal at either comes out the same way. The wrong
    // password ends it at open_session, before the statement is sent.
    auto refused = [&]() -> utils::Status {
      TESSALINE_RETURN_IF_ERROR(client.open_session());
      TESSALINE_RETURN_IF_ERROR(client.execute_statement(row.statement));
      return {};
    }();
    ASSERT_FALSE(refused.has_value());
    const auto& error = refused.error();
    EXPECT_EQ(error.key(), row.key);
    EXPECT_EQ(error.kind(), row.kind);
    ASSERT_NE(error.peer(), nullptr);
    EXPECT_FALSE(error.peer()->text.empty());
    // A copy, so that the row's password does not stay in `peer` for the rows after it.
    auto server = peer;
    server.password = row.password;
    auto official = testing::iotdb_official(server, {row.statement});
    ASSERT_FALSE(official.has_value()) << "the server's own client is refused too";
    // Looks for a part only, as the official client may put words of its own around the server's
    // code and text.
    EXPECT_THAT(official.error(), ::testing::HasSubstr(error.peer()->code));
    EXPECT_THAT(official.error(), ::testing::HasSubstr(error.peer()->text));
  }
}

}  // namespace
}  // namespace tessaline::database::iotdb::drivers
