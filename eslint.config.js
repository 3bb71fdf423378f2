// Lint rules of the page's code. The import rules keep the areas apart: core, i18n, theme and
// components import no feature area, and an area reaches another only through its index.ts.
import { readFileSync } from 'node:fs';

import js from '@eslint/js';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import importX from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const areas = JSON.parse(readFileSync(new URL('./frontend/areas.json', import.meta.url), 'utf8'));
const all = [...areas.base, ...areas.features, ...areas.root];
const folder = (area) => `./frontend/src/${area}`;

const zones = [];
for (const target of all) {
  for (const from of all) {
    if (from === target) continue;
    if (areas.base.includes(target) && !areas.base.includes(from)) {
      zones.push({
        target: folder(target),
        from: folder(from),
        message: `${target} is a base area and imports no feature area.`,
      });
    } else {
      zones.push({
        target: folder(target),
        from: folder(from),
        except: ['./index.ts'],
        message: `Import ${from} through its index.ts ("@${from}").`,
      });
    }
  }
}

export default tseslint.config(
  { ignores: ['frontend/dist/**', 'build/**', 'node_modules/**', 'frontend/public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['frontend/src/**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: './tsconfig.json' })],
    },
    rules: {
      'import-x/no-restricted-paths': ['error', { zones }],
      'import-x/no-cycle': 'off',
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Texts from servers and translations are rendered as text, never as HTML.
      'no-restricted-syntax': [
        'error',
        {
          selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
          message: 'Render text as text; sanitised HTML goes through the Markdown view only.',
        },
        {
          selector: 'AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]',
          message: 'Render text as text (textContent), never as HTML.',
        },
      ],
    },
  },
  {
    files: ['frontend/src/**/*.test.{ts,tsx}', 'frontend/src/test/**'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['*.config.{js,ts}', 'tests/e2e/**/*.mjs', 'scripts/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
);
