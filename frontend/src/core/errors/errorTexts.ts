// The text a user reads for a failure. A failure that came with its record is read from it: its
// kind and the server's status and code give the title and the advice, its keys the message (see
// backendText.ts). A bare text is shown as it came, under a plain title: nothing is guessed from
// its words.
import { i18n } from '@i18n';

import { BackendFailure, failureRecord, type FailureRecord } from '../api/failure';
import type { KeyedText } from '../api/commands/performance';
import { backendKeyText, keyedFailureText, localizeBackendText, translateFailure } from './backendText';

export interface ErrorInfo {
  title: string;
  message: string;
  suggestion: string;
}

/** A translation that never throws: the default value or the key when translating fails. */
export function safeTranslate(key: string, options?: Record<string, unknown>): string {
  try {
    return String(i18n.t(key, options));
  } catch (error) {
    console.error(`Translation failed for key: ${key}`, error);
    return typeof options?.defaultValue === 'string' ? options.defaultValue : key;
  }
}

export const translateIn = (namespace: string, key: string, options?: Record<string, unknown>): string =>
  safeTranslate(`${namespace}:${key}`, options);

export const errorText = (key: string, options?: Record<string, unknown>): string =>
  translateIn('errors', key, options);

/** The plain text of any failure: a rejected text, an Error, or an object with a message. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object') {
    const record = error as Record<string, unknown>;
    if (typeof record.message === 'string') return record.message;
    if (typeof record.error === 'string') return record.error;
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return error === undefined || error === null ? '' : String(error);
}

/** A failure reported inside an answer (a connection test's `error`, with its `failure` record). */
export function reportedFailure(text: string | null | undefined, record: unknown): unknown {
  if (!text) return text;
  const candidate = record as Partial<FailureRecord> | null | undefined;
  if (candidate && typeof candidate.kind === 'string' && Array.isArray(candidate.causes))
    return new BackendFailure(text, candidate as FailureRecord);
  return text;
}

/** The failure's message in the page's language: from its record, or its bare text. */
export function failureMessage(error: unknown, fallbackKey = 'operationFailed'): string {
  const record = failureRecord(error);
  return record ? translateFailure(record) : localizeBackendText(failureText(error), fallbackKey);
}

/**
 * A statement's failure kept with its record (a history entry): where the server refused it, the
 * keys' texts and the server's own words in either language, as the query's own error view reads
 * them; otherwise as failureMessage words it.
 */
export function statementFailureMessage(error: unknown): string {
  const record = failureRecord(error);
  return record?.detail?.server ? keyedFailureText(record) : failureMessage(error);
}

/** Where the server places a failure in its statement, when it does. */
export interface ErrorPlace {
  /** 1-based line and column within the statement as it was sent. */
  line: number;
  column: number;
  endLine?: number;
  endColumn?: number;
}

export function failurePlace(error: unknown): ErrorPlace | null {
  const detail = failureRecord(error)?.detail;
  if (!detail?.line || !detail.column) return null;
  const place: ErrorPlace = { line: detail.line, column: detail.column };
  if (detail.end_line && detail.end_column) {
    place.endLine = detail.end_line;
    place.endColumn = detail.end_column;
  }
  return place;
}

/** The HTTP status the server answered with, its code, and the kind of the failure. */
function facts(record: FailureRecord) {
  const status = record.detail?.status ?? 0;
  const code = record.detail?.code ?? '';
  const reasons = [record, ...record.causes].map((link) => link.reason ?? '');
  return { status, code, kind: record.kind, reasons };
}

// An object store signs with keys: its refusal names them, not a user name and password.
const KEY_CODES = ['InvalidAccessKeyId', 'SignatureDoesNotMatch'];

/** The advice key (among the connection error messages) for a failed connection, when its kind has one. */
function connectionAdvice(record: FailureRecord): string | null {
  const { status, code, kind, reasons } = facts(record);
  if (status === 503) return 'service_unavailable';
  if (KEY_CODES.includes(code)) return 'authentication_failed_keys';
  if (status === 401 || kind === 'authentication') return 'authentication_failed';
  if (kind === 'timeout') return 'connection_timeout';
  if (reasons.includes('refused')) return 'connection_refused';
  if (reasons.includes('unreachable')) return 'host_unreachable';
  return null;
}

