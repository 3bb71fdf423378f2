// What the database views show of one database: its retention policies and measurements.
#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/listing.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "services/server_metrics.hpp"
#include "database/model/schema.hpp"
#include "ipc/command.hpp"
#include "utils/failure_record.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

namespace model = ::tessaline::database;

// Both reads must succeed: if either fails, the command returns that error and no partial result.
ipc::CommandResult get_database_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                     std::string database) {
  TESSALINE_LOG_DEBUG("处理获取数据库信息命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto policies = client->get_retention_policies(database);
  if (!policies) return fail("获取保留策略失败", policies.error(), "list_policies_failed");
  auto names = client->get_measurements(database);
  if (!names) return fail("获取测量列表失败", names.error(), "list_measurements_failed");
  model::DatabaseInfo info{.name = database, .retention_policies = std::move(*policies)};
  // Only the name of each measurement is filled in; its other fields keep their defaults.
  for (auto& name : *names) info.measurements.push_back(model::Measurement{.name = std::move(name)});
  TESSALINE_LOG_INFO("数据库信息获取成功: {}", database);
  return ipc::JsonText{utils::to_json_text(info)};
}

//! At most this many measurements are counted, so that the figure costs a bounded number of
//! statements; with more, `size` is a lower bound.
constexpr std::size_t COUNTED_MEASUREMENTS = 10;

// Policies and measurement names are required, and a failure there fails the command. The series
// count, point counts and disk size are optional: when one can't be read, the answer still goes
// out with a reason or with the size marked as estimated.
ipc::CommandResult get_database_stats(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                      std::string database) {
  TESSALINE_LOG_DEBUG("处理获取数据库统计信息命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto policies = client->get_retention_policies(database);
  if (!policies) return fail("获取保留策略失败", policies.error(), "list_policies_failed");
  auto names = client->get_measurements(database);
  if (!names) return fail("获取测量列表失败", names.error(), "list_measurements_failed");
  // The policies are moved, but `names` is only measured here, since the counting loop below still
  // reads it.
  model::DatabaseStats stats{
      .name = database, .measurement_count = names->size(), .retention_policies = std::move(*policies)};

  // Without a listing statement no query is sent, and the count stays empty with a reason, so that
  // unknown is not mistaken for zero.
  if (auto listing = client->statements().series_listing(database); !listing) {
    stats.series_count = std::nullopt;
    stats.series_count_reason = "此类服务器不列出序列";
    stats.series_count_reason_key = utils::keyed_reason_json({.key = "series_not_listed"});
  } else {
    if (auto series = client->execute_query(listing->text, database, listing->language)) {
      // The answer's own row count wins; the rows of its first series are counted only when it
      // gives none.
      stats.series_count = series->row_count.value_or(first_series_row_count(*series));
    } else {
      // The page shows the reason beside the unknown count.
      stats.series_count_reason = fmt::format("获取序列数量失败: {}", outer_text(series.error()));
      // The same failure is stored twice, as readable text and as a keyed reason.
      stats.series_count_reason_key =
          utils::keyed_reason_json(utils::failed_reason("series_count_failed", series.error()));
      TESSALINE_LOG_DEBUG("{}", *stats.series_count_reason);
    }
  }

  // Only the first measurements of the listing above are counted.
  bool& size_estimated = stats.size_estimated;
  // With 12 measurements the first 10 are counted and the flag starts true; with exactly 10 it
  // starts false and only the loop can set it. An empty list leaves the size untouched.
  size_estimated = names->size() > COUNTED_MEASUREMENTS;
  for (std::size_t index = 0; index < std::min(names->size(), COUNTED_MEASUREMENTS); ++index) {
    const auto& measurement = (*names)[index];
    auto counting = client->statements().point_count(database, measurement);
    // A statement that couldn't be built is turned into a failed answer, so that one branch below
    // handles both kinds of failure.
    auto answer = counting ? client->execute_query(counting->text, database, counting->language)
                           : utils::Result<::tessaline::database::QueryResult>(std::unexpected(counting.error()));
    if (!answer) {
      TESSALINE_LOG_DEBUG("获取测量 {} 的数据点数量失败: {}", measurement, outer_text(answer.error()));
      // A failed measurement adds nothing to the total, so the sum is marked as estimated and the
      // loop goes on with the next.
      size_estimated = true;
      continue;
    }
    auto points = point_count(*answer);
    // The check keeps a negative count from wrapping to a huge unsigned value: counts of 500, -1
    // and 20 add up to 520.
    if (points.points > 0) stats.size += static_cast<std::uint64_t>(points.points);
    // Once set, the flag stays set; a later exact count can't clear it.
    size_estimated = size_estimated || points.estimated;
  }
  // What the server itself reports, as the performance monitor shows it; never an estimate.
  auto disk = services::database_disk_size(*service, connection_id, database);
  stats.disk_bytes = disk.bytes;
  if (!disk.bytes) {
    stats.disk_bytes_reason = disk.reason;
    // The keyed reason is written only when a key exists, so plain text may stand alone.
    if (!disk.reason_key.empty()) stats.disk_bytes_reason_key = utils::keyed_reason_json(disk.keyed_reason());
  }
  // An unknown series count is logged as 0 here, while the returned JSON has the reason for it.
  TESSALINE_LOG_INFO("数据库统计信息获取成功: {} (测量: {}, 序列: {}, 数据点: {})", database, stats.measurement_count,
                     stats.series_count.value_or(0), stats.size);
  return ipc::JsonText{utils::to_json_text(stats)};
}

}  // namespace

void register_database_info_commands(ipc::CommandTable& table) {
  table.add_async("get_database_info", {"connectionService", "connectionId", "database"}, get_database_info);
  table.add_async("get_database_stats", {"connectionService", "connectionId", "database"}, get_database_stats);
}

}  // namespace tessaline::commands::database
