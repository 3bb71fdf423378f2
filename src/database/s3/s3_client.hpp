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

#include "database/model/object_store_registry.hpp"
#include "database/s3/s3_api.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::database::s3 {

constexpr std::string_view LOG_TARGET = "Tessaline::database::s3_client";

//! The connection record of the registry, and the `config` argument of `s3_connect`.
using S3ConnectionConfig = S3ClientConfig;
TESSALINE_RECORD(S3ClientConfig);

struct S3BucketInfo {
  std::string name = {};
  std::optional<std::string> creation_date = {};
  std::optional<std::string> region = {};
};
TESSALINE_RECORD(S3BucketInfo);

struct S3ObjectInfo {
  std::string key = {};
  std::string name = {};
  std::int64_t size = 0;
  std::string last_modified = {};
  std::optional<std::string> etag = {};
  std::optional<std::string> storage_class = {};
  bool is_directory = false;
  std::optional<std::string> content_type = {};
};
TESSALINE_RECORD(S3ObjectInfo);

struct S3ListObjectsResult {
  std::vector<S3ObjectInfo> objects = {};
  std::vector<std::string> common_prefixes = {};
  bool is_truncated = false;
  std::optional<std::string> next_continuation_token = {};
  std::int32_t key_count = 0;
};
TESSALINE_RECORD(S3ListObjectsResult);

//! Keys in alphabetical order, as the page reads them.
struct S3BucketStats {
  std::string bucket_name = {};
  std::int64_t total_count = 0;
  std::int64_t total_size = 0;
};
TESSALINE_RECORD(S3BucketStats);

//! A grant of an ACL as the page sees it (a grantee's e-mail address is left out).
struct S3AclGrant {
  std::optional<std::string> grantee_type = {};
  std::optional<std::string> uri = {};
  std::optional<std::string> id = {};
  std::optional<std::string> display_name = {};
  std::optional<std::string> permission = {};
};
TESSALINE_RECORD(S3AclGrant);

//! An ACL read as one of the four canned names, with every grant the store listed; `custom` when
//! some of them belong to none of that name's grants (another account, anyone may write without
//! reading ...).
struct S3AclReading {
  std::string acl = "private";
  bool custom = false;
  std::vector<S3AclGrant> grants = {};
};
TESSALINE_RECORD(S3AclReading);

struct S3PresignedUrl {
  std::string url = {};
  std::string expires_at = {};
};
TESSALINE_RECORD(S3PresignedUrl);

//! A multipart upload the page sends itself, its parts in several streams at once.
struct S3MultipartUpload {
  std::string upload_id = {};
  //! The size of every part but the last, which the page's streams cut the file by.
  std::int64_t part_size = 0;
};
TESSALINE_RECORD(S3MultipartUpload);

struct S3UploadedPart {
  std::int32_t part_number = 0;
  std::string etag = {};
  std::string checksum_crc32 = {};
};
TESSALINE_RECORD(S3UploadedPart);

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

class S3ClientManager final : public S3ClientRegistry {
 public:
  using Client = std::shared_ptr<const S3Api>;

  void add_client(const std::string& connection_id, const S3ClientConfig& config) override;
  void remove_client(std::string_view connection_id) override;

  utils::Result<Client> get_client(std::string_view connection_id) const;
  utils::Result<S3ClientConfig> get_config(std::string_view connection_id) const;

  utils::Result<bool> test_connection(std::string_view connection_id) const;

  utils::Result<std::vector<S3BucketInfo>> list_buckets(std::string_view connection_id) const;
  utils::Result<S3ListObjectsResult> list_objects(std::string_view connection_id, std::string_view bucket,
                                                  const ListObjectsParams& params) const;
  //! Every object under the prefix whose name or key holds the term (lower-cased), all pages.
  utils::Result<std::vector<S3ObjectInfo>> search_objects(std::string_view connection_id, std::string_view bucket,
                                                          std::string_view search_term,
                                                          const std::optional<std::string>& prefix) const;
  utils::Result<S3BucketStats> bucket_stats(std::string_view connection_id, std::string_view bucket) const;