/** A short message for a connection failure: the advice its kind has, or its message. */
export function connectionErrorText(error: unknown): string {
  const record = failureRecord(error);
  if (!record) {
    const text = failureText(error);
    return text ? localizeBackendText(text) : translateIn('connections', 'error_messages.connection_failed_generic');
  }
  const advice = connectionAdvice(record);
  return advice ? translateIn('connections', `error_messages.${advice}`) : translateFailure(record);
}

function info(title: string, message: string, suggestion: string): ErrorInfo {
  return { title: errorText(title), message: errorText(message), suggestion: errorText(suggestion) };
}

export function classifyConnectionError(error: unknown): ErrorInfo {
  const record = failureRecord(error);
  if (!record) return info('connectionFailed', 'connectionFailed', 'configurationError');
  const { status, code, kind, reasons } = facts(record);
  // A setting of the connection that does not fit the server: its text says all.
  if (kind === 'configuration')
    return { title: errorText('connectionFailed'), message: errorText('configurationError'), suggestion: '' };
  if (kind === 'timeout')
    return info(
      'connectionTimeout',
      'security.authentication.timeout.message',
      'security.authentication.timeout.suggestion',
    );
  if (KEY_CODES.includes(code))
    return {
      title: errorText('authenticationFailed'),
      message: errorText('security.authentication.failed.message'),
      suggestion: translateIn('connections', 'error_messages.check_keys'),
    };
  if (kind === 'authentication' || status === 401 || status === 403)
    return info(
      'authenticationFailed',
      'security.authentication.failed.message',
      'security.authentication.failed.suggestion',
    );
  if (reasons.some((reason) => reason.startsWith('tls')))
    return info(
      'security.certificate.invalid.title',
      'security.certificate.invalid.message',
      'security.certificate.invalid.suggestion',
    );
  if (reasons.includes('refused'))
    return info('connectionFailed', 'serviceUnavailable', 'security.authentication.timeout.suggestion');
  if (kind === 'network') return info('networkError', 'networkError', 'security.authentication.timeout.suggestion');
  return info('connectionFailed', 'connectionFailed', 'configurationError');
}

export type FileOperation = 'read' | 'write' | 'select' | 'save';

const FILE_KEYS: Readonly<Record<FileOperation, string>> = {
  read: 'fileReadError',
  write: 'fileWriteError',
  select: 'fileNotFound',
  save: 'fileWriteError',
};

export function classifyFileError(error: unknown, operation: FileOperation): ErrorInfo {
  const kind = failureRecord(error)?.kind;
  if (kind === 'not_found') return info('fileNotFound', 'fileNotFound', 'application.config.corrupt.suggestion');
  const key = FILE_KEYS[operation];
  // A failure of no known kind gets no guess at its cause: its own words say what happened.
  return { ...info(key, key, key), suggestion: '' };
}

export function classifyQueryError(error: unknown): ErrorInfo {
  const record = failureRecord(error);
  const parse = 'application.config.parse.suggestion';
  switch (record?.kind) {
    case 'timeout':
      return info('queryTimeout', 'queryTimeout', 'security.authentication.timeout.suggestion');
    case 'authentication':
      return info('permissionDenied', 'permissionDenied', 'security.permission.insufficient.suggestion');
    case 'network':
    case 'connection':
      return info('networkError', 'networkError', 'security.authentication.timeout.suggestion');
    case 'argument':
    case 'refused':
    case 'unsupported':
      return { title: errorText('invalidQuery'), message: errorText('operationFailed'), suggestion: '' };
    default:
      break;
  }
  // The server refused the statement: its own words say why, and where.
  if (record?.detail?.server)
    return { title: errorText('invalidQuery'), message: errorText('parseError'), suggestion: errorText(parse) };
  return info('invalidQuery', 'operationFailed', 'application.config.save.suggestion');
}

export function formatErrorInfo(record: ErrorInfo): string {
  return record.suggestion
    ? `${record.message}\n${errorText('formatError.suggestion', { suggestion: record.suggestion })}`
    : record.message;
}

export type FailureContext = 'connection' | 'query' | { file: FileOperation } | 'plain';

const FALLBACK_TITLE: Readonly<Record<string, string>> = {
  connection: 'connectionFailed',
  query: 'invalidQuery',
  plain: 'operationFailed',
};

