// What the logs must never hold: query strings of addresses (presigned object-store URLs carry
// their signature there) and the values of secret-looking keys.

const SECRET_KEY =
  /pass(word)?|secret|token|api[-_]?key|access[-_]?key|credential|authorization|signature|session[-_]?key/i;
const URL_QUERY = /\b((?:https?|wss?|s3|tessaline):\/\/[^\s?#"'<>]*)\?[^\s#"'<>]*/gi;
const SECRET_ASSIGNMENT =
  /\b((?:[A-Za-z_]*(?:password|passwd|secret|token|api[-_]?key|access[-_]?key|authorization))["']?\s*[:=]\s*["']?)([^\s"',;&}]+)/gi;

export const REDACTED = '[redacted]';

export function isSecretKey(key: string): boolean {
  return SECRET_KEY.test(key);
}

/** A text with addresses' query strings and `secret=value` pairs blanked. */
export function redactText(text: string): string {
  return text.replace(URL_QUERY, `$1?${REDACTED}`).replace(SECRET_ASSIGNMENT, `$1${REDACTED}`);
}

/** A copy of `value` with every secret-looking key's value and every address's query blanked. */
export function redactValue(value: unknown, seen: WeakSet<object> = new WeakSet()): unknown {
  if (typeof value === 'string') return redactText(value);
  if (!value || typeof value !== 'object') return value;
  if (seen.has(value)) return '[circular]';
  seen.add(value);
  if (value instanceof Error) {
    return {
      name: value.name,
      message: redactText(value.message),
      stack: value.stack ? redactText(value.stack) : undefined,
    };
  }
  if (Array.isArray(value)) return value.map((item) => redactValue(item, seen));
  const copy: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    copy[key] =
      isSecretKey(key) && item !== null && item !== undefined && item !== '' ? REDACTED : redactValue(item, seen);
  }
  return copy;
}

/** Text of one log argument: texts as they are, other values as JSON, the rest as plain text. */
export function argumentText(value: unknown, indent?: number): string {
  const clean = redactValue(value);
  if (typeof clean === 'string') return clean;
  try {
    const json = JSON.stringify(clean, null, indent);
    return json === undefined ? String(clean) : json;
  } catch {
    return String(clean);
  }
}
