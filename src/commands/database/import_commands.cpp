// import_data: rows with their column mappings, or a file the user chose, written in batches.
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "ipc/command.hpp"
#include "services/data_write/batch_write.hpp"
#include "services/data_write/destination.hpp"
#include "services/data_write/formats.hpp"
#include "services/file_grants.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/error.hpp"

namespace tessaline::commands::database {

namespace {

using nlohmann::json;
using services::data_write::FieldMapping;
using services::data_write::Precision;
using utils::Presence;

struct ImportOptions {
  std::optional<std::uint64_t> batch_size;
  std::optional<bool> skip_errors;
  //! Names the import's progress events and lets the page stop it.
  std::optional<std::string> import_id;
  //! Rows without a time are written this far apart (in `precision`), from `row_time_start`.
  std::optional<std::uint64_t> row_time_step;
  std::optional<std::string> row_time_start;
};

struct ImportRequest {
  std::string connection_id;
  std::string database;
  std::string measurement;
  std::vector<FieldMapping> field_mappings;
  std::vector<std::vector<json>> data;
  ImportOptions options;
  //! Instead of `data`: a file the user chose, read as it is written.
  std::optional<std::string> file_path;
  //! Instead of `data`: CSV, JSON or line-protocol text as typed.
  std::optional<std::string> text;
  //! CSV: the separator ("," ";" or a tab) instead of the one the first line suggests.
  std::optional<std::string> separator;
  //! CSV: answer this many first records of the file or text, with the separator, and write nothing.
  std::optional<std::uint32_t> preview_rows;
  std::optional<std::string> file_format;  //!< "csv", "json", "line_protocol"
  std::optional<bool> has_header;
  //! The unit of whole-number times (and of a line-protocol file's): "ns" (default), "us", "ms", "s".
  std::optional<std::string> precision;
};

struct ImportResult {
  std::uint64_t imported = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> errors;
  bool cancelled = false;
  //! Of `failed`, rows sent in a write that got no answer: the server may hold them (absent: none).
  std::optional<std::uint64_t> unknown;
  //! Each of `errors` as its failure's record, with the line it names (0: a refused write).
  std::vector<utils::Json> faults;
};

TESSALINE_RECORD(ImportOptions) {
  using R = ImportOptions;
  static const utils::RecordCodec codec{
      "ImportOptions",
      utils::field<&R::batch_size>("batch_size"),
      utils::field<&R::skip_errors>("skip_errors"),
      utils::field<&R::import_id, Presence::Defaulted>("import_id"),
      utils::field<&R::row_time_step, Presence::Defaulted>("row_time_step"),
      utils::field<&R::row_time_start, Presence::Defaulted>("row_time_start"),
  };
  return codec;
}

TESSALINE_RECORD(ImportRequest) {
  using R = ImportRequest;
  static const utils::RecordCodec codec{
      "ImportRequest",
      utils::field<&R::connection_id>("connection_id"),
      utils::field<&R::database>("database"),
      utils::field<&R::measurement>("measurement"),
      utils::field<&R::field_mappings>("field_mappings"),
      utils::field<&R::data>("data"),
      utils::field<&R::options>("options"),
      utils::field<&R::file_path, Presence::Defaulted>("file_path"),
      utils::field<&R::text, Presence::Defaulted>("text"),
      utils::field<&R::separator, Presence::Defaulted>("separator"),
      utils::field<&R::preview_rows, Presence::Defaulted>("preview_rows"),
      utils::field<&R::file_format, Presence::Defaulted>("file_format"),
      utils::field<&R::has_header, Presence::Defaulted>("has_header"),
      utils::field<&R::precision, Presence::Defaulted>("precision"),
  };
  return codec;
}

TESSALINE_RECORD(ImportResult) {
  using R = ImportResult;
  static const utils::RecordCodec codec{
      "ImportResult",
      utils::field<&R::imported>("imported"),
      utils::field<&R::failed>("failed"),
      utils::field<&R::errors>("errors"),
      utils::field<&R::cancelled>("cancelled"),
      utils::field<&R::faults>("faults"),
      utils::field<&R::unknown, Presence::Optional, utils::Omit::WhenAbsent>("unknown"),
  };
  return codec;
}

services::data_write::ImportJobs& import_jobs() {
  static services::data_write::ImportJobs jobs;
  return jobs;
}

//! The caller's separator: one of ",", ";" and a tab.
utils::Result<std::optional<char>> separator_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "," || *text == ";" || *text == "\t") return std::optional<char>((*text)[0]);
  return std::unexpected(
      utils::Error::invalid_input(fmt::format("不支持的分隔符: {}", *text)).with_key("separator_unknown", {*text}));
}

