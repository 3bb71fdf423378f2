// The data-write family: text, points and their checks written as line protocol.
#include "commands/register.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/connections/connection.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "services/data_write/batch_write.hpp"
#include "services/data_write/converters.hpp"
#include "services/data_write/csv_reader.hpp"
#include "services/data_write/destination.hpp"
#include "services/data_write/formats.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::data_write";

using nlohmann::json;
using services::ConnectionService;
using services::data_write::DataPoint;
using services::data_write::Precision;

// The first enumerator is also the default of a write request.
enum class DataFormat { LineProtocol, Csv, Json };

struct WriteOptions {
  // Absent and empty both mean nanoseconds; a name that is not known is refused.
  std::optional<std::string> precision;
  std::optional<std::string> retention_policy;
  std::optional<std::string> consistency;
  // Absent means 1000 points a batch; 0 is refused before anything is read.
  std::optional<std::uint64_t> batch_size;
  //! CSV and JSON rows without a time are written this far apart (in `precision`), from `row_time_start`.
  std::optional<std::uint64_t> row_time_step;
  std::optional<std::string> row_time_start;
};

struct DataWriteRequest {
  std::string connection_id;
  std::string database;
  std::string measurement;
  DataFormat format = DataFormat::LineProtocol;
  std::string data;
  std::optional<WriteOptions> options;
};

// The answer of write_data once the import has run. Refused batches are told in here, with success
// false, while text that cannot be read fails the command itself.
struct DataWriteResult {
  bool success = true;
  std::string message;
  // Can be above 0 with success false, since the batches are independent and one refused does not
  // undo the others.
  std::uint64_t points_written = 0;
  std::vector<std::string> errors;
  //! Each of `errors` as its failure's record, with the line it names (0: a refused write).
  std::vector<utils::Json> faults;
  std::uint64_t duration = 0;
  //! Points of refused batches that the server kept nevertheless are in points_written; these it did not keep.
  std::uint64_t points_rejected = 0;
  //! Points of writes that got no answer (a reset, a timeout): the server may hold them or not.
  std::optional<std::uint64_t> points_unknown;
};

struct BatchWriteRequest {
  std::string connection_id;
  std::string database;
  std::vector<DataPoint> points;
  std::optional<std::string> precision;
};

// One failed point of write_data_points, with a copy of the point itself, so the answer can be
// read without the request at hand.
struct PointWriteError {
  DataPoint point;
  std::string error;
  // The point's place in the request, counted from 1.
  std::uint64_t line = 0;
  //! `error` as its failure's record.
  utils::Json fault;
};

// The answer of write_data_points. A point listed under errors may still be among those written,
// when the server kept part of a refused batch.
struct BatchWriteResult {
  bool success = true;
  std::uint64_t points_written = 0;
  std::vector<PointWriteError> errors;
  std::uint64_t duration = 0;
};

TESSALINE_ENUM(DataFormat) {
  static const utils::EnumCodec codec{"LineProtocol", "Csv", "Json"};
  return codec;
}

TESSALINE_RECORD(WriteOptions) {
  using R = WriteOptions;
  static const utils::RecordCodec codec{
      "WriteOptions",
      utils::field<&R::precision>("precision"),
      utils::field<&R::retention_policy>("retention_policy"),
      utils::field<&R::consistency>("consistency"),
      utils::field<&R::batch_size>("batch_size"),
      utils::field<&R::row_time_step, utils::Presence::Defaulted>("row_time_step"),
      utils::field<&R::row_time_start, utils::Presence::Defaulted>("row_time_start"),
  };
  return codec;
}

TESSALINE_RECORD(DataWriteRequest) {
  using R = DataWriteRequest;
  static const utils::RecordCodec codec{
      "DataWriteRequest",
      utils::field<&R::connection_id>("connection_id"),
      utils::field<&R::database>("database"),
      utils::field<&R::measurement>("measurement"),
      utils::field<&R::format>("format"),
      utils::field<&R::data>("data"),
      utils::field<&R::options>("options"),
  };
  return codec;
}

