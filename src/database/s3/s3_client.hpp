#pragma once
// The object-storage client registry: one S3 API client per connection id, with the settings it
// was built from, and the operations of the object browser on top of it. Lookups hold the maps'
// lock only to copy a handle out, so a long transfer of one connection never holds up another's
// commands.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/model/object_store.hpp"
#include "database/s3/s3_api.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::database::s3 {

constexpr std::string_view LOG_TARGET = "Tessaline::database::s3_client";

//! The name of an object listing entry: the key's last segment, trailing "/" dropped.
std::string object_name(std::string_view key);
//! A store timestamp cut to whole seconds, RFC 3339 with "Z"; none when it cannot be read.
std::optional<std::string> whole_seconds_timestamp(std::string_view text);
//! The media type for the extension of a file name or path, or none.
std::optional<std::string> guess_content_type(std::string_view path);
//! The key of a folder marker.
std::string folder_key(std::string_view folder_path);
//! RFC 1123 (an HTTP date) as RFC 3339 in UTC, or none.
std::optional<std::string> http_date_to_rfc3339(std::string_view text);

//! The four canned ACL names a write accepts.
bool is_canned_acl(std::string_view name);
//! What a list of grants means for access: the canned name, the grants, and whether any is outside
//! that name's own (the owner's FULL_CONTROL and the group grants the name stands for).
S3AclReading reduce_acl(const std::vector<Grant>& grants, const std::optional<std::string>& owner_id);
//! The access level a bucket policy gives everyone on the bucket's objects ("private",
//! "public-read" or "public-read-write"); Deny statements win.
std::string policy_access_level(std::string_view policy, std::string_view bucket);
//! The policy with the program's own statement for `level` in place of the one it had, every other
//! statement kept; none when nothing remains (the policy is then deleted).
utils::Result<std::optional<std::string>> merge_policy(std::string_view existing, std::string_view bucket,
                                                       std::string_view level);
//! S3's bucket naming rule (3 to 63 lower-case letters, digits, "." and "-").
bool valid_bucket_name(std::string_view bucket);

class S3ClientManager final : public ObjectStore {
 public:
  using Client = std::shared_ptr<const S3Api>;

  void add_client(const std::string& connection_id, const S3ClientConfig& config) override;
  void remove_client(std::string_view connection_id) override;

  utils::Result<Client> get_client(std::string_view connection_id) const;
  utils::Result<S3ClientConfig> get_config(std::string_view connection_id) const;

  utils::Result<bool> test_connection(std::string_view connection_id) const override;

  utils::Result<std::vector<S3BucketInfo>> list_buckets(std::string_view connection_id) const override;
  utils::Result<S3ListObjectsResult> list_objects(std::string_view connection_id, std::string_view bucket,
                                                  const ListObjectsParams& params) const override;
  utils::Result<std::vector<S3ObjectInfo>> search_objects(std::string_view connection_id, std::string_view bucket,
                                                          std::string_view search_term,
                                                          const std::optional<std::string>& prefix) const override;
  utils::Result<S3BucketStats> bucket_stats(std::string_view connection_id, std::string_view bucket) const override;

  utils::Status upload_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                              const UploadBody& body, std::optional<std::string> content_type) const override;
  utils::Result<S3MultipartUpload> create_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                           std::string_view key, std::int64_t size,
                                                           std::optional<std::string> content_type) const override;
  utils::Result<std::vector<S3UploadedPart>> upload_parts(std::string_view connection_id, std::string_view bucket,
                                                          std::string_view key, std::string_view upload_id,
                                                          std::int32_t first_part, std::int64_t part_size,
                                                          const UploadBody& body) const override;
  utils::Status complete_multipart_upload(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                          std::string_view upload_id,
                                          const std::vector<S3UploadedPart>& parts) const override;
  utils::Status abort_multipart_upload(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                       std::string_view upload_id) const override;
  utils::Status download_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                utils::BodySink sink) const override;
  utils::Status copy_object(std::string_view connection_id, std::string_view source_bucket, std::string_view source_key,
                            std::string_view dest_bucket, std::string_view dest_key) const override;
  utils::Status delete_object(std::string_view connection_id, std::string_view bucket,
                              std::string_view key) const override;
  utils::Status move_object(std::string_view connection_id, std::string_view source_bucket, std::string_view source_key,
                            std::string_view dest_bucket, std::string_view dest_key) const override;
  utils::Status create_folder(std::string_view connection_id, std::string_view bucket,
                              std::string_view folder_path) const override;

  utils::Status create_bucket(std::string_view connection_id, std::string_view bucket,
                              const std::optional<std::string>& region) const override;
  utils::Status delete_bucket(std::string_view connection_id, std::string_view bucket) const override;
  utils::Result<std::vector<std::string>> delete_objects(std::string_view connection_id, std::string_view bucket,
                                                         const std::vector<std::string>& keys) const override;
  utils::Result<std::map<std::string, std::string>> get_object_metadata(std::string_view connection_id,
                                                                        std::string_view bucket,
                                                                        std::string_view key) const override;

  utils::Result<S3PresignedUrl> generate_presigned_url(std::string_view connection_id, std::string_view bucket,
                                                       std::string_view key, std::string_view operation,
                                                       std::uint64_t expires_in_seconds) const override;

  utils::Result<S3AclReading> get_object_acl(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key) const override;
  utils::Status put_object_acl(std::string_view connection_id, std::string_view bucket, std::string_view key,
                               std::string_view acl) const override;
  utils::Result<S3AclReading> get_bucket_acl(std::string_view connection_id, std::string_view bucket) const override;
  utils::Status put_bucket_acl(std::string_view connection_id, std::string_view bucket,
                               std::string_view acl) const override;

  utils::Result<std::string> get_bucket_policy(std::string_view connection_id, std::string_view bucket) const override;
  utils::Status put_bucket_policy(std::string_view connection_id, std::string_view bucket,
                                  std::string_view level) const override;

  utils::Result<std::map<std::string, std::string>> get_object_tagging(std::string_view connection_id,
                                                                       std::string_view bucket,
                                                                       std::string_view key) const override;
  utils::Status put_object_tagging(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                   const std::map<std::string, std::string>& tags) const override;

  utils::Status upload_file(std::string_view connection_id, std::string_view bucket, std::string_view key,
                            std::string_view file_path, std::optional<std::string> content_type) const override;
  utils::Status download_file(std::string_view connection_id, std::string_view bucket, std::string_view key,
                              std::string_view save_path) const override;

 private:
  mutable std::shared_mutex clients_mutex_;
  std::unordered_map<std::string, Client> clients_ = {};
  mutable std::shared_mutex configs_mutex_;
  std::unordered_map<std::string, S3ClientConfig> configs_ = {};
  //! The page's part streams still running, by upload id: an abort waits for them, or a part
  //! still being stored would outlive it (and the store may fail the abort meanwhile).
  mutable std::mutex streams_mutex_;
  mutable std::condition_variable streams_ended_;
  mutable std::unordered_map<std::string, int> running_streams_ = {};
};

//! The S3 API settings a connection record gives (endpoint scheme rule, region default).
S3ApiSettings api_settings(const S3ClientConfig& config);

}  // namespace tessaline::database::s3
