// One engine lookup per text. The engine answers a key it has no text for with the key's path, so
// only an answer equal to that path (or a lookup with a default value, which the engine would
// answer instead) needs its existence test. Answers are kept per language until the language or a
// resource changes: those without options, and those whose options are plain values (a count, a
// name), up to a bound.
import { i18n } from './engine';

const MAX_ANSWERS = 2000;
const answers = new Map<string, string | null>();
let answersLanguage: string | undefined;
let watchedStore: unknown = null;

function forgetAnswers(): void {
  answers.clear();
}

function answerCache(): Map<string, string | null> | null {
  const store = i18n.store as (typeof i18n.store & { on?: (event: string, listener: () => void) => void }) | undefined;
  if (!i18n.isInitialized || !store || typeof store.on !== 'function') return null;
  if (store !== watchedStore) {
    watchedStore = store;
    answers.clear();
    store.on('added', forgetAnswers);
    store.on('removed', forgetAnswers);
  }
  if (i18n.language !== answersLanguage) {
    answers.clear();
    answersLanguage = i18n.language;
  }
  if (answers.size >= MAX_ANSWERS) answers.clear();
  return answers;
}

/** The cache's key for a lookup, or null when an option is not a plain value. */
function cacheKey(
  key: string,
  options: Readonly<Record<string, unknown>> | undefined,
  testKeyAlone: boolean,
): string | null {
  let text = testKeyAlone ? `${key}\u0000` : `${key}\u0001`;
  for (const name in options) {
    const value = options[name];
    const kind = typeof value;
    if (kind !== 'string' && kind !== 'number' && kind !== 'boolean' && value !== undefined) return null;
    // Texts as JSON, so that no value can run into the next name.
    text += `\u0002${name}\u0003${kind === 'string' ? JSON.stringify(value) : `${kind[0]}${String(value)}`}`;
  }
  return text;
}

// Options that change which text a key resolves to, and the default values the engine answers
// in place of a missing text.
const RESOLVING_OPTIONS = new Set([
  'count',
  'context',
  'ordinal',
  'lng',
  'lngs',
  'fallbackLng',
  'ns',
  'keySeparator',
  'nsSeparator',
]);

function resolvesDifferently(options: Readonly<Record<string, unknown>> | undefined): boolean {
  for (const name in options) if (RESOLVING_OPTIONS.has(name)) return true;
  return false;
}

function hasDefaultValue(options: Readonly<Record<string, unknown>> | undefined): boolean {
  for (const name in options) if (name.startsWith('defaultValue')) return true;
  return false;
}

/** What the engine answers for a key it has no text for: the path after the namespace. */
function missingAnswer(key: string): string {
  const colon = key.indexOf(':');
  return colon < 0
    ? key
    : key
        .slice(colon + 1)
        .split(':')
        .join('.');
}

/**
 * The engine's text for `key` with `options`, or null when the key has no text (the caller's
 * fallback then answers). With `testKeyAlone` the existence test reads the key without the options.
 */
export function lookUp(key: string, options?: Readonly<Record<string, unknown>>, testKeyAlone = false): string | null {
  const cache = answerCache();
  const known = cache ? cacheKey(key, options, testKeyAlone) : null;
  const cached = known === null ? undefined : cache?.get(known);
  if (cached !== undefined) return cached;
  const answer = String(i18n.t(key, options as Record<string, unknown>));
  const sameTest = !testKeyAlone || !resolvesDifferently(options);
  const certain = sameTest && !hasDefaultValue(options) && answer !== missingAnswer(key) && answer !== key;
  const found =
    certain || i18n.exists(key, testKeyAlone ? undefined : (options as Record<string, unknown>)) ? answer : null;
  if (known !== null) cache?.set(known, found);
  return found;
}