//! The first records of a CSV file or text as the import would read them, and the separator.
ipc::CommandResult preview_csv(services::FileGrants& grants, const ImportRequest& request,
                               std::optional<char> separator, std::uint32_t rows) {
  static const std::string none;
  std::unique_ptr<services::data_write::CsvRecordStream> stream;
  if (request.file_path) {
    auto path = grants.check(*request.file_path);
    if (!path) return std::unexpected(std::move(path).error());
    auto opened = services::data_write::CsvRecordStream::of_file(*path, separator);
    if (!opened) return std::unexpected(std::move(opened).error());
    stream = std::move(*opened);
  } else {
    stream = services::data_write::CsvRecordStream::of_text(request.text ? *request.text : none, separator);
  }
  json records = json::array();
  services::data_write::CsvRecord record;
  while (records.size() < rows) {
    auto read = stream->next(record);
    if (!read) return std::unexpected(std::move(read).error());
    if (!*read) break;
    json cells = json::array();
    for (auto cell : record.cells) cells.push_back(std::string(cell));
    records.push_back(std::move(cells));
  }
  return json{{"separator", std::string(1, stream->separator())}, {"rows", std::move(records)}};
}

//! Rows of a file per write: large enough to keep the server busy, small enough for its body limit.
constexpr std::uint64_t FILE_BATCH_ROWS = 5000;

//! How an import reads its input, from the request, checked in the order the page meets them.
struct ImportReading {
  services::data_write::InputFormat format = services::data_write::InputFormat::Csv;
  Precision unit = Precision::Nanoseconds;
  bool from_file = false;
  bool from_text = false;
  //! A line-protocol file or text: its times are in the chosen unit.
  bool line_protocol = false;
  services::data_write::SourceOptions options;
};

utils::Result<ImportReading> import_reading(const ImportRequest& request, std::optional<char> separator,
                                            const ClientHandle& client) {
  ImportReading reading;
  reading.from_file = request.file_path.has_value();
  reading.from_text = !reading.from_file && request.text.has_value();
  const auto batch_size = request.options.batch_size.value_or(reading.from_file ? FILE_BATCH_ROWS : 1000);
  if (batch_size == 0)
    return std::unexpected(utils::Error::invalid_input("batch_size 必须至少为 1").with_key("batch_size_zero"));

  auto unit = services::data_write::parse_precision(request.precision.value_or("ns"));
  if (!unit)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("不支持的时间精度: {}（可用 ns、us、ms、s）", *request.precision))
            .with_key("precision_unknown", {*request.precision}));
  auto format = services::data_write::parse_input_format(request.file_format.value_or("csv"));
  if (!format)
    return std::unexpected(utils::Error::invalid_input(fmt::format("不支持的文件格式: {}", *request.file_format))
                               .with_key("file_format_unknown", {*request.file_format}));
  reading.format = *format;
  reading.unit = *unit;
  reading.line_protocol =
      (reading.from_file || reading.from_text) && *format == services::data_write::InputFormat::LineProtocol;
  auto row_times =
      services::data_write::row_times_of(request.options.row_time_step, request.options.row_time_start, *unit);
  if (!row_times) return std::unexpected(std::move(row_times).error());
  // A file converted cell by cell finds its time columns by name; mapped rows need a time mapping
  // unless the caller gave the rows their times.
  const bool mapped = !(reading.from_file || reading.from_text) || !request.field_mappings.empty();
  if (mapped && !reading.line_protocol && !*row_times &&
      std::none_of(request.field_mappings.begin(), request.field_mappings.end(),
                   [](const FieldMapping& mapping) { return mapping.field_type == "time"; }))
    return std::unexpected(utils::Error::invalid_input("未找到时间字段映射").with_key("time_mapping_missing"));

  reading.options = services::data_write::SourceOptions{
      .measurement = request.measurement,
      .unit = *unit,
      .unit_given = request.precision.has_value(),
      .row_times = *row_times,
      .refuse_timeless = true,
      .has_header = request.has_header.value_or(true),
      .separator = separator,
      .mappings = request.field_mappings,
      .piece_rows = static_cast<std::size_t>(batch_size),
      .unsigned_values = services::data_write::influx_generation(client) == 2,
  };
  return reading;
}

//! The file the user chose (`chosen` set to it), the text, or the rows handed over.
utils::Result<std::unique_ptr<services::data_write::ImportSource>> open_source(
    services::FileGrants& grants, const ImportRequest& request, ImportReading reading,
    std::optional<std::filesystem::path>& chosen) {
  if (reading.from_file) {
    TESSALINE_ASSIGN_OR_RETURN(auto path, grants.check(*request.file_path));
    chosen = path;
    return services::data_write::file_source(reading.format, path, std::move(reading.options));
  }
  if (reading.from_text)
    return services::data_write::text_source(reading.format, *request.text, std::move(reading.options));
  return services::data_write::rows_source(request.data, request.field_mappings, std::move(reading.options));
}

