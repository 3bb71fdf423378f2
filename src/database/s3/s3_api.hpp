#pragma once
// Our own S3 API client on the program's HTTP client: endpoint and addressing rules, SigV4 signing,
// the requests the object browser needs, and the answers read with pugixml. Object bodies stream
// from a file or to a sink; nothing here holds a whole object. Copies share one connection pool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/model/object_store.hpp"
#include "database/s3/sigv4.hpp"
#include "utils/error.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::s3 {

//! The display texts of failed requests, one per kind of failure.
inline constexpr std::string_view CONSTRUCTION_FAILURE = "failed to construct request";
inline constexpr std::string_view TIMEOUT_FAILURE = "request has timed out";
inline constexpr std::string_view DISPATCH_FAILURE = "dispatch failure";
inline constexpr std::string_view RESPONSE_FAILURE = "response error";
inline constexpr std::string_view SERVICE_FAILURE = "service error";
//! A body that broke off while it was being received.
inline constexpr std::string_view STREAMING_FAILURE = "streaming error";

//! The whole story of a failed request: the display text, and for an error answer of the store its
//! code, message and HTTP status. Never holds a header or a signed URL.
std::string failure_description(const utils::Error& error);
//! The store's error code of a service error ("NoSuchKey"), or "".
std::string service_error_code(const utils::Error& error);

//! What the store answered to a request it refused.
struct ServiceAnswer {
  std::string code = {};
  std::string message = {};
  long status = 0;
};
//! The store's own answer of a service error; none for a failure that never reached the store.
std::optional<ServiceAnswer> service_answer(const utils::Error& error);
//! The store's reason for a failure, for the user: "NotImplemented: message (HTTP 501)" for a
//! refusal, else the failure's display text ("request has timed out").
std::string store_reason(const utils::Error& error);

