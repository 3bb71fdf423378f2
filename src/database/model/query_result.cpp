#include "database/model/query_result.hpp"

#include <cmath>

#include "database/model/json_writer.hpp"

namespace tessaline::database {
namespace {

template <class T>
void optional_or_null(JsonWriter& writer, std::string_view key, const std::optional<T>& value) {
  writer.key(key);
  if (!value) {
    writer.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    writer.number(*value);
  } else if constexpr (std::is_signed_v<T>) {
    writer.integer(*value);
  } else {
    writer.unsigned_integer(*value);
  }
}

template <class T>
void optional_or_left_out(JsonWriter& writer, std::string_view key, const std::optional<T>& value) {
  if (value) optional_or_null(writer, key, value);
}

void write_series(JsonWriter& writer, const Series& series) {
  writer.begin_object();
  writer.key("name");
  writer.string(series.name);
  writer.key("columns");
  writer.begin_array();
  for (const auto& column : series.columns) writer.string(column);
  writer.end_array();
  writer.key("values");
  writer.rows(series.values);
  writer.key("tags");
  if (!series.tags) {
    writer.null();
  } else {
    writer.begin_object();
    for (const auto& [key, value] : *series.tags) {
      writer.key(key);
      writer.string(value);
    }
    writer.end_object();
  }
  writer.end_object();
}

void write_step(JsonWriter& writer, const ExecutionPlanStep& step) {
  writer.begin_object();
  writer.key("operation");
  writer.string(step.operation);
  optional_or_null(writer, "cost", step.cost);
  optional_or_null(writer, "rows", step.rows);
  optional_or_left_out(writer, "details", step.details);
  if (step.children) {
    writer.key("children");
    writer.begin_array();
    for (const auto& child : *step.children) write_step(writer, child);
    writer.end_array();
  }
  writer.end_object();
}

void write_result(JsonWriter& writer, const QueryResult& result) {
  writer.begin_object();
  writer.key("results");
  writer.begin_array();
  for (const auto& item : result.results) {
    writer.begin_object();
    writer.key("series");
    if (!item.series) {
      writer.null();
    } else {
      writer.begin_array();
      for (const auto& series : *item.series) write_series(writer, series);
      writer.end_array();
    }
    optional_or_null(writer, "error", item.error);
    writer.end_object();
  }
  writer.end_array();
  optional_or_null(writer, "executionTime", result.execution_time);
  optional_or_null(writer, "rowCount", result.row_count);
  optional_or_null(writer, "error", result.error);
  if (result.messages) {
    writer.key("messages");
    writer.begin_array();
    for (const auto& message : *result.messages) {
      writer.begin_object();
      writer.key("type");
      writer.string(message_type_name(message.type));
      writer.key("timestamp");
      writer.string(utils::format_rfc3339(message.timestamp));
      writer.key("message");
      writer.string(message.message);
      optional_or_left_out(writer, "details", message.details);
      optional_or_left_out(writer, "sqlStatement", message.sql_statement);
      writer.end_object();
    }
    writer.end_array();
  }
  if (const auto& statistics = result.statistics) {
    writer.key("statistics");
    writer.begin_object();
    optional_or_left_out(writer, "affectedRows", statistics->affected_rows);
    optional_or_left_out(writer, "insertedRows", statistics->inserted_rows);
    optional_or_left_out(writer, "updatedRows", statistics->updated_rows);
    optional_or_left_out(writer, "deletedRows", statistics->deleted_rows);
    optional_or_left_out(writer, "warnings", statistics->warnings);
    optional_or_left_out(writer, "errors", statistics->errors);
    writer.end_object();
  }
  if (const auto& plan = result.execution_plan) {
    writer.key("executionPlan");
    writer.begin_object();
    writer.key("steps");
    writer.begin_array();
    for (const auto& step : plan->steps) write_step(writer, step);
    writer.end_array();
    optional_or_left_out(writer, "totalCost", plan->total_cost);
    optional_or_left_out(writer, "estimatedRows", plan->estimated_rows);
    writer.end_object();
  }
  if (const auto& aggregations = result.aggregations) {
    writer.key("aggregations");
    writer.begin_object();
    optional_or_left_out(writer, "count", aggregations->count);
    optional_or_left_out(writer, "sum", aggregations->sum);
    optional_or_left_out(writer, "avg", aggregations->avg);
    optional_or_left_out(writer, "max", aggregations->max);
    optional_or_left_out(writer, "min", aggregations->min);
    writer.end_object();
  }
  optional_or_left_out(writer, "sqlType", result.sql_type);
  if (result.data.present()) {
    writer.key("data");
    if (const Rows* own = result.data.rows()) {
      writer.rows(*own);
    } else {
      writer.begin_array();
      for (const auto& item : result.results)
        if (item.series)
          for (const auto& series : *item.series) writer.row_elements(series.values);
      writer.end_array();
    }
  }
  if (result.columns) {
    writer.key("columns");
    writer.begin_array();
    for (const auto& column : *result.columns) writer.string(column);
    writer.end_array();
  }
  writer.end_object();
}

std::size_t estimated_size(const QueryResult& result) {
  std::size_t bytes = 256;
  auto rows_bytes = [](const Rows& rows) { return rows.memory_bytes(); };
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series) bytes += rows_bytes(series.values);
  if (const Rows* own = result.data.rows())
    bytes += rows_bytes(*own);
  else if (result.data.from_series())
    bytes *= 2;
  return bytes;
}

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(*value)) return nullptr;
  }
  return *value;
}

