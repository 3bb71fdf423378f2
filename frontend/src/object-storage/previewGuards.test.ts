import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterEach, describe, expect, it, vi } from 'vitest';

import { BackendFailure, showMessage } from '@core';
import { i18n } from '@i18n';

const opened: string[] = [];
let refusal: unknown = null;
vi.mock('./api/previewFiles', () => ({
  openUrlWithSystem: vi.fn(async (url: string) => {
    if (refusal) throw refusal;
    opened.push(url);
  }),
}));

const { installPreviewGuards, removePreviewGuards } = await import('./utils/previewGuards');

const locale = (language: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.resolve(__dirname, `../../public/locales/${language}/${namespace}.json`), 'utf8'));

describe('preview guards', () => {
  afterEach(() => {
    opened.length = 0;
    refusal = null;
    document.body.replaceChildren();
  });

  it('sends web links to the system browser and keeps the window where it is', () => {
    const container = document.createElement('div');
    for (const href of ['https://example.com/x', '#local']) {
      const link = document.createElement('a');
      link.href = href;
      link.textContent = href;
      container.append(link);
    }
    document.body.append(container);
    const guards = installPreviewGuards(
      container,
      () => [],
      null,
      (key) => key,
    );
    const web = new MouseEvent('click', { bubbles: true, cancelable: true });
    container.querySelector('a[href^="https"]')!.dispatchEvent(web);
    expect(web.defaultPrevented).toBe(true);
    const local = new MouseEvent('click', { bubbles: true, cancelable: true });
    container.querySelector('a[href="#local"]')!.dispatchEvent(local);
    expect(local.defaultPrevented).toBe(false);
    expect(opened).toEqual(['https://example.com/x']);

    const unload = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(unload);
    expect(unload.defaultPrevented).toBe(true);
    removePreviewGuards(guards);
    const later = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });

  it('replaces window.open for web addresses while installed and puts it back', () => {
    const previous = vi.fn(() => null);
    window.open = previous as unknown as typeof window.open;
    const guards = installPreviewGuards(
      null,
      () => [],
      null,
      (key) => key,
    );
    expect(window.open('http://example.org/')).toBeNull();
    window.open('about:blank');
    expect(opened).toEqual(['http://example.org/']);
    expect(previous).toHaveBeenCalledTimes(1);
    guards.remove();
    expect(window.open).toBe(previous);
  });

  it.each([
    {
      language: 'en-US',
      text: 'Could not open the link: The address is outside what may be opened: https://example.com/x',
    },
    { language: 'zh-CN', text: '打开链接失败: 地址不在允许范围内: https://example.com/x' },
  ])('says why a link did not open, in the page language ($language)', async ({ language, text }) => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    for (const namespace of ['common', 'errors'])
      i18n.addResourceBundle(language, namespace, locale(language, namespace), true, true);
    await i18n.changeLanguage(language);
    const { useI18nStore } = await import('@i18n');
    useI18nStore.setState({ currentLanguage: language });
    const shown = vi.spyOn(showMessage, 'error').mockImplementation(() => undefined as never);
    refusal = new BackendFailure('地址不在允许范围内: https://example.com/x', {
      kind: 'refused',
      text: '地址不在允许范围内: https://example.com/x',
      message: '地址不在允许范围内: https://example.com/x',
      key: 'url_out_of_scope',
      args: ['https://example.com/x'],
      causes: [],
    });
    const guards = installPreviewGuards(
      null,
      () => [],
      null,
      (key) => i18n.t(key),
    );
    window.open('https://example.com/x');
    await vi.waitFor(() => expect(shown).toHaveBeenCalled());
    expect(shown).toHaveBeenCalledWith(text);
    guards.remove();
    shown.mockRestore();
    await i18n.changeLanguage('en-US');
  });
});
