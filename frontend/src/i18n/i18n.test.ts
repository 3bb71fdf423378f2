import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { i18n } from './engine';

import { detectLanguage, normalizeLanguageCode } from './languages';
import { RETRY_DELAYS_MS, fetchTranslationFile, isPermanentLoadFailure, translationFormatIssues } from './loader';
import { setLanguageHost, useI18nStore } from './state/useI18nStore';
import { friendlyKeyText } from './utils/fallback';

describe('language codes', () => {
  it.each([
    { name: 'bare Chinese', input: 'zh', code: 'zh-CN' },
    { name: 'simplified script', input: 'zh-Hans-CN', code: 'zh-CN' },
    { name: 'traditional falls to its base', input: 'zh-TW', code: 'zh-CN' },
    { name: 'underscore and charset', input: 'en_GB.UTF-8', code: 'en-US' },
    { name: 'at-sign modifier', input: 'en_US@euro', code: 'en-US' },
    { name: 'unsupported keeps its normalised form', input: 'fr-FR', code: 'fr-fr' },
    { name: 'blank', input: '  ', code: '' },
  ])('normalises $name', ({ input, code }) => {
    expect(normalizeLanguageCode(input)).toBe(code);
  });

  describe('detection', () => {
    afterEach(() => {
      localStorage.clear();
      vi.unstubAllGlobals();
    });

    it.each([
      { name: 'stored choice wins', stored: 'en-GB', browser: ['zh-CN'], code: 'en-US' },
      { name: 'unsupported stored value is skipped', stored: 'fr', browser: ['zh-TW'], code: 'zh-CN' },
      { name: 'first supported preferred language', stored: null, browser: ['de-DE', 'zh-CN'], code: 'zh-CN' },
      { name: 'nothing supported gives the fallback', stored: null, browser: ['fr-FR'], code: 'en-US' },
    ])('$name', ({ stored, browser, code }) => {
      if (stored) localStorage.setItem('i18nextLng', stored);
      vi.stubGlobal('navigator', { language: browser[0], languages: browser });
      document.documentElement.lang = '';
      expect(detectLanguage()).toBe(code);
    });
  });

  it.each([
    { key: 'errors:connectionFailed', text: 'Connection Failed' },
    { key: 'status.unknownState', text: 'Unknown State' },
    { key: 'some_missing_key', text: 'Some Missing Key' },
    { key: 'Ok', text: 'Ok' },
  ])('makes a friendly text of $key', ({ key, text }) => {
    expect(friendlyKeyText(key)).toBe(text);
  });
});

describe('translation file loader', () => {
  it.each([
    { name: 'Chromium', message: 'Unexpected token \'<\', "<!doctype "... is not valid JSON', permanent: true },
    { name: 'WebKit', message: "JSON Parse error: Unrecognized token '<'", permanent: true },
    { name: 'server failure', message: 'HTTP 500 /locales/en-US/common.json', permanent: false },
    { name: 'network', message: 'Failed to fetch', permanent: false },
  ])('classifies a $name failure', ({ message, permanent }) => {
    expect(isPermanentLoadFailure(message)).toBe(permanent);
  });

  it('warns about empty texts and malformed placeholders', () => {
    expect(translationFormatIssues({ a: '', b: { c: 'x {{ name }}', d: '{{1st}}', e: '{{ok_1}}' } })).toEqual([
      'Empty translation at a',
      'Invalid interpolation syntax at b.c: {{ name }}',
      'Invalid interpolation syntax at b.d: {{1st}}',
    ]);
  });

  it('retries a failing server after 1, 2 and 4 seconds, then gives up', async () => {
    const waits: number[] = [];
    const fetcher = vi.fn(async () => new Response('busy', { status: 500 }));
    await expect(
      fetchTranslationFile('/locales/en-US/common.json', async (ms) => void waits.push(ms), fetcher),
    ).rejects.toThrow('HTTP 500');
    expect(waits).toEqual([...RETRY_DELAYS_MS]);
    expect(fetcher).toHaveBeenCalledTimes(4);
  });

  it('does not retry the page answered in place of a missing file', async () => {
    const fetcher = vi.fn(async () => new Response('<!doctype html><html></html>', { status: 200 }));
    await expect(fetchTranslationFile('/locales/en-US/nope.json', async () => {}, fetcher)).rejects.toThrow();
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('refuses a file whose leaves are not texts', async () => {
    const fetcher = vi.fn(async () => new Response('{"a": {"b": 3}}', { status: 200 }));
    await expect(fetchTranslationFile('/x.json', async () => {}, fetcher)).rejects.toThrow('not a translation file');
    expect(fetcher).toHaveBeenCalledTimes(1);
  });
});

describe('useI18nStore', () => {
  const host = {
    isShell: () => true,
    saveLanguagePreference: vi.fn(async () => null),
    updateMenuLanguage: vi.fn(async () => null),
    syncAppStoreLanguage: vi.fn(),
  };

  beforeAll(async () => {
    await i18n.init({
      lng: 'zh-CN',
      fallbackLng: 'en-US',
      resources: { 'zh-CN': { common: {} }, 'en-US': { common: {} } },
    });
  });

  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    setLanguageHost(host);
    useI18nStore.setState({ currentLanguage: 'zh-CN' });
  });

  afterEach(() => {
    setLanguageHost(null);
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  it('refuses an unsupported code with the error text', async () => {
    await expect(useI18nStore.getState().setLanguage('fr-FR')).rejects.toThrow(
      'Language fr-FR is not supported or enabled',
    );
  });

  it('does nothing for the current language', async () => {
    await useI18nStore.getState().setLanguage('zh-CN');
    expect(host.saveLanguagePreference).not.toHaveBeenCalled();
  });

  it('switches, persists, tells the back end and the menu', async () => {
    await useI18nStore.getState().setLanguage('en-US');
    expect(useI18nStore.getState().currentLanguage).toBe('en-US');
    expect(localStorage.getItem('i18nextLng')).toBe('en-US');
    expect(host.saveLanguagePreference).toHaveBeenCalledWith('en-US');
    expect(host.syncAppStoreLanguage).toHaveBeenCalledWith('en-US');
    expect(document.documentElement.lang).toBe('en-US');
    expect(host.updateMenuLanguage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(host.updateMenuLanguage).toHaveBeenCalledWith('en-US');
    expect(JSON.parse(localStorage.getItem('i18n-recent-languages') ?? '[]')).toEqual(['en-US']);
  });

  it('keeps a disabled language disabled and refuses it', async () => {
    useI18nStore.getState().toggleLanguageEnabled('en-US', false);
    expect(JSON.parse(localStorage.getItem('i18n-language-states') ?? '{}')).toEqual({ 'zh-CN': true, 'en-US': false });
    await expect(useI18nStore.getState().setLanguage('en-US')).rejects.toThrow('not supported or enabled');
    useI18nStore.getState().toggleLanguageEnabled('en-US', true);
  });

  it('refuses to remove the current or the fallback language', () => {
    const before = useI18nStore.getState().availableLanguages.length;
    useI18nStore.getState().removeLanguage('zh-CN');
    useI18nStore.getState().removeLanguage('en-US');
    expect(useI18nStore.getState().availableLanguages).toHaveLength(before);
  });
});
