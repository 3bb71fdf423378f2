#include "database/table_schema.hpp"

#include "database/influxdb/v1_http_client.hpp"
#include "database/influxdb_client.hpp"
#include "utils/logger.hpp"

namespace tessaline::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::database::client";

utils::Result<TableSchema> from_influxdb1(const influxdb::InfluxDB1Client& client, std::string_view database,
                                          std::string_view measurement) {
  TESSALINE_LOG_DEBUG("获取表 '{}' 在数据库 '{}' 的结构信息", measurement, database);
  // The tag keys are asked only once the field keys have answered.
  TESSALINE_ASSIGN_OR_RETURN(auto fields, client.get_field_keys(database, measurement));
  TESSALINE_ASSIGN_OR_RETURN(auto tags, client.get_tag_keys(database, measurement));
  for (auto& field : fields) field.last_value.reset();
  for (auto& tag : tags) {
    tag.values.clear();
    tag.cardinality = 0;
  }
  return TableSchema{std::move(tags), std::move(fields)};
}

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
      return from_influxdb1(*client.influxdb1(), database, measurement);
    case DatabaseClientKind::UnifiedInfluxDB:
      return from_driver(*client.unified_influx()->driver(), database, measurement);
    case DatabaseClientKind::InfluxDB2:
    case DatabaseClientKind::IoTDB:
      return TableSchema{};
    case DatabaseClientKind::ObjectStorage:
      break;
  }
  return std::unexpected(utils::Error("S3客户端不支持获取表结构", utils::ErrorKind::Unsupported));
}

}  // namespace tessaline::database
