#include "database/influxdb/flight_sql_client.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <google/protobuf/any.pb.h>
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/influxdb/influxql.hpp"
#include "database/influxdb/sql.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/cancel_steps.hpp"
#include "utils/free_memory.hpp"
#include "utils/logger.hpp"
#include "utils/signal_stack.hpp"
#include "utils/tls_trust.hpp"
#include "flight.grpc.pb.h"
#include "flight_sql.pb.h"

namespace tessaline::database::influxdb {

// The read path logs as part of the 3.x driver.
constexpr std::string_view LOG_TARGET = "Tessaline::database::influxdb::v3_driver";

namespace {

namespace proto = ::arrow::flight::protocol;
using Json = nlohmann::json;
using utils::Error;
using utils::ErrorKind;

std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
//! "{context}: {cause}", the cause of the given kind; `key` names the context for the page.
std::unexpected<Error> fail(std::string context, std::string key, std::string cause, ErrorKind kind) {
  return std::unexpected(Error::wrap(std::move(context), Error(std::move(cause), kind)).with_key(std::move(key)));
}

// ---- transport -------------------------------------------------------------------------------

struct Target {
  std::string address;  // for gRPC, with the resolver named so that no host text can pick another
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
};

std::optional<Target> parse_base_url(std::string_view url) {
  Target target;
  if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else if (url.starts_with("https://")) {
    url.remove_prefix(8);
    target.tls = true;
  } else {
    return std::nullopt;
  }
  auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = url.substr(0, colon);
  auto port_text = url.substr(colon + 1);
  unsigned port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
    return std::nullopt;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host.find_first_of("/?#@[] \t\r\n%\\") != std::string_view::npos) return std::nullopt;
  bool ipv6 = host.find(':') != std::string_view::npos;
  target.address = ipv6 ? fmt::format("dns:///[{}]:{}", host, port) : fmt::format("dns:///{}:{}", host, port);
  target.host = std::string(host);
  target.port = static_cast<std::uint16_t>(port);
  return target;
}

std::string_view status_code_name(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "CANCELLED";
    case grpc::StatusCode::UNKNOWN:
      return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND:
      return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED:
      return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL:
      return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE:
      return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS:
      return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "UNAUTHENTICATED";
    default:
      return "UNKNOWN";
  }
}

std::string status_text(const grpc::Status& status) {
  if (status.error_message().empty()) return std::string(status_code_name(status.error_code()));
  return fmt::format("{}: {}", status_code_name(status.error_code()), status.error_message());
}

//! The stop step of a call: the library tells the server and ends the call's reads.
utils::CancelSteps::Step cancel_call(grpc::ClientContext& context) {
  return [&context]() -> utils::Status {
    context.TryCancel();
    return {};
  };
}

//! Cancels a streaming call once the server has sent nothing for `idle`; a stalled peer then
//! ends the call instead of holding the command forever, while a long healthy stream goes on.
//! A call the server refused: "{context}: {status}", the server's code name and its own words as
//! the cause's detail.
std::unexpected<Error> refused(std::string context, std::string key, const grpc::Status& status) {
  auto said = database::peer_said(0, std::string(status_code_name(status.error_code())), status.error_message());
  return std::unexpected(
      Error::wrap(std::move(context), Error(status_text(status), ErrorKind::Query).with_peer(std::move(said)))
          .with_key(std::move(key)));
}

class IdleWatchdog {
 public:
  IdleWatchdog(grpc::ClientContext& context, std::chrono::milliseconds idle)
      : context_(context), idle_(idle), last_(std::chrono::steady_clock::now()), thread_([this] {
          utils::install_thread_signal_stack();
          watch();
        }) {}
  ~IdleWatchdog() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void touch() {
    std::lock_guard lock(mutex_);
    last_ = std::chrono::steady_clock::now();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      auto due = last_ + idle_;
      if (std::chrono::steady_clock::now() >= due) {
        fired_ = true;
        context_.TryCancel();
        return;
      }
      wake_.wait_until(lock, due);
    }
  }

  grpc::ClientContext& context_;
  std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point last_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_;
};

