import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  invoke: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  invokeWithBody: vi.fn(),
  listen: vi.fn(),
  currentWindowLabel: () => 'main',
  browserInvokeKey: vi.fn<() => string | null>(() => null),
  transportKind: vi.fn<() => 'window' | 'browser' | null>(() => 'window'),
}));
vi.mock('./api/shell', () => shell);
const sonner = vi.hoisted(() => {
  const toast = Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
    loading: vi.fn(),
    dismiss: vi.fn(),
    promise: vi.fn(),
  });
  return { toast };
});
vi.mock('sonner', () => sonner);

const { showMessage, showNotice, takeNoticeEcho } = await import('./notifications/toast');
const { useNotificationStore } = await import('./notifications/useNotificationStore');
const { notifyConnectionErrors } = await import('./notifications/ConnectionErrorNotifier');
const { useUserPreferencesStore, defaultUserPreferences } = await import('./state/useUserPreferencesStore');
const { dialogService } = await import('./dialogs/dialogService');
const { saveJsonFile, saveTextFile } = await import('./files/saveFile');
const { acceptOf } = await import('./files/browserFiles');
const { makeUniqueId } = await import('./utils/ids');
const { readFromClipboard, writeToClipboard } = await import('./utils/clipboard');
const { logger } = await import('./utils/logger');

const { toast } = sonner;

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(logger, 'error').mockImplementation(() => {});
  useNotificationStore.getState().clearAllNotifications();
  useUserPreferencesStore.setState({ preferences: defaultUserPreferences });
  sessionStorage.clear();
});

afterEach(() => vi.useRealTimers());

describe('showMessage', () => {
  it('records, dismisses the toast on screen and shows one with the mapped position', () => {
    useUserPreferencesStore.setState({
      preferences: {
        ...defaultUserPreferences,
        notifications: { ...defaultUserPreferences.notifications, position: 'topLeft' },
      },
    });
    showMessage.info('saved', 3);
    expect(toast.dismiss).toHaveBeenCalled();
    expect(toast.info).toHaveBeenCalledWith('saved', {
      position: 'top-left',
      closeButton: true,
      dismissible: true,
      duration: 3000,
    });
    expect(useNotificationStore.getState().notifications[0]).toMatchObject({
      type: 'info',
      title: '信息',
      message: 'saved',
      source: 'general',
    });
  });

  it('still records when notifications are switched off, but shows no toast', () => {
    useUserPreferencesStore.setState({
      preferences: {
        ...defaultUserPreferences,
        notifications: { ...defaultUserPreferences.notifications, enabled: false },
      },
    });
    showMessage.error('failed', undefined, 'query');
    expect(toast.error).not.toHaveBeenCalled();
    expect(useNotificationStore.getState().unreadCount).toBe(1);
    expect(useNotificationStore.getState().notifications[0]).toMatchObject({
      type: 'error',
      title: '操作失败',
      source: 'query',
    });
  });

  it('puts an unknown position at the bottom right', () => {
    useUserPreferencesStore.setState({
      preferences: {
        ...defaultUserPreferences,
        notifications: { ...defaultUserPreferences.notifications, position: 'middle' },
      },
    });
    showMessage.success('ok');
    expect(toast.success).toHaveBeenCalledWith('ok', expect.objectContaining({ position: 'bottom-right' }));
  });

  it.each([
    { name: 'every switch on', switches: {}, toast: true, desktop: false },
    { name: 'the desktop asked for', switches: { desktop: true }, toast: true, desktop: true },
    { name: 'its own switch off', switches: { query_completion: false, desktop: true }, toast: false, desktop: false },
    { name: 'the notifications off', switches: { enabled: false, desktop: true }, toast: false, desktop: false },
  ])('shows a completion notice with $name', ({ switches, toast: shown, desktop }) => {
    shell.invoke.mockResolvedValue(null);
    useUserPreferencesStore.setState({
      preferences: {
        ...defaultUserPreferences,
        notifications: { ...defaultUserPreferences.notifications, desktop: false, ...switches },
      },
    });
    showNotice('query_completion', 'success', 'done: 3 rows');
    expect(toast.success).toHaveBeenCalledTimes(shown ? 1 : 0);
    expect(useNotificationStore.getState().notifications).toHaveLength(shown ? 1 : 0);
    const sent = shell.invoke.mock.calls.filter(([command]) => command === 'send_notification');
    expect(sent).toHaveLength(desktop ? 1 : 0);
    // The back end's echo of the page's own notice is recognised once, and only then.
    expect(takeNoticeEcho('done: 3 rows', 'query_completion')).toBe(desktop);
    expect(takeNoticeEcho('done: 3 rows', 'query_completion')).toBe(false);
  });

  it('keeps an empty list in web storage', () => {
    showMessage.warning('w');
    expect(JSON.parse(localStorage.getItem('notification-storage') ?? '{}').state).toEqual({
      notifications: [],
      unreadCount: 0,
    });
  });
});

