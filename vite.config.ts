/// <reference types="vitest/config" />
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';

import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

import areas from './frontend/areas.json' with { type: 'json' };
import { CORE_NAMESPACES, SUPPORTED_LANGUAGES } from './frontend/src/i18n/languages.js';
import { translationFormatIssues, validateTranslationTree } from './frontend/src/i18n/loader.js';
import { DEFAULT_FONT_STACKS, GENERIC_FAMILIES, familyNames } from './frontend/src/theme/utils/fontStacks.js';

// Names carry an 8-character content hash so the page and the asset table always match.
function assetFileName(info: { names: readonly string[] }): string {
  const name = info.names[0] ?? '';
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : 'bin';
  return `assets/${extension}/[name]-[hash:8][extname]`;
}

const fromRoot = (path: string): string => decodeURIComponent(new URL(path, import.meta.url).pathname);

// "@core" is an area's index.ts, "@core/x" a file inside it (only the area itself may use those;
// the lint rules say so).
const areaAliases = [...areas.base, ...areas.features, ...areas.root].flatMap((area) => [
  { find: new RegExp(`^@${area}$`), replacement: fromRoot(`./frontend/src/${area}/index.ts`) },
  { find: new RegExp(`^@${area}/`), replacement: fromRoot(`./frontend/src/${area}/`) },
]);

// The user guide's documents are copied from the public directory as they are; beside them the
// build writes "/user-docs/.copy-cache.json", each document's path below "/user-docs" with the MD5
// of its content (lower-case hex). The page never reads it.
function userDocsCopyCache(): Plugin {
  const folder = fromRoot('./frontend/public/user-docs/');
  return {
    name: 'user-docs-copy-cache',
    apply: 'build',
    generateBundle() {
      const digests: Record<string, string> = {};
      const walk = (relative: string) => {
        for (const entry of readdirSync(folder + relative, { withFileTypes: true })) {
          const path = relative + entry.name;
          if (entry.isDirectory()) walk(`${path}/`);
          else if (entry.name.endsWith('.md'))
            digests[path] = createHash('md5')
              .update(readFileSync(folder + path))
              .digest('hex');
        }
      };
      walk('');
      const sorted = Object.fromEntries(Object.entries(digests).sort(([a], [b]) => a.localeCompare(b)));
      this.emitFile({
        type: 'asset',
        fileName: 'user-docs/.copy-cache.json',
        source: `${JSON.stringify(sorted, null, 2)}\n`,
      });
    },
  };
}

// "virtual:core-texts/<code>": the first screen's namespaces of one language merged into one module
// at build time, so that the page starts its translations with one import and one parse instead of
// a fetch per namespace. The files stay under "/locales" for everything loaded later.
const CORE_TEXTS = 'virtual:core-texts/';
function coreTexts(): Plugin {
  return {
    name: 'core-texts',
    resolveId(id) {
      return id.startsWith(CORE_TEXTS) ? `\0${id}` : null;
    },
    load(id) {
      if (!id.startsWith(`\0${CORE_TEXTS}`)) return null;
      const code = id.slice(CORE_TEXTS.length + 1);
      if (!(SUPPORTED_LANGUAGES as readonly string[]).includes(code)) this.error(`no translations for ${code}`);
      const merged: Record<string, unknown> = {};
      for (const namespace of CORE_NAMESPACES) {
        const file = fromRoot(`./frontend/public/locales/${code}/${namespace}.json`);
        this.addWatchFile(file);
        const tree: unknown = JSON.parse(readFileSync(file, 'utf8'));
        if (!validateTranslationTree(tree)) this.error(`not a translation file: ${file}`);
        for (const issue of translationFormatIssues(tree)) this.warn(`${file}: ${issue}`);
        merged[namespace] = tree;
      }
      // A JSON text parses faster than the same object as a script literal.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(merged))});`;
    },
  };
}

