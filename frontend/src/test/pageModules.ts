// For the tests that check the page's own code: which of its modules hold a line of code (not a
// comment) that one of the patterns matches.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

/** The page's modules below frontend/src (no tests, test fakes or translations) matching one of `matches`, sorted. */
export function modulesMatching(matches: readonly RegExp[]): string[] {
  const root = path.resolve(__dirname, '..');
  const found: string[] = [];
  const walk = (folder: string): void => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== 'testing' && entry.name !== 'locales') walk(full);
      } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
        const matching = readFileSync(full, 'utf8')
          .split('\n')
          .some((line) => {
            const code = line.trim();
            return !code.startsWith('//') && !code.startsWith('*') && matches.some((match) => match.test(line));
          });
        if (matching) found.push(path.relative(root, full).split(path.sep).join('/'));
      }
    }
  };
  walk(root);
  return found.sort();
}
