// The text a user reads for a failure: the back end's plain error texts recognised by the words
// they contain and turned into a translated title, message and suggestion.
import { i18n } from '@i18n';

import { hasChinese, localizeBackendText } from './backendText';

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

const has = (text: string, pieces: readonly string[]): boolean => pieces.some((piece) => text.includes(piece));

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

/** A short message for a connection failure (case-sensitive), or the text itself. */
export function connectionErrorText(text: string | null | undefined): string {
  const rules: [readonly string[], string][] = [
    [['创建客户端失败', 'Failed to create client'], 'error_messages.create_client_failed'],
    [['503', 'Service Unavailable', '服务不可用'], 'error_messages.service_unavailable'],
    // An object store signs with keys: its refusal names them, not a user name and password.
    [
      ['Access Key', 'Secret Key', 'InvalidAccessKeyId', 'SignatureDoesNotMatch'],
      'error_messages.authentication_failed_keys',
    ],
    [['401', 'Unauthorized', '认证失败'], 'error_messages.authentication_failed'],
    [['timeout', '超时', '连接超时'], 'error_messages.connection_timeout'],
    [['refused', '拒绝', '连接被拒绝'], 'error_messages.connection_refused'],
    [['unreachable', '不可达', '服务器不可达'], 'error_messages.host_unreachable'],
  ];
  if (!text) return translateIn('connections', 'error_messages.connection_failed_generic');
  const rule = rules.find(([pieces]) => has(text, pieces));
  return rule ? translateIn('connections', rule[1]) : text;
}

function info(title: string, message: string, suggestion: string): ErrorInfo {
  return { title: errorText(title), message: errorText(message), suggestion: errorText(suggestion) };
}

// The back end's phrase for "change this setting of the connection": its text says all, and a
// protocol's name in it (TLS, SSL) is no certificate problem.
const NAMES_A_SETTING = '请在连接设置中';

export function classifyConnectionError(error: string): ErrorInfo {
  const text = error.toLowerCase();
  if (text.includes(NAMES_A_SETTING))
    return { title: errorText('connectionFailed'), message: errorText('configurationError'), suggestion: '' };
  if (has(text, ['timeout', '超时']))
    return info(
      'connectionTimeout',
      'security.authentication.timeout.message',
      'security.authentication.timeout.suggestion',
    );
  if (has(text, ['access key', 'secret key', 'invalidaccesskeyid', 'signaturedoesnotmatch']))
    return {
      title: errorText('authenticationFailed'),
      message: errorText('security.authentication.failed.message'),
      suggestion: translateIn('connections', 'error_messages.check_keys'),
    };
  if (has(text, ['authentication', 'unauthorized', '认证', '授权']))
    return info(
      'authenticationFailed',
      'security.authentication.failed.message',
      'security.authentication.failed.suggestion',
    );
  if (has(text, ['connection refused', '连接被拒绝', '无法连接']))
    return info('connectionFailed', 'serviceUnavailable', 'security.authentication.timeout.suggestion');
  if (has(text, ['network', '网络']))
    return info('networkError', 'networkError', 'security.authentication.timeout.suggestion');
  if (has(text, ['ssl', 'tls', 'certificate']))
    return info(
      'security.certificate.invalid.title',
      'security.certificate.invalid.message',
      'security.certificate.invalid.suggestion',
    );
  return info('connectionFailed', 'connectionFailed', 'configurationError');
}

export type FileOperation = 'read' | 'write' | 'select' | 'save';

export function classifyFileError(error: string, operation: FileOperation): ErrorInfo {
  const text = error.toLowerCase();
  if (has(text, ['permission', '权限', 'access denied']))
    return info('permissionDenied', 'permissionDenied', 'application.backup.permission.suggestion');
  if (has(text, ['not found', '不存在', '找不到']))
    return info('fileNotFound', 'fileNotFound', 'application.config.corrupt.suggestion');
  if (has(text, ['space', 'disk full', '磁盘空间']))
    return info('diskSpaceError', 'diskSpaceError', 'application.backup.space.suggestion');
  if (has(text, ['locked', '被占用', 'in use']))
    return info('fileReadError', 'fileReadError', 'uiInteraction.drag.invalid.suggestion');
  const key = { read: 'fileReadError', write: 'fileWriteError', select: 'fileNotFound', save: 'fileWriteError' }[
    operation
  ];
  // A failure of no known kind gets no guess at its cause: its own words say what happened.
  return { ...info(key, key, key), suggestion: '' };
}

/** The database's own error of an InfluxDB answer quoted in the text, when there is one. */
function influxAnswerError(text: string): string | null {
  const marker = text.indexOf('influxdb error:');
  if (marker < 0) return null;
  const line = text.slice(marker).split('\n')[0]!;
  const start = line.indexOf('{');
  const end = line.lastIndexOf('}"');
  if (start < 0 || end < start) return null;
  try {
    const parsed = JSON.parse(line.slice(start, end + 1)) as { results?: { error?: unknown }[] };
    const found = parsed.results?.[0]?.error;
    return typeof found === 'string' && found ? found : null;
  } catch {
    return null;
  }
}

