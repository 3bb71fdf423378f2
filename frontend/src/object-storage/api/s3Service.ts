// The page's one way to the object-storage commands, and what each storage provider offers.
import { invoke, type ArgsParam, type CommandName, type CommandResult, type S3ClientConfigRecord } from '@core';

export type CannedAcl = 'private' | 'public-read' | 'public-read-write' | 'authenticated-read';

/** Why an entry's access could not be read: what the user reads, and whether the store lacks it. */
export interface AclFailure {
  text: string;
  unsupported: boolean;
}

export interface S3Object {
  key: string;
  name: string;
  size: number;
  lastModified: Date;
  isDirectory: boolean;
  objectCount?: number;
  acl?: string | null;
  /** Set when `acl` is null because the read failed. */
  aclFailure?: AclFailure;
  tags?: Record<string, string>;
}

export interface S3Bucket {
  name: string;
  creationDate?: Date;
}

export interface S3Listing {
  objects: S3Object[];
  commonPrefixes: string[];
  isTruncated: boolean;
  nextContinuationToken?: string;
  keyCount: number;
}

interface RawEntry {
  key?: string;
  name?: string;
  size?: number;
  last_modified?: string;
  is_directory?: boolean;
}

function call<K extends CommandName>(command: K, ...args: ArgsParam<K>): Promise<CommandResult<K>> {
  return invoke(command, ...args);
}

const dateOf = (text: string | undefined): Date => {
  const value = text ? new Date(text) : new Date();
  return Number.isNaN(value.getTime()) ? new Date() : value;
};

function toObject(entry: RawEntry): S3Object {
  return {
    key: entry.key ?? '',
    name: entry.name ?? '',
    size: Number(entry.size ?? 0),
    lastModified: dateOf(entry.last_modified),
    isDirectory: entry.is_directory === true,
  };
}

/** An access answer is either a canned name or an object holding one under "acl". */
function aclOf(answer: unknown): string {
  if (typeof answer === 'string') return answer || 'private';
  if (answer && typeof answer === 'object' && typeof (answer as { acl?: unknown }).acl === 'string')
    return (answer as { acl: string }).acl || 'private';
  return 'private';
}

/** A copy's or a move's request: from one bucket and key to another. */
function transfer(connectionId: string, sourceBucket: string, sourceKey: string, destBucket: string, destKey: string) {
  return {
    connection_id: connectionId,
    source_bucket: sourceBucket,
    source_key: sourceKey,
    dest_bucket: destBucket,
    dest_key: destKey,
  };
}

