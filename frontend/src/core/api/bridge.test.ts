import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { logger } from '../utils/logger';

const shell = vi.hoisted(() => ({
  invoke: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  listen: vi.fn<(event: string, handler: unknown) => Promise<() => void>>(),
}));
vi.mock('./shell', () => shell);

const {
  getEnvironmentInfo,
  isBrowserEnvironment,
  isShellEnvironment,
  safeInvoke,
  safeInvokeOptional,
  safeInvokeSilent,
  safeListen,
} = await import('./bridge');

let errorLog: ReturnType<typeof vi.spyOn>;
let debugLog: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  shell.invoke.mockReset();
  shell.listen.mockReset();
  errorLog = vi.spyOn(logger, 'error').mockImplementation(() => {});
  debugLog = vi.spyOn(logger, 'debug').mockImplementation(() => {});
  vi.spyOn(logger, 'info').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__TESSALINE_IPC__;
});

describe('safeInvoke answers', () => {
  it.each([
    { command: 'update_user_preferences', answer: null, expected: undefined },
    { command: 'close_app', answer: undefined, expected: undefined },
    // Closing a detached window answers nothing; the close must not read as a failure.
    { command: 'close_detached_window', answer: null, expected: undefined },
    { command: 'delete_log_file', answer: null, expected: undefined },
    { command: 'get_app_settings', answer: 0, expected: 0 },
    { command: 'get_app_settings', answer: false, expected: false },
    { command: 'get_app_settings', answer: '', expected: '' },
    { command: 'update_user_preferences', answer: 0, expected: 0 },
    { command: 'get_platform_info', answer: { os: 'linux' }, expected: { os: 'linux' } },
  ])('$command answered $answer resolves $expected', async ({ command, answer, expected }) => {
    shell.invoke.mockResolvedValueOnce(answer);
    await expect(safeInvoke(command, { a: 1 })).resolves.toStrictEqual(expected);
    expect(shell.invoke).toHaveBeenCalledWith(command, { a: 1 });
    expect(errorLog).not.toHaveBeenCalled();
  });

  it.each([null, undefined])('an empty answer %s of a command that must answer rejects and logs', async (answer) => {
    shell.invoke.mockResolvedValueOnce(answer);
    const failure = await safeInvoke('get_app_settings').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Command "get_app_settings" returned null or undefined');
    expect(errorLog).toHaveBeenCalledOnce();
    expect(errorLog).toHaveBeenCalledWith('Tessaline shell invoke error: get_app_settings', failure);
  });

  it('a rejection reaches the caller unchanged and is logged', async () => {
    const backEndText = '连接失败: connection refused';
    shell.invoke.mockRejectedValueOnce(backEndText);
    const failure = await safeInvoke('connect_to_database', { connectionId: 'c1' }).catch((error: unknown) => error);
    expect(failure).toBe(backEndText);
    expect(errorLog).toHaveBeenCalledWith('Tessaline shell invoke error: connect_to_database', backEndText);
  });
});

describe('wrappers that give null on failure', () => {
  const cases = [
    { name: 'safeInvokeOptional', wrapper: safeInvokeOptional, errorLines: 1, debugLines: 0 },
    { name: 'safeInvokeSilent', wrapper: safeInvokeSilent, errorLines: 0, debugLines: 1 },
  ];

  it.each(cases)('$name resolves null on rejection', async ({ wrapper, errorLines, debugLines }) => {
    shell.invoke.mockRejectedValueOnce('策略不存在');
    await expect(wrapper('get_bucket_policy', { bucket: 'b' })).resolves.toBeNull();
    expect(errorLog).toHaveBeenCalledTimes(errorLines);
    expect(debugLog).toHaveBeenCalledTimes(debugLines);
  });

  it('the silent wrapper names the command in its debug line', async () => {
    shell.invoke.mockRejectedValueOnce('no such policy');
    await safeInvokeSilent('get_bucket_policy');
    expect(debugLog).toHaveBeenCalledWith(expect.stringContaining('"get_bucket_policy"'), 'no such policy');
  });

  it.each(
    cases.flatMap(({ name, wrapper }) =>
      [0, false, '', null, { rows: [] }].map((answer) => ({ name, wrapper, answer })),
    ),
  )('$name passes the answer $answer unchanged', async ({ wrapper, answer }) => {
    shell.invoke.mockResolvedValueOnce(answer);
    await expect(wrapper('get_app_settings')).resolves.toStrictEqual(answer);
    expect(errorLog).not.toHaveBeenCalled();
  });
});

describe('safeListen', () => {
  it('gives the shell unlisten function', async () => {
    const unlisten = vi.fn();
    shell.listen.mockResolvedValueOnce(unlisten);
    const handler = vi.fn();
    await expect(safeListen('menu-action', handler)).resolves.toBe(unlisten);
    expect(shell.listen).toHaveBeenCalledWith('menu-action', handler);
  });

  it('outside the shell a failure gives a function that does nothing', async () => {
    shell.listen.mockRejectedValueOnce(new Error('no transport'));
    const unlisten = await safeListen('menu-action', () => {});
    expect(unlisten()).toBeUndefined();
    expect(errorLog).toHaveBeenCalledOnce();
  });

  it('inside the shell a failure is re-thrown', async () => {
    window.__TESSALINE_IPC__ = { key: 'k', label: 'main' };
    const refusal = new Error('The event stream could not be opened');
    shell.listen.mockRejectedValueOnce(refusal);
    await expect(safeListen('menu-action', () => {})).rejects.toBe(refusal);
  });
});

describe('isShellEnvironment', () => {
  it.each([
    {
      situation: 'plain browser page',
      url: 'http://127.0.0.1:5173/',
      globals: {},
      userAgent: 'Mozilla/5.0 Chrome/156',
      inside: false,
    },
    {
      situation: 'internal IPC object',
      url: 'http://127.0.0.1:5173/',
      globals: { __TESSALINE_IPC__: { key: 'k', label: 'main' } },
      userAgent: 'Mozilla/5.0',
      inside: true,
    },
    {
      situation: 'public shell object',
      url: 'http://127.0.0.1:5173/',
      globals: { __TESSALINE__: {} },
      userAgent: 'Mozilla/5.0',
      inside: true,
    },
    {
      situation: 'shell name in the user agent',
      url: 'http://127.0.0.1:5173/',
      globals: {},
      userAgent: 'Mozilla/5.0 Tessaline/0.9.9',
      inside: true,
    },
    {
      situation: 'custom-scheme page without shell objects',
      url: 'tessaline://localhost/index.html',
      globals: {},
      userAgent: 'Mozilla/5.0',
      inside: true,
    },
  ])('$situation: $inside', ({ url, globals, userAgent, inside }) => {
    const browser = { userAgent, platform: 'Linux x86_64' };
    vi.stubGlobal('window', { location: new URL(url), navigator: browser, ...globals });
    vi.stubGlobal('navigator', browser);
    expect(isShellEnvironment()).toBe(inside);
    expect(isBrowserEnvironment()).toBe(!inside);
    expect(getEnvironmentInfo()).toMatchObject({ isShell: inside, isBrowser: !inside });
  });

  it('without a window the page is not inside the shell', () => {
    vi.stubGlobal('window', undefined);
    expect(isShellEnvironment()).toBe(false);
    expect(getEnvironmentInfo()).toStrictEqual({
      isShell: false,
      isBrowser: true,
      userAgent: 'Unknown',
      platform: 'Unknown',
    });
  });
});
