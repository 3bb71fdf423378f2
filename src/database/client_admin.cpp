#include "database/client_admin.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "database/influxdb/admin_statements.hpp"
#include "database/influxdb/v1_http_client.hpp"
#include "database/influxdb_client.hpp"
#include "database/iotdb/paths.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";
constexpr std::string_view UNIFIED_TARGET = "Tessaline::database::influxdb_client";

enum class Change { Create, Drop };

utils::Status direct_influxdb1(const influxdb::InfluxDB1Client& client, std::string_view name, Change change) {
  bool create = change == Change::Create;
  TESSALINE_LOG_DEBUG("{}: {}", create ? "创建数据库" : "删除数据库", name);
  auto statement = create ? influxdb::create_database_statement(name) : influxdb::drop_database_statement(name);
  auto ran = client.execute_query(statement, std::nullopt);
  if (!ran) {
    auto failure = utils::Error::wrap(create ? "创建数据库失败" : "删除数据库失败", std::move(ran).error());
    TESSALINE_LOG_ERROR("{}", failure.render());
    return std::unexpected(std::move(failure));
  }
  TESSALINE_LOG_INFO("数据库 '{}' {}", name, create ? "创建成功" : "删除成功");
  return {};
}

utils::Status through_driver(const UnifiedInfluxClient& client, std::string_view name, Change change) {
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("{}: {}", change == Change::Create ? "创建数据库" : "删除数据库", name);
  }
  auto done = change == Change::Create ? client.driver()->create_database(name) : client.driver()->drop_database(name);
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

utils::Status iotdb_storage_group(const DatabaseClient& client, std::string_view name, Change change) {
  TESSALINE_ASSIGN_OR_RETURN(auto path, iotdb::iotdb_database_path(name));
  auto statement = fmt::format("{} STORAGE GROUP {}", change == Change::Create ? "CREATE" : "DELETE", path);
  auto locked = client.lock_iotdb();
  TESSALINE_RETURN_IF_ERROR(locked->execute_query(statement));
  return {};
}

//! The name as the server's list writes it, for comparing a requested name with the list.
utils::Result<std::string> listed_form(const DatabaseClient& client, std::string_view name) {
  if (client.kind() != DatabaseClientKind::IoTDB) return std::string(name);
  return iotdb::iotdb_database_path(name);
}

utils::Status exactly_one_listed(const DatabaseClient& client, std::string_view name) {
  TESSALINE_ASSIGN_OR_RETURN(auto wanted, listed_form(client, name));
  TESSALINE_ASSIGN_OR_RETURN(auto names, client.get_databases());
  auto matches = std::ranges::count_if(names, [&](const std::string& listed) {
    if (client.kind() != DatabaseClientKind::IoTDB) return listed == wanted;
    auto normalised = iotdb::checked_iotdb_path(listed);
    return (normalised ? *normalised : listed) == wanted;
  });
  if (matches == 0) return std::unexpected(utils::Error::not_found(fmt::format("数据库不存在: {}", name)));
  if (matches > 1)
    return std::unexpected(utils::Error::invalid_input(fmt::format("有 {} 个数据库名为 {}", matches, name)));
  return {};
}

}  // namespace

utils::Status create_database(const DatabaseClient& client, std::string_view name) {
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB:
      return direct_influxdb1(*client.influxdb1(), name, Change::Create);
    case DatabaseClientKind::InfluxDB2:
      return std::unexpected(utils::Error::unsupported("InfluxDB 2.x/3.x 不支持创建数据库，请使用存储桶管理"));
    case DatabaseClientKind::UnifiedInfluxDB:
      return through_driver(*client.unified_influx(), name, Change::Create);
    case DatabaseClientKind::IoTDB:
      return iotdb_storage_group(client, name, Change::Create);
    case DatabaseClientKind::ObjectStorage:
      break;
  }
  return std::unexpected(utils::Error("对象存储不支持创建数据库，请使用存储桶管理", utils::ErrorKind::Unsupported));
}

utils::Status drop_database(const DatabaseClient& client, std::string_view name) {
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB2:
      return std::unexpected(utils::Error::unsupported("InfluxDB 2.x/3.x 不支持删除数据库，请使用存储桶管理"));
    case DatabaseClientKind::ObjectStorage:
      return std::unexpected(utils::Error("S3客户端不支持删除数据库操作", utils::ErrorKind::Unsupported));
    case DatabaseClientKind::InfluxDB:
    case DatabaseClientKind::UnifiedInfluxDB:
    case DatabaseClientKind::IoTDB:
      break;
  }
  TESSALINE_RETURN_IF_ERROR(exactly_one_listed(client, name));
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB:
      return direct_influxdb1(*client.influxdb1(), name, Change::Drop);
    case DatabaseClientKind::UnifiedInfluxDB:
      return through_driver(*client.unified_influx(), name, Change::Drop);
    default:
      return iotdb_storage_group(client, name, Change::Drop);
  }
}

}  // namespace tessaline::database
