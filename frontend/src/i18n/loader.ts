// Fetches one translation file for the engine. Answers that are not JSON (the page's HTML
// fallback for a missing file) are not retried; network and server failures are, after 1, 2
// and 4 seconds.
type RequestCallback = (error: unknown, response?: { status: number; data: string | object }) => void;

export const RETRY_DELAYS_MS = [1000, 2000, 4000] as const;

/** Failures that another attempt cannot mend: the file is there but is not a translation file. */
export function isPermanentLoadFailure(message: string): boolean {
  const text = message.toLowerCase();
  return (
    text.includes('unexpected token') ||
    text.includes('is not valid json') ||
    // WebKit words its JSON failure differently from Chromium.
    text.includes('json parse error') ||
    text.includes('not a translation file') ||
    text.includes('<!doctype') ||
    text.includes('not found') ||
    text.includes('404')
  );
}

/** Warnings about a tree that is used all the same: empty texts and malformed placeholders. */
export function translationFormatIssues(tree: Record<string, unknown>, prefix = ''): string[] {
  const issues: string[] = [];
  for (const [key, leaf] of Object.entries(tree)) {
    const at = prefix ? `${prefix}.${key}` : key;
    if (typeof leaf === 'string') {
      if (leaf.trim() === '') issues.push(`Empty translation at ${at}`);
      for (const match of leaf.matchAll(/\{\{([^}]*)\}\}/g)) {
        if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(match[1] ?? ''))
          issues.push(`Invalid interpolation syntax at ${at}: ${match[0]}`);
      }
    } else if (leaf && typeof leaf === 'object') {
      issues.push(...translationFormatIssues(leaf as Record<string, unknown>, at));
    }
  }
  return issues;
}

export function validateTranslationTree(value: unknown): value is Record<string, unknown> {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  return Object.values(value).every((leaf) => typeof leaf === 'string' || validateTranslationTree(leaf));
}

export async function fetchTranslationFile(
  url: string,
  wait: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  fetcher: typeof fetch = (...args) => fetch(...args),
): Promise<Record<string, unknown>> {
  let lastError: unknown = null;
  for (let attempt = 0; attempt <= RETRY_DELAYS_MS.length; attempt += 1) {
    if (attempt > 0) await wait(RETRY_DELAYS_MS[attempt - 1]!);
    try {
      const response = await fetcher(url, { credentials: 'same-origin' });
      if (response.status === 404) throw new Error(`404 ${url}`);
      if (!response.ok) throw new Error(`HTTP ${response.status} ${url}`);
      const parsed: unknown = JSON.parse(await response.text());
      if (!validateTranslationTree(parsed)) throw new Error(`not a translation file: ${url}`);
      const issues = translationFormatIssues(parsed);
      if (issues.length) console.warn(`Format issues in ${url}:`, issues);
      return parsed;
    } catch (error) {
      lastError = error;
      if (isPermanentLoadFailure(error instanceof Error ? error.message : String(error))) break;
    }
  }
  throw lastError instanceof Error ? lastError : new Error(String(lastError));
}

/** The HTTP back end's request hook. */
export function requestTranslationFile(
  _options: unknown,
  url: string,
  _payload: unknown,
  callback: RequestCallback,
): void {
  fetchTranslationFile(url).then(
    (data) => callback(null, { status: 200, data }),
    (error: unknown) => callback(error instanceof Error ? error.message : String(error), { status: 500, data: '' }),
  );
}
