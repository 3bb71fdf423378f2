#pragma once
// Organisations and buckets of a connection's InfluxDB 2.x/3.x server, through its kind's bucket
// administration (the 2.x API beside the driver).
// Other kinds are refused ("此操作暂不支持对象存储", "此操作仅支持 InfluxDB 2.x/3.x") before anything is sent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/client.hpp"
#include "database/model/schema.hpp"
#include "utils/error.hpp"

namespace tessaline::database {

utils::Result<std::vector<std::string>> get_organizations(const DatabaseClient& client);
utils::Result<OrganizationInfo> get_organization_info(const DatabaseClient& client, const AdminTarget& organization);
//! Every bucket of the organisation, or of every organisation the token sees.
utils::Result<std::vector<std::string>> get_buckets(const DatabaseClient& client,
                                                    const std::optional<std::string>& organization);
//! The one bucket of that id, or of that exact name; refused when the name matches none or several.
utils::Result<BucketInfo> get_bucket_info(const DatabaseClient& client, const AdminTarget& bucket);
utils::Status create_bucket(const DatabaseClient& client, const CreateBucketRequest& request);
utils::Status delete_bucket(const DatabaseClient& client, const AdminTarget& bucket);
utils::Status update_bucket_retention(const DatabaseClient& client, const AdminTarget& bucket,
                                      std::optional<std::int64_t> retention_period);

}  // namespace tessaline::database
