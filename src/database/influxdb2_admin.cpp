#include "database/influxdb2_admin.hpp"

#include "database/influxdb/v2_admin.hpp"
#include "database/influxdb_client.hpp"

namespace tessaline::database {
namespace {

//! Runs `direct` on a direct 2.x/3.x client, `beside` on the 2.x API of a driver-based client.
template <class Direct, class Beside>
auto by_kind(const DatabaseClient& client, Direct direct, Beside beside) -> decltype(direct(*client.influxdb2())) {
  switch (client.kind()) {
    case DatabaseClientKind::InfluxDB2:
      return direct(*client.influxdb2());
    case DatabaseClientKind::UnifiedInfluxDB:
      return beside(influxdb::V2Admin(client.unified_influx()->config()));
    case DatabaseClientKind::ObjectStorage:
      return std::unexpected(utils::Error("此操作暂不支持对象存储", utils::ErrorKind::Unsupported));
    case DatabaseClientKind::InfluxDB:
    case DatabaseClientKind::IoTDB:
      break;
  }
  return std::unexpected(utils::Error("此操作仅支持 InfluxDB 2.x/3.x", utils::ErrorKind::Unsupported));
}

influxdb::BucketSelector selector(const AdminTarget& target) {
  return influxdb::BucketSelector{target.id, target.name, target.organization};
}

}  // namespace

utils::Result<std::vector<std::string>> get_organizations(const DatabaseClient& client) {
  return by_kind(
      client, [](const InfluxDB2Backend& direct) { return direct.get_organizations(); },
      [](const influxdb::V2Admin& admin) { return admin.organizations(); });
}

utils::Result<OrganizationInfo> get_organization_info(const DatabaseClient& client, const AdminTarget& organization) {
  return by_kind(
      client, [&](const InfluxDB2Backend& direct) { return direct.get_organization_info(organization); },
      [&](const influxdb::V2Admin& admin) {
        return organization.id ? admin.organization_by_id(*organization.id)
                               : admin.organization_info(organization.name);
      });
}

utils::Result<std::vector<std::string>> get_buckets(const DatabaseClient& client,
                                                    const std::optional<std::string>& organization) {
  return by_kind(
      client, [&](const InfluxDB2Backend& direct) { return direct.get_buckets(organization); },
      [&](const influxdb::V2Admin& admin) { return admin.buckets(organization); });
}

utils::Result<BucketInfo> get_bucket_info(const DatabaseClient& client, const AdminTarget& bucket) {
  return by_kind(
      client,
      [&](const InfluxDB2Backend& direct) -> utils::Result<BucketInfo> {
        auto found = direct.get_bucket_info(bucket);
        if (!found || !found->org_name.empty()) return found;
        // A 2.x bucket names its organisation by id only: the name is the organisation the lookup
        // was narrowed to, else the server's for that id.
        if (bucket.organization && !bucket.id) {
          found->org_name = *bucket.organization;
        } else if (!found->org_id.empty()) {
          if (auto organization = direct.get_organization_info(
                  AdminTarget{.id = found->org_id, .name = found->org_id, .organization = std::nullopt}))
            found->org_name = organization->name;
        }
        return found;
      },
      [&](const influxdb::V2Admin& admin) { return admin.bucket(selector(bucket)); });
}

utils::Status create_bucket(const DatabaseClient& client, const CreateBucketRequest& request) {
  return by_kind(
      client, [&](const InfluxDB2Backend& direct) { return direct.create_bucket(request); },
      [&](const influxdb::V2Admin& admin) { return admin.create_bucket(request); });
}

utils::Status delete_bucket(const DatabaseClient& client, const AdminTarget& bucket) {
  return by_kind(
      client, [&](const InfluxDB2Backend& direct) { return direct.delete_bucket(bucket); },
      [&](const influxdb::V2Admin& admin) { return admin.delete_bucket(selector(bucket)); });
}

utils::Status update_bucket_retention(const DatabaseClient& client, const AdminTarget& bucket,
                                      std::optional<std::int64_t> retention_period) {
  return by_kind(
      client, [&](const InfluxDB2Backend& direct) { return direct.update_bucket_retention(bucket, retention_period); },
      [&](const influxdb::V2Admin& admin) {
        return admin.update_bucket_retention(selector(bucket), retention_period);
      });
}

}  // namespace tessaline::database
