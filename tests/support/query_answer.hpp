#pragma once
// A statement command's answer read as the page reads it: "data" that names the rows of the series
// becomes those rows, every row of every series in order.
#include <nlohmann/json.hpp>

#include "database/model/query_result.hpp"

namespace tessaline::testing {

inline nlohmann::json as_the_page_reads(nlohmann::json answer) {
  auto data = answer.find("data");
  if (data == answer.end() || *data != database::DATA_OF_RESULTS) return answer;
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& item : answer["results"])
    if (item["series"].is_array())
      for (const auto& series : item["series"])
        for (const auto& row : series["values"]) rows.push_back(row);
  *data = std::move(rows);
  return answer;
}

}  // namespace tessaline::testing
