// Lint rules of the page's code. The import rules keep the areas apart: core, i18n, theme and
// components import no feature area, an area imports none above it, an area reaches another only
// through its index.ts, and no two files import each other.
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
    const layer = [areas.base, areas.features, areas.root].find((list) => list.includes(target));
    if (areas.base.includes(target) && !areas.base.includes(from)) {
      zones.push({
        target: folder(target),
        from: folder(from),
        message: `${target} is a base area and imports no feature area.`,
      });
    } else if (layer.indexOf(from) > layer.indexOf(target)) {
      zones.push({
        target: folder(target),
        from: folder(from),
        message: `${target} sits below ${from} (frontend/areas.json) and does not import it; move what both use down.`,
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

// Texts from servers and translations are rendered as text, never as HTML.
const textAsText = [
  {
    selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
    message: 'Render text as text; sanitised HTML goes through the Markdown view only.',
  },
  {
    selector: 'AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]',
    message: 'Render text as text (textContent), never as HTML.',
  },
];

// Back-end calls take their argument and answer types from the command map (core/api/commands).
const typedCalls = [
  {
    selector: "TSAsExpression[typeAnnotation.type='TSNeverKeyword']",
    message: 'A cast to never switches the type check off; give the value its real type.',
  },
  {
    selector:
      "TSAsExpression[typeAnnotation.type='TSUnknownKeyword']:matches([expression.callee.name=/^invoke/], [expression.argument.callee.name=/^invoke/])",
    message: "A command's answer has the type the command map gives it; do not cast it through unknown.",
  },
  {
    selector: "TSAsExpression > TSAsExpression.expression[typeAnnotation.type='TSUnknownKeyword']",
    message: 'A cast through unknown switches the type check off; give the value its real type.',
  },
  {
    selector: "CallExpression[callee.name='invokeShell'][arguments.0.value=/^[a-z][a-z0-9_]*$/]",
    message: 'Call back-end commands with invoke from @core: it takes their types from the command map.',
  },
];

// An entry of the command map names the back end's argument and answer records, not a catch-all.
const commandMapEntries = [
  {
    selector: 'TSTypeReference[typeName.name=/^(Untyped|Nothing|InvokeArgs|JsonAnswer)$/]',
    message: "Write the command's argument and answer types from the back end's handler.",
  },
  {
    selector:
      "TSPropertySignature[key.name='args'] > TSTypeAnnotation > :matches(TSUnknownKeyword, TSAnyKeyword, TSTypeReference[typeName.name='Record'])",
    message: "Name the command's argument keys as its handler reads them.",
  },
  {
    selector:
      "TSPropertySignature[key.name='result'] > TSTypeAnnotation > :matches(TSUnknownKeyword, TSAnyKeyword, TSTypeReference[typeName.name='Json'])",
    message: "Write the command's answer shape as its handler writes it.",
  },
  // Any JSON under a typed name is still untyped: `Json | null`, `Json[]`, `Record<string, Json>`, an
  // index signature of Json, or an alias standing for one of them.
  {
    selector: [
      "TSPropertySignature[key.name='result'] > TSTypeAnnotation > :matches(TSUnionType, TSArrayType) > TSTypeReference[typeName.name='Json']",
      "TSPropertySignature[key.name='result'] TSTypeReference[typeName.name='Record']:has(TSTypeReference[typeName.name='Json'])",
      "TSPropertySignature[key.name='result'] TSIndexSignature > TSTypeAnnotation > TSTypeReference[typeName.name='Json']",
      "TSTypeAliasDeclaration > TSTypeReference[typeName.name='Record']:has(TSTypeReference[typeName.name='Json'])",
      "TSTypeAliasDeclaration > TSUnionType:has(> TSTypeReference[typeName.name='Json']):has(> TSNullKeyword)",
    ].join(', '),
    message: "Write the command's answer shape as its handler writes it.",
  },
];

// Components, hooks and helpers call the back end through their area's api/ folder; core's own
// transport (the files, the log sink and the clipboard) is the one other place.
const callers = ['invoke', 'invokeOptional', 'invokeParsed', 'invokeSilent', 'invokeShell', 'invokeWithBody'];
const callsThroughApi = {
  paths: [{ name: '@core', importNames: callers, message: "Call the back end through the area's api/ module." }],
  patterns: [
    {
      regex: String.raw`^\.{1,2}/(.*/)?(core(/index)?|api/invoke|api/shell)$`,
      importNames: callers,
      message: "Call the back end through the area's api/ module.",
    },
  ],
};
const transport = [
  'frontend/src/*/api/**',
  'frontend/src/core/index.ts',
  'frontend/src/core/files/**',
  'frontend/src/core/logging/fileUtils.ts',
  'frontend/src/core/utils/clipboard.ts',
  'frontend/src/connections/testing/**',
  'frontend/src/test/**',
  'frontend/src/**/*.test.{ts,tsx}',
];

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
      // The cycle rule reads the imported files too; they are TypeScript.
      'import-x/extensions': ['.ts', '.tsx'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      'import-x/no-restricted-paths': ['error', { zones }],
      'import-x/no-cycle': ['error', { maxDepth: 1, includeTypes: true }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'no-restricted-syntax': ['error', ...textAsText, ...typedCalls],
    },
  },
  {
    files: ['frontend/src/**/*.{ts,tsx}'],
    ignores: transport,
    rules: { 'no-restricted-imports': ['error', callsThroughApi] },
  },
  {
    // Every function of the page stays short enough to read whole: a long one splits into hooks,
    // sections and named helpers.
    files: ['frontend/src/**/*.{ts,tsx}'],
    ignores: ['frontend/src/**/*.test.{ts,tsx}'],
    rules: { 'max-lines-per-function': ['error', { max: 80, skipBlankLines: true, skipComments: true }] },
  },
  {
    files: ['frontend/src/core/api/commands/*.ts'],
    rules: { 'no-restricted-syntax': ['error', ...textAsText, ...typedCalls, ...commandMapEntries] },
  },
  {
    // Test fixtures may stand in for part of a record.
    files: ['frontend/src/**/*.test.{ts,tsx}', 'frontend/src/test/**'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: { 'no-restricted-syntax': ['error', ...textAsText] },
  },
  {
    files: ['*.config.{js,ts}', 'tests/e2e/**/*.mjs', 'scripts/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
);