export function classifyQueryError(error: string): ErrorInfo {
  const text = error.toLowerCase();
  const parse = 'application.config.parse.suggestion';
  if (text.includes('undefined function')) {
    const name = /undefined function\s+(\w*)\s*\(\)/i.exec(error)?.[1] ?? '';
    return {
      title: errorText('invalidQuery'),
      message: `${name.toUpperCase()}() ${errorText('notImplemented')}`,
      suggestion: errorText('application.config.save.suggestion'),
    };
  }
  const notFound = text.includes('not found');
  const missing = notFound || text.includes('does not exist');
  if (text.includes('measurement') && notFound) return info('tableNotFound', 'tableNotFound', parse);
  if ((text.includes('field') || text.includes('tag')) && missing)
    return info('columnNotFound', 'columnNotFound', parse);
  if (has(text, ['syntax error', 'parse error'])) return info('invalidSyntax', 'parseError', parse);
  if (text.includes('timeout'))
    return info('queryTimeout', 'queryTimeout', 'security.authentication.timeout.suggestion');
  if (text.includes('memory')) {
    return {
      title: errorText('memoryError'),
      message: errorText('systemResource.memory.critical.message', { usage: 90 }),
      suggestion: errorText('systemResource.memory.critical.suggestion'),
    };
  }
  if (has(text, ['permission', 'unauthorized']))
    return info('permissionDenied', 'permissionDenied', 'security.permission.insufficient.suggestion');
  if (text.includes('database') && notFound) return info('databaseNotFound', 'databaseNotFound', parse);
  if (has(text, ['not compatible', 'type mismatch'])) return info('dataTypeError', 'dataTypeError', parse);
  const answer = influxAnswerError(error);
  if (answer) return { title: errorText('invalidQuery'), message: answer, suggestion: errorText(parse) };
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
 * What a user reads for a failure: the context's classifier gives the title and suggestion, the
 * message is the back end's own text in the page's language, with the server's words kept.
 */
export function userError(error: unknown, context: FailureContext = 'plain'): ErrorInfo {
  const text = failureText(error);
  const fallback = typeof context === 'object' ? 'operationFailed' : (FALLBACK_TITLE[context] ?? 'operationFailed');
  const message = text ? localizeBackendText(text, fallback) : errorText(fallback);
  if (context === 'plain') return { title: errorText('operationFailed'), message, suggestion: '' };
  if (context === 'connection') {
    const known = connectionErrorText(text);
    const classified = classifyConnectionError(text);
    // A known kind reads as its own sentence; the server's words follow when they add something.
    const repeats = known === text || message.includes(known) || sameOpening(known, message);
    const lead = repeats ? message : `${known}\n${message}`;
    return { title: classified.title, message: lead, suggestion: classified.suggestion };
  }
  if (context === 'query') {
    const classified = classifyQueryError(text);
    const words = serverWords(text);
    const generic = classified.message === errorText('operationFailed');
    if (words) {
      // The server's own sentence says what went wrong; the back end's wrapping repeats the title.
      if (generic) return { title: classified.title, message: words, suggestion: '' };
      if (words.includes(classified.message)) return { ...classified, message: words };
      return { ...classified, message: `${classified.message}: ${words}` };
    }
    if (generic) return { title: classified.title, message: withoutRepeatedLeads(message), suggestion: '' };
    // The database's own error taken out of a quoted answer is already the clearest text.
    if (text.includes(classified.message)) return classified;
    return { ...classified, message: `${classified.message}: ${withoutRepeatedLeads(message)}` };
  }
  const classified = classifyFileError(text, context.file);
  const lead = message.includes(classified.message) ? message : `${classified.message}: ${message}`;
  return { ...classified, message: text ? lead : classified.message };
}

/**
 * The server's own words in an answer body quoted in a failure text (`{"error": ...}`,
 * `{"message": ...}` or an InfluxDB 1.x result's error), when the text carries one.
 */
export function serverWords(text: string): string | null {
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  if (start < 0 || end <= start) return null;
  try {
    const body = JSON.parse(text.slice(start, end + 1)) as {
      error?: unknown;
      message?: unknown;
      results?: { error?: unknown }[];
    };
    const found = body.error ?? body.message ?? body.results?.[0]?.error;
    return typeof found === 'string' && found.trim() ? found.trim() : null;
  } catch {
    return null;
  }
}

// The leading failure titles a query text repeats ("Query failed: Query failed (400 ...)"): the
// toast that shows it names the failure already.
const QUERY_FAILED_LEADS = ['查询执行失败', '查询失败', 'query failed', 'query execution failed'];

function withoutRepeatedLeads(message: string): string {
  let rest = message.trim();
  for (;;) {
    const lower = rest.toLowerCase();
    const lead = [...QUERY_FAILED_LEADS, errorText('backend.query_failed').toLowerCase()].find((phrase) =>
      lower.startsWith(`${phrase}:`),
    );
    if (!lead) return rest;
    const next = rest.slice(lead.length).replace(/^:\s*/, '').trim();
    if (!next) return rest;
    rest = next;
  }
}

// Two sentences saying the same thing in other words ("Connection refused, please check the server
// address and port" twice, once from the back end's phrase and once from the classifier) open alike.
function sameOpening(a: string, b: string): boolean {
  const opening = (text: string) =>
    hasChinese(text)
      ? text.replace(/\s/g, '').slice(0, 4)
      : text
          .toLowerCase()
          .replace(/[^a-z0-9 ]/g, ' ')
          .split(/\s+/)
          .filter(Boolean)
          .slice(0, 2)
          .join(' ');
  const first = opening(a);
  return first !== '' && first === opening(b);
}

/** `userError` as one text for a toast or a dialog. */
export function userErrorText(error: unknown, context: FailureContext = 'plain'): string {
  return formatErrorInfo(userError(error, context));
}