//! The messages of one stream between the thread that receives them and the one that decodes
//! them, a few at a time: the next batches arrive while one is turned into rows.
class MessageQueue {
 public:
  //! Waits while the queue is full; answers false once the queue is closed.
  bool push(proto::FlightData message) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || messages_.size() < CAPACITY; });
    if (closed_) return false;
    messages_.push_back(std::move(message));
    changed_.notify_all();
    return true;
  }
  //! The next message; nothing once the queue is closed or finished and empty.
  std::optional<proto::FlightData> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || finished_ || !messages_.empty(); });
    if (messages_.empty()) return std::nullopt;
    auto message = std::move(messages_.front());
    messages_.pop_front();
    changed_.notify_all();
    return message;
  }
  //! The receiving side has sent its last message.
  void finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  //! The decoding side takes no more; a waiting push gives up.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    messages_.clear();
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t CAPACITY = 4;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<proto::FlightData> messages_;
  bool finished_ = false;
  bool closed_ = false;
};

//! What reading one stream came to: the first failure of each step and how the call ended.
struct StreamState {
  std::optional<Error> decode_error;
  std::optional<Error> append_error;
  std::size_t messages = 0;
  grpc::Status status;
  bool stalled = false;
  bool halted = false;
};

//! The receiving thread's part: every message of the call into `queue`, counted in `messages`.
void receive_messages(grpc::ClientReaderInterface<proto::FlightData>& reader, grpc::ClientContext& context,
                      IdleWatchdog& watchdog, MessageQueue& queue, std::size_t& messages) {
  utils::install_thread_signal_stack();
  proto::FlightData data;
  while (reader.Read(&data)) {
    watchdog.touch();
    ++messages;
    if (!queue.push(std::move(data))) {
      // Nothing more is wanted: end the call rather than read it to the end.
      context.TryCancel();
      while (reader.Read(&data)) {
      }
      break;
    }
    data.Clear();
  }
  queue.finish();
}

//! Hands one batch's rows to the sink as text of their own; false once the sink takes no more.
bool hand_batch_text(arrow::RecordBatch&& batch, FlightSqlResult& result, const FlightBatchSink& sink,
                     StreamState& state) {
  // The rows go as a writer of their own text: they are never held as cells.
  if (result.columns.empty())
    for (const auto& field : batch.schema->fields) result.columns.push_back(field.name);
  const bool empty = batch.length == 0;
  auto text = batch_text(std::move(batch));
  if (!text) {
    state.append_error = std::move(text).error();
    return true;
  }
  return empty || sink.texts(result.columns, std::move(*text));
}

//! Hands one batch's rows to the sink as cells; false once the sink takes no more.
bool hand_batch_rows(const arrow::RecordBatch& batch, FlightSqlResult& result, const FlightBatchSink& sink,
                     StreamState& state) {
  FlightSqlResult piece{.columns = result.columns, .rows = {}};
  if (auto appended = append_batch(batch, piece); !appended) {
    state.append_error = std::move(appended).error();
    return true;
  }
  if (result.columns.empty()) result.columns = piece.columns;
  return piece.rows.empty() || sink.rows(piece);
}

//! Decodes one message and takes its batch, if it holds one; false once the sink takes no more.
bool decode_message(arrow::StreamDecoder& decoder, proto::FlightData&& data, FlightSqlResult& result,
                    const FlightBatchSink* sink, StreamState& state) {
  auto body = std::make_shared<const std::string>(std::move(*data.mutable_data_body()));
  // The transport's pieces of a large message are free by now but still resident: handed back
  // before its rows are made, they are not held beside them.
  if (body->size() >= utils::LARGE_ANSWER_BYTES) utils::release_free_memory();
  auto decoded = decoder.decode(data.data_header(), std::move(body));
  if (!decoded) {
    // Keep reading to the end, so that the call finishes cleanly, but keep nothing more.
    state.decode_error = std::move(decoded).error();
    return true;
  }
  if (!*decoded) return true;
  if (sink && sink->texts) return hand_batch_text(std::move(**decoded), result, *sink, state);
  if (sink) return hand_batch_rows(**decoded, result, *sink, state);
  // Each batch becomes rows as it arrives, so that its body is not held beside them.
  if (auto appended = append_batch(**decoded, result); !appended) state.append_error = std::move(appended).error();
  return true;
}