export const S3Service = {
  connect: (connectionId: string, config: S3ClientConfigRecord) => call('s3_connect', { connectionId, config }),
  disconnect: (connectionId: string) => call('s3_disconnect', { connectionId }),
  testConnection: (connectionId: string) => call('s3_test_connection', { connectionId }),
  async listBuckets(connectionId: string): Promise<S3Bucket[]> {
    const answer = await call('s3_list_buckets', { connectionId });
    return (answer ?? []).map((entry) => ({
      name: entry.name,
      ...(entry.creation_date ? { creationDate: dateOf(entry.creation_date) } : {}),
    }));
  },
  createBucket: (connectionId: string, bucketName: string, region?: string) =>
    call('s3_create_bucket', { connectionId, bucketName, ...(region ? { region } : {}) }),
  deleteBucket: (connectionId: string, bucketName: string) => call('s3_delete_bucket', { connectionId, bucketName }),
  async listObjects(
    connectionId: string,
    bucket: string,
    prefix: string,
    maxKeys = 100,
    continuationToken?: string,
  ): Promise<S3Listing> {
    const answer = await call('s3_list_objects', {
      request: {
        connection_id: connectionId,
        bucket,
        ...(prefix ? { prefix } : {}),
        delimiter: '/',
        max_keys: maxKeys,
        ...(continuationToken ? { continuation_token: continuationToken } : {}),
      },
    });
    return {
      objects: (answer.objects ?? []).map(toObject),
      commonPrefixes: answer.commonPrefixes ?? [],
      isTruncated: answer.isTruncated === true,
      ...(answer.nextContinuationToken ? { nextContinuationToken: answer.nextContinuationToken } : {}),
      keyCount: answer.keyCount ?? 0,
    };
  },
  uploadObject: (connectionId: string, bucket: string, key: string, data: Uint8Array, contentType?: string) =>
    call('s3_upload_object', {
      request: {
        connection_id: connectionId,
        bucket,
        key,
        data: Array.from(data),
        ...(contentType ? { content_type: contentType } : {}),
      },
    }),
  async downloadObject(connectionId: string, bucket: string, key: string): Promise<Uint8Array> {
    const answer = await call('s3_download_object', {
      request: { connection_id: connectionId, bucket, key },
    });
    return Uint8Array.from(answer ?? []);
  },
  deleteObject: (connectionId: string, bucket: string, key: string) =>
    call('s3_delete_object', { connectionId, bucket, key }),
  /** Deletes in batches of at most 1,000 keys (a store's limit); how many the store reports deleted. */
  async deleteObjects(connectionId: string, bucket: string, keys: string[]): Promise<number> {
    let count = 0;
    for (let start = 0; start < keys.length; start += 1000) {
      const batch = keys.slice(start, start + 1000);
      const deleted = await call('s3_delete_objects', {
        request: { connection_id: connectionId, bucket, keys: batch },
      });
      count += deleted.length;
    }
    return count;
  },
  copyObject: (connectionId: string, sourceBucket: string, sourceKey: string, destBucket: string, destKey: string) =>
    call('s3_copy_object', { request: transfer(connectionId, sourceBucket, sourceKey, destBucket, destKey) }),
  moveObject: (connectionId: string, sourceBucket: string, sourceKey: string, destBucket: string, destKey: string) =>
    call('s3_move_object', { request: transfer(connectionId, sourceBucket, sourceKey, destBucket, destKey) }),
  createFolder: (connectionId: string, bucket: string, folderPath: string) =>
    call('s3_create_folder', { connectionId, bucket, folderPath }),
  getObjectMetadata: (connectionId: string, bucket: string, key: string) =>
    call('s3_get_object_metadata', { connectionId, bucket, key }),
  generatePresignedUrl: (
    connectionId: string,
    bucket: string,
    key: string,
    operation: 'get' | 'put',
    expiresInSeconds = 900,
  ) =>
    call('s3_generate_presigned_url', {
      request: { connection_id: connectionId, bucket, key, operation, expires_in_seconds: expiresInSeconds },
    }),
  async searchObjects(connectionId: string, bucket: string, searchTerm: string, prefix?: string): Promise<S3Object[]> {
    const answer = await call('s3_search_objects', {
      request: { connection_id: connectionId, bucket, search_term: searchTerm, ...(prefix ? { prefix } : {}) },
    });
    return (answer ?? []).map(toObject);
  },
  uploadFile: (connectionId: string, bucket: string, key: string, filePath: string, contentType?: string) =>
    call('s3_upload_file', { connectionId, bucket, key, filePath, ...(contentType ? { contentType } : {}) }),
  downloadFile: (connectionId: string, bucket: string, key: string, savePath: string) =>
    call('s3_download_file', { connectionId, bucket, key, savePath }),
  getBucketStats: (connectionId: string, bucket: string) => call('s3_get_bucket_stats', { connectionId, bucket }),
  async getObjectTagging(connectionId: string, bucket: string, key: string): Promise<Record<string, string>> {
    const answer = await call('s3_get_object_tagging', {
      request: { connection_id: connectionId, bucket, key },
    });
    return answer ?? {};
  },
  putObjectTagging: (connectionId: string, bucket: string, key: string, tags: Record<string, string>) =>
    call('s3_put_object_tagging', { request: { connection_id: connectionId, bucket, key, tags } }),
  async getObjectAcl(connectionId: string, bucket: string, key: string): Promise<string> {
    return aclOf(await call('s3_get_object_acl', { request: { connection_id: connectionId, bucket, key } }));
  },
  async getBucketAcl(connectionId: string, bucket: string): Promise<string> {
    return aclOf(await call('s3_get_bucket_acl', { request: { connection_id: connectionId, bucket } }));
  },
  putObjectAcl: (connectionId: string, bucket: string, key: string, acl: string) =>
    call('s3_put_object_acl', { request: { connection_id: connectionId, bucket, key, acl } }),
  putBucketAcl: (connectionId: string, bucket: string, acl: string) =>
    call('s3_put_bucket_acl', { request: { connection_id: connectionId, bucket, acl } }),
  /** A bucket without a policy reads as "private"; a store that cannot answer fails, with its reason. */
  async getBucketPolicy(connectionId: string, bucket: string): Promise<string> {
    return aclOf(await call('s3_get_bucket_policy', { request: { connection_id: connectionId, bucket } }));
  },
  putBucketPolicy: (connectionId: string, bucket: string, acl: string) =>
    call('s3_put_bucket_policy', { request: { connection_id: connectionId, bucket, acl } }),
};

