// The engine's start from the build's merged first-screen texts, the later loads from the files,
// and the one-step lookup against the engine's own two-step answer.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { i18n, initI18n, preloadRemainingTranslations } from './engine';
import { CORE_NAMESPACES, NAMESPACES, SUPPORTED_LANGUAGES } from './languages';
import { lookUp } from './lookup';

const LOCALES = path.resolve(__dirname, '../../public/locales');
const file = (code: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.join(LOCALES, code, `${namespace}.json`), 'utf8')) as Record<string, unknown>;

function paths(tree: Record<string, unknown>, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, leaf]) =>
    leaf && typeof leaf === 'object' ? paths(leaf as Record<string, unknown>, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

/** What the page's lookup answered before: the existence test, then the text. */
function twoStep(key: string, options?: Record<string, unknown>, testKeyAlone = false): string | null {
  return i18n.exists(key, testKeyAlone ? undefined : options) ? String(i18n.t(key, options)) : null;
}

const fetched: string[] = [];

beforeAll(async () => {
  localStorage.clear();
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      fetched.push(url);
      const [, , code, name] = url.split('/');
      return new Response(readFileSync(path.join(LOCALES, code!, name!), 'utf8'), { status: 200 });
    }),
  );
  await initI18n('zh-CN');
});

afterAll(() => vi.unstubAllGlobals());

describe('engine start', () => {
  it('holds the first screen of the language and of the fallback language without a fetch', () => {
    expect(fetched).toEqual([]);
    expect(i18n.language).toBe('zh-CN');
    for (const code of SUPPORTED_LANGUAGES)
      for (const namespace of CORE_NAMESPACES)
        expect(i18n.getResourceBundle(code, namespace)).toEqual(file(code, namespace));
  });

  it('answers a text only English has with the English text', () => {
    const chinese = new Set(paths(file('zh-CN', 'tabs')));
    const englishOnly = paths(file('en-US', 'tabs')).filter((key) => !chinese.has(key));
    expect(englishOnly.length).toBeGreaterThan(0);
    const english = file('en-US', 'tabs');
    for (const key of englishOnly) {
      const text = key.split('.').reduce<unknown>((tree, part) => (tree as Record<string, unknown>)[part], english);
      expect(i18n.t(`tabs:${key}`)).toBe(text);
    }
  });

  it('fetches the other namespaces after the first screen, and no first-screen file', async () => {
    await preloadRemainingTranslations();
    const later = NAMESPACES.filter((namespace) => !CORE_NAMESPACES.includes(namespace));
    expect([...fetched].sort()).toEqual(
      SUPPORTED_LANGUAGES.flatMap((code) => later.map((namespace) => `/locales/${code}/${namespace}.json`)).sort(),
    );
    for (const code of SUPPORTED_LANGUAGES)
      for (const namespace of NAMESPACES) expect(i18n.hasResourceBundle(code, namespace)).toBe(true);
  });
});

describe('one-step lookup', () => {
  const OPTION_CASES: { name: string; options?: Record<string, unknown> }[] = [
    { name: 'no options' },
    { name: 'a parameter', options: { title: 'T', count: 1 } },
    { name: 'a plural count', options: { count: 3 } },
    { name: 'a default value with a placeholder', options: { defaultValue: 'x {{title}}', title: 'T' } },
    { name: 'another namespace', options: { ns: 'query' } },
    { name: 'a context', options: { context: 'short' } },
  ];
  // Texts only a plural count or a context reaches: the key alone does not exist.
  beforeAll(() => {
    for (const code of SUPPORTED_LANGUAGES) {
      i18n.addResource(code, 'tabs', 'only_plural_other', '{{count}} tabs');
      i18n.addResource(code, 'tabs', 'only_context_short', 'short');
    }
  });
  const KEYS = [
    ...paths(file('en-US', 'tabs')).map((key) => `tabs:${key}`),
    ...paths(file('en-US', 'iotdb')).map((key) => `iotdb:${key}`),
    'tabs:unsaved_dialog.description',
    'iotdb:template.list.count',
    'tabs:only_plural',
    'tabs:only_context',
    'tabs:no_such_key',
    'no_such_key',
    'ok',
    'tabs:tab_menu',
  ];

  it.each(SUPPORTED_LANGUAGES)('answers in %s what the existence test and the text answered', async (code) => {
    await i18n.changeLanguage(code);
    for (const { name, options } of OPTION_CASES)
      for (const key of KEYS) {
        // The second lookup of each is the kept answer.
        for (let round = 0; round < 2; round += 1) {
          expect([name, key, lookUp(key, options)]).toEqual([name, key, twoStep(key, options)]);
          expect([name, key, lookUp(key, options, true)]).toEqual([name, key, twoStep(key, options, true)]);
        }
      }
  });

  it('knows a text equal to its own key', () => {
    i18n.addResource('en-US', 'tabs', 'Same', 'Same');
    i18n.addResource('en-US', 'common', 'Plain', 'Plain');
    expect(lookUp('tabs:Same')).toBe('Same');
    expect(lookUp('Plain', { count: 2 })).toBe('Plain');
  });

  it('keeps plain answers until the language or a resource changes', async () => {
    await i18n.changeLanguage('en-US');
    const spy = vi.spyOn(i18n, 't');
    expect(lookUp('tabs:newSqlQuery')).toBe(String(file('en-US', 'tabs').newSqlQuery));
    expect(lookUp('tabs:newSqlQuery')).toBe(String(file('en-US', 'tabs').newSqlQuery));
    expect(spy).toHaveBeenCalledTimes(1);
    // Plain option values are kept with the key; other values are asked for each time.
    expect(lookUp('tabs:notice.updated', { title: 'a' })).toBe(lookUp('tabs:notice.updated', { title: 'a' }));
    expect(lookUp('tabs:notice.updated', { title: 'b' })).not.toBe(lookUp('tabs:notice.updated', { title: 'a' }));
    expect(spy).toHaveBeenCalledTimes(3);
    const title = { toString: () => 'c' };
    lookUp('tabs:notice.updated', { title });
    lookUp('tabs:notice.updated', { title });
    expect(spy).toHaveBeenCalledTimes(5);
    expect(lookUp('tabs:later_key')).toBeNull();

    i18n.addResourceBundle('en-US', 'tabs', { newSqlQuery: 'Changed', later_key: 'Later' }, true, true);
    expect(lookUp('tabs:newSqlQuery')).toBe('Changed');
    expect(lookUp('tabs:later_key')).toBe('Later');

    await i18n.changeLanguage('zh-CN');
    expect(lookUp('tabs:newSqlQuery')).toBe(String(file('zh-CN', 'tabs').newSqlQuery));
    expect(lookUp('tabs:later_key')).toBe('Later');
    spy.mockRestore();
  });
});
