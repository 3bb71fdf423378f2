// Every translation key the code uses exists in both languages' files.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { NAMESPACES, SUPPORTED_LANGUAGES } from './languages';

const SOURCE_ROOT = path.resolve(__dirname, '..');
const LOCALES = path.resolve(__dirname, '../../public/locales');

const HOOK_NAMESPACES: Readonly<Record<string, string>> = {
  useCommonTranslation: 'common',
  useSettingsTranslation: 'settings',
  useMenuTranslation: 'menu',
  useDataTranslation: 'data',
  useConnectionsTranslation: 'connections',
  useQueryTranslation: 'query',
  useUpdaterTranslation: 'updater',
  useDataBrowserTranslation: 'dataBrowser',
  useContextMenuTranslation: 'contextMenu',
  useDatabaseExplorerTranslation: 'databaseExplorer',
  useNotificationsTranslation: 'notifications',
  useIotdbTranslation: 'iotdb',
};

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

/** Keys a file uses: `t('key')` calls in its bound namespace, and any 'namespace:key' literal. */
function keysUsedIn(text: string): string[] {
  const bound =
    /useTranslation\(\s*['"]([A-Za-z0-9]+)['"]/.exec(text)?.[1] ??
    Object.entries(HOOK_NAMESPACES).find(([hook]) => text.includes(`${hook}(`))?.[1] ??
    'common';
  const keys = new Set<string>();
  for (const match of text.matchAll(/(?:^|[^\w$])t\(\s*(['"])([^'"\n]+)\1/g)) {
    const key = match[2]!;
    keys.add(key.includes(':') ? key : `${bound}:${key}`);
  }
  const qualified = new RegExp(`(['"])((?:${NAMESPACES.join('|')}):[A-Za-z0-9_.-]+)\\1`, 'g');
  for (const match of text.matchAll(qualified)) keys.add(match[2]!);
  return [...keys];
}

function lookup(tree: unknown, keyPath: string): unknown {
  return keyPath
    .split('.')
    .reduce<unknown>(
      (node, part) => (node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined),
      tree,
    );
}

const files = new Map<string, unknown>();
function resource(language: string, namespace: string): unknown {
  const file = path.join(LOCALES, language, `${namespace}.json`);
  if (!files.has(file)) files.set(file, JSON.parse(readFileSync(file, 'utf8')));
  return files.get(file);
}

function hasText(language: string, key: string): boolean {
  const [namespace, keyPath] = [key.slice(0, key.indexOf(':')), key.slice(key.indexOf(':') + 1)];
  const tree = resource(language, namespace);
  return [keyPath, `${keyPath}_other`, `${keyPath}_one`].some(
    (candidate) => typeof lookup(tree, candidate) === 'string',
  );
}

describe('translation keys', () => {
  it('finds keys in both call forms', () => {
    expect(
      keysUsedIn(
        "const { t } = useTranslation('tabs'); t('a.b'); t(\"common:ok\"); i18n.t('errors:x'); sort('z')",
      ).sort(),
    ).toEqual(['common:ok', 'errors:x', 'tabs:a.b'].sort());
  });

  it('has a file for every namespace in both languages', () => {
    for (const language of SUPPORTED_LANGUAGES) {
      for (const namespace of NAMESPACES)
        expect(() => resource(language, namespace), `${language}/${namespace}`).not.toThrow();
    }
  });

  it('has a text in both languages for every key used in the code', () => {
    const missing: string[] = [];
    for (const file of sourceFiles(SOURCE_ROOT)) {
      for (const key of keysUsedIn(readFileSync(file, 'utf8'))) {
        for (const language of SUPPORTED_LANGUAGES) {
          if (!hasText(language, key)) missing.push(`${language} ${key} (${path.relative(SOURCE_ROOT, file)})`);
        }
      }
    }
    expect(missing).toEqual([]);
  });
});