ImportResult import_result(services::data_write::ImportSummary& summary) {
  std::vector<utils::Json> faults;
  for (const auto& fault : summary.faults) faults.push_back(utils::fault_record(fault.line, fault.error));
  return ImportResult{summary.imported,
                      summary.failed,
                      std::move(summary.errors),
                      summary.cancelled,
                      summary.unknown > 0 ? std::optional(summary.unknown) : std::nullopt,
                      std::move(faults)};
}

ipc::CommandResult import_data(ConnectionService& service, services::FileGrants& grants, ipc::ShellHandle& shell,
                               const ImportRequest& request) {
  TESSALINE_LOG_DEBUG("处理数据导入命令: {} - {} - {}", request.connection_id, request.database, request.measurement);
  auto separator = separator_of(request.separator);
  if (!separator) return std::unexpected(std::move(separator).error());
  if (request.preview_rows) return preview_csv(grants, request, *separator, *request.preview_rows);
  auto client = lookup_client(service, request.connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto reading = import_reading(request, *separator, *client);
  if (!reading) return std::unexpected(std::move(reading).error());
  const bool line_protocol = reading->line_protocol, from_file = reading->from_file;
  const auto unit = reading->unit;
  std::optional<std::filesystem::path> chosen;
  auto source = open_source(grants, request, std::move(*reading), chosen);
  if (!source) return std::unexpected(std::move(source).error());

  services::data_write::ImportPlan plan{
      .database = request.database,
      .skip_errors = request.options.skip_errors.value_or(false),
      // Converted times are nanoseconds; a line-protocol file's are in the chosen unit.
      .write = {.precision =
                    std::string(services::data_write::precision_name(line_protocol ? unit : Precision::Nanoseconds)),
                .gzip = true},
      // Rows handed over are written one batch after the other; a file keeps a few writes in flight
      // (the server takes a file's batches faster with six than with three).
      .writes_in_flight = from_file ? std::size_t{6} : std::size_t{1},
  };
  const std::string import_id = request.options.import_id.value_or("");
  auto flag = import_jobs().start(import_id);
  auto progress = [&](const services::data_write::ImportProgress& step) {
    if (import_id.empty()) return;
    shell.emit("data-import-progress", json{{"importId", import_id},
                                            {"phase", step.phase},
                                            {"processedBytes", step.processed_bytes},
                                            {"totalBytes", step.total_bytes},
                                            {"imported", step.imported},
                                            {"failed", step.failed}});
  };
  auto summary = services::data_write::run_import(*client, **source, plan, *flag, progress);
  import_jobs().finish(import_id, flag);
  if (!summary) {
    TESSALINE_LOG_ERROR("{}", summary.error());
    return std::unexpected(std::move(summary).error());
  }
  if (summary->cancelled) TESSALINE_LOG_INFO("数据导入已取消: 成功 {} 行", summary->imported);
  // A file imported whole is done with; one stopped or partly refused may be imported again.
  if (chosen && !summary->cancelled && summary->failed == 0) grants.done_with(*chosen);
  return import_result(*summary);
}

}  // namespace

void register_import_commands(ipc::CommandTable& table) {
  table.add_async("import_data", {"connectionService", "grants", "app", "request", "cancel"},
                  [](std::shared_ptr<ConnectionService> service, std::shared_ptr<services::FileGrants> grants,
                     ipc::ShellHandle* shell, json request, std::optional<bool> cancel) -> ipc::CommandResult {
                    // The page stops a running import by calling again with its id and `cancel`.
                    if (cancel.value_or(false)) {
                      auto id = request.is_object() && request.contains("options") && request["options"].is_object()
                                    ? request["options"].value("import_id", std::string())
                                    : std::string();
                      bool stopped = import_jobs().cancel(id);
                      TESSALINE_LOG_INFO("取消数据导入: {} ({})", id, stopped ? "进行中" : "未在进行");
                      return json{{"cancelled", stopped}};
                    }
                    auto decoded = utils::from_json_value<ImportRequest>(request);
                    if (!decoded)
                      return std::unexpected(ipc::command_detail::invalid_args_error("request", "import_data",
                                                                                     std::move(decoded).error()));
                    return import_data(*service, *grants, *shell, *decoded);
                  });
}

}  // namespace tessaline::commands::database
