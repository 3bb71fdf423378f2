/*
 * Speaks to one IoTDB server through the Thrift client, with the socket work done on a thread
 * owned by the connection. A public call is queued there and its caller waits for the result;
 * session_valid alone reads the held state directly. A statement first gets a statement id, which
 * is also where a dead session is noticed and reopened, then is sent as a query or an update. Its
 * rows are read batch by batch, kept or handed to a sink, and the operation is closed on the
 * server. A call that throws while connected normally drops the connection, since the next answer
 * could no longer be matched to its request.
 */
#include "database/iotdb/drivers/official_thrift.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <thrift/TOutput.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "ClientRPCSessions.h"
#include "database/iotdb/column_buffers.hpp"
#include "database/iotdb/iotdb_sql.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"
#include "utils/signal_stack.hpp"

namespace tessaline::database::iotdb::drivers {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::iotdb::drivers::official_thrift";
// The one status code taken as success; an answer with another code is handled as a refusal
// although the call itself went through.
constexpr std::int32_t SUCCESS = 200;
// Upper bound of the wait during the handshake: with the default connect timeout of 30000 ms the
// handshake gets 10000 ms, with one of 4000 ms it gets 4000.
constexpr std::chrono::milliseconds HANDSHAKE_LIMIT{10'000};

using utils::Error;

//! One thread that runs the client's socket work, in the order it was handed over.
class Lane {
 public:
  // The signal stack belongs to a thread, so it is installed from inside the new thread and before
  // the first job can run there.
  Lane()
      : thread_([this] {
          utils::install_thread_signal_stack();
          run();
        }) {}
  // Lets the jobs already queued finish, then joins. It must run on another thread than the lane's
  // own, because a thread cannot join itself.
  ~Lane() {
    {
      // The flag changes under the mutex so that the worker cannot test its condition, miss the
      // change and then sleep through the notification.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Runs the work on the lane's thread and blocks the caller until it is done. An exception thrown
  // by the work is stored in the task and comes out of get() in the caller. A job must not use
  // this on its own lane: it would wait for a job that cannot start before it has itself returned.
  template <class F>
  auto call(F&& work) -> decltype(work()) {
    using Answer = decltype(work());
    std::packaged_task<Answer()> task(std::forward<F>(work));
    auto answer = task.get_future();
    {
      std::lock_guard lock(mutex_);
      // A std::function target has to be copyable and a packaged_task is move-only, so the queue
      // holds a reference to the caller's local task; waiting on the future keeps that local alive
      // while the work runs.
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return answer.get();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping and after each wake, which covers a job queued
        // before the wait began as well as a spurious wake.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // The queue decides, not the stop flag: a stop with two jobs still queued runs both and
        // ends on the third pass.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the mutex released, so that other callers can queue work while a slow server
      // holds this job.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Members are constructed in declaration order, so the thread comes last: it starts running at
  // once and uses the mutex, the condition, the queue and the flag above.
  std::thread thread_;
};

// Gives text for a message shown to people, hence the stand-by words when the optional message is
// unset or empty. status_refusal passes the server's own words separately and leaves them empty in
// that case.
std::string status_text(const rpc::TSStatus& status) {
  return status.__isset.message && !status.message.empty() ? status.message : "未知错误";
}

//! The server's refusal `text`, with its status code and its own words.
Error status_refusal(std::string text, const rpc::TSStatus& status, utils::ErrorKind kind) {
  return database::peer_refusal(std::move(text), 0, status.__isset.message ? status.message : std::string(), kind,
                                std::to_string(status.code));
}

// Thrift's socket takes an int and reads 0 as no time limit, so a limit of zero or less becomes 1
// ms. The upper bound is one day, 86400000 ms, which fits an int.
int clamp_ms(std::chrono::milliseconds limit) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, 24 * 3600 * 1000));
}

}  // namespace

namespace {

//! The statement's first word as the server reads it: its grammar has no comments, and a text
//! opening with anything but a word is refused before it has a kind.
std::string_view first_word(std::string_view statement) {
  const StatementTokens tokens = lex_iotdb_sql(statement);
  if (tokens.empty() || tokens.front().kind != StatementToken::Kind::Word) return {};
  return tokens.front().text;
}

// Compares without regard to ASCII case. An empty statement, or one that opens with something
// other than a word, yields an empty word, which matches none of the keywords.
bool first_word_is(std::string_view statement, std::initializer_list<std::string_view> words) {
  const std::string_view word = first_word(statement);
  return std::ranges::any_of(words, [&](std::string_view keyword) { return iequals_ascii(word, keyword); });
}

}  // namespace

// Chooses the RPC, not the meaning: "COUNT TIMESERIES root.**" is false here and goes out through
// the update call, yet statement_reads is true for it, so its refusal is worded as a query's. Rows
// are read from the answer whichever call brought it.
bool is_query_statement(std::string_view statement) { return first_word_is(statement, {"SELECT", "SHOW"}); }

bool statement_reads(std::string_view statement) {
  return first_word_is(statement, {"SELECT", "SHOW", "COUNT", "LIST", "EXPLAIN", "DESCRIBE", "DESC"});
}

// Connection state and the steps that change it. The methods call each other directly and expect
// to be on the lane already; going through lane.call from one of them would block for good.
struct OfficialThriftClient::Impl {
  SessionSettings settings;
  std::shared_ptr<apache::thrift::transport::TTransport> transport;
  std::unique_ptr<rpc::ClientRPCSessionsClient> client;
  // Outlives drop_connection, so an id by itself does not mean a usable session: the checks ask
  // for `connected` as well.
  std::optional<std::int64_t> session_id;
  bool connected = false;
  Lane lane;  // last: its thread ends before the members it uses go

  //! A call's transport or protocol failure leaves the connection out of step: it is dropped.
  void drop_connection() {
    // The client goes before the transport it writes to. An error from close() is swallowed
    // because the connection is being given up anyway, and a repeated call finds no transport and
    // does nothing more.
    connected = false;
    client.reset();
    if (transport) {
      try {
        transport->close();
      } catch (const std::exception&) {
      }
      transport.reset();
    }
  }

  // Builds the new channel in locals and fills the members after it has opened, so that a failure
  // leaves no client and `connected` false. It opens no session; open_session has to follow.
  utils::Status connect() {
    TESSALINE_LOG_INFO("连接到IoTDB服务器: {}:{}", settings.host, settings.port);
    // The output function is global to the Thrift library, so it is replaced once per process,
    // whichever client connects first.
    static std::once_flag quiet;
    // The library prints every failed connection to stderr; failures are reported here instead.
    std::call_once(quiet, [] { apache::thrift::GlobalOutput.setOutputFunction([](const char*) {}); });
    drop_connection();
    auto socket = std::make_shared<apache::thrift::transport::TSocket>(settings.host, settings.port);
    socket->setConnTimeout(clamp_ms(settings.connect_timeout));
    // The TLS handshake belongs to connecting, and never takes long: a plain server reads the TLS
    // greeting as the start of a long frame and waits for the rest. The answers then get the
    // longer limit.
    const auto handshake_limit = std::min(settings.connect_timeout, HANDSHAKE_LIMIT);
    // This first receive limit covers the handshake alone. Left in place, it would cut off a
    // statement whose answer takes longer than ten seconds.
    socket->setRecvTimeout(clamp_ms(handshake_limit));
    socket->setSendTimeout(clamp_ms(settings.io_timeout));
    auto channel = open_rpc_channel(socket, settings.link, settings.max_frame_bytes, handshake_limit);
    if (!channel) return std::unexpected(std::move(channel).error());
    // The channel is open, so waits for answers now get the full io_timeout, 60 seconds by
    // default.
    socket->setRecvTimeout(clamp_ms(settings.io_timeout));
    transport = channel->transport;
    client = std::make_unique<rpc::ClientRPCSessionsClient>(channel->protocol);
    connected = true;
    TESSALINE_LOG_INFO("成功连接到IoTDB服务器");
    return {};
  }

  // Needs a connection made by connect(). A failed call drops that connection, while a refusal by
  // status code leaves it open, since that exchange was complete.
  utils::Result<std::int64_t> open_session() {
    if (!connected || !client)
      return std::unexpected(Error("未连接到服务器", utils::ErrorKind::Connection).with_key("server_not_connected"));
    TESSALINE_LOG_INFO("打开IoTDB会话，用户: {}", settings.username);
    rpc::TSOpenSessionReq request;
    request.client_protocol = rpc::TSProtocolVersion::IOTDB_SERVICE_PROTOCOL_V3;
    request.zoneId = settings.zone_id;
    request.username = settings.username;
    // The password is an optional Thrift field: the setter also marks it as set, and without that
    // mark it would not be written to the request.
    request.__set_password(settings.password);
    rpc::TSOpenSessionResp response;
    try {
      client->openSession(response, request);
    } catch (const std::exception& failure) {
      drop_connection();
      // A server that says nothing in time is not one that speaks another protocol.
      const auto* transport_failure = dynamic_cast<const apache::thrift::transport::TTransportException*>(&failure);
      // The kind steers the caller: a Network error makes the backend look for a protocol or TLS
      // mismatch, a Timeout does not.
      const bool timed_out = transport_failure != nullptr &&
                             transport_failure->getType() == apache::thrift::transport::TTransportException::TIMED_OUT;
      return std::unexpected(Error(fmt::format("Thrift RPC调用失败: {}", failure.what()),
                                   timed_out ? utils::ErrorKind::Timeout : utils::ErrorKind::Network)
                                 .with_key("thrift_call_failed", {failure.what()}));
    }
    if (response.status.code != SUCCESS)
      return std::unexpected(status_refusal(fmt::format("打开会话失败: {}", status_text(response.status)),
                                            response.status, utils::ErrorKind::Authentication)
                                 .with_key("session_open_refused"));
    // The id is optional in the answer, so a success status alone does not prove that there is one
    // to use.
    if (!response.__isset.sessionId)
      return std::unexpected(Error("服务器未返回会话ID", utils::ErrorKind::Connection).with_key("session_id_missing"));
    session_id = response.sessionId;
    TESSALINE_LOG_INFO("会话打开成功，会话ID: {}", response.sessionId);
    return response.sessionId;
  }

  // The reply is a bare number without a status, so a failure shows up as an exception. A
  // transport failure, or a text saying "not open", ends both session and connection; after
  // another exception they are kept and the error is passed on.
  utils::Result<std::int64_t> request_statement_id(std::int64_t session) {
    if (!client)
      return std::unexpected(
          Error("Thrift客户端未初始化", utils::ErrorKind::Connection).with_key("thrift_client_missing"));
    TESSALINE_LOG_DEBUG("请求StatementId，会话ID: {}", session);
    try {
      auto id = client->requestStatementId(session);
      TESSALINE_LOG_DEBUG("成功获取StatementId: {}", id);
      return id;
    } catch (const std::exception& failure) {
      // The text is copied because it is needed in the search, the log and the error.
      const std::string text = failure.what();
      TESSALINE_LOG_WARN("请求StatementId失败: {}, 会话ID: {}", text, session);
      if (dynamic_cast<const apache::thrift::transport::TTransportException*>(&failure) ||
          text.find("not open") != std::string::npos) {
        TESSALINE_LOG_WARN("会话未打开或已关闭，需要重新建立连接");
        session_id.reset();
        drop_connection();
        return std::unexpected(
            Error(fmt::format("会话已失效，请重新连接。错误详情: {}", text), utils::ErrorKind::Connection)
                .with_key("session_expired", {text}));
      }
      return std::unexpected(
          Error(fmt::format("请求StatementId失败: {}", text)).with_key("statement_id_failed", {text}));
    }
  }

  // Gets an id for the next statement and doubles as the test of the session. Without a session it
  // opens one first; if the request then fails, it reopens and asks one more time. The statement
  // has not been sent at this point, so the retry cannot run it twice.
  utils::Result<std::int64_t> statement_id() {
    if (!session_id || !connected) {
      TESSALINE_RETURN_IF_ERROR(reopen());
    }
    // The id can be dereferenced here: either it was present, or reopen() succeeded, and
    // open_session stores it before it reports success.
    auto id = request_statement_id(*session_id);
    if (id) return id;
    TESSALINE_LOG_WARN("请求StatementId失败，尝试重新打开会话: {}", id.error().render());
    TESSALINE_RETURN_IF_ERROR(reopen());
    auto again = request_statement_id(*session_id);
    if (!again)
      return std::unexpected(
          Error::wrap("重新请求StatementId失败", std::move(again).error()).with_key("statement_id_again_failed"));
    return again;
  }

  // A session belongs to its connection, so both are made anew, in this order. Each failure is
  // wrapped to say which of the two steps broke.
  utils::Status reopen() {
    if (auto connected_again = connect(); !connected_again)
      return std::unexpected(
          Error::wrap("重新连接失败", std::move(connected_again).error()).with_key("reconnect_failed"));
    if (auto opened = open_session(); !opened)
      return std::unexpected(
          Error::wrap("重新打开会话失败", std::move(opened).error()).with_key("session_reopen_failed"));
    return {};
  }

  //! Rows of one data set appended to the answer, within the row limit.
  void take_rows(const ColumnLayout& layout, const rpc::TSQueryDataSet& data, StatementAnswer& answer,
                 std::size_t handed) {
    // The inner minimum keeps the unsigned subtraction from wrapping when the count is already
    // past the limit. With max_rows 10, 8 rows counted and a data set of 5, room is 2 and the
    // answer is marked truncated; a data set of 2 would fit exactly and leave the mark alone.
    const std::size_t room = settings.max_rows - std::min(settings.max_rows, answer.rows.size() + handed);
    ColumnBuffers buffers{.time = data.time, .values = data.valueList, .bitmaps = data.bitmapList};
    const std::size_t available = data_set_row_count(layout, buffers);
    append_data_set_rows(layout, buffers, room, answer.rows);
    if (available > room) answer.truncated = true;
  }

  // Releases the query on the server. Without a query id or a client there is nothing to do.
  // Failures are merely logged because the statement's outcome is already decided, but a thrown
  // one still drops the connection so that the next statement starts on a new one.
  void close_operation(std::int64_t session, std::int64_t statement, const rpc::TSExecuteStatementResp& response) {
    if (!response.__isset.queryId || !client) return;
    rpc::TSCloseOperationReq request;
    request.sessionId = session;
    request.__set_queryId(response.queryId);
    request.__set_statementId(statement);
    try {
      rpc::TSStatus status;
      client->closeOperation(status, request);
      if (status.code != SUCCESS) TESSALINE_LOG_DEBUG("关闭查询失败: {}", status_text(status));
    } catch (const std::exception& failure) {
      TESSALINE_LOG_DEBUG("关闭查询失败: {}", failure.what());
      drop_connection();
    }
  }

  //! The statement sent; a failed call or the server's refusal is the failure.
  utils::Status send_statement(std::string_view statement, bool query, const rpc::TSExecuteStatementReq& request,
                               rpc::TSExecuteStatementResp& response) {
    const char* failure_text = query ? "Thrift查询RPC调用失败: {}" : "Thrift更新RPC调用失败: {}";
    try {
      // Only the RPC depends on `query`; request and response have the same types for both.
      if (query)
        client->executeQueryStatement(response, request);
      else
        client->executeUpdateStatement(response, request);
    } catch (const std::exception& failure) {
      // After an exception an answer may still be on its way or half read, and the next call would
      // take it for its own.
      drop_connection();
      return std::unexpected(
          Error(fmt::format(fmt::runtime(failure_text), failure.what()), utils::ErrorKind::Query)
              .with_key(query ? "thrift_query_call_failed" : "thrift_update_call_failed", {failure.what()}));
    }
    if (response.status.code != SUCCESS) {
      // A refused statement may still have been given a query id. Without one this call does
      // nothing.
      close_operation(request.sessionId, request.statementId, response);
      return std::unexpected(
          status_refusal(fmt::format("{}: {}", statement_reads(statement) ? "执行查询失败" : "执行更新失败",
                                     status_text(response.status)),
                         response.status, utils::ErrorKind::Query)
              .with_key(statement_reads(statement) ? "statement_query_refused" : "statement_update_refused"));
    }
    return {};
  }

  //! The answer's column names and where each column's values sit in the data sets.
  static ColumnLayout answer_layout(const rpc::TSExecuteStatementResp& response, std::vector<std::string>& columns) {
    // Starts empty and is filled in step with `columns`. When the rows carry times, `columns` has
    // one entry more than `types` and `buffer_index`, because the time is described by with_time
    // instead.
    ColumnLayout layout;
    // The time buffer is a column of its own unless the server says the answer has no times
    // (SHOW and COUNT statements carry placeholder times).
    const bool ignore_time = response.__isset.ignoreTimeStamp && response.ignoreTimeStamp;
    // Some answers list the time as their first column and some leave it out. It is recognised by
    // name, so that it is neither doubled nor read as a value column.
    const bool named_time = !response.columns.empty() && utils::to_lower_text(response.columns[0]) == "time";
    layout.with_time = response.__isset.queryDataSet && !ignore_time;
    if (layout.with_time) columns.push_back(named_time ? response.columns[0] : "Time");
    // With columns Time, s1, s2 the loop starts at 1 and s1 gets position 0; with s1, s2 it starts
    // at 0 and s1 gets position 0 too. Types are looked up by the column's place in the server's
    // list, a possible Time included.
    for (std::size_t column = named_time ? 1 : 0; column < response.columns.size(); ++column) {
      const auto& name = response.columns[column];
      const std::size_t position = named_time ? column - 1 : column;
      columns.push_back(name);
      // A column for which the server sent no type is read as text.
      layout.types.push_back(column < response.dataTypeList.size() ? column_type(response.dataTypeList[column])
                                                                   : ColumnType::Text);
      // The position is the default. The server's map overrides it where it has a non-negative
      // entry: s1 mapped to 1 and s2 to 0 means the buffers are read in swapped order while the
      // names keep theirs.
      std::size_t buffer = position;
      if (response.__isset.columnNameIndexMap) {
        auto found = response.columnNameIndexMap.find(name);
        if (found != response.columnNameIndexMap.end() && found->second >= 0)
          buffer = static_cast<std::size_t>(found->second);
      }
      layout.buffer_index.push_back(buffer);
    }
    return layout;
  }

  static Error read_stopped() {
    return Error(std::string("读取已停止"), utils::ErrorKind::Query).with_key("read_stopped");
  }

  //! One query being read. Rows handed to the sink are not kept.
  struct Reading {
    // Request and response are references to locals of execute(), so a Reading must not outlive
    // that call.
    const rpc::TSExecuteStatementReq& request;
    const rpc::TSExecuteStatementResp& response;
    const AnswerSink* sink;
    bool limit_handed;
    ColumnLayout layout;
    StatementAnswer answer;

    // What the handed rows add to the row limit. After 60 rows were handed over with max_rows 100,
    // an answer has room for 40 more, while an export counts 0 and goes on with the full room.
    std::size_t counted() const { return limit_handed ? answer.handed : 0; }
  };

  //! A sink that says stop ends the query on the server too.
  bool hand_over(Reading& reading) {
    auto& answer = reading.answer;
    // Without a sink the rows stay in the answer. An empty batch does not reach the sink.
    if (!reading.sink || answer.rows.empty()) return true;
    // The exchange leaves a defined empty container behind, which the next batch is appended to; a
    // plain move would leave its content unspecified.
    auto rows = std::exchange(answer.rows, Rows());
    // Counted before the call, because the rows are moved into the sink.
    answer.handed += rows.size();
    if ((*reading.sink)(answer.columns, std::move(rows))) return true;
    close_operation(reading.request.sessionId, reading.request.statementId, reading.response);
    return false;
  }

  //! A query's rows come in batches until a fetch answers without rows. The answers' "more data"
  //! flag is not to be trusted here: the server clears it between blocks of a long result.
  utils::Status fetch_rest(Reading& reading) {
    const auto& request = reading.request;
    const auto& response = reading.response;
    auto& answer = reading.answer;
    // An answer without a data set or a query id, such as that of an update, has nothing further
    // to fetch.
    bool more = response.__isset.queryDataSet && response.__isset.queryId;
    while (more && !answer.truncated) {
      // Checked before asking, so that no batch is requested for which there is no room. A batch
      // that filled the limit exactly ends up here.
      if (answer.rows.size() + reading.counted() >= settings.max_rows) {
        answer.truncated = true;
        break;
      }
      rpc::TSFetchResultsReq fetch;
      fetch.sessionId = request.sessionId;
      fetch.statement = request.statement;
      fetch.fetchSize = settings.fetch_size;
      fetch.queryId = response.queryId;
      fetch.isAlign = true;
      fetch.__set_timeout(settings.statement_timeout_ms);
      fetch.__set_statementId(request.statementId);
      rpc::TSFetchResultsResp fetched;
      try {
        client->fetchResults(fetched, fetch);
      } catch (const std::exception& failure) {
        // The query is not closed after this: the connection that could carry the request has just
        // been dropped.
        drop_connection();
        return std::unexpected(Error(fmt::format("获取查询结果失败: {}", failure.what()), utils::ErrorKind::Query)
                                   .with_key("fetch_results_failed", {failure.what()}));
      }
      if (fetched.status.code != SUCCESS) {
        close_operation(request.sessionId, request.statementId, response);
        return std::unexpected(status_refusal(fmt::format("获取查询结果失败: {}", status_text(fetched.status)),
                                              fetched.status, utils::ErrorKind::Query)
                                   .with_key("fetch_results_refused"));
      }
      // Rows present before this batch. With a sink it is 0, since hand_over has emptied the
      // answer.
      const std::size_t before = answer.rows.size();
      if (fetched.hasResultSet && fetched.__isset.queryDataSet)
        take_rows(reading.layout, fetched.queryDataSet, answer, reading.counted());
      // Has to be worked out before hand_over, which empties the rows: afterwards the sizes would
      // show no growth and reading would end after one batch.
      more = fetched.hasResultSet && (answer.rows.size() > before || answer.truncated);
      if (!hand_over(reading)) return std::unexpected(read_stopped());
    }
    return {};
  }

  // Runs one statement from start to end: id, send, layout, first rows, remaining batches, close.
  // The failing steps close the operation or drop the connection themselves, so the close near the
  // end serves the successful way, a truncated answer included.
  utils::Result<StatementAnswer> execute(std::string_view statement, const AnswerSink* sink, bool limit_handed) {
    TESSALINE_LOG_DEBUG("执行SQL语句");
    const bool query = is_query_statement(statement);
    TESSALINE_ASSIGN_OR_RETURN(auto statement_id_value, this->statement_id());
    if (!session_id)
      return std::unexpected(Error("会话ID丢失", utils::ErrorKind::Connection).with_key("session_id_lost"));
    TESSALINE_LOG_DEBUG("获取到StatementId: {}", statement_id_value);

    rpc::TSExecuteStatementReq request;
    // Read after statement_id(), which may have replaced the session.
    request.sessionId = *session_id;
    request.statement = std::string(statement);
    request.statementId = statement_id_value;
    request.__set_fetchSize(settings.fetch_size);
    request.__set_timeout(settings.statement_timeout_ms);
    request.__set_enableRedirectQuery(false);
    request.__set_jdbcQuery(false);
    rpc::TSExecuteStatementResp response;
    TESSALINE_RETURN_IF_ERROR(send_statement(statement, query, request, response));

    Reading reading{.request = request,
                    .response = response,
                    .sink = sink,
                    .limit_handed = limit_handed,
                    .layout = {},
                    .answer = {}};
    reading.layout = answer_layout(response, reading.answer.columns);
    // The first answer may already hold rows; they go through the same limit and the same sink as
    // the fetched ones.
    if (response.__isset.queryDataSet)
      take_rows(reading.layout, response.queryDataSet, reading.answer, reading.counted());
    if (!hand_over(reading)) return std::unexpected(read_stopped());
    TESSALINE_RETURN_IF_ERROR(fetch_rest(reading));
    if (reading.answer.truncated) TESSALINE_LOG_WARN("查询结果超过 {} 行，其余的行未读取", settings.max_rows);
    close_operation(request.sessionId, request.statementId, response);
    if (query) {
      TESSALINE_LOG_DEBUG("查询执行成功");
    } else {
      TESSALINE_LOG_DEBUG("更新执行成功");
    }
    // The answer is a member of a local, which a return statement does not move by itself; without
    // std::move the rows would be copied.
    return std::move(reading.answer);
  }

  // Tells the server when there is a session and a connection to say it on, then clears the local
  // state whether or not that worked.
  void close_session() {
    if (session_id && connected && client) {
      try {
        rpc::TSCloseSessionReq request;
        request.sessionId = *session_id;
        rpc::TSStatus status;
        client->closeSession(status, request);
      } catch (const std::exception& failure) {
        TESSALINE_LOG_DEBUG("关闭会话失败: {}", failure.what());
      }
    }
    session_id.reset();
    drop_connection();
  }
};

// The lane's thread is already running here but has no job, so the settings are in place before
// anything reads them.
OfficialThriftClient::OfficialThriftClient(SessionSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
}

OfficialThriftClient::~OfficialThriftClient() {
  // The session is closed on the lane behind earlier jobs, and the call waits for it. Destroying
  // impl_ afterwards joins the thread.
  impl_->lane.call([this] { impl_->close_session(); });
}

utils::Status OfficialThriftClient::connect() {
  return impl_->lane.call([this] { return impl_->connect(); });
}

utils::Result<std::int64_t> OfficialThriftClient::open_session() {
  return impl_->lane.call([this] { return impl_->open_session(); });
}

// Looks at held state and sends nothing: a session the server has closed by itself still counts as
// valid until a call on it fails.
bool OfficialThriftClient::session_valid() const { return impl_->session_id.has_value() && impl_->connected; }

utils::Result<StatementAnswer> OfficialThriftClient::execute_statement(std::string_view statement,
                                                                       const AnswerSink* sink, bool limit_handed) {
  // The view and the sink pointer are passed on without copying, which works because the caller
  // waits. The sink runs on the lane's thread, so it must not call back into this client.
  return impl_->lane.call(
      [this, statement, sink, limit_handed] { return impl_->execute(statement, sink, limit_handed); });
}

}  // namespace tessaline::database::iotdb::drivers
