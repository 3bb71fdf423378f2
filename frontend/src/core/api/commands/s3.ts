// Object storage.

/** How the back end's object-storage client is configured (snake_case keys). */
export interface S3ClientConfigRecord {
  endpoint?: string | null;
  region?: string | null;
  access_key: string;
  secret_key: string;
  use_ssl?: boolean;
  path_style?: boolean;
  session_token?: string | null;
  custom_domain?: string | null;
}

export interface S3BucketRecord {
  name: string;
  creation_date: string | null;
  region: string | null;
}

export interface S3ObjectRecord {
  key: string;
  name: string;
  size: number;
  last_modified: string;
  etag: string | null;
  storage_class: string | null;
  is_directory: boolean;
  content_type: string | null;
}

export interface S3ListingRecord {
  objects: S3ObjectRecord[];
  commonPrefixes: string[];
  isTruncated: boolean;
  nextContinuationToken: string | null;
  keyCount: number;
}

/** An access setting reduced to a canned name, with the grants it came from. */
export interface S3AclRecord {
  acl: string;
  custom: boolean;
  grants: {
    grantee_type: string | null;
    uri: string | null;
    id: string | null;
    display_name: string | null;
    permission: string | null;
  }[];
}

/** One object of a bucket. */
interface ObjectArgs {
  connection_id: string;
  bucket: string;
  key: string;
}

/** A part of an upload sent in parts, as the back end answers it and takes it back to complete. */
export interface S3UploadedPartRecord {
  part_number: number;
  etag: string;
  checksum_crc32: string;
}

interface UploadArgs extends ObjectArgs {
  upload_id: string;
}

interface TransferArgs {
  connection_id: string;
  source_bucket: string;
  source_key: string;
  dest_bucket: string;
  dest_key: string;
}

interface PlainObjectArgs {
  connectionId: string;
  bucket: string;
  key: string;
}

export interface S3Commands {
  /** Whether the store answered. */
  s3_connect: { args: { connectionId: string; config: S3ClientConfigRecord }; result: boolean };
  s3_abort_multipart_upload: { args: { request: UploadArgs }; result: null };
  s3_complete_multipart_upload: {
    args: { request: UploadArgs & { parts: S3UploadedPartRecord[] } };
    result: null;
  };
  s3_copy_object: { args: { request: TransferArgs }; result: null };
  /** The part size is the one every part but the last must have. */
  s3_create_multipart_upload: {
    args: { request: ObjectArgs & { size: number; content_type?: string } };
    result: { upload_id: string; part_size: number };
  };
  s3_create_bucket: { args: { connectionId: string; bucketName: string; region?: string }; result: null };
  s3_create_folder: { args: { connectionId: string; bucket: string; folderPath: string }; result: null };
  s3_delete_bucket: { args: { connectionId: string; bucketName: string }; result: null };
  s3_delete_object: { args: PlainObjectArgs; result: null };
  /** The keys the store reports deleted. */
  s3_delete_objects: { args: { request: { connection_id: string; bucket: string; keys: string[] } }; result: string[] };
  s3_disconnect: { args: { connectionId: string }; result: null };
  s3_download_file: { args: PlainObjectArgs & { savePath: string }; result: null };
  /** The object's bytes. */
  s3_download_object: { args: { request: ObjectArgs }; result: number[] };
  s3_generate_presigned_url: {
    args: { request: ObjectArgs & { operation: string; expires_in_seconds: number } };
    result: { url: string; expires_at: string };
  };
  s3_get_bucket_acl: { args: { request: { connection_id: string; bucket: string } }; result: S3AclRecord };
  /** The access level the bucket's policy grants. */
  s3_get_bucket_policy: { args: { request: { connection_id: string; bucket: string } }; result: string };
  s3_get_bucket_stats: {
    args: { connectionId: string; bucket: string };
    result: { bucket_name: string; total_count: number; total_size: number };
  };
  s3_get_object_acl: { args: { request: ObjectArgs }; result: S3AclRecord };
  /** Header names (ContentType, ContentLength, ETag, …) to their values. */
  s3_get_object_metadata: { args: PlainObjectArgs; result: Record<string, string> };
  s3_get_object_tagging: { args: { request: ObjectArgs }; result: Record<string, string> };
  s3_list_buckets: { args: { connectionId: string }; result: S3BucketRecord[] };
  s3_list_objects: {
    args: {
      request: {
        connection_id: string;
        bucket: string;
        prefix?: string;
        delimiter?: string;
        max_keys?: number;
        continuation_token?: string;
      };
    };
    result: S3ListingRecord;
  };
  s3_move_object: { args: { request: TransferArgs }; result: null };
  s3_put_bucket_acl: { args: { request: { connection_id: string; bucket: string; acl: string } }; result: null };
  s3_put_bucket_policy: { args: { request: { connection_id: string; bucket: string; acl: string } }; result: null };
  s3_put_object_acl: { args: { request: ObjectArgs & { acl: string } }; result: null };
  s3_put_object_tagging: { args: { request: ObjectArgs & { tags: Record<string, string> } }; result: null };
  s3_search_objects: {
    args: { request: { connection_id: string; bucket: string; search_term: string; prefix?: string } };
    result: S3ObjectRecord[];
  };
  s3_test_connection: { args: { connectionId: string }; result: boolean };
  s3_upload_file: {
    args: PlainObjectArgs & { filePath: string; contentType?: string };
    result: null;
  };
  /** The parts go as the call's raw body (invokeWithBody). */
  s3_upload_parts: {
    args: { request: UploadArgs & { first_part: number; part_size: number } };
    result: S3UploadedPartRecord[];
  };
  s3_upload_object: {
    args: { request: ObjectArgs & { data: number[]; content_type?: string } };
    result: null;
  };
}