describe('connection error toasts', () => {
  it('shows one toast per connection and text within five minutes, cut to 80 characters', () => {
    vi.useFakeTimers();
    const long = 'x'.repeat(100);
    notifyConnectionErrors({ c1: { status: 'error', error: long } });
    notifyConnectionErrors({ c1: { status: 'error', error: long } });
    notifyConnectionErrors({ c1: { status: 'error', error: 'other' } });
    expect(toast.error).toHaveBeenCalledTimes(2);
    expect(toast.error).toHaveBeenNthCalledWith(1, '连接失败', { description: `${'x'.repeat(80)}...`, duration: 4000 });
    vi.advanceTimersByTime(300_000);
    notifyConnectionErrors({ c1: { status: 'error', error: long } });
    expect(toast.error).toHaveBeenCalledTimes(3);
  });

  it('words a status that keeps its failure record from the record, not from the bare text', () => {
    const failure = {
      kind: 'network' as const,
      text: '无法连接',
      message: '无法连接: 拒绝连接',
      causes: [{ kind: 'network' as const, text: '拒绝连接', message: '拒绝连接' }],
    };
    notifyConnectionErrors({ c2: { status: 'error', error: 'raw text', failure } });
    const [, options] = toast.error.mock.calls[0]! as [string, { description: string }];
    expect(options.description).not.toBe('raw text');
    expect(options.description).toContain('拒绝连接');
  });
});

describe('dialogService', () => {
  it('answers true on confirm, false on cancel, and keeps the dialog open when onConfirm fails', async () => {
    const first = dialogService.confirm('Drop database?');
    expect(dialogService.getState().config).toMatchObject({
      type: 'confirm',
      content: 'Drop database?',
      confirmText: '确定',
      cancelText: '取消',
    });
    dialogService.cancelCurrent();
    await expect(first).resolves.toBe(false);

    const failing = vi.fn(async () => {
      throw new Error('no');
    });
    const second = dialogService.error({ content: 'x', onConfirm: failing });
    expect(dialogService.getState().config?.confirmText).toBe('知道了');
    await dialogService.confirmCurrent();
    expect(dialogService.getState().isOpen).toBe(true);
    dialogService.getState().config!.onConfirm = undefined;
    await dialogService.confirmCurrent();
    await expect(second).resolves.toBe(true);
  });

  it('settles an unanswered request as cancelled when a new one arrives', async () => {
    const first = dialogService.info({ content: 'a' });
    const second = dialogService.info({ content: 'b' });
    await expect(first).resolves.toBe(false);
    dialogService.cancelCurrent();
    await expect(second).resolves.toBe(false);
  });
});

