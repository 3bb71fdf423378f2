/*
 * Chooses the source that reads a given input format and runs both passes over it in one thread.
 * `text_source` and `file_source` differ only in the reader they hand to `make_source`;
 * `convert_text` and the two `parse_` functions all end in `convert_source`. That function keeps
 * the order a source needs: destination first, then survey and merge of the pieces, settle,
 * rewind, and convert. Nothing is converted until the whole input has passed the first pass.
 */
#include "services/data_write/formats.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "services/data_write/text_sources.hpp"

namespace tessaline::services::data_write {

using utils::Error;
using utils::Result;
using utils::Status;

Error row_error(std::uint64_t line, Error cause) {
  return Error::wrap(fmt::format("第 {} 行", line), std::move(cause)).with_key("row_failed", {std::to_string(line)});
}

Error column_count_error(std::uint64_t line) {
  return Error::invalid_input(fmt::format("第 {} 行列数不匹配", line))
      .with_key("csv_column_count", {std::to_string(line)});
}

namespace {

std::unique_ptr<ImportSource> make_source(InputFormat format, std::unique_ptr<TextReader> reader,
                                          SourceOptions options) {
  switch (format) {
    case InputFormat::Csv:
      return csv_source(std::move(reader), std::move(options));
    case InputFormat::Json:
      return json_source(std::move(reader), std::move(options));
    case InputFormat::LineProtocol:
      // Line protocol leaves the switch for the return below, so every path of the function
      // returns a source.
      break;
  }
  return line_protocol_source(std::move(reader), std::move(options));
}

}  // namespace

std::optional<InputFormat> parse_input_format(std::string_view text) {
  if (text == "csv") return InputFormat::Csv;
  if (text == "json") return InputFormat::Json;
  if (text == "line_protocol") return InputFormat::LineProtocol;
  return std::nullopt;
}

std::unique_ptr<ImportSource> text_source(InputFormat format, std::string_view text, SourceOptions options) {
  return make_source(format, memory_reader(text), std::move(options));
}

Result<std::unique_ptr<ImportSource>> file_source(InputFormat format, const std::filesystem::path& path,
                                                  SourceOptions options) {
  TESSALINE_ASSIGN_OR_RETURN(auto reader, file_reader(path));
  return make_source(format, std::move(reader), std::move(options));
}

Result<std::string> convert_text(InputFormat format, std::string_view text, const SourceOptions& options,
                                 const Destination& destination) {
  auto source = text_source(format, text, options);
  return convert_source(*source, destination);
}

Result<std::string> convert_source(ImportSource& input, const Destination& destination) {
  auto* source = &input;
  // Must come before the first survey, since settling weighs what the destination holds against
  // what the input showed.
  source->use_destination(destination);
  std::optional<RowFault> first;
  // Reading stops after the first piece with a fault: pieces come in input order, so a later one
  // cannot hold an earlier fault.
  while (!first) {
    TESSALINE_ASSIGN_OR_RETURN(auto piece, source->next_piece());
    if (!piece) break;
    auto survey = source->survey(*piece);
    first = survey->fault;
    TESSALINE_RETURN_IF_ERROR(source->merge(*survey));
  }
  auto settled = source->settle(FieldKinds{});
  if (!settled.empty() && (!first || settled.front().line < first->line)) first = settled.front();
  if (first) return std::unexpected(std::move(first->error));
  TESSALINE_RETURN_IF_ERROR(source->rewind());
  std::string out;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(auto piece, source->next_piece());
    if (!piece) break;
    auto converted = source->convert(*piece);
    if (!converted.faults.empty()) return std::unexpected(std::move(converted.faults.front().error));
    // A piece without output adds no separator, which keeps empty lines out of the joined text.
    if (converted.body.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += converted.body;
  }
  return out;
}

Result<std::optional<RowTimes>> row_times_of(std::optional<std::uint64_t> step, const std::optional<std::string>& start,
                                             Precision unit) {
  if (!step && !start) return std::nullopt;
  if (step && *step == 0)
    return std::unexpected(Error::invalid_input("row_time_step 必须至少为 1").with_key("row_time_step_zero"));
  RowTimes times;
  // One unit read as a time gives the nanoseconds per unit: a step of 5 in milliseconds becomes 5
  // × 1,000,000 = 5,000,000. The step is capped at INT64_MAX before the cast so that a huge
  // unsigned value cannot turn negative, and a product past 64 bits is refused.
  const auto factor = parse_import_timestamp("1", unit);
  if (!factor || __builtin_mul_overflow(static_cast<std::int64_t>(std::min<std::uint64_t>(step.value_or(1), INT64_MAX)),
                                        *factor, &times.step))
    return std::unexpected(Error::invalid_input(fmt::format("row_time_step 过大: {}", *step))
                               .with_key("row_time_step_too_large", {std::to_string(*step)}));
  TESSALINE_ASSIGN_OR_RETURN(times.start, parse_import_timestamp(start.value_or(""), unit));
  return times;
}

Result<std::string> parse_csv_points(std::string_view data, std::string_view measurement, Precision unit) {
  // Checked after the byte-order mark is dropped, so a text holding nothing but the mark counts as
  // empty too.
  if (without_bom(data).empty()) return std::unexpected(csv_empty_error());
  return convert_text(InputFormat::Csv, data, SourceOptions{.measurement = std::string(measurement), .unit = unit});
}

Result<std::string> parse_json_points(std::string_view data, std::string_view measurement, Precision unit) {
  // `unit_given` keeps its default of true, so whole-number times are read in `unit` and not by
  // their size.
  return convert_text(InputFormat::Json, data, SourceOptions{.measurement = std::string(measurement), .unit = unit});
}

}  // namespace tessaline::services::data_write
