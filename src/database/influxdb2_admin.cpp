/*
 * Forwards organisation and bucket administration calls of a database client to the InfluxDB 2.x
 * admin API. Each public function hands a lambda to one dispatcher, which checks the client's
 * kind, builds a V2Admin from the client's InfluxDB configuration for that call alone, and returns
 * what the lambda returns. Other kinds of client get an Unsupported error, and the lambda never
 * runs for them.
 */
#include "database/influxdb2_admin.hpp"

#include "database/influxdb/v2_admin.hpp"

namespace tessaline::database {
namespace {

//! Runs `admin` on the 2.x API of an InfluxDB connection.
template <class Admin>
auto on_influx(const DatabaseClient& client, Admin admin) -> decltype(admin(std::declval<const influxdb::V2Admin&>())) {
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB:
      // The V2Admin is a temporary, so a lambda must not keep a reference to it; influx_config
      // must be present for this kind.
      return admin(influxdb::V2Admin(*client.influx_config()));
    case DatabaseClientKind::ObjectStorage:
      return std::unexpected(utils::Error("此操作暂不支持对象存储", utils::ErrorKind::Unsupported));
    case DatabaseClientKind::IoTDB:
      break;
  }
  return std::unexpected(utils::Error("此操作仅支持 InfluxDB 2.x/3.x", utils::ErrorKind::Unsupported));
}

// Passes id, name and organisation on together, leaving it to V2Admin which of them decides.
influxdb::BucketSelector selector(const AdminTarget& target) {
  return influxdb::BucketSelector{target.id, target.name, target.organization};
}

}  // namespace

utils::Result<std::vector<std::string>> get_organizations(const DatabaseClient& client) {
  return on_influx(client, [](const influxdb::V2Admin& admin) { return admin.organizations(); });
}

utils::Result<OrganizationInfo> get_organization_info(const DatabaseClient& client, const AdminTarget& organization) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) {
    // An id wins over the name, which is then not looked at.
    return organization.id ? admin.organization_by_id(*organization.id) : admin.organization_info(organization.name);
  });
}

utils::Result<std::vector<std::string>> get_buckets(const DatabaseClient& client,
                                                    const std::optional<std::string>& organization) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) { return admin.buckets(organization); });
}

utils::Result<BucketInfo> get_bucket_info(const DatabaseClient& client, const AdminTarget& bucket) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) { return admin.bucket(selector(bucket)); });
}

utils::Status create_bucket(const DatabaseClient& client, const CreateBucketRequest& request) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) { return admin.create_bucket(request); });
}

utils::Status delete_bucket(const DatabaseClient& client, const AdminTarget& bucket) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) { return admin.delete_bucket(selector(bucket)); });
}

utils::Status update_bucket_retention(const DatabaseClient& client, const AdminTarget& bucket,
                                      std::optional<std::int64_t> retention_period) {
  return on_influx(client, [&](const influxdb::V2Admin& admin) {
    return admin.update_bucket_retention(selector(bucket), retention_period);
  });
}

}  // namespace tessaline::database
