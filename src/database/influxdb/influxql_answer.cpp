#include "database/influxdb/influxql_answer.hpp"

#include <cstdlib>
#include <optional>

#include <simdjson.h>

namespace tessaline::database::influxdb {
namespace {

namespace od = simdjson::ondemand;

constexpr const char* MISSING_RESULTS = "响应格式错误：缺少 results 字段";
constexpr const char* MISSING_COLUMNS = "缺少 columns 字段";

//! A reading failure that is not a syntax error; thrown through the walk, caught at its top.
struct Unreadable {
  std::string text;
};

Json to_json(od::value value);

Json number_to_json(od::value value) {
  od::number number;
  if (value.get_number().get(number) == simdjson::SUCCESS) {
    switch (number.get_number_type()) {
      case od::number_type::signed_integer:
        return number.get_int64();
      case od::number_type::unsigned_integer:
        return number.get_uint64();
      case od::number_type::floating_point_number:
        return number.get_double();
    }
  }
  // Integers beyond 64 bits: the nearest double, as a general JSON reader gives.
  std::string token(value.raw_json_token());
  return std::strtod(token.c_str(), nullptr);
}

Json to_json(od::value value) {
  switch (value.type()) {
    case od::json_type::array: {
      Json array = Json::array();
      for (auto element : value.get_array()) array.push_back(to_json(element.value()));
      return array;
    }
    case od::json_type::object: {
      Json object = Json::object();
      for (auto field : value.get_object()) {
        std::string key(field.unescaped_key().value());
        object[key] = to_json(field.value());
      }
      return object;
    }
    case od::json_type::number:
      return number_to_json(value);
    case od::json_type::string:
      return std::string(std::string_view(value.get_string()));
    case od::json_type::boolean:
      return bool(value.get_bool());
    case od::json_type::null:
      if (!value.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
      return nullptr;
  }
  return nullptr;
}

//! One value of a row, stored by its type; arrays and objects as their compact text.
void add_cell(Rows& rows, od::value value) {
  switch (value.type()) {
    case od::json_type::number: {
      od::number number;
      if (value.get_number().get(number) == simdjson::SUCCESS) {
        switch (number.get_number_type()) {
          case od::number_type::signed_integer:
            rows.add_int(number.get_int64());
            return;
          case od::number_type::unsigned_integer:
            rows.add_uint(number.get_uint64());
            return;
          case od::number_type::floating_point_number:
            rows.add_float(number.get_double());
            return;
        }
      }
      std::string token(value.raw_json_token());
      rows.add_float(std::strtod(token.c_str(), nullptr));
      return;
    }
    case od::json_type::string:
      rows.add_text(std::string_view(value.get_string()));
      return;
    case od::json_type::boolean:
      rows.add_bool(bool(value.get_bool()));
      return;
    case od::json_type::null:
      if (!value.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
      rows.add_null();
      return;
    case od::json_type::array:
    case od::json_type::object:
      rows.add_json_text(to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

std::string text_of(od::value value) {
  if (value.type() == od::json_type::string) return std::string(std::string_view(value.get_string()));
  return to_json(value).dump();
}

Series read_series(od::value value, std::uint64_t& row_count) {
  if (value.type() != od::json_type::object) throw Unreadable{MISSING_COLUMNS};
  Series series;
  bool have_columns = false;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key();
    od::value member = field.value();
    if (key == "name") {
      if (member.type() == od::json_type::string) series.name = std::string(std::string_view(member.get_string()));
    } else if (key == "columns") {
      if (member.type() != od::json_type::array) continue;
      have_columns = true;
      for (auto element : member.get_array()) {
        od::value column = element.value();
        series.columns.push_back(column.type() == od::json_type::string
                                     ? std::string(std::string_view(column.get_string()))
                                     : std::string());
      }
    } else if (key == "values") {
      if (member.type() != od::json_type::array) continue;
      for (auto element : member.get_array()) {
        od::value cells = element.value();
        ++row_count;
        // A value that is not an array still counts, as an empty row.
        if (cells.type() == od::json_type::array)
          for (auto cell : cells.get_array()) add_cell(series.values, cell.value());
        series.values.end_row();
      }
    } else if (key == "tags") {
      if (member.type() != od::json_type::object) continue;
      auto& tags = series.tags.emplace();
      for (auto tag : member.get_object()) {
        std::string tag_key(tag.unescaped_key().value());
        tags[tag_key] = text_of(tag.value());
      }
    }
  }
  if (!have_columns) throw Unreadable{MISSING_COLUMNS};
  return series;
}

QueryResultItem read_result(od::value value, std::uint64_t& row_count) {
  QueryResultItem item;
  if (value.type() != od::json_type::object) return item;
  std::optional<std::string> error;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key();
    od::value member = field.value();
    if (key == "error") {
      // An error that is not a text says nothing readable; it is passed over.
      if (member.type() == od::json_type::string) error = std::string(std::string_view(member.get_string()));
    } else if (key == "series") {
      if (member.type() != od::json_type::array) continue;
      auto& series = item.series.emplace();
      for (auto element : member.get_array()) series.push_back(read_series(element.value(), row_count));
    }
  }
  if (error) throw Unreadable{*error};
  return item;
}

}  // namespace

std::expected<InfluxqlAnswer, InfluxqlAnswerError> read_influxql_answer(const std::string& body) {
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view view;
  if (body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING) {
    view = simdjson::padded_string_view(body.data(), body.size(), body.capacity());
  } else {
    copy.emplace(body);
    view = *copy;
  }
  od::parser parser;
  InfluxqlAnswer answer;
  try {
    od::document document = parser.iterate(view);
    if (document.type() != od::json_type::object) {
      // Still JSON? Only then is it an answer without results rather than no JSON at all.
      simdjson::dom::parser validator;
      simdjson::dom::element ignored;
      if (auto error = validator.parse(body).get(ignored); error != simdjson::SUCCESS)
        return std::unexpected(InfluxqlAnswerError{InfluxqlAnswerError::Kind::NotJson, simdjson::error_message(error)});
      return std::unexpected(InfluxqlAnswerError{InfluxqlAnswerError::Kind::Unreadable, MISSING_RESULTS});
    }
    bool have_results = false;
    for (auto field : document.get_object()) {
      std::string_view key = field.unescaped_key();
      od::value member = field.value();
      if (key != "results" || have_results || member.type() != od::json_type::array) continue;
      have_results = true;
      for (auto element : member.get_array()) answer.results.push_back(read_result(element.value(), answer.row_count));
    }
    if (!have_results)
      return std::unexpected(InfluxqlAnswerError{InfluxqlAnswerError::Kind::Unreadable, MISSING_RESULTS});
  } catch (const Unreadable& unreadable) {
    return std::unexpected(InfluxqlAnswerError{InfluxqlAnswerError::Kind::Unreadable, unreadable.text});
  } catch (const simdjson::simdjson_error& error) {
    return std::unexpected(InfluxqlAnswerError{InfluxqlAnswerError::Kind::NotJson, error.what()});
  }
  return answer;
}

}  // namespace tessaline::database::influxdb
