import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type ShellModule = typeof import('./shell');

//! A fresh copy of the module, set up for the page as it stands (address, storage, globals).
async function loadShell(address: string): Promise<ShellModule> {
  window.history.replaceState(null, '', address);
  vi.resetModules();
  return import('./shell');
}

function answer(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

let fetchMock: ReturnType<typeof vi.fn<typeof fetch>>;

beforeEach(() => {
  fetchMock = vi.fn<typeof fetch>();
  vi.stubGlobal('fetch', fetchMock);
  window.sessionStorage.clear();
  delete window.__TESSALINE_IPC__;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('browser mode start', () => {
  it('takes the key out of the address, keeps it for reloads, and keeps other fragment parts', async () => {
    const first = await loadShell('/query?tab=2#key=k1&label=detached-tab-7&panel=left');
    expect(first.transportKind()).toBe('browser');
    expect(window.location.hash).toBe('#panel=left');
    expect(window.location.search).toBe('?tab=2');
    expect(window.__TESSALINE_IPC__).toMatchObject({ key: 'k1', label: 'detached-tab-7' });
    expect(first.currentWindowLabel()).toBe('detached-tab-7');

    // A reload or an in-page route has no key in the address any more.
    delete window.__TESSALINE_IPC__;
    const reloaded = await loadShell('/settings');
    expect(reloaded.transportKind()).toBe('browser');
    expect(window.__TESSALINE_IPC__).toMatchObject({ key: 'k1', label: 'detached-tab-7' });
  });

  it('without a key anywhere there is no transport and calls fail', async () => {
    const shell = await loadShell('/');
    expect(shell.transportKind()).toBeNull();
    expect(window.__TESSALINE_IPC__).toBeUndefined();
    expect(shell.currentWindowLabel()).toBe('main');
    await expect(shell.invoke('get_platform_info')).rejects.toThrow(/no IPC transport/);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('invoke', () => {
  it('sends the command, key, label and arguments', async () => {
    const shell = await loadShell('/#key=secret');
    fetchMock.mockResolvedValueOnce(answer(200, '{"os":"linux"}'));
    await shell.invoke('s3/list objects', { bucket: 'b', maxKeys: 10 });
    fetchMock.mockResolvedValueOnce(answer(200, 'null'));
    await shell.invoke('close_app');

    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('/ipc/s3%2Flist%20objects');
    expect(init).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': 'secret', 'X-Window-Label': 'main' },
      body: '{"bucket":"b","maxKeys":10}',
    });
    expect(fetchMock.mock.calls[1]![1]!.body).toBe('{}');
  });

  it.each([
    { status: 200, body: '{"os":"linux","arch":"x86_64"}', resolves: { os: 'linux', arch: 'x86_64' } },
    { status: 200, body: 'null', resolves: null },
    { status: 200, body: '0', resolves: 0 },
    { status: 200, body: '""', resolves: '' },
    { status: 400, body: '"Command write_points not found"', rejects: 'Command write_points not found' },
    { status: 400, body: '"连接失败: \\"x\\""', rejects: '连接失败: "x"' },
    { status: 500, body: '"命令 slow 未作答"', rejects: '命令 slow 未作答' },
  ])('HTTP $status $body', async ({ status, body, resolves, rejects }) => {
    const shell = await loadShell('/#key=k');
    fetchMock.mockResolvedValueOnce(answer(status, body));
    const outcome = await shell.invoke('any').then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    if (rejects !== undefined) {
      // Callers get exactly the back end's text, not an Error wrapping it.
      expect(outcome).toStrictEqual({ error: rejects });
    } else {
      expect(outcome).toStrictEqual({ value: resolves });
    }
  });

  it('a refused call rejects with an error that says so', async () => {
    const shell = await loadShell('/#key=stale');
    fetchMock.mockResolvedValueOnce(answer(403, '"forbidden"'));
    await expect(shell.invoke('get_platform_info')).rejects.toThrow(
      'The call of get_platform_info was refused (HTTP 403)',
    );
  });
});

describe('window transport', () => {
  it('uses the injected object and fans dispatched events out to listeners', async () => {
    window.sessionStorage.setItem('tessaline-ipc-key', 'from-browser-mode');
    window.__TESSALINE_IPC__ = { key: 'injected', label: 'main' };
    const shell = await loadShell('/index.html');
    expect(shell.transportKind()).toBe('window');

    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const unlistenFirst = await shell.listen('menu-action', first);
    await shell.listen('menu-action', second);
    await shell.listen('reattach-tab', other);

    window.__TESSALINE_IPC__.dispatch!('menu-action', { action: 'save' });
    unlistenFirst();
    unlistenFirst();
    window.__TESSALINE_IPC__.dispatch!('menu-action', null);

    expect(first.mock.calls).toStrictEqual([[{ event: 'menu-action', payload: { action: 'save' } }]]);
    expect(second.mock.calls).toStrictEqual([
      [{ event: 'menu-action', payload: { action: 'save' } }],
      [{ event: 'menu-action', payload: null }],
    ]);
    expect(other).not.toHaveBeenCalled();

    fetchMock.mockResolvedValueOnce(answer(200, 'true'));
    await shell.invoke('check');
    expect(fetchMock.mock.calls[0]![1]!.headers).toMatchObject({ 'X-Invoke-Key': 'injected' });
  });

  it('the same handler listening twice keeps one subscription after one unlisten', async () => {
    window.__TESSALINE_IPC__ = { key: 'injected', label: 'main' };
    const shell = await loadShell('/');
    const handler = vi.fn();
    const unlisten = await shell.listen('update-download-progress', handler);
    await shell.listen('update-download-progress', handler);
    unlisten();
    window.__TESSALINE_IPC__.dispatch!('update-download-progress', 50);
    expect(handler).toHaveBeenCalledOnce();
  });
});

describe('bridge in a plain browser', () => {
  it('safeListen resolves a callable function that does nothing, and calls give null', async () => {
    await loadShell('/');
    const bridge = await import('./bridge');
    const { logger } = await import('../utils/logger');
    vi.spyOn(logger, 'error').mockImplementation(() => {});
    vi.spyOn(logger, 'info').mockImplementation(() => {});
    expect(bridge.isShellEnvironment()).toBe(false);
    const unlisten = await bridge.safeListen('menu-action', () => {});
    expect(() => unlisten()).not.toThrow();
    await expect(bridge.safeInvokeOptional('get_app_settings')).resolves.toBeNull();
    await expect(bridge.safeInvoke('get_app_settings')).rejects.toThrow(/no IPC transport/);
  });
});