//! The answer of a stream once it is read: a stop, the call's failure, or the first failure of a batch.
utils::Status stream_outcome(StreamState state, std::chrono::seconds timeout) {
  if (state.halted) return fail(Error("读取已停止", ErrorKind::Query).with_key("read_stopped"));
  if (!state.status.ok()) {
    auto text = state.stalled ? fmt::format("DEADLINE_EXCEEDED: no data from the server for {} s", timeout.count())
                              : status_text(state.status);
    // A stream refused before its first message is a failed DoGet; a later failure is a
    // failure of reading it.
    if (state.stalled) {
      if (state.messages == 0) return fail("获取数据流失败", "flight_stream_failed", std::move(text), ErrorKind::Query);
      return fail("收集数据批次失败", "flight_batches_failed", std::move(text), ErrorKind::Query);
    }
    if (state.messages == 0) return refused("获取数据流失败", "flight_stream_failed", state.status);
    return refused("收集数据批次失败", "flight_batches_failed", state.status);
  }
  if (state.decode_error)
    return fail(Error::wrap("收集数据批次失败", std::move(*state.decode_error)).with_key("flight_batches_failed"));
  if (state.append_error) return fail(std::move(*state.append_error));
  return {};
}

}  // namespace

struct FlightSqlClient::Impl {
  FlightSqlSettings settings;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<proto::FlightService::Stub> stub;

  void prepare(grpc::ClientContext& context, std::string_view database) const {
    if (!settings.token.empty()) context.AddMetadata("authorization", "Bearer " + settings.token);
    if (!database.empty()) context.AddMetadata("database", std::string(database));
  }

  //! Reads the stream of one ticket into `result`, or with a `sink` hands each batch's rows there.
  utils::Status read_stream(const proto::Ticket& ticket, std::string_view database, FlightSqlResult& result,
                            const FlightBatchSink* sink) const;
};

FlightSqlClient::FlightSqlClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FlightSqlClient::~FlightSqlClient() = default;

utils::Result<std::shared_ptr<FlightSqlClient>> FlightSqlClient::connect(const FlightSqlSettings& settings) {
  auto target = parse_base_url(settings.base_url);
  if (!target) return fail(Error("invalid URI", ErrorKind::Configuration).with_key("flight_uri_invalid"));
  // Metadata values are visible ASCII; anything else in a token is never sent.
  if (std::ranges::any_of(settings.token, [](unsigned char c) { return c < 32 || c > 126; }))
    return fail("连接 FlightSQL 服务失败", "flight_connect_failed", "invalid token", ErrorKind::Configuration);

  grpc::ChannelArguments arguments;
  // Result batches can be far larger than gRPC's 4 MiB default for one message.
  arguments.SetMaxReceiveMessageSize(-1);
  // One connection per client, not shared with other channels, and never through a proxy taken
  // from the environment.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::InsecureChannelCredentials();
  if (target->tls) {
    // The program's one trust rule; gRPC's own roots when it adds nothing to the system's.
    auto roots = utils::trusted_roots_pem();
    if (!roots)
      return fail(Error::wrap("连接 FlightSQL 服务失败", std::move(roots).error()).with_key("flight_connect_failed"));
    grpc::SslCredentialsOptions options;
    if (*roots) options.pem_root_certs = std::move(**roots);
    credentials = grpc::SslCredentials(options);
  }
  auto channel = grpc::CreateCustomChannel(target->address, credentials, arguments);

  auto deadline = std::chrono::system_clock::now() + settings.timeout;
  auto state = channel->GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN ||
        !channel->WaitForStateChange(state, deadline)) {
      // gRPC does not say why a handshake failed: a handshake of our own names a refused certificate.
      if (target->tls && state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::system_clock::now());
        if (auto refused = utils::find_refused_certificate(target->host, target->port,
                                                           std::max(left, std::chrono::milliseconds(1000))))
          return fail(Error::wrap("连接 FlightSQL 服务失败", utils::untrusted_certificate_error(*refused))
                          .with_key("flight_connect_failed"));
      }
      return fail("连接 FlightSQL 服务失败", "flight_connect_failed", "transport error", ErrorKind::Connection);
    }
    state = channel->GetState(true);
  }

  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->stub = proto::FlightService::NewStub(channel);
  impl->channel = std::move(channel);
  return std::shared_ptr<FlightSqlClient>(new FlightSqlClient(std::move(impl)));
}

