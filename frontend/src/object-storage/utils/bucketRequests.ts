// What another screen asks of a bucket's tab, which may not be mounted yet: the tree's "bucket
// permissions" opens the tab and then its permissions dialog. The request waits here until the tab
// takes it.
export const BUCKET_REQUEST_EVENT = 's3-bucket-request';

export type BucketRequest = 'permissions';

export interface BucketRequestDetail {
  connectionId: string;
  bucket: string;
}

const pending = new Map<string, BucketRequest>();
const keyOf = (connectionId: string, bucket: string): string => JSON.stringify([connectionId, bucket]);

export function requestBucketDialog(connectionId: string, bucket: string, request: BucketRequest): void {
  pending.set(keyOf(connectionId, bucket), request);
  const detail: BucketRequestDetail = { connectionId, bucket };
  document.dispatchEvent(new CustomEvent(BUCKET_REQUEST_EVENT, { detail }));
}

/** The request waiting for this bucket's tab, taken once. */
export function takeBucketRequest(connectionId: string, bucket: string): BucketRequest | undefined {
  const key = keyOf(connectionId, bucket);
  const request = pending.get(key);
  pending.delete(key);
  return request;
}
