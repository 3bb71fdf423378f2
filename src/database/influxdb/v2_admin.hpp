#pragma once
// Organizations and buckets of an InfluxDB 2.x/3.x server through its 2.x HTTP API, for the
// administration commands of a driver-based InfluxDB connection. Lists are read page by page to
// the end; a change names exactly one bucket (by id, or by a name that exactly one bucket of the
// organization bears), never the first of a lookup's answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connections/connection_http.hpp"
#include "database/influxdb/driver.hpp"
#include "database/model/schema.hpp"

namespace tessaline::database::influxdb {

//! Which bucket a change acts on: its id, or its name within an optional organization.
struct BucketSelector {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> organization;  //!< organization name, narrows a lookup by name
};

class V2Admin {
 public:
  explicit V2Admin(const ConnectionConfig& config) : config_(config) {}

  DriverResult<std::vector<std::string>> organizations() const;
  DriverResult<OrganizationInfo> organization_info(std::string_view name) const;
  DriverResult<OrganizationInfo> organization_by_id(std::string_view id) const;
  //! Every bucket of the organization, or of every organization the token sees.
  DriverResult<std::vector<std::string>> buckets(const std::optional<std::string>& organization) const;
  //! The one bucket of that exact name (within the organization when given).
  DriverResult<BucketInfo> bucket_info(std::string_view name,
                                       const std::optional<std::string>& organization = std::nullopt) const;

  //! The bucket of that id, or the one bucket of that exact name.
  DriverResult<BucketInfo> bucket(const BucketSelector& bucket) const;

  DriverResult<void> create_bucket(const CreateBucketRequest& request) const;
  DriverResult<void> delete_bucket(const BucketSelector& bucket) const;
  DriverResult<void> update_bucket_retention(const BucketSelector& bucket,
                                             std::optional<std::int64_t> retention_period) const;

 private:
  const ConnectionConfig& config_;
};

}  // namespace tessaline::database::influxdb