export async function downloadObjectAsBlob(
  connectionId: string,
  bucket: string,
  key: string,
  mimeType = 'application/octet-stream',
): Promise<Blob> {
  const bytes = await S3Service.downloadObject(connectionId, bucket, key);
  return new Blob([bytes as BlobPart], { type: mimeType });
}

export interface ProviderCapabilities {
  createBucket: boolean;
  deleteBucket: boolean;
  uploadObject: boolean;
  downloadObject: boolean;
  deleteObject: boolean;
  copyObject: boolean;
  moveObject: boolean;
  createFolder: boolean;
  deleteFolder: boolean;
  bucketAcl: boolean;
  objectAcl: boolean;
  bucketPolicy: boolean;
  tagging: boolean;
  presignedUrl: boolean;
  supportedAcls: CannedAcl[];
  preferredAccessControl: 'acl' | 'policy' | 'both';
  alternatives?: Record<string, string>;
}

const ALL_ACLS: CannedAcl[] = ['private', 'public-read', 'public-read-write', 'authenticated-read'];
const TWO_ACLS: CannedAcl[] = ['private', 'public-read'];

// Columns: buckets, folders (copy, move, create/delete folder), bucket ACL, object ACL, policy,
// tagging, presigned URL.
function row(
  buckets: boolean,
  folders: boolean,
  bucketAcl: boolean,
  objectAcl: boolean,
  bucketPolicy: boolean,
  tagging: boolean,
  presignedUrl: boolean,
  preferredAccessControl: ProviderCapabilities['preferredAccessControl'],
  supportedAcls: CannedAcl[],
  alternatives?: Record<string, string>,
): ProviderCapabilities {
  return {
    createBucket: buckets,
    deleteBucket: buckets,
    uploadObject: true,
    downloadObject: true,
    deleteObject: true,
    copyObject: folders,
    moveObject: folders,
    createFolder: folders,
    deleteFolder: folders,
    bucketAcl,
    objectAcl,
    bucketPolicy,
    tagging,
    presignedUrl,
    supportedAcls,
    preferredAccessControl,
    ...(alternatives ? { alternatives } : {}),
  };
}

const PROVIDERS: Record<string, ProviderCapabilities> = {
  s3: row(true, true, true, true, true, true, true, 'both', ALL_ACLS),
  minio: row(true, true, true, true, true, true, true, 'policy', ALL_ACLS, { ACL: 'Bucket Policy' }),
  'cloudflare-r2': row(true, true, false, false, true, false, true, 'policy', [], { ACL: 'Bucket Policy' }),
  'aliyun-oss': row(true, true, true, true, true, true, true, 'both', TWO_ACLS),
  'tencent-cos': row(true, true, true, true, true, true, true, 'both', TWO_ACLS),
  'digitalocean-spaces': row(true, true, true, true, false, false, true, 'acl', TWO_ACLS),
  'backblaze-b2': row(true, true, true, false, false, false, true, 'acl', TWO_ACLS),
  wasabi: row(true, true, true, true, true, true, true, 'acl', ALL_ACLS),
  'qiniu-kodo': row(true, false, true, false, false, false, true, 'acl', TWO_ACLS),
  upyun: row(false, false, false, false, false, false, false, 'acl', []),
  github: row(false, false, false, false, false, false, false, 'acl', []),
  smms: row(false, false, false, false, false, false, false, 'acl', []),
  imgur: row(false, false, false, false, false, false, false, 'acl', []),
};

export function getProviderCapabilities(provider?: string | null): ProviderCapabilities {
  return PROVIDERS[provider ?? 's3'] ?? PROVIDERS.s3!;
}

export function getSupportedAcls(provider?: string | null): CannedAcl[] {
  return getProviderCapabilities(provider).supportedAcls;
}
