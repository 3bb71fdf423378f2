// The data-export family: a query's rows written to a file, the catalogue of export formats and
// the size estimate of an export.
#include "commands/register.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "database/client.hpp"
#include "services/data_export/export_run.hpp"
#include "services/query/query_execution.hpp"
#include "services/query/statement_guard.hpp"
#include "services/settings/app_settings.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/file_grants.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::data_export";

using nlohmann::json;
using services::ConnectionService;
namespace exporting = services::data_export;

// The order counts: estimate_export_size uses the enumerator's number (Csv 0, Excel 1, Json 2, Sql
// 3) as a factor and as an index into a table of four. A format added or moved needs that table,
// the names in its codec and open_writer changed along with it.
enum class ExportFormat { Csv, Excel, Json, Sql };

struct ExportOptions {
  // Headers are written when this is absent from given options.
  std::optional<bool> include_headers;
  // A comma when absent from given options. Like include_headers, it is read for CSV alone.
  std::optional<std::string> delimiter;
  std::optional<std::string> encoding;
  std::optional<bool> compression;
  std::optional<std::uint64_t> chunk_size;
  //! Names a long export for its progress events and for a cancel call.
  std::optional<std::string> export_id;
  //! The page's language ("en-US", "zh-CN") for the texts written into the file; the language
  //! setting when not given.
  std::optional<std::string> ui_language;
};

// What the page sends for an export. The path is only a wish until the file grants have checked
// it, and the query until the statement check has passed it.
struct DataExportRequest {
  std::string connection_id;
  std::string database;
  std::string query;
  ExportFormat format = ExportFormat::Csv;
  std::string file_path;
  std::optional<ExportOptions> options;
  //! The language the query is written in ("influxql", "flux", "sql", "iotdb-sql"), as for
  //! execute_query; the connection's own when not given.
  std::optional<std::string> language;
};

// The answer of an export that got as far as opening its file. A failure from there on is mostly
// told in here, with success false, while the checks before it fail the command itself.
struct ExportResult {
  bool success = false;
  std::string message;
  // Set on success only, and then to the path as the page gave it.
  std::optional<std::string> file_path;
  // Rows that reached the writer, kept on a failure too, so it can be above 0 with success false.
  std::uint64_t row_count = 0;
  // The size the writer reports on finishing, in bytes; 0 after a failure, even where rows were
  // written.
  std::uint64_t file_size = 0;
  std::uint64_t duration = 0;
  std::vector<std::string> errors;
  //! Each of `errors` as its record (`fault_record`, line 0).
  std::vector<utils::Json> faults;
};

//! Keys in byte order, as the dialog expects them.
struct ExportFormatInfo {
  std::string description;
  std::string extension;
  std::string id;
  std::string mime_type;  //!< "mimeType"
  std::string name;
};

struct ExportSizeEstimate {
  // Starts at 1 because the estimate is held at 1 or more, however few the rows.
  std::uint64_t estimated_duration = 1;  //!< "estimatedDuration"
  std::uint64_t estimated_size = 0;      //!< "estimatedSize"
  std::string estimated_size_formatted;  //!< "estimatedSizeFormatted"
  std::uint64_t row_count = 0;           //!< "rowCount"
};

TESSALINE_RECORD(ExportFormatInfo) {
  using R = ExportFormatInfo;
  // The fields are listed in byte order of their keys, which is the order wanted on the wire; a
  // new one belongs in its alphabetical place. The codec is a function-local static, so it is
  // built once, at first use.
  static const utils::RecordCodec codec{
      "ExportFormatInfo",
      utils::field<&R::description>("description"),
      utils::field<&R::extension>("extension"),
      utils::field<&R::id>("id"),
      utils::field<&R::mime_type>("mimeType"),
      utils::field<&R::name>("name"),
  };
  return codec;
}

TESSALINE_RECORD(ExportSizeEstimate) {
  using R = ExportSizeEstimate;
  // These keys are camelCase, unlike the snake_case of the export request and result below, so
  // members and keys differ in spelling.
  static const utils::RecordCodec codec{
      "ExportSizeEstimate",
      utils::field<&R::estimated_duration>("estimatedDuration"),
      utils::field<&R::estimated_size>("estimatedSize"),
      utils::field<&R::estimated_size_formatted>("estimatedSizeFormatted"),
      utils::field<&R::row_count>("rowCount"),
  };
  return codec;
}