// The families of the default font stacks that the machine may have: neither generic nor bundled
// (the bundled ones are the @font-face rules of fonts.generated.css). The shell answers which it has.
function localFontFamilies(): Plugin {
  const generated = readFileSync(fromRoot('./frontend/src/theme/styles/fonts.generated.css'), 'utf8');
  const bundled = new Set([...generated.matchAll(/font-family:\s*'([^']+)'/g)].map((found) => found[1]!.toLowerCase()));
  const names = [...new Set(DEFAULT_FONT_STACKS.flatMap(familyNames))].filter(
    (name) => !GENERIC_FAMILIES.has(name) && !bundled.has(name),
  );
  return {
    name: 'local-font-families',
    transformIndexHtml: (html) => html.replaceAll('%LOCAL_FONT_FAMILIES%', names.join(',')),
  };
}

// The bridge's entry chunk re-exports its names from the first screen's chunk; the page preloads
// it, so that end-to-end tests find it there and call the very functions the page uses.
function preloadBridge(): Plugin {
  return {
    name: 'preload-bridge',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const bridge = Object.values(context.bundle ?? {}).find(
          (output) => output.type === 'chunk' && output.isEntry && output.name === 'bridge',
        );
        if (!bridge) return [];
        return [
          {
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `/${bridge.fileName}` },
            injectTo: 'head',
          },
        ];
      },
    },
  };
}

// The window paints the workbench's frame before the page's script has run: each language's frame
// (frontend/first-screen, made from the page itself by scripts/first_screen.mjs) is a template of
// the page, and the entry is preloaded and started by the loader, after that first paint when it
// shows the frame.
function firstScreenFrame(): Plugin {
  return {
    name: 'first-screen-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const entry = context.chunk;
        if (!entry || !context.filename.endsWith('index.html')) return html;
        // The chunk's name: its file's hash is settled only after this step.
        const tag = new RegExp(
          `<script type="module" crossorigin src="(/assets/js/${entry.name}-[\\w-]+\\.js)"></script>`,
        );
        const found = tag.exec(html);
        if (!found) throw new Error(`no entry script of ${entry.name} in ${context.filename}`);
        const templates = SUPPORTED_LANGUAGES.map((code) => {
          const frame = readFileSync(fromRoot(`./frontend/first-screen/${code}.html`), 'utf8').trim();
          return `<template id="first-screen-${code}">${frame}</template>`;
        }).join('\n    ');
        return html
          .replace(found[0], `<meta name="page-entry" content="${found[1]}" />`)
          .replace('<div id="portal">', `${templates}\n    <div id="portal">`);
      },
    },
  };
}

// `vite build --mode test-pages` builds the page with the pages only the browser tests open (the
// component gallery, a page that fails to render) into dist-test-pages; the product's dist has neither.
export const TEST_PAGES_MODE = 'test-pages';

// `vite build --mode bench-floor` builds the start-up bench's floor page (React rendering one
// heading, frontend/floor.html) into dist-bench-floor, with the product's React and settings.
export const BENCH_FLOOR_MODE = 'bench-floor';

function outDir(mode: string): string {
  if (mode === TEST_PAGES_MODE) return 'dist-test-pages';
  if (mode === BENCH_FLOOR_MODE) return 'dist-bench-floor';
  return 'dist';
}

function entries(mode: string): Record<string, string> {
  if (mode === BENCH_FLOOR_MODE) return { floor: fromRoot('./frontend/floor.html') };
  return { index: fromRoot('./frontend/index.html'), bridge: fromRoot('./frontend/src/core/api/bridge.ts') };
}

export default defineConfig(({ mode }) => ({
  root: 'frontend',
  base: '/',
  publicDir: mode === BENCH_FLOOR_MODE ? false : 'public',
  plugins:
    mode === BENCH_FLOOR_MODE
      ? [react()]
      : [react(), coreTexts(), userDocsCopyCache(), preloadBridge(), localFontFamilies(), firstScreenFrame()],
  resolve: { alias: areaAliases },
  worker: { plugins: () => [coreTexts()] },
  build: {
    outDir: outDir(mode),
    emptyOutDir: true,
    // The shell's policy has no 'unsafe-eval'; nothing in the bundle may need it.
    target: 'es2022',
    rolldownOptions: {
      // The bridge is an entry of its own, preloaded by the page, so that its chunk keeps the
      // exported names: end-to-end tests import it from the page and call the same functions.
      input: entries(mode),
      preserveEntrySignatures: 'allow-extension',
      output: {
        entryFileNames: 'assets/js/[name]-[hash:8].js',
        chunkFileNames: 'assets/js/[name]-[hash:8].js',
        assetFileNames: assetFileName,
        // Everything the first screen imports statically in one chunk (one request, one
        // compression window); what is imported with import() stays in chunks of its own, fetched
        // when first used.
        codeSplitting: { groups: [{ name: 'index', tags: ['$initial'] }] },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    benchmark: { include: ['../bench/**/*.bench.ts'] },
    setupFiles: ['src/test/setup.ts'],
  },
}));