TESSALINE_RECORD(DataWriteResult) {
  using R = DataWriteResult;
  // The last field is left out of the JSON when it has no value, so the page sees points_unknown
  // only after a write that got no answer.
  static const utils::RecordCodec codec{
      "DataWriteResult",
      utils::field<&R::success>("success"),
      utils::field<&R::message>("message"),
      utils::field<&R::points_written>("points_written"),
      utils::field<&R::errors>("errors"),
      utils::field<&R::faults>("faults"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::points_rejected>("points_rejected"),
      utils::field<&R::points_unknown, utils::Presence::Optional, utils::Omit::WhenAbsent>("points_unknown"),
  };
  return codec;
}

TESSALINE_RECORD(BatchWriteRequest) {
  using R = BatchWriteRequest;
  static const utils::RecordCodec codec{
      "BatchWriteRequest",
      utils::field<&R::connection_id>("connection_id"),
      utils::field<&R::database>("database"),
      utils::field<&R::points>("points"),
      utils::field<&R::precision>("precision"),
  };
  return codec;
}

TESSALINE_RECORD(PointWriteError) {
  using R = PointWriteError;
  static const utils::RecordCodec codec{
      "PointWriteError",
      utils::field<&R::point>("point"),
      utils::field<&R::error>("error"),
      utils::field<&R::line>("line"),
      utils::field<&R::fault>("fault"),
  };
  return codec;
}

TESSALINE_RECORD(BatchWriteResult) {
  using R = BatchWriteResult;
  static const utils::RecordCodec codec{
      "BatchWriteResult",
      utils::field<&R::success>("success"),
      utils::field<&R::points_written>("points_written"),
      utils::field<&R::errors>("errors"),
      utils::field<&R::duration>("duration"),
  };
  return codec;
}

// Cut to whole milliseconds and measured on the steady clock, so a change of the system time
// during a write does not spoil the figure.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

//! Moves `alias` to `key`; both at once is a duplicate.
utils::Status take_alias(json& object, const char* key, const char* alias) {
  // An argument of another type, or one without the alias, passes unchanged; a wrong type is then
  // reported by the decoder.
  if (!object.is_object() || !object.contains(alias)) return {};
  // Refused even if both hold the same value, since there is no rule for which of the two would
  // win.
  if (object.contains(key))
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("duplicate field `{}`", key)).with_key("field_duplicate", {key}));
  // Turns {"connectionId": "a"} into {"connection_id": "a"}. Adding the key does not disturb the
  // alias's value, as nlohmann::json keeps members in a map whose references survive an insertion.
  // The alias is erased last, when its value has been moved out.
  object[key] = std::move(object[alias]);
  object.erase(alias);
  return {};
}

//! A request record with its accepted aliases, or the argument decoder's text.
template <class R>
utils::Result<R> decode_request(json value, std::string_view command,
                                std::initializer_list<std::pair<const char*, const char*>> aliases,
                                const char* nested = nullptr,
                                std::initializer_list<std::pair<const char*, const char*>> nested_aliases = {}) {
  // Puts every failure, from an alias or from the decoder, into the same invalid-argument error,
  // so the page sees one form.
  auto fail = [&](const utils::Error& reason) {
    return ipc::command_detail::invalid_args_error("request", command, reason);
  };
  // The aliases are renamed before decoding because the codecs know only the snake_case keys. The
  // value is a copy of the caller's, so the renaming stays in here.
  for (const auto& [key, alias] : aliases)
    if (auto taken = take_alias(value, key, alias); !taken) return std::unexpected(fail(taken.error()));
  // The nested object is entered only if it is there: indexing a missing key would add it to the
  // request as null.
  if (nested && value.is_object() && value.contains(nested))
    for (const auto& [key, alias] : nested_aliases)
      if (auto taken = take_alias(value[nested], key, alias); !taken) return std::unexpected(fail(taken.error()));
  auto decoded = utils::from_json_value<R>(value);
  if (!decoded) return std::unexpected(fail(decoded.error()));
  return std::move(*decoded);
}