TESSALINE_ENUM(ExportFormat) {
  // The names stand in the order of the enumerators and are spelt with a capital, unlike the
  // lower-case ids in export_formats.
  static const utils::EnumCodec codec{"Csv", "Excel", "Json", "Sql"};
  return codec;
}

TESSALINE_RECORD(ExportOptions) {
  using R = ExportOptions;
  static const utils::RecordCodec codec{
      "ExportOptions",
      utils::field<&R::include_headers>("include_headers"),
      utils::field<&R::delimiter>("delimiter"),
      utils::field<&R::encoding>("encoding"),
      utils::field<&R::compression>("compression"),
      utils::field<&R::chunk_size>("chunk_size"),
      utils::field<&R::export_id>("export_id"),
      utils::field<&R::ui_language>("ui_language"),
  };
  return codec;
}

TESSALINE_RECORD(DataExportRequest) {
  using R = DataExportRequest;
  static const utils::RecordCodec codec{
      "DataExportRequest",
      utils::field<&R::connection_id>("connection_id"),
      utils::field<&R::database>("database"),
      utils::field<&R::query>("query"),
      utils::field<&R::format>("format"),
      utils::field<&R::file_path>("file_path"),
      utils::field<&R::options>("options"),
      utils::field<&R::language>("language"),
  };
  return codec;
}

