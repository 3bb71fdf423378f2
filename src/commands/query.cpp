// The statement commands of the query editor.
#include "commands/register.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "database/model/query_result.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/database_statement_client.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/query_history.hpp"
#include "services/query/running_queries.hpp"
#include "services/query/statement_text.hpp"
#include "services/settings/app_settings.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::commands {

using ipc::CommandResult;
using utils::Json;

namespace {

//! The record a streamed answer ends with, as the page reads a refused call's: its text whole.
std::string stream_failure(const utils::Error& error) {
  auto record = utils::failure_record(error);
  record["message"] = error.render();
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

//! The guard's reading of a text for validate_query: the language the editor names (the one its
//! statements are sent in), else InfluxQL.
services::query::StatementDialect validation_dialect(const std::optional<std::string>& language) {
  auto requested = language ? database::parse_statement_language(*language) : std::nullopt;
  return services::query::dialect_of_language(requested.value_or(database::StatementLanguage::InfluxQL));
}

CommandResult validate_query(const std::string& query, services::query::StatementDialect dialect) {
  TESSALINE_LOG_DEBUG("处理验证查询命令");
  return ipc::JsonText{utils::to_json_text(services::query::validate_statement(query, dialect))};
}

CommandResult format_query(const std::string& query) {
  TESSALINE_LOG_DEBUG("处理格式化查询命令");
  return Json(services::query::format_statement(query));
}

CommandResult explain_query(const std::string& connection_id, const std::string& query) {
  TESSALINE_LOG_DEBUG("处理解释查询命令: {}", connection_id);
  return Json(services::query::explain_statement(query));
}

//! Clients of registered connections only: the query commands never connect.
services::query::ClientLookup client_lookup(std::shared_ptr<services::ConnectionService> connections) {
  return [connections = std::move(connections)](
             std::string_view id) -> utils::Result<std::shared_ptr<const services::query::StatementClient>> {
    TESSALINE_ASSIGN_OR_RETURN(auto client, connections->manager().get_connection(id));
    return services::query::make_statement_client(client);
  };
}

//! The controller's switches, copied with the settings lock held only for the copy.
utils::Result<services::query::StatementSwitches> copy_switches(services::settings::SettingsStorage& settings) {
  auto locked = settings.lock();
  if (!locked) {
    utils::Error failure("获取设置锁失败", std::move(locked).error());
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  return services::query::statement_switches(**locked);
}

CommandResult execute_query(const services::query::QueryRequest& request,
                            std::shared_ptr<services::ConnectionService> connections,
                            services::settings::SettingsStorage& settings, services::PerformanceStats& stats,
                            services::query::QueryHistoryStorage& history, ipc::AnswerStream& stream,
                            const std::optional<std::string>& run_id) {
  TESSALINE_LOG_DEBUG("处理执行查询命令: {}", request.connection_id);
  // A run the page named can be stopped by that name (cancel_query).
  std::optional<services::query::RunningQueries::Hold> held;
  if (run_id && !run_id->empty()) held.emplace(services::query::running_queries(), *run_id);
  auto switches = copy_switches(settings);
  if (!switches) return std::unexpected(std::move(switches).error());
  services::query::QueryBookkeeping bookkeeping{.stats = stats, .history = history};
  if (!stream.available()) {
    auto result = services::query::run_query(request, *switches, client_lookup(std::move(connections)), bookkeeping);
    if (!result) return std::unexpected(std::move(result).error());
    return ipc::JsonText{database::query_answer_to_json(*result)};
  }
  // The answer leaves as the server's rows arrive; none is held whole.
  database::StreamedAnswer answer([&stream](std::string piece) { return stream.send(std::move(piece)); });
  database::FirstSeriesSink sink([&answer](database::Series&& piece) { return answer.add(std::move(piece)); },
                                 database::FirstSeriesSink::Use::Answer);
  sink.with_texts([&answer](const database::Series& head, std::shared_ptr<const database::RowText> rows) {
    return answer.add_text(head, std::move(rows));
  });
  bookkeeping.sink = &sink;
  auto result = services::query::run_query(request, *switches, client_lookup(std::move(connections)), bookkeeping);
  if (!result) {
    if (!answer.started()) return std::unexpected(std::move(result).error());
    return ipc::JsonText{answer.fail(stream_failure(result.error()))};
  }
  return ipc::JsonText{answer.finish(*result)};
}

//! The answer of execute_batch_queries: "[", each statement's answer as it is written (its first
//! series as the server's rows arrive), "]". Sent on in pieces where the transport takes them,
//! else kept as the one text; no statement's rows are kept once written.
class BatchAnswer {
 public:
  static constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

  explicit BatchAnswer(ipc::AnswerStream& stream) : stream_(stream), streams_(stream.available()), text_("[") {}

  //! False once the page has gone.
  bool add(std::string_view piece) {
    text_.append(piece);
    if (!streams_ || text_.size() < PIECE_BYTES) return true;
    sent_ = true;
    std::string out;
    out.reserve(PIECE_BYTES + PIECE_BYTES / 4);
    out.swap(text_);
    return stream_.send(std::move(out));
  }

  const database::FirstSeriesSink* begin() {
    if (count_++ > 0) add(",");
    answer_.emplace([this](std::string piece) { return add(piece); });
    sink_.emplace([this](database::Series&& piece) { return answer_->add(std::move(piece)); },
                  database::FirstSeriesSink::Use::Answer);
    sink_->with_texts([this](const database::Series& head, std::shared_ptr<const database::RowText> rows) {
      return answer_->add_text(head, std::move(rows));
    });
    return &*sink_;
  }

  void take(const database::QueryResult& result) {
    add(answer_->finish(result));
    sink_.reset();
    answer_.reset();
  }

  std::string finish() {
    text_.push_back(']');
    return std::move(text_);
  }

  //! Whether a piece was sent (a failure must then end the answer).
  bool started() const { return sent_; }

  //! The rest of an answer begun, ending with the failure's record under the member the page reads
  //! as the call's failure (in the statement's answer when that has begun).
  std::string fail(const utils::Error& error) {
    auto failure = stream_failure(error);
    if (answer_ && answer_->started()) {
      text_ += answer_->fail(failure);
    } else {
      text_ += R"({"results":[],")";
      text_ += database::StreamedAnswer::STREAM_ERROR_KEY;
      text_ += "\":";
      text_ += failure;
      text_ += '}';
    }
    return std::move(text_);
  }

 private:
  ipc::AnswerStream& stream_;
  bool streams_;
  std::string text_;
  bool sent_ = false;
  std::size_t count_ = 0;
  std::optional<database::StreamedAnswer> answer_;
  std::optional<database::FirstSeriesSink> sink_;
};

CommandResult execute_batch_queries(const Json& request, std::shared_ptr<services::ConnectionService> connections,
                                    services::settings::SettingsStorage& settings, ipc::AnswerStream& stream) {
  TESSALINE_LOG_DEBUG("处理批量执行查询命令");
  auto switches = copy_switches(settings);
  if (!switches) return std::unexpected(std::move(switches).error());
  BatchAnswer answer(stream);
  const services::query::BatchAnswers answers{
      .begin = [&answer] { return answer.begin(); },
      .take = [&answer](database::QueryResult&& result) { answer.take(result); }};
  auto ran = services::query::run_batch(request, *switches, client_lookup(std::move(connections)), answers);
  if (!ran) {
    if (!answer.started()) return std::unexpected(std::move(ran).error());
    return ipc::JsonText{answer.fail(ran.error())};
  }
  return ipc::JsonText{answer.finish()};
}

CommandResult get_query_suggestions(services::ConnectionService& connections, const std::string& connection_id,
                                    const std::optional<std::string>& database, const std::string& partial) {
  TESSALINE_LOG_DEBUG("处理获取查询建议命令: {}", connection_id);
  auto client = connections.manager().get_connection(connection_id);
  return Json(services::query::query_suggestions(client ? &*client : nullptr, database, partial));
}

}  // namespace

void register_query_commands(ipc::CommandTable& table) {
  using Connections = std::shared_ptr<services::ConnectionService>;
  using Settings = std::shared_ptr<services::settings::SettingsStorage>;
  table.add_async("execute_query",
                  {"request", "connectionService", "settingsStorage", "performanceStats", "queryHistoryStorage",
                   "answerStream", "runId"},
                  [](services::query::QueryRequest request, Connections connections, Settings settings,
                     std::shared_ptr<services::PerformanceStats> stats,
                     std::shared_ptr<services::query::QueryHistoryStorage> history, ipc::AnswerStream stream,
                     std::optional<std::string> run_id) {
                    return execute_query(request, std::move(connections), *settings, *stats, *history, stream, run_id);
                  });
  // The page's Stop: the server is told to stop the statement where it can, and the run's request ends.
  table.add_async("cancel_query", {"runId"}, [](std::string run_id) -> CommandResult {
    auto cancelled = services::query::running_queries().cancel(run_id);
    if (!cancelled) return std::unexpected(std::move(cancelled).error());
    return Json{{"cancelled", *cancelled}};
  });
  table.add_async("execute_batch_queries", {"request", "connectionService", "settingsStorage", "answerStream"},
                  [](Json request, Connections connections, Settings settings, ipc::AnswerStream stream) {
                    return execute_batch_queries(request, std::move(connections), *settings, stream);
                  });
  table.add_async(
      "get_query_suggestions", {"connectionService", "connectionId", "database", "partialQuery"},
      [](Connections connections, std::string connection_id, std::optional<std::string> database, std::string partial) {
        return get_query_suggestions(*connections, connection_id, database, partial);
      });
  table.add_async("validate_query", {"query", "language"}, [](std::string query, std::optional<std::string> language) {
    return validate_query(query, validation_dialect(language));
  });
  table.add_async("format_query", {"query"}, [](std::string query) { return format_query(query); });
  table.add_async("explain_query", {"connectionId", "query"},
                  [](std::string connection_id, std::string query) { return explain_query(connection_id, query); });
}

}  // namespace tessaline::commands
