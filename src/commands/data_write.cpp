// The data-write family: text, points and their checks written as line protocol.
#include "commands/register.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/client.hpp"
#include "database/connection.hpp"
#include "ipc/command.hpp"
#include "services/connection_service.hpp"
#include "services/data_write/batch_write.hpp"
#include "services/data_write/converters.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"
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

enum class DataFormat { LineProtocol, Csv, Json };

struct WriteOptions {
  std::optional<std::string> precision;
  std::optional<std::string> retention_policy;
  std::optional<std::string> consistency;
  std::optional<std::uint64_t> batch_size;
};

struct DataWriteRequest {
  std::string connection_id;
  std::string database;
  std::string measurement;
  DataFormat format = DataFormat::LineProtocol;
  std::string data;
  std::optional<WriteOptions> options;
};

struct DataWriteResult {
  bool success = true;
  std::string message;
  std::uint64_t points_written = 0;
  std::vector<std::string> errors;
  std::uint64_t duration = 0;
  //! Points of refused batches that the server kept nevertheless are in points_written; these it did not keep.
  std::uint64_t points_rejected = 0;
};

struct BatchWriteRequest {
  std::string connection_id;
  std::string database;
  std::vector<DataPoint> points;
  std::optional<std::string> precision;
};

struct PointWriteError {
  DataPoint point;
  std::string error;
  std::uint64_t line = 0;
};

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
  static const utils::RecordCodec codec{
      "DataWriteResult",
      utils::field<&R::success>("success"),
      utils::field<&R::message>("message"),
      utils::field<&R::points_written>("points_written"),
      utils::field<&R::errors>("errors"),
      utils::field<&R::duration>("duration"),
      utils::field<&R::points_rejected>("points_rejected"),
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

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

//! Moves `alias` to `key`; both at once is a duplicate.
utils::Status take_alias(json& object, const char* key, const char* alias) {
  if (!object.is_object() || !object.contains(alias)) return {};
  if (object.contains(key)) return std::unexpected(utils::Error(fmt::format("duplicate field `{}`", key)));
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
  auto fail = [&](const utils::Error& reason) {
    return utils::Error(ipc::command_detail::invalid_args("request", command, reason.render()), reason.kind());
  };
  for (const auto& [key, alias] : aliases)
    if (auto taken = take_alias(value, key, alias); !taken) return std::unexpected(fail(taken.error()));
  if (nested && value.is_object() && value.contains(nested))
    for (const auto& [key, alias] : nested_aliases)
      if (auto taken = take_alias(value[nested], key, alias); !taken) return std::unexpected(fail(taken.error()));
  auto decoded = utils::from_json_value<R>(value);
  if (!decoded) return std::unexpected(fail(decoded.error()));
  return std::move(*decoded);
}

utils::Result<database::DatabaseClient> client_of(ConnectionService& service, const std::string& id) {
  auto client = service.manager().get_connection(id);
  if (!client) {
    auto message = fmt::format("获取连接失败: {}", database::error_display_text(client.error()));
    TESSALINE_LOG_ERROR("{}", message);
    return std::unexpected(utils::Error(std::move(message)));
  }
  return std::move(*client);
}

utils::Result<Precision> precision_of(const std::optional<std::string>& text) {
  if (!text || text->empty()) return Precision::Nanoseconds;
  auto precision = services::data_write::parse_precision(*text);
  if (!precision)
    return std::unexpected(utils::Error(fmt::format("不支持的时间精度: {}（可用 ns、us、ms、s）", *text)));
  return *precision;
}

//! The line-protocol text of a data text; CSV and JSON times in `unit`.
utils::Result<std::string> converted(DataFormat format, const std::string& data, const std::string& measurement,
                                     Precision unit) {
  utils::Result<std::string> text = data;
  if (format == DataFormat::Csv) text = services::data_write::parse_csv_points(data, measurement, unit);
  if (format == DataFormat::Json) text = services::data_write::parse_json_points(data, measurement, unit);
  if (!text) return std::unexpected(std::move(text).error());
  return std::move(*text);
}

ipc::CommandResult write_data(ConnectionService& service, const json& argument) {
  auto request =
      decode_request<DataWriteRequest>(argument, "write_data", {{"connection_id", "connectionId"}}, "options",
                                       {{"retention_policy", "retentionPolicy"}, {"batch_size", "batchSize"}});
  if (!request) return std::unexpected(std::move(request).error());
  TESSALINE_LOG_DEBUG("处理数据写入命令: {} -> {}", request->connection_id, request->database);
  const auto start = std::chrono::steady_clock::now();
  auto client = client_of(service, request->connection_id);
  if (!client) return std::unexpected(std::move(client).error());

  const WriteOptions options = request->options.value_or(WriteOptions{});
  const std::uint64_t batch_size = options.batch_size.value_or(1000);
  if (batch_size == 0) return std::unexpected(utils::Error("batch_size 必须至少为 1"));
  auto unit = precision_of(options.precision);
  if (!unit) return std::unexpected(std::move(unit).error());
  auto text = converted(request->format, request->data, request->measurement, *unit);
  if (!text) return std::unexpected(std::move(text).error());

  // Converted CSV and JSON times are nanoseconds; line protocol keeps the caller's unit.
  database::LineWriteOptions write{.precision = std::string(services::data_write::precision_name(
                                       request->format == DataFormat::LineProtocol ? *unit : Precision::Nanoseconds)),
                                   .retention_policy = options.retention_policy,
                                   .consistency = options.consistency,
                                   .gzip = true};
  auto lines = services::data_write::split_data_lines(*text);
  DataWriteResult result;
  std::string body;
  for (std::size_t first = 0; first < lines.size(); first += batch_size) {
    const auto count = std::min<std::size_t>(batch_size, lines.size() - first);
    body.clear();
    for (std::size_t index = first; index < first + count; ++index) {
      if (index > first) body.push_back('\n');
      body.append(lines[index]);
    }
    auto outcome = services::data_write::write_batch(*client, request->database, body, count, write);
    result.points_written += outcome.written;
    if (!outcome.error) {
      TESSALINE_LOG_DEBUG("成功写入 {} 个数据点", count);
      continue;
    }
    result.points_rejected += outcome.lines - outcome.written;
    auto message = fmt::format("批次写入失败: {}", database::error_display_text(*outcome.error));
    TESSALINE_LOG_ERROR("{}", message);
    result.errors.push_back(std::move(message));
  }
  result.duration = elapsed_ms(start);
  result.success = result.errors.empty();
  result.message = result.success ? fmt::format("成功写入 {} 个数据点", result.points_written)
                                  : fmt::format("写入完成，但有 {} 个错误", result.errors.size());
  TESSALINE_LOG_INFO("数据写入完成: {} 个数据点，耗时 {}ms", result.points_written, result.duration);
  return result;
}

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

  BatchWriteResult result;
  std::string body;
  std::vector<std::size_t> sent;
  for (std::size_t index = 0; index < request->points.size(); ++index) {
    auto line = services::data_write::data_point_to_line(request->points[index]);
    if (!line) {
      auto message = fmt::format("数据点 {} 转换失败: {}", index + 1, line.error().render());
      TESSALINE_LOG_ERROR("{}", message);
      result.errors.push_back({request->points[index], std::move(message), index + 1});
      continue;
    }
    if (!sent.empty()) body.push_back('\n');
    body += *line;
    sent.push_back(index);
  }
  if (result.errors.empty() || !sent.empty()) {
    auto outcome = services::data_write::write_batch(*client, request->database, body, sent.size(),
                                                     database::LineWriteOptions{.precision = "ns", .gzip = true});
    if (!outcome.error) {
      result.points_written = sent.size();
      TESSALINE_LOG_DEBUG("成功批量写入 {} 个数据点", sent.size());
    } else {
      result.points_written = outcome.written;
      auto message = fmt::format("批量写入失败: {}", database::error_display_text(*outcome.error));
      TESSALINE_LOG_ERROR("{}", message);
      for (auto index : sent) result.errors.push_back({request->points[index], message, index + 1});
    }
  }
  result.duration = elapsed_ms(start);
  result.success = result.errors.empty();
  TESSALINE_LOG_INFO("批量数据写入完成: {} 个数据点，{} 个错误，耗时 {}ms", result.points_written, result.errors.size(),
                     result.duration);
  return result;
}

