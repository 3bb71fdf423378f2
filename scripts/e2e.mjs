// Runs the browser test files, `jobs` side by side (node scripts/e2e.mjs JOBS [FILE...]; all of
// tests/e2e by default). The largest files start first: a file's size with the suites it imports
// from its folder follows its run time, and `node --test` alone would start the files by name,
// leaving a long one to run last by itself. The report is node's own (spec on a terminal, TAP
// otherwise); the exit status is 1 when a test failed.
import { readFile, readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { run } from 'node:test';
import { spec, tap } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [jobs, ...named] = process.argv.slice(2);
const concurrency = Number(jobs);
if (!(concurrency >= 1)) {
  console.error('usage: node scripts/e2e.mjs JOBS [FILE...]');
  process.exit(2);
}
const folder = path.join(root, 'tests/e2e');
const files =
  named.length > 0
    ? named.map((file) => path.resolve(file))
    : (await readdir(folder)).filter((name) => name.endsWith('.test.mjs')).map((name) => path.join(folder, name));
// The helpers every file imports are left out of its size.
const SHARED = new Set(['program.mjs']);
async function size(file) {
  const text = await readFile(file, 'utf8');
  const local = [...text.matchAll(/from '\.\/([\w.-]+\.mjs)'/g)]
    .map((match) => match[1])
    .filter((name) => !SHARED.has(name));
  const parts = await Promise.all(local.map(async (name) => (await stat(path.join(path.dirname(file), name))).size));
  return parts.reduce((total, part) => total + part, text.length);
}
const sizes = new Map(await Promise.all(files.map(async (file) => [file, await size(file)])));
files.sort((a, b) => sizes.get(b) - sizes.get(a) || a.localeCompare(b));

const stream = run({ files, concurrency });
stream.on('test:fail', () => {
  process.exitCode = 1;
});
stream.compose(process.stdout.isTTY ? new spec() : tap).pipe(process.stdout);
