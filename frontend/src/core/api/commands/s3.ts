// Object storage.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface S3Commands {
  s3_connect: Untyped;
  s3_copy_object: Nothing;
  s3_create_bucket: Nothing;
  s3_create_folder: Nothing;
  s3_delete_bucket: Nothing;
  s3_delete_object: Nothing;
  s3_delete_objects: Untyped;
  s3_disconnect: Nothing;
  s3_download_file: Nothing;
  s3_download_object: Untyped;
  s3_generate_presigned_url: Untyped;
  s3_get_bucket_acl: Untyped;
  s3_get_bucket_policy: Untyped;
  s3_get_bucket_stats: Untyped;
  s3_get_object_acl: Untyped;
  s3_get_object_metadata: Untyped;
  s3_get_object_tagging: Untyped;
  s3_list_buckets: Untyped;
  s3_list_objects: Untyped;
  s3_move_object: Nothing;
  s3_put_bucket_acl: Nothing;
  s3_put_bucket_policy: Nothing;
  s3_put_object_acl: Nothing;
  s3_put_object_tagging: Nothing;
  s3_search_objects: Untyped;
  s3_test_connection: Untyped;
  s3_upload_file: Nothing;
  s3_upload_object: Nothing;
}
