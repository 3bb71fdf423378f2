#include "database/table_schema.hpp"

#include "database/influxdb/driver.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

utils::Result<TableSchema> from_driver(const influxdb::InfluxDriver& driver, std::string_view database,
                                       std::string_view measurement) {
  TESSALINE_ASSIGN_OR_RETURN(auto description, driver.describe_measurement(database, measurement));
  TableSchema schema;
  for (auto& tag : description.tags) schema.tags.push_back(TagInfo{std::move(tag.key), std::move(tag.values), 0});
  for (auto& field : description.fields)
    schema.fields.push_back(FieldInfo{std::move(field.name), field.type, std::nullopt});
  return schema;
}

}  // namespace

utils::Result<TableSchema> get_table_schema(const DatabaseClient& client, std::string_view database,
                                            std::string_view measurement) {
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB:
      return from_driver(*client.influx_driver(), database, measurement);
    case DatabaseClientKind::IoTDB:
      return TableSchema{};
    case DatabaseClientKind::ObjectStorage:
      break;
  }
  return std::unexpected(utils::Error("S3客户端不支持获取表结构", utils::ErrorKind::Unsupported));
}

}  // namespace tessaline::database
