#pragma once
// The object store as the commands use it: the registry's client of each connection id, and the
// operations of the object browser on top of it, with the records they answer. The object-storage
// kind implements it; the program's set-up hands it out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model/object_store_registry.hpp"
#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::database::s3 {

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

struct ListObjectsParams {
  std::optional<std::string> prefix = {};
  std::optional<std::string> delimiter = {};
  std::optional<std::int32_t> max_keys = {};
  std::optional<std::string> continuation_token = {};
};

//! Where a PutObject body comes from: bytes in memory, a file read as it is sent, or a producer of
//! exactly `size` bytes (a body arriving from the page).
struct UploadBody {
  std::string_view bytes = {};
  std::optional<std::filesystem::path> file = {};
  utils::BodyProducer producer = {};
  std::uint64_t size = 0;
};

class ObjectStore : public S3ClientRegistry {
 public:
  virtual utils::Result<bool> test_connection(std::string_view connection_id) const = 0;

  virtual utils::Result<std::vector<S3BucketInfo>> list_buckets(std::string_view connection_id) const = 0;
  virtual utils::Result<S3ListObjectsResult> list_objects(std::string_view connection_id, std::string_view bucket,
                                                          const ListObjectsParams& params) const = 0;
  //! Every object under the prefix whose name or key holds the term (lower-cased), all pages.
  virtual utils::Result<std::vector<S3ObjectInfo>> search_objects(std::string_view connection_id,
                                                                  std::string_view bucket, std::string_view search_term,
                                                                  const std::optional<std::string>& prefix) const = 0;
  virtual utils::Result<S3BucketStats> bucket_stats(std::string_view connection_id, std::string_view bucket) const = 0;

  //! The content type: the given one, else the key's guess, else none.
  virtual utils::Status upload_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                      const UploadBody& body, std::optional<std::string> content_type) const = 0;
  //! Starts an upload of `size` bytes in parts, its content type chosen as upload_object does.
  virtual utils::Result<S3MultipartUpload> create_multipart_upload(std::string_view connection_id,
                                                                   std::string_view bucket, std::string_view key,
                                                                   std::int64_t size,
                                                                   std::optional<std::string> content_type) const = 0;
  //! One stream of the page's upload: `body` cut into parts of `part_size` numbered from
  //! `first_part`, a few sent at once; the parts in order.
  virtual utils::Result<std::vector<S3UploadedPart>> upload_parts(std::string_view connection_id,
                                                                  std::string_view bucket, std::string_view key,
                                                                  std::string_view upload_id, std::int32_t first_part,
                                                                  std::int64_t part_size,
                                                                  const UploadBody& body) const = 0;
  virtual utils::Status complete_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                  std::string_view key, std::string_view upload_id,
                                                  const std::vector<S3UploadedPart>& parts) const = 0;
  //! Waits (a minute at most) for the upload's part streams that are still running to end first.
  virtual utils::Status abort_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                               std::string_view key, std::string_view upload_id) const = 0;
  virtual utils::Status download_object(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                        utils::BodySink sink) const = 0;
  virtual utils::Status copy_object(std::string_view connection_id, std::string_view source_bucket,
                                    std::string_view source_key, std::string_view dest_bucket,
                                    std::string_view dest_key) const = 0;
  virtual utils::Status delete_object(std::string_view connection_id, std::string_view bucket,
                                      std::string_view key) const = 0;
  //! Copy, then delete the source; a move onto itself is refused before anything is sent.
  virtual utils::Status move_object(std::string_view connection_id, std::string_view source_bucket,
                                    std::string_view source_key, std::string_view dest_bucket,
                                    std::string_view dest_key) const = 0;
  virtual utils::Status create_folder(std::string_view connection_id, std::string_view bucket,
                                      std::string_view folder_path) const = 0;

  virtual utils::Status create_bucket(std::string_view connection_id, std::string_view bucket,
                                      const std::optional<std::string>& region) const = 0;
  //! Empties the bucket page by page, one object at a time, then deletes it; always ends.
  virtual utils::Status delete_bucket(std::string_view connection_id, std::string_view bucket) const = 0;
  //! DeleteObjects in chunks of at most 1000 keys; the deleted keys of all chunks, in order.
  virtual utils::Result<std::vector<std::string>> delete_objects(std::string_view connection_id,
                                                                 std::string_view bucket,
                                                                 const std::vector<std::string>& keys) const = 0;
  virtual utils::Result<std::map<std::string, std::string>> get_object_metadata(std::string_view connection_id,
                                                                                std::string_view bucket,
                                                                                std::string_view key) const = 0;

  virtual utils::Result<S3PresignedUrl> generate_presigned_url(std::string_view connection_id, std::string_view bucket,
                                                               std::string_view key, std::string_view operation,
                                                               std::uint64_t expires_in_seconds) const = 0;

  virtual utils::Result<S3AclReading> get_object_acl(std::string_view connection_id, std::string_view bucket,
                                                     std::string_view key) const = 0;
  virtual utils::Status put_object_acl(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                       std::string_view acl) const = 0;
  virtual utils::Result<S3AclReading> get_bucket_acl(std::string_view connection_id, std::string_view bucket) const = 0;
  virtual utils::Status put_bucket_acl(std::string_view connection_id, std::string_view bucket,
                                       std::string_view acl) const = 0;

  virtual utils::Result<std::string> get_bucket_policy(std::string_view connection_id,
                                                       std::string_view bucket) const = 0;
  virtual utils::Status put_bucket_policy(std::string_view connection_id, std::string_view bucket,
                                          std::string_view level) const = 0;

  virtual utils::Result<std::map<std::string, std::string>> get_object_tagging(std::string_view connection_id,
                                                                               std::string_view bucket,
                                                                               std::string_view key) const = 0;
  virtual utils::Status put_object_tagging(std::string_view connection_id, std::string_view bucket,
                                           std::string_view key,
                                           const std::map<std::string, std::string>& tags) const = 0;

  //! Stores a local file under `key`: a folder, a device or a symbolic link is refused ("Failed to
  //! read file" with the reason); the content type the given one, else the file name's guess.
  virtual utils::Status upload_file(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                    std::string_view file_path, std::optional<std::string> content_type) const = 0;
  //! Saves an object into a local file, checked as upload_file checks ("Failed to save file"),
  //! replacing the old file only once the whole object has arrived.
  virtual utils::Status download_file(std::string_view connection_id, std::string_view bucket, std::string_view key,
                                      std::string_view save_path) const = 0;
};

}  // namespace tessaline::database::s3
