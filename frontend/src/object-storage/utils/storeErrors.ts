// The back end reports a failed request to the store with its record: the operation's key and its
// values (bucket, object key), the store's own code, status and words where it answered, or the
// key of the failure that kept the request from it. Stores differ in what they implement, so the
// page tells "this store does not support it" from "the store refused", in the page's language
// around the store's code and words.
import { backendKeyText, failureRecord, safeTranslate, userErrorText } from '@core';

export type StoreFeature = 'bucket_policy' | 'object_tagging' | 'object_acl' | 'bucket_acl';

/** How a request failed before the store answered it. */
export type StoreReason = 'timeout' | 'dispatch' | 'response' | 'construct' | 'streaming';

export interface StoreFailure {
  /** What was asked of the store ("get_bucket_policy", "list_objects"). */
  operation: string;
  /** The optional part of the store's API it needed, for the requests a store may lack. */
  feature?: StoreFeature;
  /** The store's error code and HTTP status, when the store answered. */
  code?: string;
  status?: number;
  /** The store's message (may be empty). */
  message?: string;
  /** A failure that never reached the store, where the back end names how it failed. */
  reason?: StoreReason;
  /** What lies under that reason: the system's words (refused, reset, timed out, name not found) or
   * what was wrong with the answer (malformed at line L, too large), in the page's language. */
  why?: string;
  /** Any other cause's own words. */
  cause?: string;
}

// The operations of the back end's keys ("store_list_objects"), each with the optional part of
// the store's API it needs.
const OPERATIONS: Readonly<Record<string, StoreFeature | null>> = {
  list_buckets: null,
  list_objects: null,
  upload_object: null,
  download_object: null,
  copy_object: null,
  delete_object: null,
  delete_objects: null,
  create_bucket: null,
  delete_bucket: null,
  create_folder: null,
  get_object_metadata: null,
  abort_upload: null,
  get_bucket_policy: 'bucket_policy',
  put_bucket_policy: 'bucket_policy',
  delete_bucket_policy: 'bucket_policy',
  get_object_tagging: 'object_tagging',
  put_object_tagging: 'object_tagging',
  get_object_acl: 'object_acl',
  put_object_acl: 'object_acl',
  get_bucket_acl: 'bucket_acl',
  put_bucket_acl: 'bucket_acl',
};

// The back end's keys of the failures that kept a request from the store.
const REASONS: Readonly<Record<string, StoreReason>> = {
  store_timed_out: 'timeout',
  store_unreachable: 'dispatch',
  store_answer_unreadable: 'response',
  store_request_unbuilt: 'construct',
  store_answer_broke_off: 'streaming',
};

const STORE_KEY = 'store_';

/**
 * The parts of a failure of a request to the store, from its record: the operation from its key,
 * the store's code, status and words as the store sent them, or how the request failed; null for
 * any other failure.
 */
export function storeFailureOf(error: unknown): StoreFailure | null {
  const record = failureRecord(error);
  if (!record?.key?.startsWith(STORE_KEY)) return null;
  const operation = record.key.slice(STORE_KEY.length);
  const feature = OPERATIONS[operation];
  if (feature === undefined) return null;
  const failure: StoreFailure = feature ? { operation, feature } : { operation };
  const detail = record.detail;
  if (detail?.code)
    return {
      ...failure,
      code: detail.code,
      message: detail.server ?? '',
      ...(detail.status ? { status: detail.status } : {}),
    };
  for (const [at, link] of record.causes.entries()) {
    const reason = link.key ? REASONS[link.key] : link.kind === 'timeout' ? 'timeout' : undefined;
    if (!reason) continue;
    const under = record.causes[at + 1];
    return under?.key ? { ...failure, reason, why: backendKeyText(under.key, under.args) } : { ...failure, reason };
  }
  const cause = record.causes[0];
  if (!cause) return failure;
  return { ...failure, cause: cause.key ? backendKeyText(cause.key, cause.args) : cause.text };
}

/** Whether the store says it lacks the feature, rather than refusing this request (s3rver answers
 * a bucket policy with MethodNotAllowed: no method at all is allowed on that sub-resource). */
export function isUnsupported(failure: StoreFailure): boolean {
  return (
    failure.feature !== undefined &&
    (failure.code === 'NotImplemented' || failure.code === 'MethodNotAllowed' || failure.status === 501)
  );
}

// The texts go into text nodes and toasts, never into markup: the store's words stay as they are.
const tr = (key: string, options?: Record<string, unknown>): string =>
  safeTranslate(`s3:store_error.${key}`, { ...options, interpolation: { escapeValue: false } });

/** Why the store did not do it, without naming what was asked: the store's words and code. */
export function storeFailureReason(failure: StoreFailure): string {
  if (failure.code !== undefined) {
    if (isUnsupported(failure))
      return tr('not_supported', { feature: tr(`feature.${failure.feature}`), code: failure.code });
    if (!failure.message) return tr('reason_code', { code: failure.code });
    return tr('reason_answer', { code: failure.code, message: failure.message });
  }
  if (failure.reason !== undefined)
    return failure.why ? `${tr(`reason.${failure.reason}`)}: ${failure.why}` : tr(`reason.${failure.reason}`);
  return failure.cause ?? '';
}

/** What a user reads of a recognised store failure: what failed, and why. */
export function storeFailureText(failure: StoreFailure): string {
  if (isUnsupported(failure)) return storeFailureReason(failure);
  const operation = tr(`operation.${failure.operation}`);
  if (failure.code !== undefined) {
    if (!failure.message) return tr('refused_plain', { operation, code: failure.code });
    return tr('refused', { operation, code: failure.code, message: failure.message });
  }
  const reason = storeFailureReason(failure);
  return reason ? tr('failed', { operation, reason }) : operation;
}

/** The text of any failure of an object-storage call: a store's answer in the page's words, else
 * the common rendering. */
export function storeErrorText(error: unknown): string {
  const failure = storeFailureOf(error);
  return failure ? storeFailureText(failure) : userErrorText(error);
}

/** The reason alone, for a text that already says what failed ("Upload failed: a.txt: ..."). */
export function storeErrorReason(error: unknown): string {
  const failure = storeFailureOf(error);
  const reason = failure ? storeFailureReason(failure) : '';
  return reason || (failure ? storeFailureText(failure) : userErrorText(error));
}

/** What the access column keeps of a failed access read. */
export function aclFailureOf(error: unknown): { text: string; unsupported: boolean } {
  const failure = storeFailureOf(error);
  return failure
    ? { text: storeFailureText(failure), unsupported: isUnsupported(failure) }
    : { text: userErrorText(error), unsupported: false };
}
