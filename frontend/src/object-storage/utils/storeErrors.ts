// The back end reports a refused access-list, policy or tagging request as its context text and the
// store's own answer: "Failed to get bucket policy: NotImplemented: <message> (HTTP 501)". Stores
// differ in what they implement, so the page tells "this store does not support it" from "the
// store refused", in the page's language around the store's code and words.
import { failureText, safeTranslate, userErrorText } from '@core';

export type StoreFeature = 'bucket_policy' | 'object_tagging' | 'object_acl' | 'bucket_acl';
export type StoreAction = 'get' | 'put' | 'delete';

export interface StoreFailure {
  action: StoreAction;
  feature: StoreFeature;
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

const CONTEXT = /^Failed to (get|put|delete) (bucket policy|object tagging|object ACL|bucket ACL)(?:: ([\s\S]*))?$/;
const ANSWER = /^([A-Za-z][\w.-]*|[A-Z][A-Za-z ]+)(?:: ([\s\S]*?))? \(HTTP (\d{3})\)$/;

/** The parts of such a failure text; null for any other text. */
export function parseStoreFailure(text: string): StoreFailure | null {
  const context = CONTEXT.exec(text.trim());
  if (!context) return null;
  const failure: StoreFailure = { action: context[1] as StoreAction, feature: FEATURES[context[2]!]! };
  // Only a policy is ever deleted.
  if (failure.action === 'delete' && failure.feature !== 'bucket_policy') return null;
  const rest = context[3];
  if (!rest) return failure;
  const answer = ANSWER.exec(rest);
  if (!answer) return { ...failure, reason: rest };
  return { ...failure, code: answer[1]!, message: answer[2] ?? '', status: Number(answer[3]) };
}

/** Whether the store says it lacks the feature, rather than refusing this request (s3rver answers
 * a bucket policy with MethodNotAllowed: no method at all is allowed on that sub-resource). */
export function isUnsupported(failure: StoreFailure): boolean {
  return failure.code === 'NotImplemented' || failure.code === 'MethodNotAllowed' || failure.status === 501;
}

// The display texts of failures that never reached the store, as the back end names them.
const REASONS: Readonly<Record<string, string>> = {
  'request has timed out': 'timeout',
  'dispatch failure': 'dispatch',
  'response error': 'response',
  'failed to construct request': 'construct',
};

// The texts go into text nodes and toasts, never into markup: the store's words stay as they are.
const tr = (key: string, options?: Record<string, unknown>): string =>
  safeTranslate(`s3:store_error.${key}`, { ...options, interpolation: { escapeValue: false } });

/** What a user reads of a recognised store failure. */
export function storeFailureText(failure: StoreFailure): string {
  const feature = tr(`feature.${failure.feature}`);
  const operation = tr(`operation.${failure.action}_${failure.feature}`);
  if (failure.code !== undefined) {
    if (isUnsupported(failure)) return tr('not_supported', { feature, code: failure.code });
    if (!failure.message) return tr('refused_plain', { operation, code: failure.code });
    return tr('refused', { operation, code: failure.code, message: failure.message });
  }
  if (failure.reason === undefined) return operation;
  const known = REASONS[failure.reason];
  return tr('failed', { operation, reason: known ? tr(`reason.${known}`) : failure.reason });
}

/** The text of any failure of an object-storage call: a store's answer in the page's words, else
 * the common rendering. */
export function storeErrorText(error: unknown): string {
  const failure = parseStoreFailure(failureText(error));
  return failure ? storeFailureText(failure) : userErrorText(error);
}

/** What the access column keeps of a failed access read. */
export function aclFailureOf(error: unknown): { text: string; unsupported: boolean } {
  const failure = parseStoreFailure(failureText(error));
  return failure
    ? { text: storeFailureText(failure), unsupported: isUnsupported(failure) }
    : { text: userErrorText(error), unsupported: false };
}
