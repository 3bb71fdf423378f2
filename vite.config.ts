/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

import areas from './frontend/areas.json' with { type: 'json' };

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

export default defineConfig({
  root: 'frontend',
  base: '/',
  plugins: [react()],
  resolve: { alias: areaAliases },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell's policy has no 'unsafe-eval'; nothing in the bundle may need it.
    target: 'es2022',
    rolldownOptions: {
      // The bridge is an entry of its own, preloaded by the page, so that its chunk keeps the
      // exported names: end-to-end tests import it from the page and call the same functions.
      input: { index: fromRoot('./frontend/index.html'), bridge: fromRoot('./frontend/src/core/api/bridge.ts') },
      preserveEntrySignatures: 'allow-extension',
      output: {
        entryFileNames: 'assets/js/[name]-[hash:8].js',
        chunkFileNames: 'assets/js/[name]-[hash:8].js',
        assetFileNames: assetFileName,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    benchmark: { include: ['../bench/**/*.bench.ts'] },
    setupFiles: ['src/test/setup.ts'],
  },
});