// Looks the connection up by id; a failure is wrapped and logged here, so callers pass it on
// without logging it again.
utils::Result<database::DatabaseClient> client_of(ConnectionService& service, const std::string& id) {
  auto client = service.manager().get_connection(id);
  if (!client) {
    auto failure = utils::Error::wrap("获取连接失败", std::move(client).error()).with_key("connection_lookup_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  return std::move(*client);
}

utils::Result<Precision> precision_of(const std::optional<std::string>& text) {
  // An empty text counts as not given, so a page that sends "" gets the default and not an error.
  if (!text || text->empty()) return Precision::Nanoseconds;
  auto precision = services::data_write::parse_precision(*text);
  // An unknown unit is refused and not replaced by the default, since a wrong guess would shift
  // every time by a factor of a thousand or more.
  if (!precision)
    return std::unexpected(utils::Error::invalid_input(fmt::format("不支持的时间精度: {}（可用 ns、us、ms、s）", *text))
                               .with_key("precision_unknown", {*text}));
  return *precision;
}

// Maps the wire format to the importer's own enum. Line protocol leaves the switch and takes the
// last return, which also gives the function a result for every value.
services::data_write::InputFormat input_format(DataFormat format) {
  switch (format) {
    case DataFormat::Csv:
      return services::data_write::InputFormat::Csv;
    case DataFormat::Json:
      return services::data_write::InputFormat::Json;
    case DataFormat::LineProtocol:
      break;
  }
  return services::data_write::InputFormat::LineProtocol;
}

// Sets up the text as a source and a plan, and lets run_import send the batches. All options are
// checked before the source is made, so a bad one costs no reading and no request.
ipc::CommandResult write_data(ConnectionService& service, const json& argument) {
  auto request =
      decode_request<DataWriteRequest>(argument, "write_data", {{"connection_id", "connectionId"}}, "options",
                                       {{"retention_policy", "retentionPolicy"}, {"batch_size", "batchSize"}});
  if (!request) return std::unexpected(std::move(request).error());
  TESSALINE_LOG_DEBUG("处理数据写入命令: {} -> {}", request->connection_id, request->database);
  const auto start = std::chrono::steady_clock::now();
  auto client = client_of(service, request->connection_id);
  if (!client) return std::unexpected(std::move(client).error());

  // A missing options object becomes an empty one, so the code below tests single options and not
  // the object too.
  const WriteOptions options = request->options.value_or(WriteOptions{});
  const std::uint64_t batch_size = options.batch_size.value_or(1000);
  // The batch size is also the number of rows a piece of the source holds, and a piece of no rows
  // could not move the import forward.
  if (batch_size == 0)
    return std::unexpected(utils::Error::invalid_input("batch_size 必须至少为 1").with_key("batch_size_zero"));
  // The unit comes before the row times because their step and start are read in it.
  auto unit = precision_of(options.precision);
  if (!unit) return std::unexpected(std::move(unit).error());
  auto row_times = services::data_write::row_times_of(options.row_time_step, options.row_time_start, *unit);
  if (!row_times) return std::unexpected(std::move(row_times).error());

  // Every line is checked and every column typed before the first batch goes; blank lines and
  // comments are no points and are not sent.
  auto source = services::data_write::text_source(
      input_format(request->format), request->data,
      services::data_write::SourceOptions{.measurement = request->measurement,
                                          .unit = *unit,
                                          .unit_given = options.precision.has_value(),
                                          .row_times = *row_times,
                                          .refuse_timeless = true,
                                          .piece_rows = static_cast<std::size_t>(batch_size),
                                          .unsigned_values = services::data_write::influx_generation(*client) == 2});
  // Converted CSV and JSON times are nanoseconds; line protocol keeps the caller's unit.
  services::data_write::ImportPlan plan{
      .database = request->database,
      .stop_on_refusal = false,
      .write = {.precision = std::string(services::data_write::precision_name(
                    request->format == DataFormat::LineProtocol ? *unit : Precision::Nanoseconds)),
                .retention_policy = options.retention_policy,
                .consistency = options.consistency,
                .gzip = true},
      .writes_in_flight = 1,
      .fault_in_context = false,
  };
  // The import expects a stop flag; this one stays false, so the write runs to its end.
  std::atomic<bool> never{false};
  auto summary = services::data_write::run_import(*client, *source, plan, never, nullptr);
  // An error here is the import's own, such as a line that cannot be read, and not a refused
  // batch; those come in the summary.
  if (!summary) return std::unexpected(std::move(summary).error());
  DataWriteResult result;
  result.points_written = summary->imported;
  result.points_rejected = summary->rejected;
  // Left empty at 0, so that the answer carries no such field in the normal case.
  if (summary->unknown > 0) result.points_unknown = summary->unknown;
  // One entry for each refused batch, not for each point. Both lists grow together, so an error
  // and its record share one index; the line is 0 because a batch names none.
  for (auto& refused : summary->write_errors) {
    auto failure = utils::Error::wrap("批次写入失败", std::move(refused)).with_key("batch_write_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    result.errors.push_back(failure.render());
    result.faults.push_back(utils::fault_record(0, failure));
  }
  result.duration = elapsed_ms(start);
  // Rests on the errors alone, so it is set after the loop has filled them.
  result.success = result.errors.empty();
  result.message = result.success ? fmt::format("成功写入 {} 个数据点", result.points_written)
                                  : fmt::format("写入完成，但有 {} 个错误", result.errors.size());
  // Added behind either message, as points without an answer are neither written nor refused for
  // certain.
  if (result.points_unknown)
    result.message += fmt::format("；{} 个数据点的请求未得到应答，服务器是否写入未知", *result.points_unknown);
  TESSALINE_LOG_INFO("数据写入完成: {} 个数据点，耗时 {}ms", result.points_written, result.duration);
  return result;
}

// Writes single points as one batch. A point that cannot be converted is reported and left out,
// and the rest are still sent.
ipc::CommandResult write_data_points(ConnectionService& service, const json& argument) {
  auto request = decode_request<BatchWriteRequest>(argument, "write_data_points", {{"connection_id", "connectionId"}});
  if (!request) return std::unexpected(std::move(request).error());
  TESSALINE_LOG_DEBUG("处理批量数据写入命令: {} -> {}, {} 个数据点", request->connection_id, request->database,
                      request->points.size());
  const auto start = std::chrono::steady_clock::now();
  auto client = client_of(service, request->connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Point times are instants, written in nanoseconds whatever precision the caller names.
  if (auto unit = precision_of(request->precision); !unit) return std::unexpected(std::move(unit).error());

  // Each field in one type for every point, the server's where the measurement has it (asked once
  // per measurement).
  std::map<std::string, services::data_write::Destination, std::less<>> destinations;
  // The lookup asks the server, so it is made once for each measurement: 1,000 points in two
  // measurements cost two lookups.
  for (const auto& point : request->points)
    if (!destinations.contains(point.measurement))
      destinations.emplace(point.measurement,
                           services::data_write::lookup_destination(*client, request->database, point.measurement));
  // Gives one result per point at the same index, which the loop below relies on. The types are
  // settled over all points together, so they must be passed in one call.
  auto lines = services::data_write::typed_point_lines(request->points, destinations);

  BatchWriteResult result;
  std::string body;
  // Indexes of the points that are in the body. Skipped points make it shorter than the request,
  // and it is what leads a failed batch back to its points.
  std::vector<std::size_t> sent;
  for (std::size_t index = 0; index < request->points.size(); ++index) {
    auto& line = lines[index];
    // Counted from 1 for the user: index 4 is reported as point 5, in the text and in the line.
    if (!line) {
      auto failure = utils::Error::wrap(fmt::format("数据点 {} 转换失败", index + 1), line.error())
                         .with_key("point_convert_failed", {std::to_string(index + 1)});
      TESSALINE_LOG_ERROR("{}", failure);
      result.errors.push_back(
          {request->points[index], failure.render(), index + 1, utils::fault_record(index + 1, failure)});
      continue;
    }
    // The break goes before each line but the first one sent. Testing the sent list and not the
    // index keeps the body from starting with an empty line when point 1 was left out.
    if (!sent.empty()) body.push_back('\n');
    body += *line;
    sent.push_back(index);
  }
  // Skips the request only when every point failed to convert. With no points at all both lists
  // are empty, and the call is still made, with an empty body and a count of 0.
  if (result.errors.empty() || !sent.empty()) {
    auto outcome = services::data_write::write_batch(*client, request->database, body, sent.size(),
                                                     database::LineWriteOptions{.precision = "ns", .gzip = true});
    if (!outcome.error) {
      result.points_written = sent.size();
      TESSALINE_LOG_DEBUG("成功批量写入 {} 个数据点", sent.size());
    } else {
      // A refused batch may have been kept in part, so the count comes from the outcome and not
      // from the list.
      result.points_written = outcome.written;
      auto failure = utils::Error::wrap("批量写入失败", std::move(*outcome.error)).with_key("points_write_failed");
      TESSALINE_LOG_ERROR("{}", failure);
      const auto message = failure.render();
      // The failure belongs to the batch as a whole, so every point sent is listed with it. With
      // 10 sent and 7 kept, the answer has 10 errors and 7 points written.
      for (auto index : sent)
        result.errors.push_back({request->points[index], message, index + 1, utils::fault_record(index + 1, failure)});
    }
  }
  result.duration = elapsed_ms(start);
  result.success = result.errors.empty();
  TESSALINE_LOG_INFO("批量数据写入完成: {} 个数据点，{} 个错误，耗时 {}ms", result.points_written, result.errors.size(),
                     result.duration);
  return result;
}

// Checks the text without a connection and stops at the first fault. A text that passes answers
// true; one that does not fails the command with the reason.
ipc::CommandResult validate_data_format(const std::string& text, DataFormat format) {
  TESSALINE_LOG_DEBUG("验证数据格式: {}", utils::wire_name(format));
  // A byte order mark is taken off first, as it would otherwise count as part of the first line or
  // value.
  const auto data = services::data_write::without_bom(text);
  if (format == DataFormat::Json) {
    try {
      // Only the syntax is checked: any well-formed JSON passes, whatever its shape. The parser
      // throws on a fault, which is turned into an error result here.
      auto parsed = json::parse(data);
      (void)parsed;
    } catch (const json::exception& error) {
      return std::unexpected(utils::Error::invalid_input(fmt::format("JSON 格式错误: {}", error.what()))
                                 .with_key("json_malformed", {error.what()}));
    }
    return json(true);
  }
  if (format == DataFormat::LineProtocol) {
    services::data_write::CheckedLine checked;
    // Counted from 1 and used only for the error, so it must follow every break, including those
    // inside a record.
    std::size_t line = 1;
    for (std::size_t at = 0; at < data.size();) {
      // A record may run over several text lines, so its end is found by the line protocol's rules
      // and not by the next break.
      const auto end = services::data_write::line_protocol_line_end(data, at, true);
      auto record = data.substr(at, end - at);
      // Breaks inside the record, counted before it is trimmed, for the line number below.
      const auto breaks = static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
      if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
      // The length 3 is given because the set ends in a NUL character, at which a plain string
      // literal would stop.
      const auto start = record.find_first_not_of(std::string_view(" \t\0", 3));
      // Blank records and comments are skipped, but they still move the line number on.
      if (start != std::string_view::npos && record[start] != '#') {
        auto valid = services::data_write::check_line(record.substr(start), true, Precision::Nanoseconds, checked);
        if (!valid) return std::unexpected(services::data_write::malformed_line_error(line, std::move(valid).error()));
      }
      line += 1 + breaks;
      at = end + 1;
    }
    return json(true);
  }
  // CSV as the import reads it: the header line's separator, quotes understood, blank lines skipped.
  auto first = data.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return std::unexpected(utils::Error::invalid_input("CSV 文件为空").with_key("csv_empty"));
  // Goes back to the start of that line, so its leading blanks stay part of the header. For two
  // empty lines and then "  time,value", the first character is at 4, the last break at 1, and the
  // header starts at 2.
  const auto line_start = data.rfind('\n', first);
  const auto header_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  // With a header and no further line this is npos, and substr then takes all that is left.
  const auto header_end = data.find('\n', header_start);
  services::data_write::CsvReader reader(
      services::data_write::detect_separator(data.substr(header_start, header_end - header_start)),
      1 + static_cast<std::size_t>(
              std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(header_start), '\n')));
  services::data_write::CsvRecord record;
  std::size_t position = header_start;
  std::optional<std::size_t> width;
  while (true) {
    auto read = reader.next(data, position, true, &record);
    // Three outcomes: an error such as broken quoting ends the check, false means the text is used
    // up, and true that the record has been filled.
    if (!read) return std::unexpected(std::move(read).error());
    if (!*read) break;
    if (record.blank()) continue;
    // The first record that is not blank, the header, sets the width for all others. With three
    // columns there, a row of two or of four is refused.
    if (!width) width = record.cells.size();
    if (record.cells.size() != *width)
      return std::unexpected(utils::Error::invalid_input(fmt::format("第 {} 行列数不匹配", reader.record_line()))
                                 .with_key("csv_column_count", {std::to_string(reader.record_line())}));
  }
  return json(true);
}

// Shows the first lines a write would be made from, without a connection. Being cut after the
// conversion, it fails for a fault anywhere in the text, even beyond the lines shown.
ipc::CommandResult preview_data_conversion(const std::string& data, DataFormat format, const std::string& measurement,
                                           std::optional<std::uint64_t> limit) {
  TESSALINE_LOG_DEBUG("预览数据转换: {}", utils::wire_name(format));
  // Held as a Result so that the conversion below can put its failure in the same variable; line
  // protocol is already in its final form and keeps this value.
  utils::Result<std::string> text = std::string(services::data_write::without_bom(data));
  if (format != DataFormat::LineProtocol)
    text = services::data_write::convert_text(input_format(format), data,
                                              services::data_write::SourceOptions{.measurement = measurement});
  if (!text) return std::unexpected(std::move(text).error());
  auto lines = services::data_write::split_data_lines(*text);
  // Ten lines unless told otherwise, and no more than there are: of 25 lines, no limit gives 10, a
  // limit of 50 gives 25, and 0 an empty text.
  const auto kept = std::min<std::uint64_t>(limit.value_or(10), lines.size());
  std::string preview;
  for (std::size_t index = 0; index < kept; ++index) {
    // Breaks go between the lines only, so the preview does not end in one.
    if (index > 0) preview.push_back('\n');
    preview.append(lines[index]);
  }
  return json(std::move(preview));
}

}  // namespace

void register_data_write_commands(ipc::CommandTable& table) {
  using Service = std::shared_ptr<ConnectionService>;
  // Both write commands take the request as plain JSON, because its aliases have to be renamed
  // before a typed record can be decoded.
  table.add_async("write_data", {"connectionService", "request"},
                  [](Service service, json request) { return write_data(*service, request); });
  table.add_async("write_data_points", {"connectionService", "request"},
                  [](Service service, json request) { return write_data_points(*service, request); });
  // The measurement is accepted as an argument but plays no part in the check, whatever the
  // format.
  table.add_async("validate_data_format", {"data", "format", "measurement"},
                  [](std::string data, DataFormat format, std::string measurement) {
                    (void)measurement;
                    return validate_data_format(data, format);
                  });
  table.add_async("preview_data_conversion", {"data", "format", "measurement", "limit"},
                  [](std::string data, DataFormat format, std::string measurement, std::optional<std::uint64_t> limit) {
                    return preview_data_conversion(data, format, measurement, limit);
                  });
}

}  // namespace tessaline::commands