struct S3ApiSettings {
  Credentials credentials;
  std::string region = "us-east-1";
  //! "http(s)://host[:port][/path]"; none: the store of the region on AWS.
  std::optional<std::string> endpoint = {};
  bool path_style = false;
  //! Requests without an object body.
  std::chrono::milliseconds timeout{60'000};
  //! Reaching the store, within `timeout`.
  std::chrono::milliseconds connect_timeout{15'000};
  //! Object transfers: until the answer's head; the body may take as long as it takes, up to
  //! `transfer_timeout`.
  std::chrono::milliseconds head_timeout{60'000};
  std::chrono::milliseconds transfer_timeout{std::chrono::hours(24)};
};

struct BucketEntry {
  std::optional<std::string> name = {};
  std::optional<std::string> creation_date = {};  //!< as the store wrote it
};

struct ObjectEntry {
  std::optional<std::string> key = {};
  std::optional<std::int64_t> size = {};
  std::optional<std::string> last_modified = {};
  std::optional<std::string> etag = {};
  std::optional<std::string> storage_class = {};
};

struct ObjectPage {
  std::vector<ObjectEntry> contents = {};
  std::vector<std::string> common_prefixes = {};
  bool is_truncated = false;
  std::optional<std::string> next_continuation_token = {};
  std::optional<std::int32_t> key_count = {};
};

struct ObjectHead {
  std::optional<std::string> content_type = {};
  std::optional<std::int64_t> content_length = {};
  std::optional<std::string> etag = {};
  std::optional<std::string> last_modified = {};  //!< the header's RFC 1123 text
  std::optional<std::string> storage_class = {};
  //! The object's user metadata: the names after "x-amz-meta-", in lower case, with their values.
  std::vector<std::pair<std::string, std::string>> user_metadata = {};
  //! The other standard headers the store sent, under the names the S3 API gives them
  //! ("CacheControl", "ContentDisposition", "VersionId" ...), with their values as sent.
  std::vector<std::pair<std::string, std::string>> standard = {};
};

//! The standard object headers a HeadObject answer may carry beside the five of `ObjectHead`: the
//! header's name in lower case and the S3 API's name of it.
struct StandardHeader {
  std::string_view header;
  std::string_view name;
};
std::span<const StandardHeader> standard_object_headers();

struct Grant {
  bool has_grantee = false;
  std::optional<std::string> type = {};
  std::optional<std::string> uri = {};
  std::optional<std::string> id = {};
  std::optional<std::string> display_name = {};
  std::optional<std::string> permission = {};
};

struct AccessControlList {
  std::optional<std::string> owner_id = {};
  std::vector<Grant> grants = {};
};

struct DeleteFailure {
  std::string key = {};
  std::string code = {};
};

struct DeleteOutcome {
  //! Keys of the `Deleted` entries, in the store's order (entries without a key left out).
  std::vector<std::string> deleted = {};
  std::vector<DeleteFailure> errors = {};
};

using Tag = std::pair<std::string, std::string>;

//! A part of a multipart upload as the completion names it.
struct UploadedPart {
  int number = 0;
  std::string etag = {};
  //! Base64 of the part's CRC32, as sent with it.
  std::string crc32 = {};
};

//! Where a request goes: the URL to send and what the signature covers.
struct RequestTarget {
  std::string url = {};
  std::string host = {};
  std::string canonical_path = {};
};

class S3Api {
 public:
  explicit S3Api(S3ApiSettings settings);

  const S3ApiSettings& settings() const { return settings_; }

  utils::Result<std::vector<BucketEntry>> list_buckets(std::optional<int> max_buckets) const;
  utils::Result<ObjectPage> list_objects(std::string_view bucket, const ListObjectsParams& params) const;
  utils::Status put_object(std::string_view bucket, std::string_view key, const UploadBody& body,
                           const std::optional<std::string>& content_type) const;
  //! The body goes to `sink` piece by piece; a transfer that breaks off fails with
  //! STREAMING_FAILURE.
  utils::Status get_object(std::string_view bucket, std::string_view key, utils::BodySink sink) const;
  //! Starts a multipart upload whose parts carry CRC32 checksums; answers its upload id.
  utils::Result<std::string> create_multipart_upload(std::string_view bucket, std::string_view key,
                                                     const std::optional<std::string>& content_type) const;
  //! Sends one part with `crc32` (Base64) as its checksum; answers the part's ETag.
  utils::Result<std::string> upload_part(std::string_view bucket, std::string_view key, std::string_view upload_id,
                                         int part_number, const UploadBody& body, std::string_view crc32) const;
  //! Succeeds only on a CompleteMultipartUploadResult answer: a 200 carrying an error document is a
  //! failure.
  utils::Status complete_multipart_upload(std::string_view bucket, std::string_view key, std::string_view upload_id,
                                          std::span<const UploadedPart> parts) const;
  utils::Status abort_multipart_upload(std::string_view bucket, std::string_view key, std::string_view upload_id) const;
  utils::Result<ObjectHead> head_object(std::string_view bucket, std::string_view key) const;
  //! Succeeds only on a CopyObjectResult answer: a 200 carrying an error document is a failure.
  utils::Status copy_object(std::string_view source_bucket, std::string_view source_key, std::string_view dest_bucket,
                            std::string_view dest_key) const;
  utils::Status delete_object(std::string_view bucket, std::string_view key) const;
  //! One DeleteObjects request (at most 1000 keys, as the store demands).
  utils::Result<DeleteOutcome> delete_objects(std::string_view bucket, std::span<const std::string> keys) const;
  utils::Status create_bucket(std::string_view bucket, const std::optional<std::string>& location_constraint) const;
  utils::Status delete_bucket(std::string_view bucket) const;
  //! The grants of an object's ACL, or of the bucket's without a key.
  utils::Result<AccessControlList> get_acl(std::string_view bucket, const std::optional<std::string>& key) const;
  utils::Status put_acl(std::string_view bucket, const std::optional<std::string>& key,
                        std::string_view canned_acl) const;
  utils::Result<std::string> get_bucket_policy(std::string_view bucket) const;
  utils::Status put_bucket_policy(std::string_view bucket, std::string_view policy) const;
  utils::Status delete_bucket_policy(std::string_view bucket) const;
  utils::Result<std::vector<Tag>> get_object_tagging(std::string_view bucket, std::string_view key) const;
  utils::Status put_object_tagging(std::string_view bucket, std::string_view key, std::span<const Tag> tags) const;

  //! A presigned URL of GetObject ("GET") or PutObject ("PUT").
  utils::Result<std::string> presign(std::string_view method, std::string_view bucket, std::string_view key,
                                     std::uint64_t expires_seconds, std::chrono::system_clock::time_point now) const;

  //! The URL and signed parts of a request to the bucket (and key), query included.
  utils::Result<RequestTarget> target(std::string_view bucket, const std::optional<std::string>& key,
                                      const QueryParams& query) const;

 private:
  struct Call;
  utils::Result<utils::HttpResponse> send(const Call& call) const;

  S3ApiSettings settings_;
  std::optional<utils::HttpClient> http_ = {};
};

//! Escapes `& < > " '` for an XML text or attribute.
std::string xml_escape(std::string_view text);

}  // namespace tessaline::database::s3