utils::Result<FlightSqlResult> FlightSqlClient::execute(std::string_view statement, std::string_view database,
                                                        const FlightBatchSink* sink) const {
  TESSALINE_LOG_DEBUG("执行 SQL 查询: {}", redact_statement_tokens(statement, lex_sql(statement)).text);
  const auto timeout = impl_->settings.timeout;

  ::arrow::flight::protocol::sql::CommandStatementQuery command;
  command.set_query(std::string(statement));
  google::protobuf::Any packed;
  packed.PackFrom(command);
  proto::FlightDescriptor descriptor;
  descriptor.set_type(proto::FlightDescriptor::CMD);
  descriptor.set_cmd(packed.SerializeAsString());

  proto::FlightInfo info;
  {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + timeout);
    impl_->prepare(context, database);
    utils::ScopedCancelStep cancel_on_stop(cancel_call(context));
    auto status = impl_->stub->GetFlightInfo(&context, descriptor, &info);
    if (!status.ok()) return refused("执行 SQL 查询失败", "sql_query_failed", status);
  }

  FlightSqlResult result;
  for (const auto& endpoint : info.endpoint()) {
    // An empty ticket names no stream, like a missing one (Arrow writers cannot leave it out).
    if (!endpoint.has_ticket() || endpoint.ticket().ticket().empty()) continue;
    if (auto read = impl_->read_stream(endpoint.ticket(), database, result, sink); !read)
      return fail(std::move(read).error());
  }
  return result;
}

utils::Result<FlightSqlResult> FlightSqlClient::execute_influxql(std::string_view statement, std::string_view database,
                                                                 const FlightBatchSink* sink) const {
  TESSALINE_LOG_DEBUG("执行 InfluxQL 查询: {}", redact_influxql_secrets(statement));
  // 3.x takes InfluxQL as a ticket of its own, straight to DoGet, naming the database in it.
  nlohmann::json ticket = {
      {"database", std::string(database)}, {"sql_query", std::string(statement)}, {"query_type", "influxql"}};
  proto::Ticket request;
  request.set_ticket(ticket.dump());
  FlightSqlResult result;
  if (auto read = impl_->read_stream(request, database, result, sink); !read) return fail(std::move(read).error());
  return result;
}

utils::Status FlightSqlClient::Impl::read_stream(const proto::Ticket& ticket, std::string_view database,
                                                 FlightSqlResult& result, const FlightBatchSink* sink) const {
  const auto timeout = settings.timeout;
  grpc::ClientContext context;
  prepare(context, database);
  // A stop of the run cancels the call: the server is told and the stream ends.
  utils::ScopedCancelStep cancel_on_stop(cancel_call(context));
  StreamState state;
  {
    IdleWatchdog watchdog(context, std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    auto reader = stub->DoGet(&context, ticket);
    // The endpoints of one result share its limit; rows handed to a sink are not held, so none applies.
    const auto held = static_cast<std::uint64_t>(result.rows.cell_count());
    arrow::StreamDecoder decoder(sink ? std::numeric_limits<std::uint64_t>::max()
                                      : settings.max_result_values - std::min(held, settings.max_result_values));
    // A thread of its own receives while this one decodes, converts and hands over.
    MessageQueue queue;
    std::thread receiver([&] { receive_messages(*reader, context, watchdog, queue, state.messages); });
    // Whatever leaves this block, the receiver is stopped and joined first.
    struct Joiner {
      MessageQueue& queue;
      std::thread& thread;
      ~Joiner() {
        queue.close();
        if (thread.joinable()) thread.join();
      }
    } joiner{queue, receiver};
    while (auto data = queue.pop()) {
      if (state.decode_error || state.append_error || data->data_header().empty()) continue;
      if (!decode_message(decoder, std::move(*data), result, sink, state)) {
        // The server stops sending once the call is cancelled.
        state.halted = true;
        context.TryCancel();
        break;
      }
    }
    queue.close();
    receiver.join();
    state.status = reader->Finish();
    state.stalled = watchdog.fired();
  }
  return stream_outcome(std::move(state), timeout);
}

utils::Result<std::shared_ptr<FlightSqlClient>> FlightSqlClientSlot::get(const FlightSqlSettings& settings) {
  std::lock_guard lock(mutex_);
  if (!client_) {
    TESSALINE_LOG_DEBUG("创建 FlightSQL 客户端连接");
    auto connected = FlightSqlClient::connect(settings);
    if (!connected) return fail(std::move(connected).error());
    client_ = std::move(*connected);
    TESSALINE_LOG_INFO("FlightSQL 客户端连接成功");
  }
  return client_;
}

bool FlightSqlClientSlot::close() {
  std::shared_ptr<FlightSqlClient> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::move(client_);
    client_.reset();
  }
  return taken != nullptr;
}

}  // namespace tessaline::database::influxdb