  //! The content type: the given one, else the key's guess, else none.
  utils::Status upload_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                              const UploadBody& body, std::optional<std::string> content_type) const;
  //! Starts an upload of `size` bytes in parts, its content type chosen as upload_object does.
  utils::Result<S3MultipartUpload> create_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                           std::string_view key, std::int64_t size,
                                                           std::optional<std::string> content_type) const;
  //! One stream of the page's upload: `body` cut into parts of `part_size` numbered from
  //! `first_part`, a few sent at once; the parts in order.
  utils::Result<std::vector<S3UploadedPart>> upload_parts(std::string_view connection_id, std::string_view bucket,
                                                          std::string_view key, std::string_view upload_id,
                                                          std::int32_t first_part, std::int64_t part_size,
                                                          const UploadBody& body) const;
  utils::Status complete_multipart_upload(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                          std::string_view upload_id, const std::vector<S3UploadedPart>& parts) const;
  //! Waits (a minute at most) for the upload's part streams that are still running to end first.
  utils::Status abort_multipart_upload(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                       std::string_view upload_id) const;
  utils::Status download_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                utils::BodySink sink) const;
  utils::Status copy_object(std::string_view connection_id, std::string_view source_bucket, std::string_view source_key,
                            std::string_view dest_bucket, std::string_view dest_key) const;
  utils::Status delete_object(std::string_view connection_id, std::string_view bucket, std::string_view key) const;
  //! Copy, then delete the source; a move onto itself is refused before anything is sent.
  utils::Status move_object(std::string_view connection_id, std::string_view source_bucket, std::string_view source_key,
                            std::string_view dest_bucket, std::string_view dest_key) const;
  utils::Status create_folder(std::string_view connection_id, std::string_view bucket,
                              std::string_view folder_path) const;

  utils::Status create_bucket(std::string_view connection_id, std::string_view bucket,
                              const std::optional<std::string>& region) const;
  //! Empties the bucket page by page, one object at a time, then deletes it; always ends.
  utils::Status delete_bucket(std::string_view connection_id, std::string_view bucket) const;
  //! DeleteObjects in chunks of at most 1000 keys; the deleted keys of all chunks, in order.
  utils::Result<std::vector<std::string>> delete_objects(std::string_view connection_id, std::string_view bucket,
                                                         const std::vector<std::string>& keys) const;
  utils::Result<std::map<std::string, std::string>> get_object_metadata(std::string_view connection_id,
                                                                        std::string_view bucket,
                                                                        std::string_view key) const;

  utils::Result<S3PresignedUrl> generate_presigned_url(std::string_view connection_id, std::string_view bucket,
                                                       std::string_view key, std::string_view operation,
                                                       std::uint64_t expires_in_seconds) const;

  utils::Result<S3AclReading> get_object_acl(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key) const;
  utils::Status put_object_acl(std::string_view connection_id, std::string_view bucket, std::string_view key,
                               std::string_view acl) const;
  utils::Result<S3AclReading> get_bucket_acl(std::string_view connection_id, std::string_view bucket) const;
  utils::Status put_bucket_acl(std::string_view connection_id, std::string_view bucket, std::string_view acl) const;

  utils::Result<std::string> get_bucket_policy(std::string_view connection_id, std::string_view bucket) const;
  utils::Status put_bucket_policy(std::string_view connection_id, std::string_view bucket,
                                  std::string_view level) const;

  utils::Result<std::map<std::string, std::string>> get_object_tagging(std::string_view connection_id,
                                                                       std::string_view bucket,
                                                                       std::string_view key) const;
  utils::Status put_object_tagging(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                   const std::map<std::string, std::string>& tags) const;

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

//! Writes a download into `path` through a temporary file in the same folder, flushed and renamed
//! over the old file only when the whole object has arrived; a failure leaves the old file as it was.
class AtomicFileSink {
 public:
  explicit AtomicFileSink(std::filesystem::path path);
  ~AtomicFileSink();
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  //! Takes the next piece (creating the temporary file with the first).
  utils::Status write(std::string_view piece);
  //! Flushes, renames into place and flushes the folder.
  utils::Status commit();
  //! A failure of the file itself, as opposed to the transfer.
  bool failed() const { return failed_; }

 private:
  utils::Status open();
  utils::Status flush();
  std::filesystem::path path_ = {};
  //! Pieces arrive a few KiB at a time; they are written in larger blocks.
  std::string pending_ = {};
  std::filesystem::path temporary_ = {};
  int fd_ = -1;
  bool failed_ = false;
};

//! Refuses a local path that is a folder, a device or a symbolic link (`for_writing`: an absent
//! file is fine, its folder must exist); answers the canonical path, or the reason as an I/O error.
utils::Result<std::filesystem::path> checked_local_path(std::string_view path, bool for_writing);

}  // namespace tessaline::database::s3