TESSALINE_RECORD(ExportResult) {
  using R = ExportResult;
  static const utils::RecordCodec codec{
      "ExportResult",
      utils::field<&R::success>("success"),
      utils::field<&R::message>("message"),
      utils::field<&R::file_path>("file_path"),
      utils::field<&R::row_count>("row_count"),
      utils::field<&R::file_size>("file_size"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::errors>("errors"),
      utils::field<&R::faults>("faults"),
  };
  return codec;
}

// Whole milliseconds since start, cut and not rounded: 1,999 microseconds give 1. The steady clock
// does not jump when the system time is set, so the difference cannot come out negative and wrap
// in the unsigned result.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

//! The Excel writer, logging as the export family does.
utils::Result<std::unique_ptr<exporting::SeriesWriter>> write_excel_export(const std::filesystem::path& path,
                                                                           const exporting::ExportControl& control,
                                                                           const exporting::ExportTexts& texts) {
  TESSALINE_LOG_DEBUG("开始导出Excel文件: {}", path.string());
  return exporting::open_xlsx(path, control, texts);
}

// Picks the writer for the request's format; the caller then drives all of them through the common
// SeriesWriter interface. A writer that cannot be opened comes back as an error, not as a null
// pointer.
utils::Result<std::unique_ptr<exporting::SeriesWriter>> open_writer(const DataExportRequest& request,
                                                                    const std::filesystem::path& path,
                                                                    const exporting::ExportControl& control,
                                                                    const exporting::ExportTexts& texts) {
  switch (request.format) {
    case ExportFormat::Csv: {
      // With no options at all the style keeps CsvStyle's own defaults; the fallbacks below apply
      // only when options came without these two.
      exporting::CsvStyle style;
      if (request.options) {
        style.include_headers = request.options->include_headers.value_or(true);
        style.delimiter = request.options->delimiter.value_or(",");
      }
      return exporting::open_csv(path, style, control);
    }
    case ExportFormat::Json:
      return exporting::open_json_rows(path, control);
    case ExportFormat::Sql:
      return exporting::open_sql(path, control);
    // The only format that is handed the texts in the page's language.
    case ExportFormat::Excel:
      return write_excel_export(path, control, texts);
  }
  // Every case above returns, so this is reached only by a value outside the enumerators.
  return std::unexpected(utils::Error::invalid_input("不支持的导出格式").with_key("export_format_unknown"));
}

// Runs in a fixed order: connection, settings, statement check, path check, then the file, the
// query and the finish. Since the file is opened after the checks, a refused statement or path
// creates none.
ipc::CommandResult export_query_result_to_file(ConnectionService& service,
                                               services::settings::SettingsStorage& settings,
                                               services::FileGrants& grants, ipc::ShellHandle* shell,
                                               const DataExportRequest& request) {
  // The query goes into the log only in its redacted form, as a statement may carry a password.
  TESSALINE_LOG_DEBUG("开始导出数据: {} -> {}", services::query::redact_statement_secrets(request.query),
                      request.file_path);
  // Taken before the connection lookup, so the reported duration covers the checks as well as the
  // export.
  const auto start = std::chrono::steady_clock::now();
  auto client = database::lookup_client(service, request.connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto stored = exporting::export_settings(settings);
  if (!stored) return std::unexpected(std::move(stored).error());
  // Checked as execute_query checks a statement, and only reading ones: nothing else is sent.
  const auto language = exporting::export_language(*client, request.language);
  // The check needs the language, and the language needs the client, hence the lookup first. The
  // same language is passed to run_export, so the statement is checked and run under one reading.
  if (auto allowed = exporting::check_export_statement(request.query, language, stored->switches); !allowed) {
    TESSALINE_LOG_ERROR("{}", allowed.error());
    return std::unexpected(std::move(allowed).error());
  }
  // The writer opens the path that comes out of this check, while log and messages show the one
  // the page asked for.
  auto path = grants.check(request.file_path, services::FileAccess::Write);
  if (!path) return std::unexpected(std::move(path).error());

  // An empty id stands for an export without a name, which sends no progress events.
  const std::string export_id = request.options ? request.options->export_id.value_or("") : std::string();
  std::function<void(std::string_view, std::uint64_t)> progress;
  // Both are needed: a shell to send through and an id by which the page can tell its exports
  // apart. Otherwise progress stays an empty function. The id is captured by reference, which
  // holds because it is declared before the running export that keeps the callback and so outlives
  // it.
  if (shell && !export_id.empty())
    progress = [shell, &export_id](std::string_view phase, std::uint64_t rows) {
      shell->emit("data-export-progress", json{{"exportId", export_id}, {"phase", phase}, {"rowsWritten", rows}});
    };
  // Ties this export to its id for as long as this function runs. The writer is opened with its
  // control and declared after it, so the writer is destroyed first and does not outlive the
  // control.
  exporting::RunningExport running(export_id, std::move(progress));
  const auto& control = running.control();
  // The language in the request goes before the one in the settings.
  const auto texts = exporting::export_texts(
      request.options && request.options->ui_language ? *request.options->ui_language : stored->language);

  // The rows go from the server's answer into the file as they arrive; none is held whole.
  auto writer = open_writer(request, *path, control, texts);
  utils::Status written;
  std::optional<exporting::ExportRun> run;
  // When the file cannot be opened the query is not sent at all. The run then stays empty and must
  // not be read, which holds because the code below does so only when written is good.
  if (!writer) {
    written = std::unexpected(writer.error());
  } else {
    run = exporting::run_export(*client, request.query, request.database, language, **writer, control);
    // The query failed though the writing did not, and nobody stopped the export, so the fault
    // lies with the statement or the server. That is returned as the command's own error, without
    // finishing the file.
    if (!run->result && run->written && !control.stopped())
      return database::fail("查询执行失败", run->result.error(), "query_failed");
    written = std::move(run->written);
  }

  ExportResult answer;
  // The writer is finished only when all rows went in. This step gives the file its end and its
  // size, and it can fail as well, in which case it turns written into an error for the branch
  // below.
  if (written) {
    auto size = (*writer)->finish(*run->result);
    if (size) {
      answer.file_size = *size;
      if (request.format == ExportFormat::Excel)
        TESSALINE_LOG_INFO("Excel导出完成: {} 行数据导出到 {}", (*writer)->rows_written(), request.file_path);
    } else {
      written = std::unexpected(std::move(size).error());
    }
  }
  // The rows counted are the rows written.
  answer.row_count = writer ? (*writer)->rows_written() : 0;
  // Asked a second time because finish may have failed since. A file that could not be opened, a
  // failed row and a failed finish all end here and are reported alike.
  if (!written) {
    TESSALINE_LOG_ERROR("导出失败: {}", written.error());
    // Each failure is added to both lists, so an error and its record share one index.
    answer.errors.push_back(written.error().render());
    answer.faults.push_back(utils::fault_record(0, written.error()));
    answer.file_size = 0;
  }
  answer.duration = elapsed_ms(start);
  // Success follows from the error list alone, so it must be set after the last error is added.
  answer.success = answer.errors.empty();
  if (answer.success) {
    answer.message = fmt::format("成功导出 {} 行数据到 {}", answer.row_count, request.file_path);
    answer.file_path = request.file_path;
  } else {
    answer.message = fmt::format("导出失败: {}", fmt::join(answer.errors, ", "));
  }
  TESSALINE_LOG_INFO("数据导出完成: {} 行，耗时 {}ms", answer.row_count, answer.duration);
  return answer;
}

// The rows are filled by position in the member order of ExportFormatInfo: description, extension,
// id, MIME type, name. Swapping two of these texts would still compile.
std::vector<ExportFormatInfo> export_formats() {
  return {
      {"逗号分隔值文件", ".csv", "csv", "text/csv", "CSV"},
      {"Microsoft Excel 文件", ".xlsx", "excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       "Excel"},
      {"JavaScript 对象表示法", ".json", "json", "application/json", "JSON"},
      {"SQL 插入语句", ".sql", "sql", "text/sql", "SQL"},
  };
}

//! Counts the rows of every series; writes nothing.
class RowCounter final : public exporting::SeriesWriter {
 public:
  // Adds up the pieces as they arrive and keeps none of the rows, so a large answer costs no
  // memory here. It cannot fail, which lets the estimate look at the query's result alone.
  utils::Status rows(const ::tessaline::database::Series& piece, std::size_t) override {
    rows_written_ += piece.values.size();
    return {};
  }
  // No file, hence no size; the estimate works the size out from the row count.
  utils::Result<std::uint64_t> finish(const ::tessaline::database::QueryResult&) override { return 0; }
};

//! Whether the estimate's text is a statement rather than a table's name: a statement's first word
//! (an InfluxQL, SQL or IoTDB keyword), more than one statement, or a Flux pipeline or call.
bool reads_as_statement(std::string_view text, ::tessaline::database::StatementLanguage language) {
  using services::query::StatementDialect;
  // Works on tokens of the language's own dialect, so that a mark counts only where the lexer sees
  // it as a symbol.
  const auto dialect = services::query::dialect_of_language(language);
  const auto tokens = services::query::lex_statement(text, dialect);
  // Flux has no leading keyword to go by, so a pipe or an opening bracket decides: from(bucket:
  // "b") is a statement, cpu is not.
  if (dialect == StatementDialect::Flux)
    return std::ranges::any_of(tokens, [](const ::tessaline::database::StatementToken& token) {
      return token.kind == ::tessaline::database::StatementToken::Kind::Symbol &&
             (token.text == "|>" || token.text == "(");
    });
  if (services::query::detect_sql_type(text, dialect) != services::query::SqlType::Unknown) return true;
  // Two or more statements make a statement text even if the first word is unknown, so they go to
  // the statement check and are not taken for a name.
  return ::tessaline::database::split_statements(tokens).size() > 1;
}

//! Whether the text can be a table's name: no blank in it (a statement mistyped has some), and no
//! quotes of its own (the name is quoted as the table export quotes it).
bool reads_as_name(std::string_view text) {
  // Compares single bytes with ASCII characters, so cpu.load and names in Chinese pass, while "my
  // table" and an empty text do not. Bytes of a multi-byte UTF-8 character cannot match any of
  // these.
  return !text.empty() && std::ranges::none_of(text, [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '"' || c == '`';
  });
}

// Runs the query for real and counts the rows, so it can take about as long as the server needs to
// answer. Only size and duration are estimated, by fixed factors per format.
ipc::CommandResult estimate_export_size(ConnectionService& service, services::settings::SettingsStorage& settings,
                                        const std::string& connection_id, const std::string& database,
                                        const std::string& query, ExportFormat format,
                                        const std::optional<std::string>& requested_language) {
  TESSALINE_LOG_DEBUG("预估导出文件大小");
  auto client = database::lookup_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto stored = exporting::export_settings(settings);
  if (!stored) return std::unexpected(std::move(stored).error());
  // The rows counted are the rows the server answers: a statement runs as it is (one that only
  // reads), a table's name as the table export's statement; nothing is pasted into another one.
  std::string statement = query;
  auto language = exporting::export_language(*client, requested_language);
  // Decides how the text is treated: a statement has to pass the check and is then sent unchanged,
  // anything else has to look like a name and is turned into a statement.
  if (reads_as_statement(query, language)) {
    if (auto allowed = exporting::check_export_statement(query, language, stored->switches, true); !allowed)
      return std::unexpected(std::move(allowed).error());
  } else {
    // Neither a statement nor a name: counting a table of that name would answer 0 rows for a typo.
    if (!reads_as_name(utils::trim_white_space(query)))
      return std::unexpected(utils::Error::invalid_input(fmt::format("无法把这段文本读作语句或表名: {}", query))
                                 .with_key("estimate_not_statement", {query}));
    // Builds the statement from the table's name, as the table export does, with the quoting left
    // to that function.
    auto table = exporting::table_statement(*client, database, query, std::nullopt);
    if (!table)
      return std::unexpected(utils::Error::wrap("统计查询失败", std::move(table).error()).with_key("count_failed"));
    statement = std::move(table->text);
    // The built statement brings its own language, which replaces the requested one; running it
    // under the old one could send it the wrong way.
    language = table->language;
  }
  RowCounter counter;
  // Goes through the same run_export as a real export, with the counter in the writer's place and
  // an empty control, so it is not registered under an export id.
  auto run = exporting::run_export(*client, statement, database, language, counter, {});
  if (!run.result)
    return std::unexpected(utils::Error::wrap("统计查询失败", std::move(run.result).error()).with_key("count_failed"));

  const auto number = static_cast<std::uint64_t>(format);
  // Gives 100 bytes a row for Csv, 150 for Excel, 200 for Json and 250 for Sql.
  const std::uint64_t bytes_per_row = 100 + 50 * number;
  // Indexed by the format's number, so it needs one entry per enumerator, in their order.
  static constexpr std::uint64_t ROWS_PER_UNIT[] = {10000, 5000, 8000, 3000};
  const auto rows = counter.rows_written();
  // A saturated count must not wrap around to a small size.
  const auto size = exporting::saturating_product(rows, bytes_per_row);
  // The division cuts and the floor is 1. For 20,000 rows as Json: 20000 / 8000 gives a duration
  // of 2, and 20000 * 200 a size of 4,000,000 bytes. For 1,000 rows as Csv, 1000 / 10000 is 0 and
  // becomes 1.
  return ExportSizeEstimate{std::max<std::uint64_t>(1, rows / ROWS_PER_UNIT[number]), size,
                            exporting::formatted_size(size), rows};
}

}  // namespace

void register_data_export_commands(ipc::CommandTable& table) {
  using Service = std::shared_ptr<ConnectionService>;
  using Grants = std::shared_ptr<services::FileGrants>;
  using Settings = std::shared_ptr<services::settings::SettingsStorage>;
  // The request is taken as plain JSON and decoded below, because a call that cancels needs no
  // more than the id and would fail as a full export request.
  table.add_async("export_query_data", {"connectionService", "settingsStorage", "grants", "app", "request", "cancel"},
                  [](Service service, Settings settings, Grants grants, ipc::ShellHandle* shell, json request,
                     std::optional<bool> cancel) -> ipc::CommandResult {
                    // The page stops a running export (this command's or a table export's) by calling again
                    // with its id and `cancel`.
                    if (cancel.value_or(false)) {
                      // Each level is tested before it is entered, so a request without options
                      // gives an empty id and not an exception.
                      auto id = request.is_object() && request.contains("options") && request["options"].is_object()
                                    ? request["options"].value("export_id", std::string())
                                    : std::string();
                      // Tells whether an export of that id was found running. An id that is
                      // unknown or already done is no error: the page gets cancelled false.
                      bool stopped = exporting::running_exports().cancel(id);
                      TESSALINE_LOG_INFO("取消数据导出: {} ({})", id, stopped ? "进行中" : "未在进行");
                      return json{{"cancelled", stopped}};
                    }
                    // Decoded by hand, so a failure is put into the error text for an invalid
                    // argument, naming the argument and the command.
                    auto decoded = utils::from_json_value<DataExportRequest>(request);
                    if (!decoded)
                      return std::unexpected(ipc::command_detail::invalid_args_error("request", "export_query_data",
                                                                                     std::move(decoded).error()));
                    return export_query_result_to_file(*service, *settings, *grants, shell, *decoded);
                  });
  table.add_async("get_export_formats", []() { return export_formats(); });
  table.add_async("estimate_export_size",
                  {"connectionService", "settingsStorage", "connectionId", "database", "query", "format", "language"},
                  [](Service service, Settings settings, std::string connection_id, std::string database,
                     std::string query, ExportFormat format, std::optional<std::string> language) {
                    // The storage and service are passed on as references; the shared pointers
                    // held by this lambda keep them alive for the call.
                    return estimate_export_size(*service, *settings, connection_id, database, query, format, language);
                  });
}

}  // namespace tessaline::commands
