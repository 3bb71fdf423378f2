#include "database/client_admin.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "database/client_backends.hpp"
#include "database/influxdb/driver.hpp"
#include "database/iotdb/paths.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";
constexpr std::string_view UNIFIED_TARGET = "Tessaline::database::influxdb_client";

enum class Change { Create, Drop };

utils::Status through_driver(const influxdb::InfluxDriver& driver, std::string_view name, Change change) {
  {
    constexpr std::string_view LOG_TARGET = UNIFIED_TARGET;
    TESSALINE_LOG_DEBUG("{}: {}", change == Change::Create ? "创建数据库" : "删除数据库", name);
  }
  auto done = change == Change::Create ? driver.create_database(name) : driver.drop_database(name);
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
      return through_driver(*client.influx_driver(), name, Change::Create);
    case DatabaseClientKind::IoTDB:
      return iotdb_storage_group(client, name, Change::Create);
    case DatabaseClientKind::ObjectStorage:
      break;
  }
  return std::unexpected(utils::Error("对象存储不支持创建数据库，请使用存储桶管理", utils::ErrorKind::Unsupported));
}

utils::Status drop_database(const DatabaseClient& client, std::string_view name) {
  switch (client.kind()) {
    case DatabaseClientKind::ObjectStorage:
      return std::unexpected(utils::Error("S3客户端不支持删除数据库操作", utils::ErrorKind::Unsupported));
    case DatabaseClientKind::InfluxDB:
    case DatabaseClientKind::IoTDB:
      break;
  }
  TESSALINE_RETURN_IF_ERROR(exactly_one_listed(client, name));
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB:
      return through_driver(*client.influx_driver(), name, Change::Drop);
    default:
      return iotdb_storage_group(client, name, Change::Drop);
  }
}

}  // namespace tessaline::database