template <class T>
void put_if_present(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = optional_value(value);
}

Json rows_value(const Rows& rows) {
  Json array = Json::array();
  for (auto row : rows) {
    Json cells = Json::array();
    for (auto cell : row) {
      if (cell.kind() == CellKind::Float && !std::isfinite(cell.number()))
        cells.push_back(nullptr);
      else
        cells.push_back(cell.to_json());
    }
    array.push_back(std::move(cells));
  }
  return array;
}

Json step_value(const ExecutionPlanStep& step) {
  Json value = {
      {"operation", step.operation}, {"cost", optional_value(step.cost)}, {"rows", optional_value(step.rows)}};
  put_if_present(value, "details", step.details);
  if (step.children) {
    Json children = Json::array();
    for (const auto& child : *step.children) children.push_back(step_value(child));
    value["children"] = std::move(children);
  }
  return value;
}

}  // namespace

std::string_view message_type_name(MessageType type) {
  switch (type) {
    case MessageType::Success:
      return "success";
    case MessageType::Warning:
      return "warning";
    case MessageType::Error:
      return "error";
    case MessageType::Info:
      return "info";
  }
  return "info";
}

std::size_t QueryResult::data_row_count() const {
  std::size_t count = 0;
  if (const Rows* own = data.rows()) return own->size();
  if (data.from_series())
    for (const auto& item : results)
      if (item.series)
        for (const auto& series : *item.series) count += series.values.size();
  return count;
}

QueryResult build_query_result(std::vector<std::string> columns, Rows rows, std::uint64_t execution_time_ms) {
  QueryResult result;
  QueryResultItem item;
  const std::size_t row_count = rows.size();
  if (!columns.empty() || !rows.empty()) {
    item.series.emplace();
    item.series->push_back(Series{.name = "query_result", .columns = columns, .values = std::move(rows), .tags = {}});
  }
  result.results.push_back(std::move(item));
  result.execution_time = execution_time_ms;
  result.row_count = row_count;
  result.data = ResultData::of_series();
  result.columns = std::move(columns);
  return result;
}

QueryResult query_result_from_items(std::vector<QueryResultItem> items, std::uint64_t execution_time_ms) {
  QueryResult result;
  std::uint64_t rows = 0;
  for (const auto& item : items)
    if (item.series)
      for (const auto& series : *item.series) {
        rows += series.values.size();
        if (!result.columns) result.columns = series.columns;
      }
  if (!result.columns) result.columns.emplace();
  result.results = std::move(items);
  if (result.results.empty()) result.results.emplace_back();
  result.execution_time = execution_time_ms;
  result.row_count = rows;
  result.data = ResultData::of_series();
  return result;
}