describe('file saves', () => {
  it('proposes the directory and file name, and writes indented JSON', async () => {
    shell.invoke.mockResolvedValueOnce({ path: '/tmp/out.json', name: 'out.json' }).mockResolvedValueOnce(null);
    await expect(
      saveJsonFile({ a: 1 }, { defaultDirectory: '/home/u', filters: [{ name: 'x', extensions: ['x'] }] }),
    ).resolves.toBe('/tmp/out.json');
    expect(shell.invoke).toHaveBeenNthCalledWith(1, 'save_file_dialog', {
      params: {
        default_path: '/home/u/data.json',
        filters: [
          { name: 'JSON 文件', extensions: ['json'] },
          { name: '所有文件', extensions: ['*'] },
        ],
      },
    });
    expect(shell.invoke).toHaveBeenNthCalledWith(2, 'write_file', { path: '/tmp/out.json', content: '{\n  "a": 1\n}' });
  });

  it('hands a save of browser mode to the browser download, by a form that carries the key', async () => {
    shell.browserInvokeKey.mockReturnValue('k'.repeat(64));
    const submitted: { action: string; target: string; key: string | null; method: string }[] = [];
    const submit = vi.spyOn(HTMLFormElement.prototype, 'submit').mockImplementation(function (this: HTMLFormElement) {
      submitted.push({
        action: new URL(this.action).pathname,
        target: this.target,
        method: this.method,
        key: (this.elements.namedItem('key') as HTMLInputElement | null)?.value ?? null,
      });
    });
    shell.invoke
      .mockResolvedValueOnce({ path: '/cache/d/t0k3n/out.txt', name: 'out.txt', download: 't0k3n' })
      .mockResolvedValueOnce(null);
    await expect(saveTextFile('x', { filename: 'out.txt' })).resolves.toBe('out.txt');
    expect(submitted).toEqual([
      { action: '/download/t0k3n', target: 'tessaline-download-t0k3n', method: 'post', key: 'k'.repeat(64) },
    ]);
    expect(document.querySelector('iframe[name="tessaline-download-t0k3n"]')).not.toBeNull();
    expect(document.querySelector('form')).toBeNull();
    submit.mockRestore();
    shell.browserInvokeKey.mockReturnValue(null);
  });

  it('writes nothing when the dialog is cancelled, and says so in the error', async () => {
    shell.invoke.mockRejectedValueOnce('用户取消了文件保存对话框');
    await expect(saveTextFile('x')).rejects.toThrow('保存失败: 用户取消了文件保存对话框');
    expect(shell.invoke).toHaveBeenCalledTimes(1);
  });
});

describe("the browser picker's accept list", () => {
  it.each([
    { name: 'the filters extensions', filters: [{ name: 'a', extensions: ['csv', 'json'] }], accept: '.csv,.json' },
    {
      name: 'a filter for any file',
      filters: [
        { name: 'a', extensions: ['sql'] },
        { name: 'b', extensions: ['*'] },
      ],
      accept: '',
    },
    { name: 'no filters', filters: undefined, accept: '' },
    {
      name: 'one extension twice, one with its dot',
      filters: [{ name: 'a', extensions: ['ttf', '.ttf'] }],
      accept: '.ttf',
    },
  ])('$name', ({ filters, accept }) => expect(acceptOf(filters)).toBe(accept));
});

describe('small helpers', () => {
  it('makes ids that differ within one page', () => {
    const ids = new Set(Array.from({ length: 1000 }, () => makeUniqueId('tab')));
    expect(ids.size).toBe(1000);
    expect([...ids][0]).toMatch(/^tab-\d+-\d+-[0-9a-z]+$/);
  });

  it('copies through the engine when the shell refuses, and reports the outcome', async () => {
    vi.stubGlobal('__TESSALINE_IPC__', {});
    shell.invoke.mockRejectedValue(new Error('Command plugin:clipboard-manager|write_text not allowed by ACL'));
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await expect(writeToClipboard('abc', { showSuccess: false })).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith('abc');
    writeText.mockRejectedValueOnce(new Error('denied'));
    await expect(writeToClipboard('abc')).resolves.toBe(false);
    expect(toast.error).toHaveBeenCalledWith('复制失败: denied', expect.anything());
    vi.unstubAllGlobals();
  });

  it("copies into the browser's own clipboard in a plain browser, never through the program", async () => {
    const writeText = vi.fn(async () => {});
    const readText = vi.fn(async () => 'pasted');
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText, readText } });
    await expect(writeToClipboard('abc', { showSuccess: false })).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith('abc');
    await expect(readFromClipboard()).resolves.toBe('pasted');
    expect(shell.invoke).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