/**
 * What a user reads for a failure: the title and suggestion from its kind, the message from its
 * record in the page's language, with the server's words kept.
 */
export function userError(error: unknown, context: FailureContext = 'plain'): ErrorInfo {
  const text = failureText(error);
  const fallback = typeof context === 'object' ? 'operationFailed' : (FALLBACK_TITLE[context] ?? 'operationFailed');
  const message = text ? failureMessage(error, fallback) : errorText(fallback);
  const record = failureRecord(error);
  if (context === 'plain') return { title: errorText('operationFailed'), message, suggestion: '' };
  if (context === 'connection') {
    const classified = classifyConnectionError(error);
    const advice = record ? connectionAdvice(record) : null;
    const known = advice ? translateIn('connections', `error_messages.${advice}`) : null;
    // A known kind reads as its own sentence; the failure's words follow when they add something.
    const lead = !known || message.includes(known) ? message : `${known}\n${message}`;
    return { title: classified.title, message: lead, suggestion: record ? classified.suggestion : '' };
  }
  if (context === 'query') {
    const classified = classifyQueryError(error);
    const words = record?.detail?.server?.trim();
    // What the program made of the server's answer (its Flux is off), then the server's words.
    const told = record ? [record, ...record.causes].find((link) => link.key && !QUERY_LEADS.has(link.key)) : undefined;
    if (words && told && record) {
      const link = {
        ...told,
        message: told.message ?? '',
        causes: [],
        ...(record.detail ? { detail: record.detail } : {}),
      };
      return { title: classified.title, message: translateFailure(link), suggestion: '' };
    }
    // The server's own sentence says what went wrong; the title names the failure already.
    if (words) return { title: classified.title, message: words, suggestion: '' };
    // So does the run's own lead ("Query failed"): what failed under it is the message.
    const under = record ? withoutQueryLead(record) : null;
    return {
      title: classified.title,
      message: under ? translateFailure(under) : message,
      suggestion: record ? classified.suggestion : '',
    };
  }
  const classified = classifyFileError(error, context.file);
  const lead = message.includes(classified.message) ? message : `${classified.message}: ${message}`;
  return { ...classified, message: text ? lead : classified.message };
}

// The keys of a run's own lead texts ("Query failed"), which say nothing the title does not.
// The server refusing the statement itself (IoTDB's status) is a lead too: its words are the message.
const QUERY_LEADS = new Set([
  'query_failed',
  'query_request_failed',
  'statement_query_refused',
  'statement_update_refused',
]);

/** The record under a run's lead text ("Query failed: ..."), which the run's own title repeats. */
function withoutQueryLead(record: FailureRecord): FailureRecord | null {
  const [first, ...rest] = record.causes;
  if (record.key !== 'query_failed' || !first?.message) return null;
  return { ...first, message: first.message, causes: rest, ...(record.detail ? { detail: record.detail } : {}) };
}

/**
 * A reason the back end keys inside a success answer (why a figure is missing), in the page's
 * language: its key's text with its values, then the failure it names.
 */
export function keyedReasonText(keyed: KeyedText): string {
  const worded = backendKeyText(
    keyed.key,
    keyed.args.map((value) => localizeBackendText(value)),
  );
  if (!keyed.failure) return worded;
  return `${worded}: ${failureMessage(new BackendFailure(keyed.failure.message, keyed.failure))}`;
}

/** `userError` as one text for a toast or a dialog. */
export function userErrorText(error: unknown, context: FailureContext = 'plain'): string {
  return formatErrorInfo(userError(error, context));
}

/**
 * The user's text of a connection's failure, in the page's language: a failure as it was thrown,
 * or a status's text with its record; worded from the record wherever there is one.
 */
export function connectionFailureText(
  failure: unknown | { error?: string | null; failure?: FailureRecord | undefined },
): string {
  if (failure && typeof failure === 'object' && !(failure instanceof Error) && 'error' in failure) {
    const status = failure as { error?: string | null; failure?: FailureRecord };
    if (status.failure) return userErrorText(new BackendFailure(status.failure.message, status.failure), 'connection');
    return localizeBackendText(status.error ?? '');
  }
  return userErrorText(failure, 'connection');
}
