// The browser tests' pages (the component gallery, a page that fails to render) are in their
// own build of the page only: fails when the product's build holds either route, or the tests'
// build lacks one.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ROUTES = ['/__components', '/__render-failure'];

function routesIn(folder) {
  const found = new Set();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (/\.(js|html|css|json)$/.test(entry.name)) {
        const text = readFileSync(file, 'utf8');
        for (const route of ROUTES) if (text.includes(route)) found.add(route);
      }
    }
  };
  walk(folder);
  return found;
}

const product = routesIn(path.join(root, 'frontend/dist'));
const tests = routesIn(path.join(root, 'frontend/dist-test-pages'));
const failures = [
  ...ROUTES.filter((route) => product.has(route)).map((route) => `frontend/dist holds the test route ${route}`),
  ...ROUTES.filter((route) => !tests.has(route)).map((route) => `frontend/dist-test-pages lacks the route ${route}`),
];
if (failures.length > 0) {
  for (const failure of failures) console.error(`test_pages: ${failure}`);
  process.exit(1);
}
