/*
 * Each function here looks up the bucket administration of the connection's kind and makes a
 * single call on it, all through `with_buckets`. A kind without one answers with its refusal, and
 * the call is then never made. Targets, requests and optional values pass through unchanged, so
 * matching a name to exactly one bucket is left to the kind's implementation.
 */
#include "database/bucket_admin.hpp"

namespace tessaline::database {
namespace {

//! Runs `admin` on the kind's bucket administration, or answers its refusal.
template <class Admin>
auto with_buckets(const DatabaseClient& client, Admin admin)
    -> decltype(admin(std::declval<const BucketAdministration&>())) {
  // A refusal leaves here as the error of whatever `admin` returns, a `Result` or a `Status`. That
  // is why the return type is taken from `admin` itself: both exits must agree on it.
  TESSALINE_ASSIGN_OR_RETURN(const auto* buckets, client.administration().bucket_administration());
  return admin(*buckets);
}

}  // namespace

utils::Result<std::vector<std::string>> get_organizations(const DatabaseClient& client) {
  return with_buckets(client, [](const BucketAdministration& admin) { return admin.organizations(); });
}

utils::Result<OrganizationInfo> get_organization_info(const DatabaseClient& client, const AdminTarget& organization) {
  return with_buckets(client, [&](const BucketAdministration& admin) { return admin.organization_info(organization); });
}

utils::Result<std::vector<std::string>> get_buckets(const DatabaseClient& client,
                                                    const std::optional<std::string>& organization) {
  return with_buckets(client, [&](const BucketAdministration& admin) { return admin.buckets(organization); });
}

utils::Result<BucketInfo> get_bucket_info(const DatabaseClient& client, const AdminTarget& bucket) {
  return with_buckets(client, [&](const BucketAdministration& admin) { return admin.bucket_info(bucket); });
}

utils::Status create_bucket(const DatabaseClient& client, const CreateBucketRequest& request) {
  return with_buckets(client, [&](const BucketAdministration& admin) { return admin.create_bucket(request); });
}

utils::Status delete_bucket(const DatabaseClient& client, const AdminTarget& bucket) {
  return with_buckets(client, [&](const BucketAdministration& admin) { return admin.delete_bucket(bucket); });
}

utils::Status update_bucket_retention(const DatabaseClient& client, const AdminTarget& bucket,
                                      std::optional<std::int64_t> retention_period) {
  // Capturing by reference holds because `with_buckets` runs the lambda before it returns. An
  // empty `retention_period` arrives as empty, not as zero.
  return with_buckets(client, [&](const BucketAdministration& admin) {
    return admin.update_bucket_retention(bucket, retention_period);
  });
}

}  // namespace tessaline::database