ipc::CommandResult validate_data_format(const std::string& data, DataFormat format) {
  TESSALINE_LOG_DEBUG("验证数据格式: {}", utils::wire_name(format));
  if (format == DataFormat::Json) {
    try {
      auto parsed = json::parse(data);
      (void)parsed;
    } catch (const json::exception& error) {
      return std::unexpected(utils::Error(fmt::format("JSON 格式错误: {}", error.what())));
    }
    return json(true);
  }
  auto lines = services::data_write::split_data_lines(data);
  if (format == DataFormat::LineProtocol) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
      auto line = utils::trim_white_space(lines[index]);
      if (line.empty()) continue;
      auto gap = line.find_first_of(" \t");
      if (gap == std::string_view::npos || utils::trim_white_space(line.substr(gap)).empty())
        return std::unexpected(utils::Error(fmt::format("第 {} 行格式错误：至少需要测量名和字段", index + 1)));
    }
    return json(true);
  }
  if (lines.empty()) return std::unexpected(utils::Error("CSV 文件为空"));
  const auto commas = std::count(lines[0].begin(), lines[0].end(), ',');
  for (std::size_t index = 1; index < lines.size(); ++index)
    if (std::count(lines[index].begin(), lines[index].end(), ',') != commas)
      return std::unexpected(utils::Error(fmt::format("第 {} 行列数不匹配", index + 1)));
  return json(true);
}

ipc::CommandResult preview_data_conversion(const std::string& data, DataFormat format, const std::string& measurement,
                                           std::optional<std::uint64_t> limit) {
  TESSALINE_LOG_DEBUG("预览数据转换: {}", utils::wire_name(format));
  auto text = converted(format, data, measurement, Precision::Nanoseconds);
  if (!text) return std::unexpected(std::move(text).error());
  auto lines = services::data_write::split_data_lines(*text);
  const auto kept = std::min<std::uint64_t>(limit.value_or(10), lines.size());
  std::string preview;
  for (std::size_t index = 0; index < kept; ++index) {
    if (index > 0) preview.push_back('\n');
    preview.append(lines[index]);
  }
  return json(std::move(preview));
}

}  // namespace

void register_data_write_commands(ipc::CommandTable& table) {
  using Service = std::shared_ptr<ConnectionService>;
  table.add_async("write_data", {"connectionService", "request"},
                  [](Service service, json request) { return write_data(*service, request); });
  table.add_async("write_data_points", {"connectionService", "request"},
                  [](Service service, json request) { return write_data_points(*service, request); });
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
