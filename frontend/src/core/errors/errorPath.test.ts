// The page has one toast path and one error-text path: screens toast through `showMessage`, and
// failure texts reach the user through the error functions, in the page's language.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

import { beforeAll, describe, expect, it, vi } from 'vitest';

const sonner = vi.hoisted(() => ({
  toast: Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
    loading: vi.fn(),
    dismiss: vi.fn(),
    promise: vi.fn(),
  }),
}));
vi.mock('sonner', () => sonner);

const { i18n } = await import('@i18n');
const { showMessage } = await import('../notifications/toast');
const { useNotificationStore } = await import('../notifications/useNotificationStore');

const ROOT = path.resolve(__dirname, '../..');
const locale = (language: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.resolve(ROOT, `../public/locales/${language}/${namespace}.json`), 'utf8'));

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

// Only the toast layer, its host and the connection watcher (whose toasts bypass the centre by
// design) talk to the toast library.
const TOAST_LIBRARY_USERS = [
  'core/notifications/toast.ts',
  'core/notifications/ConnectionErrorNotifier.tsx',
  'components/ui/sonner.tsx',
];

// A failure turned into text on the spot and handed to a toast, a dialog or a translated text.
const RAW_FAILURE = [
  /(showMessage|showNotification|notify|dialogService|dialogs?)(\.\w+)?\(\s*('\w+',\s*)?`?(\$\{)?String\(/,
  // ... or put into a template after words of its own.
  /(showMessage|showNotification|notify|dialogService|dialogs?)(\.\w+)?\(\s*('\w+',\s*)?`[^`]*\$\{[^}`]*\bString\(/,
  /\berror: String\((error|failure|err|e|reason)\)/,
  /\.(error|warning|alert)\(\s*String\((error|failure|err|e|reason)\)/,
  /\.(error|warning)\(\s*(error|failure|err|reason)\.message\b/,
];

describe('the toast path', () => {
  it('is the only user of the toast library', () => {
    const offenders = sources(ROOT)
      .filter((file) => /from 'sonner'/.test(readFileSync(file, 'utf8')))
      .map((file) => path.relative(ROOT, file))
      .filter((file) => !TOAST_LIBRARY_USERS.includes(file));
    expect(offenders).toEqual([]);
  });

  it('shows no failure text that skipped the error functions', () => {
    // The log keeps the failure as it came.
    const shown = sources(ROOT).filter((file) => !file.includes(`${path.sep}logging${path.sep}`));
    const offenders = shown.flatMap((file) =>
      readFileSync(file, 'utf8')
        .split('\n')
        .map((line, index) => ({ line, index }))
        .filter(({ line }) => RAW_FAILURE.some((pattern) => pattern.test(line)))
        .map(({ line, index }) => `${path.relative(ROOT, file)}:${index + 1}: ${line.trim()}`),
    );
    expect(offenders).toEqual([]);
  });
});

describe('showMessage on an English page', () => {
  beforeAll(async () => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    for (const language of ['en-US', 'zh-CN'])
      for (const namespace of ['errors', 'common'])
        i18n.addResourceBundle(language, namespace, locale(language, namespace), true, true);
    await i18n.changeLanguage('en-US');
  });

  it.each([
    // A bare text has no key to translate: its words in English stay, under a plain title.
    {
      kind: 'error' as const,
      shown: '查询执行失败: error parsing query',
      text: 'Operation failed: error parsing query',
    },
    { kind: 'error' as const, shown: '写入连接配置文件失败: disk full', text: 'Operation failed: disk full' },
    { kind: 'warning' as const, shown: '某个未知的提示', text: 'Warning' },
    { kind: 'error' as const, shown: 'Connection refused', text: 'Connection refused' },
  ])('turns the back end\'s "$shown" into English', ({ kind, shown, text }) => {
    showMessage[kind](shown);
    expect(sonner.toast[kind]).toHaveBeenLastCalledWith(text, expect.anything());
    expect(useNotificationStore.getState().notifications[0]?.message).toBe(text);
  });

  it('keeps them on a Chinese page', async () => {
    await i18n.changeLanguage('zh-CN');
    showMessage.error('查询执行失败: error parsing query');
    expect(sonner.toast.error).toHaveBeenLastCalledWith('查询执行失败: error parsing query', expect.anything());
    await i18n.changeLanguage('en-US');
  });
});
