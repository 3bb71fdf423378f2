/*
 * Collects an IoTDB server's figures by running SHOW and COUNT statements one after another on the
 * given client and picking cells out of the answers. Connecting and SHOW VERSION must succeed; a
 * later statement that fails only leaves its figure out. Names of figures that were read gather in
 * a list, which finally tells `absent_all_but` what to leave alone. The region table is summed per
 * database by one helper, shared by the full reading and by `region_sizes`.
 */
#include "database/iotdb/server_metrics.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace tessaline::database::iotdb {
namespace {

//! The first cell of the first row of the answer, as a count.
std::optional<std::uint64_t> first_count(const database::QueryResult& result) {
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series)
        if (!series.values.empty() && !series.values[0].empty()) {
          auto cell = series.values[0][0];
          if (cell.is_number()) return to_count(cell.number());
          if (cell.is_text()) {
            std::uint64_t value = 0;
            auto text = cell.text();
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Text counts only if it is a whole number to its last character; otherwise the search
            // moves on to the next series.
            if (error == std::errc() && end == text.data() + text.size()) return value;
          }
        }
  return std::nullopt;
}

// Passes over series whose first cell is not text, so the result may come from a later one.
std::optional<std::string> first_text(const database::QueryResult& result) {
  for (const auto& item : result.results)
    if (item.series)
      for (const auto& series : *item.series)
        if (!series.values.empty() && !series.values[0].empty() && series.values[0][0].is_text())
          return std::string(series.values[0][0].text());
  return std::nullopt;
}

//! The column's index in the first series of the answer.
std::optional<std::size_t> column_of(const database::QueryResult& result, std::string_view name) {
  for (const auto& item : result.results)
    if (item.series && !item.series->empty()) {
      const auto& columns = item.series->front().columns;
      auto found = std::find(columns.begin(), columns.end(), name);
      // The first answer with a series decides; a column missing there is not looked for in later
      // ones.
      if (found == columns.end()) return std::nullopt;
      return static_cast<std::size_t>(found - columns.begin());
    }
  return std::nullopt;
}

// Column positions are found once and applied to the rows of all series. Without all three columns
// the map stays empty.
std::map<std::string, std::uint64_t> sizes_of(const database::QueryResult& regions) {
  std::map<std::string, std::uint64_t> sizes;
  auto type = column_of(regions, "Type"), database = column_of(regions, "Database"),
       size = column_of(regions, "TsFileSize");
  if (!type || !database || !size) return sizes;
  for (const auto& item : regions.results)
    if (item.series)
      for (const auto& series : *item.series)
        for (auto row : series.values) {
          // A row too short for the largest of the three positions is skipped before it is
          // indexed.
          if (row.size() <= std::max({*type, *database, *size})) continue;
          if (!row[*type].is_text() || row[*type].text() != "DataRegion" || !row[*database].is_text()) continue;
          // The entry is created before the size is read, so a database whose only size reads
          // "Unknown" still appears, with 0 bytes.
          auto& total = sizes[std::string(row[*database].text())];
          if (row[*size].is_text())
            if (auto bytes = parse_size_text(row[*size].text())) total += *bytes;
        }
  return sizes;
}

}  // namespace

utils::Result<RemoteSystemMetrics> read_server_metrics(IoTDBBackend& client) {
  auto* locked = &client;
  if (auto connected = locked->connect(); !connected)
    return std::unexpected(
        utils::Error(fmt::format("无法获取服务器指标: {}", connected.error().message()), connected.error())
            .quiet_causes()
            .with_key("server_metrics_failed"));
  RemoteSystemMetrics figures;
  figures.server_kind = "iotdb";
  figures.reading.at = utils::utc_now();
  std::vector<std::string> measured;
  if (auto version = locked->execute_query("SHOW VERSION"); version) {
    figures.version = first_text(*version);
  } else {
    return std::unexpected(
        utils::Error(fmt::format("无法获取服务器指标: {}", version.error().message()), version.error())
            .quiet_causes()
            .with_key("server_metrics_failed"));
  }
  if (figures.version) measured.push_back("version");
  if (auto groups = locked->get_storage_groups()) {
    figures.database_count = groups->size();
    measured.push_back("database_count");
  }
  // The condition stores the count and then tests whether there is one, so a count of 0 is still
  // listed as measured.
  if (auto series = locked->execute_query("COUNT TIMESERIES"))
    if ((figures.series_count = first_count(*series))) measured.push_back("series_count");
  // The number of devices is what fills `measurement_count` for this kind of server.
  if (auto devices = locked->execute_query("COUNT DEVICES"))
    if ((figures.measurement_count = first_count(*devices))) measured.push_back("measurement_count");
  if (auto regions = locked->execute_query("SHOW REGIONS")) {
    std::uint64_t bytes = 0;
    for (const auto& [database, size] : sizes_of(*regions)) bytes += size;
    figures.disk_used = bytes;
    measured.push_back("disk_used");
  }
  // SHOW QUERIES lists the statements running now, itself among them.
  if (auto running = locked->execute_query("SHOW QUERIES")) {
    auto rows = running->row_count.value_or(0);
    // Three rows mean two other statements; an empty answer stays at 0 instead of going below it.
    figures.active_queries = rows > 0 ? rows - 1 : 0;
    measured.push_back("active_queries");
  }
  // Has to come last, when `measured` is complete.
  absent_all_but(figures, measured, "IoTDB 的运行指标只经其指标服务（需在服务器上启用）提供，此连接读不到",
                 "iotdb_metrics_service_only");
  return figures;
}

// Splits at the first blank and needs an exact, upper-case unit after it. For "11.78 KB" the loop
// passes B, raises the factor to 1024 and matches KB: 11.78 * 1024 = 12062.72, counted as 12062.
std::optional<std::uint64_t> parse_size_text(std::string_view text) {
  auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  double amount = 0;
  auto number = text.substr(0, blank);
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), amount);
  if (error != std::errc() || end != number.data() + number.size() || amount < 0) return std::nullopt;
  // The order matters: each step to the right multiplies the factor by 1024.
  static constexpr std::string_view UNITS[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  auto unit = text.substr(blank + 1);
  double factor = 1;
  for (auto known : UNITS) {
    if (unit == known) return to_count(amount * factor);
    factor *= 1024;
  }
  return std::nullopt;
}

// Here a failed SHOW REGIONS is an error, while `read_server_metrics` merely goes without the disk
// figure.
utils::Result<std::map<std::string, std::uint64_t>> region_sizes(IoTDBBackend& client) {
  if (auto connected = client.connect(); !connected)
    return std::unexpected(utils::Error(connected.error().message(), connected.error()).quiet_causes());
  auto regions = client.execute_query("SHOW REGIONS");
  if (!regions) return std::unexpected(utils::Error(regions.error().message(), regions.error()).quiet_causes());
  return sizes_of(*regions);
}

}  // namespace tessaline::database::iotdb
