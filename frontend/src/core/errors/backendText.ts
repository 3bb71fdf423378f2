// The back end's failure in the page's language. A failure that came with its record is read from
// it: every text the back end names by a key is translated with its arguments, the server's own
// words are kept as they came, and the kind names what is left. A bare text (one kept from an
// earlier run, or the page's own) is shown as it is where the page reads Chinese; elsewhere its
// Chinese parts give way to a plain title, so an English page never shows Chinese.
import { i18n } from '@i18n';

import type { FailureKind, FailureRecord } from '../api/failure';

const HAN = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;

/** Whether a text holds Chinese characters or full-width punctuation. */
export const hasChinese = (text: string): boolean => HAN.test(text);

/** True when the page shows Chinese, where the back end's own words are already the right ones. */
export function pageIsChinese(): boolean {
  // Before the engine starts nothing can be translated: the text stays as it is.
  if (!i18n.isInitialized) return true;
  const language = i18n.resolvedLanguage || i18n.language || 'en-US';
  return language.toLowerCase().startsWith('zh');
}

function translated(key: string, options?: Record<string, unknown>): string {
  try {
    return String(i18n.t(key, options));
  } catch {
    return key;
  }
}

/** The title of a kind of failure ("Timed out", "Authentication failed"). */
export function kindTitle(kind: FailureKind): string {
  return translated(`errors:kinds.${kind}`);
}

/** The text of a key of the back end's messages, with its arguments. */
export function backendKeyText(key: string, args: readonly string[] = []): string {
  // Plain text: the page escapes it where it is drawn, and a path keeps its slashes.
  return translated(`errors:backend.${key}`, {
    ...Object.fromEntries(args.map((value, index) => [`v${index}`, value])),
    interpolation: { escapeValue: false },
  });
}

/**
 * A failure's record in the page's language: on a Chinese page its text as the back end wrote it
 * (unless that text is English and named by a key); elsewhere the translated texts of its keys,
 * then the system's and the server's own words, or the kind's title where nothing else is known.
 */
export function translateFailure(record: FailureRecord): string {
  if (pageIsChinese() && (hasChinese(record.message) || !record.key)) return record.message;
  return keyedFailureText(record);
}

/**
 * A failure's record worded from its keys in the page's language, whichever it is: the keys'
 * texts, the texts without a key that are in the page's language, then the server's own words
 * (never the raw answer a back-end text may hold), or the kind's title where nothing else is known.
 */
export function keyedFailureText(record: FailureRecord): string {
  const chinese = pageIsChinese();
  const parts: string[] = [];
  const add = (part: string | undefined) => {
    const text = part?.trim();
    if (text && !parts.some((kept) => kept.includes(text))) parts.push(text);
  };
  for (const link of [record, ...record.causes]) {
    if (link.key) add(backendKeyText(link.key, link.args));
    // A text without a key is shown where it is in the page's language, or in no language of the
    // back end's: a library's or the system's own words ("Connection refused").
    else if (chinese || !hasChinese(link.text)) add(link.text);
  }
  add(record.detail?.server);
  if (parts.length === 0) parts.push(kindTitle(record.kind));
  return parts.join(': ');
}

/**
 * A bare failure text in the page's language. `fallbackKey` (of the "errors" namespace, or
 * namespace-qualified) names the failure where its text cannot be shown.
 */
export function localizeBackendText(text: string, fallbackKey = 'operationFailed'): string {
  if (!text || pageIsChinese() || !hasChinese(text)) return text;
  const all = text
    .replace(/：/g, ': ')
    .replace(/，/g, ', ')
    .split(/:\s+|\n/)
    .map((part) => part.trim());
  const parts = all.filter((part) => part !== '' && !hasChinese(part));
  if (parts.length > 0 && parts[0] === all[0]) return parts.join(': ');
  const title = translated(fallbackKey.includes(':') ? fallbackKey : `errors:${fallbackKey}`);
  return [title, ...parts].join(': ');
}
