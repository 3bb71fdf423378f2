#pragma once
// The time range argument of the performance commands.
#include <expected>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/error.hpp"
#include "utils/json_decode.hpp"
#include "utils/rfc3339.hpp"

namespace tessaline::commands {

//! Two instants, as an object with "start" and "end" or a two-element array of texts.
struct PerformanceTimeRange {
  utils::UtcTime start{};
  utils::UtcTime end{};
};

}  // namespace tessaline::commands

template <>
struct tessaline::utils::Decoder<tessaline::commands::PerformanceTimeRange> {
  static constexpr std::string_view expecting() { return "an object with the keys start and end"; }
  static utils::Result<tessaline::commands::PerformanceTimeRange> decode(const Json& value) {
    const Json* start = nullptr;
    const Json* end = nullptr;
    if (value.is_object()) {
      auto found_start = value.find("start");
      auto found_end = value.find("end");
      if (found_start == value.end()) return std::unexpected(utils::Error("missing field `start`"));
      if (found_end == value.end()) return std::unexpected(utils::Error("missing field `end`"));
      start = &*found_start;
      end = &*found_end;
    } else if (value.is_array()) {
      if (value.size() != 2)
        return std::unexpected(
            utils::Error(fmt::format("invalid length {}, expected struct TimeRange with 2 elements", value.size())));
      start = &value[0];
      end = &value[1];
    } else {
      return std::unexpected(utils::Error("invalid type: expected struct TimeRange"));
    }
    tessaline::commands::PerformanceTimeRange range;
    for (auto [json, out] : {std::pair{start, &range.start}, std::pair{end, &range.end}}) {
      if (!json->is_string()) return std::unexpected(utils::Error("invalid type: expected a date-time string"));
      auto parsed = parse_rfc3339(json->get<std::string>());
      if (!parsed) return std::unexpected(parsed.error());
      *out = *parsed;
    }
    return range;
  }
};
