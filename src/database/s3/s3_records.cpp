/*
 * Ties the members of the object-storage records to the field names they carry outside the
 * program, through one codec per record type. Each codec is a function-local static, built once on
 * first use and handed out by reference afterwards, so it keeps no state of a particular record.
 * The quoted names are a contract with whoever reads or writes the records: a member can be
 * renamed freely, its quoted name cannot.
 */
#include <nlohmann/json.hpp>

#include "database/s3/s3_client.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::database::s3 {

using utils::field;
using utils::RecordCodec;

// The record's name differs from the type's. The timeout and connect_timeout that
// client_settings() fills in are not listed, so they do not travel with this record.
TESSALINE_RECORD(S3ClientConfig) {
  using R = S3ClientConfig;
  static const RecordCodec codec{
      "S3ConnectionConfig",
      field<&R::endpoint>("endpoint"),
      field<&R::region>("region"),
      field<&R::access_key>("access_key"),
      field<&R::secret_key>("secret_key"),
      field<&R::use_ssl>("use_ssl"),
      field<&R::path_style>("path_style"),
      field<&R::session_token>("session_token"),
      field<&R::custom_domain>("custom_domain"),
  };
  return codec;
}

TESSALINE_RECORD(S3BucketInfo) {
  using R = S3BucketInfo;
  static const RecordCodec codec{
      "S3BucketInfo",
      field<&R::name>("name"),
      field<&R::creation_date>("creation_date"),
      field<&R::region>("region"),
  };
  return codec;
}

TESSALINE_RECORD(S3ObjectInfo) {
  using R = S3ObjectInfo;
  static const RecordCodec codec{
      "S3ObjectInfo",
      field<&R::key>("key"),
      field<&R::name>("name"),
      field<&R::size>("size"),
      field<&R::last_modified>("last_modified"),
      field<&R::etag>("etag"),
      field<&R::storage_class>("storage_class"),
      field<&R::is_directory>("is_directory"),
      field<&R::content_type>("content_type"),
  };
  return codec;
}

// Four of the names are camelCase, unlike the snake_case of the other records here; making them
// uniform would break readers of a listing page.
TESSALINE_RECORD(S3ListObjectsResult) {
  using R = S3ListObjectsResult;
  static const RecordCodec codec{
      "S3ListObjectsResult",
      field<&R::objects>("objects"),
      field<&R::common_prefixes>("commonPrefixes"),
      field<&R::is_truncated>("isTruncated"),
      field<&R::next_continuation_token>("nextContinuationToken"),
      field<&R::key_count>("keyCount"),
  };
  return codec;
}

TESSALINE_RECORD(S3BucketStats) {
  using R = S3BucketStats;
  static const RecordCodec codec{
      "S3BucketStats",
      field<&R::bucket_name>("bucket_name"),
      field<&R::total_count>("total_count"),
      field<&R::total_size>("total_size"),
  };
  return codec;
}

TESSALINE_RECORD(S3AclGrant) {
  using R = S3AclGrant;
  static const RecordCodec codec{
      "S3AclGrant",        field<&R::grantee_type>("grantee_type"), field<&R::uri>("uri"),
      field<&R::id>("id"), field<&R::display_name>("display_name"), field<&R::permission>("permission"),
  };
  return codec;
}

// The grants are nested records and go through the S3AclGrant codec above. They accompany the
// canned name because the name alone cannot express a custom list.
TESSALINE_RECORD(S3AclReading) {
  using R = S3AclReading;
  static const RecordCodec codec{
      "S3AclReading",
      field<&R::acl>("acl"),
      field<&R::custom>("custom"),
      field<&R::grants>("grants"),
  };
  return codec;
}

TESSALINE_RECORD(S3PresignedUrl) {
  using R = S3PresignedUrl;
  static const RecordCodec codec{
      "S3PresignedUrl",
      field<&R::url>("url"),
      field<&R::expires_at>("expires_at"),
  };
  return codec;
}

// Both values are needed again: upload_parts() takes the upload id and the part size back as
// arguments.
TESSALINE_RECORD(S3MultipartUpload) {
  using R = S3MultipartUpload;
  static const RecordCodec codec{
      "S3MultipartUpload",
      field<&R::upload_id>("upload_id"),
      field<&R::part_size>("part_size"),
  };
  return codec;
}

// upload_parts() returns these and complete_multipart_upload() takes them back, so number, etag
// and checksum must survive the round trip unchanged.
TESSALINE_RECORD(S3UploadedPart) {
  using R = S3UploadedPart;
  static const RecordCodec codec{
      "S3UploadedPart",
      field<&R::part_number>("part_number"),
      field<&R::etag>("etag"),
      field<&R::checksum_crc32>("checksum_crc32"),
  };
  return codec;
}

}  // namespace tessaline::database::s3