void write_query_result(const QueryResult& result, std::string& out) {
  JsonWriter writer(out);
  write_result(writer, result);
}

std::string query_result_to_json(const QueryResult& result) {
  std::string out;
  out.reserve(estimated_size(result));
  write_query_result(result, out);
  return out;
}

std::string query_result_to_pretty_json(const QueryResult& result) {
  std::string out;
  out.reserve(estimated_size(result) * 2);
  JsonWriter writer(out, 2);
  write_result(writer, result);
  return out;
}

Json query_result_to_value(const QueryResult& result) {
  Json value = Json::object();
  Json results = Json::array();
  for (const auto& item : result.results) {
    Json item_value = {{"series", nullptr}, {"error", optional_value(item.error)}};
    if (item.series) {
      Json series_list = Json::array();
      for (const auto& series : *item.series) {
        Json tags = nullptr;
        if (series.tags) tags = Json(*series.tags);
        series_list.push_back({{"name", series.name},
                               {"columns", series.columns},
                               {"values", rows_value(series.values)},
                               {"tags", std::move(tags)}});
      }
      item_value["series"] = std::move(series_list);
    }
    results.push_back(std::move(item_value));
  }
  value["results"] = std::move(results);
  value["executionTime"] = optional_value(result.execution_time);
  value["rowCount"] = optional_value(result.row_count);
  value["error"] = optional_value(result.error);
  if (result.messages) {
    Json messages = Json::array();
    for (const auto& message : *result.messages) {
      Json entry = {{"type", message_type_name(message.type)},
                    {"timestamp", utils::format_rfc3339(message.timestamp)},
                    {"message", message.message}};
      put_if_present(entry, "details", message.details);
      put_if_present(entry, "sqlStatement", message.sql_statement);
      messages.push_back(std::move(entry));
    }
    value["messages"] = std::move(messages);
  }
  if (const auto& statistics = result.statistics) {
    Json entry = Json::object();
    put_if_present(entry, "affectedRows", statistics->affected_rows);
    put_if_present(entry, "insertedRows", statistics->inserted_rows);
    put_if_present(entry, "updatedRows", statistics->updated_rows);
    put_if_present(entry, "deletedRows", statistics->deleted_rows);
    put_if_present(entry, "warnings", statistics->warnings);
    put_if_present(entry, "errors", statistics->errors);
    value["statistics"] = std::move(entry);
  }
  if (const auto& plan = result.execution_plan) {
    Json steps = Json::array();
    for (const auto& step : plan->steps) steps.push_back(step_value(step));
    Json entry = {{"steps", std::move(steps)}};
    put_if_present(entry, "totalCost", plan->total_cost);
    put_if_present(entry, "estimatedRows", plan->estimated_rows);
    value["executionPlan"] = std::move(entry);
  }
  if (const auto& aggregations = result.aggregations) {
    Json entry = Json::object();
    put_if_present(entry, "count", aggregations->count);
    put_if_present(entry, "sum", aggregations->sum);
    put_if_present(entry, "avg", aggregations->avg);
    put_if_present(entry, "max", aggregations->max);
    put_if_present(entry, "min", aggregations->min);
    value["aggregations"] = std::move(entry);
  }
  put_if_present(value, "sqlType", result.sql_type);
  if (result.data.present()) {
    Json data = Json::array();
    if (const Rows* own = result.data.rows()) {
      data = rows_value(*own);
    } else {
      for (const auto& item : result.results)
        if (item.series)
          for (const auto& series : *item.series)
            for (auto& row : rows_value(series.values)) data.push_back(std::move(row));
    }
    value["data"] = std::move(data);
  }
  if (result.columns) value["columns"] = *result.columns;
  return value;
}

}  // namespace tessaline::database
