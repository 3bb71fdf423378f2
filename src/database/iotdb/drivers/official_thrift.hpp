#pragma once
// The session client of one IoTDB server: one framed Thrift connection (binary or compact protocol,
// plain TCP or TLS) with one session, statements run on it and their whole answers read back as rows. Its socket work
// runs on a thread of its own, so that a slow server holds that thread, never one that runs commands longer than the
// connection's time limits; calls of one client run one after another.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/iotdb/rpc_link.hpp"
#include "database/model/rows.hpp"
#include "utils/error.hpp"

namespace tessaline::database::iotdb::drivers {

struct SessionSettings {
  std::string host;
  std::uint16_t port = 6667;
  std::string username = "root";
  std::string password;  //!< sent when the session opens; never logged
  std::string zone_id = "Asia/Shanghai";
  std::int32_t fetch_size = 10000;
  //! The protocol and TLS the server's RPC port speaks.
  RpcLink link;
  //! Connecting; the TLS handshake within it waits at most 10 s.
  std::chrono::milliseconds connect_timeout{30000};
  //! Each send and each wait for an answer.
  std::chrono::milliseconds io_timeout{60000};
  //! The server-side limit sent with every statement.
  std::int64_t statement_timeout_ms = 60000;
  //! Larger answer frames are refused.
  std::size_t max_frame_bytes = 256u << 20;
  //! Rows kept of one answer; the rest are not fetched and the answer is marked truncated.
  std::size_t max_rows = 10'000'000;
};

//! A statement's answer, all of it fetched (or up to the row limit).
struct StatementAnswer {
  //! The server's column names, after "Time" when the rows open with their timestamp.
  std::vector<std::string> columns;
  Rows rows;
  //! More rows were there than the limit lets through.
  bool truncated = false;
  //! Rows handed to the sink instead of kept.
  std::size_t handed = 0;
};

//! Receives a query's rows as each fetch brings them, instead of the answer keeping them: the
//! answer's column names and the rows not handed over before. Answering false stops the query.
using AnswerSink = std::function<bool(const std::vector<std::string>& columns, Rows&& rows)>;

//! Whether a statement goes out as a query (SELECT, SHOW) or as an update.
bool is_query_statement(std::string_view statement);
//! Whether a statement reads (SELECT, SHOW, COUNT, LIST, EXPLAIN, DESCRIBE): its failure is a
//! query's, whichever call carried it.
bool statement_reads(std::string_view statement);

class OfficialThriftClient {
 public:
  explicit OfficialThriftClient(SessionSettings settings);
  //! Closes the session, when one is open, then the connection.
  ~OfficialThriftClient();
  OfficialThriftClient(const OfficialThriftClient&) = delete;
  OfficialThriftClient& operator=(const OfficialThriftClient&) = delete;

  //! A new connection (the old one, if any, is dropped without a word to the server).
  utils::Status connect();
  //! Opens a session on the connection and answers its id.
  utils::Result<std::int64_t> open_session();
  //! A session id is held and the connection is up.
  bool session_valid() const;
  //! Runs one statement; a session found closed is reopened once.
  //! With a `sink` the rows go there fetch by fetch (no row limit applies) and the answer holds none.
  //! `limit_handed`: the rows handed to the sink count toward the row limit as kept ones do (an
  //! answer); otherwise they are all read (an export).
  utils::Result<StatementAnswer> execute_statement(std::string_view statement, const AnswerSink* sink = nullptr,
                                                   bool limit_handed = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaline::database::iotdb::drivers
