// The back end reports a failed request to the store as the operation's context text and the
// store's own answer: "Failed to list objects: NoSuchBucket: <message> (HTTP 404)", or the kind of
// failure that kept it from the store ("Failed to list objects: dispatch failure"). Stores differ in
// what they implement, so the page tells "this store does not support it" from "the store refused",
// in the page's language around the store's code and words.
import { failureRecord, failureText, safeTranslate, userErrorText } from '@core';

export type StoreFeature = 'bucket_policy' | 'object_tagging' | 'object_acl' | 'bucket_acl';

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
  /** A failure that never reached the store ("request has timed out"). */
  reason?: string;
}

const FEATURES: Readonly<Record<string, StoreFeature>> = {
  'bucket policy': 'bucket_policy',
  'object tagging': 'object_tagging',
  'object ACL': 'object_acl',
  'bucket ACL': 'bucket_acl',
};

// The back end's context texts of the requests every store offers.
const OPERATIONS: Readonly<Record<string, string>> = {
  'list buckets': 'list_buckets',
  'list objects': 'list_objects',
  'upload object': 'upload_object',
  'download object': 'download_object',
  'copy object': 'copy_object',
  'delete object': 'delete_object',
  'delete objects': 'delete_objects',
  'create bucket': 'create_bucket',
  'delete bucket': 'delete_bucket',
  'create folder': 'create_folder',
  'get object metadata': 'get_object_metadata',
  'abort upload': 'abort_upload',
};

const FEATURE_CONTEXT =
  /^Failed to (get|put|delete) (bucket policy|object tagging|object ACL|bucket ACL)(?:: ([\s\S]*))?$/;
const OPERATION_CONTEXT = new RegExp(`^Failed to (${Object.keys(OPERATIONS).join('|')})(?:: ([\\s\\S]*))?$`);
const ANSWER = /^([A-Za-z][\w.-]*|[A-Z][A-Za-z ]+)(?:: ([\s\S]*?))? \(HTTP (\d{3})\)$/;

function withAnswer(failure: StoreFailure, rest: string | undefined): StoreFailure {
  if (!rest) return failure;
  const answer = ANSWER.exec(rest);
  if (!answer) return { ...failure, reason: rest };
  return { ...failure, code: answer[1]!, message: answer[2] ?? '', status: Number(answer[3]) };
}

/** What was asked of the store, from the operation's own context text; null for any other text. */
function operationOf(context: string): StoreFailure | null {
  const feature = FEATURE_CONTEXT.exec(context);
  if (feature && feature[3] === undefined) {
    const named = FEATURES[feature[2]!]!;
    if (feature[1] === 'delete' && named !== 'bucket_policy') return null;
    return { operation: `${feature[1]}_${named}`, feature: named };
  }
  const operation = OPERATION_CONTEXT.exec(context);
  return operation && operation[2] === undefined ? { operation: OPERATIONS[operation[1]!]! } : null;
}

/**
 * The parts of a failure of a request to the store: from its record (the store's code, status and
 * words as the store sent them, or the kind of the failure that kept the request from it), else
 * from a bare text; null for any other failure.
 */
export function storeFailureOf(error: unknown): StoreFailure | null {
  const record = failureRecord(error);
  if (!record) return parseStoreFailure(failureText(error));
  const failure = operationOf(record.text.trim());
  if (!failure) return null;
  const detail = record.detail;
  if (detail?.code)
    return {
      ...failure,
      code: detail.code,
      message: detail.server ?? '',
      ...(detail.status ? { status: detail.status } : {}),
    };
  const cause = record.causes[0];
  if (!cause) return failure;
  const reason = cause.kind === 'timeout' ? 'request has timed out' : cause.text;
  return { ...failure, reason };
}

/** The parts of such a failure text; null for any other text. */
export function parseStoreFailure(text: string): StoreFailure | null {
  const trimmed = text.trim();
  const context = FEATURE_CONTEXT.exec(trimmed);
  if (context) {
    const feature = FEATURES[context[2]!]!;
    // Only a policy is ever deleted.
    if (context[1] === 'delete' && feature !== 'bucket_policy') return null;
    return withAnswer({ operation: `${context[1]}_${feature}`, feature }, context[3]);
  }
  const named = OPERATION_CONTEXT.exec(trimmed);
  if (named) return withAnswer({ operation: OPERATIONS[named[1]!]! }, named[2]);
  return null;
}

/** Whether the store says it lacks the feature, rather than refusing this request (s3rver answers
 * a bucket policy with MethodNotAllowed: no method at all is allowed on that sub-resource). */
export function isUnsupported(failure: StoreFailure): boolean {
  return (
    failure.feature !== undefined &&
    (failure.code === 'NotImplemented' || failure.code === 'MethodNotAllowed' || failure.status === 501)
  );
}

// The display texts of failures that never reached the store, as the back end names them.
const REASONS: Readonly<Record<string, string>> = {
  'request has timed out': 'timeout',
  'dispatch failure': 'dispatch',
  'response error': 'response',
  'failed to construct request': 'construct',
  'streaming error': 'streaming',
};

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
  if (failure.reason === undefined) return '';
  const known = REASONS[failure.reason];
  return known ? tr(`reason.${known}`) : failure.reason;
}

/** What a user reads of a recognised store failure: what failed, and why. */
export function storeFailureText(failure: StoreFailure): string {
  if (isUnsupported(failure)) return storeFailureReason(failure);
  const operation = tr(`operation.${failure.operation}`);
  if (failure.code !== undefined) {
    if (!failure.message) return tr('refused_plain', { operation, code: failure.code });
    return tr('refused', { operation, code: failure.code, message: failure.message });
  }
  if (failure.reason === undefined) return operation;
  return tr('failed', { operation, reason: storeFailureReason(failure) });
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
