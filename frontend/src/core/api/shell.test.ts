import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BackendFailure } from './failure';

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
  it.each([
    { language: 'en-US', text: 'Network error' },
    { language: 'zh-CN', text: '网络错误' },
  ])(
    'says in the page language ($language) that a call never arrived, and keeps a cancel a cancel',
    async ({ language, text }) => {
      const shell = await loadShell('/#key=k1');
      const { i18n } = await import('@i18n');
      if (!i18n.isInitialized) await i18n.init({ lng: language, fallbackLng: 'en-US', resources: {} });
      const errors = JSON.parse(
        readFileSync(path.resolve(__dirname, `../../../public/locales/${language}/errors.json`), 'utf8'),
      );
      i18n.addResourceBundle(language, 'errors', errors, true, true);
      await i18n.changeLanguage(language);
      const lost = new TypeError('Failed to fetch');
      fetchMock.mockRejectedValueOnce(lost);
      const failure = await shell.invoke('list_release_notes_files').catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe(text);
      expect((failure as Error).cause).toBe(lost);
      const cancel = new DOMException('The operation was aborted.', 'AbortError');
      fetchMock.mockRejectedValueOnce(cancel);
      await expect(shell.invoke('list_release_notes_files')).rejects.toBe(cancel);
    },
  );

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

  // The back end writes the record in ASCII, as a header must be.
  const asciiJson = (value: unknown): string =>
    JSON.stringify(value).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

  it('rejects with the text and its record when the back end sends one beside it', async () => {
    const shell = await loadShell('/#key=k');
    const record = { kind: 'timeout', text: '查询请求失败', message: '查询请求失败: 超时错误', causes: [] };
    fetchMock.mockResolvedValueOnce(
      new Response('"查询请求失败: 超时错误"', {
        status: 400,
        headers: { 'Content-Type': 'application/json', 'X-Ipc-Failure': asciiJson(record) },
      }),
    );
    const error: unknown = await shell.invoke('any').catch((failure: unknown) => failure);
    // A fresh module has its own class: the name tells it.
    expect((error as Error).name).toBe('BackendFailure');
    // Where the text was read before, it still is.
    expect(String(error)).toBe('查询请求失败: 超时错误');
    expect((error as BackendFailure).message).toBe('查询请求失败: 超时错误');
    expect((error as BackendFailure).record).toStrictEqual(record);
  });

  // The header holds each text once: the outer message is the answer's text, and each cause's is
  // rebuilt as the back end renders it (a kind's prefix, a timeout's prefix alone, a quiet cut).
  it('rebuilds the messages of a record whose header holds each text once', async () => {
    const shell = await loadShell('/#key=k');
    const header = {
      kind: 'connection',
      text: '连接测试失败',
      key: 'connection_test_failed',
      causes: [
        { kind: 'network', text: 'dispatch failure', key: 'store_unreachable' },
        { kind: 'query', text: 'bad answer', lead: '查询错误: ', quiet: true },
        { kind: 'network', text: 'never shown' },
        { kind: 'timeout', text: '', lead: '超时错误', bare: true },
      ],
    };
    const text = '连接测试失败: dispatch failure: 查询错误: bad answer';
    fetchMock.mockResolvedValueOnce(
      new Response(JSON.stringify(text), {
        status: 400,
        headers: { 'Content-Type': 'application/json', 'X-Ipc-Failure': asciiJson(header) },
      }),
    );
    const error = (await shell.invoke('any').catch((failure: unknown) => failure)) as BackendFailure;
    expect(error.message).toBe(text);
    expect(error.record.message).toBe(text);
    expect(error.record.key).toBe('connection_test_failed');
    expect(error.record.causes.map((link) => link.message)).toStrictEqual([
      'dispatch failure: 查询错误: bad answer',
      '查询错误: bad answer',
      'never shown: 超时错误',
      '超时错误',
    ]);
  });

  // A streamed answer that failed after its first piece ends with the failure as its last member;
  // anywhere else, or in an answer sent whole, the same text is data.
  const begun = '{"results":[{"series":[{"name":"cpu","columns":["v"],"values":[[1]],"tags":null}],"error":null}]';
  const record = {
    kind: 'query',
    key: 'query_failed',
    args: [],
    text: '查询执行失败',
    message: '查询执行失败: 连接断开 "x"',
    causes: [{ kind: 'network', key: 'connection_lost', args: ['x'], text: '连接断开 "x"', message: '连接断开 "x"' }],
  };
  it.each([
    {
      name: 'ended by a failure record',
      body: `${begun},"streamError":${JSON.stringify(record)}}`,
      streamed: true,
      rejects: { text: record.message, keys: ['query_failed', 'connection_lost'] },
    },
    {
      name: 'ended by a bare failure text',
      body: `${begun},"streamError":"查询执行失败: 连接断开 \\"x\\""}`,
      streamed: true,
      rejects: '查询执行失败: 连接断开 "x"',
    },
    { name: 'whole', body: `${begun},"rowCount":1}`, streamed: true, resolves: 1 },
    {
      name: 'a tag of that name',
      body: `{"results":[{"series":[{"name":"c","columns":["v"],"values":[],"tags":{"streamError":"t"}}],"error":null}],"rowCount":0}`,
      streamed: true,
      resolves: 0,
    },
    {
      name: 'a text holding the member',
      body: `{"rowCount":2,"note":",\\"streamError\\":\\"x\\"}"}`,
      streamed: true,
      resolves: 2,
    },
    { name: 'sent whole', body: `${begun},"rowCount":3,"streamError":"kept"}`, streamed: false, resolves: 3 },
  ])('a streamed answer $name', async ({ body, streamed, rejects, resolves }) => {
    const shell = await loadShell('/#key=k');
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (streamed) headers['X-Ipc-Streamed'] = '1';
    fetchMock.mockResolvedValueOnce(new Response(body, { status: 200, headers }));
    const outcome = await shell
      .invoke<{ rowCount: number }>('execute_query', {}, (text) => JSON.parse(text))
      .then(
        (value) => ({ value: value.rowCount }),
        (error: unknown) => ({
          error:
            error instanceof Error && error.name === 'BackendFailure'
              ? {
                  text: error.message,
                  keys: [(error as BackendFailure).record, ...(error as BackendFailure).record.causes].map(
                    (link) => link.key,
                  ),
                }
              : error,
        }),
      );
    expect(outcome).toStrictEqual(rejects !== undefined ? { error: rejects } : { value: resolves });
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

//! Records what a raw-body call sends and lets the test play the server's side.
class FakeRequest {
  static last: FakeRequest | null = null;
  headers: Record<string, string> = {};
  url = '';
  body: unknown = null;
  status = 0;
  responseText = '';
  upload: { onprogress: ((event: { loaded: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  constructor() {
    FakeRequest.last = this;
  }
  open(_method: string, url: string) {
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.onabort?.();
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe('calls with a raw body', () => {
  beforeEach(() => vi.stubGlobal('XMLHttpRequest', FakeRequest));

  it('sends the file as it is with the arguments in a header, reports progress and rejects like invoke', async () => {
    const shell = await loadShell('/#key=k1');
    const file = new Blob(['0123456789']);
    const progress = vi.fn();
    const args = { request: { bucket: 'b', key: 'a b/é+%.bin' } };
    const sent = shell.invokeWithBody('s3_upload_object', args, file, { onProgress: progress });
    const request = FakeRequest.last!;
    expect(request.url).toBe('/ipc/s3_upload_object');
    expect(request.body).toBe(file);
    expect(request.headers).toMatchObject({
      'Content-Type': 'application/octet-stream',
      'X-Invoke-Key': 'k1',
    });
    expect(JSON.parse(decodeURIComponent(request.headers['X-Ipc-Args']!))).toStrictEqual(args);
    request.upload.onprogress!({ loaded: 4 });
    request.answer(200, '');
    await expect(sent).resolves.toBeNull();
    expect(progress.mock.calls).toStrictEqual([
      [4, 10],
      [10, 10],
    ]);

    const failed = shell.invokeWithBody('s3_upload_object', args, file);
    FakeRequest.last!.answer(400, '"Failed to upload"');
    await expect(failed).rejects.toBe('Failed to upload');
    const refused = shell.invokeWithBody('s3_upload_object', args, file);
    FakeRequest.last!.answer(403, '"forbidden"');
    await expect(refused).rejects.toThrow('The call of s3_upload_object was refused (HTTP 403)');
  });

  it('goes as pieces in the window, the last answered with the result; cancelling names the body', async () => {
    window.__TESSALINE_IPC__ = { key: 'injected', label: 'main' };
    const shell = await loadShell('/');
    const size = 9 * 1024 * 1024;
    const progress = vi.fn();
    fetchMock.mockResolvedValueOnce(answer(200, 'null')).mockResolvedValueOnce(answer(200, 'null'));
    await expect(
      shell.invokeWithBody('s3_upload_object', { request: { key: 'k' } }, new Blob([new Uint8Array(size)]), {
        onProgress: progress,
      }),
    ).resolves.toBeNull();
    const sent = fetchMock.mock.calls.map(([, init]) => init!.headers as Record<string, string>);
    expect(sent.map((headers) => headers['X-Body-Offset'])).toStrictEqual(['0', String(8 * 1024 * 1024)]);
    expect(sent[0]).toMatchObject({ 'X-Body-Size': String(size), 'X-Invoke-Key': 'injected' });
    expect(JSON.parse(decodeURIComponent(sent[0]!['X-Ipc-Args']!))).toStrictEqual({ request: { key: 'k' } });
    expect(sent[1]!['X-Ipc-Args']).toBeUndefined();
    expect(sent[1]!['X-Body-Id']).toBe(sent[0]!['X-Body-Id']);
    expect(progress.mock.calls.at(-1)).toStrictEqual([size, size]);

    // A refusal of a middle piece ends the call with the command's text.
    fetchMock.mockReset();
    fetchMock.mockResolvedValueOnce(answer(400, '"Failed to upload"'));
    await expect(shell.invokeWithBody('s3_upload_object', {}, new Blob([new Uint8Array(size)]))).rejects.toBe(
      'Failed to upload',
    );

    fetchMock.mockReset();
    const cancel = new AbortController();
    fetchMock.mockImplementationOnce(async () => {
      cancel.abort();
      return answer(200, 'null');
    });
    fetchMock.mockResolvedValue(answer(200, 'null'));
    await expect(
      shell.invokeWithBody('s3_upload_object', {}, new Blob([new Uint8Array(size)]), { signal: cancel.signal }),
    ).rejects.toMatchObject({ name: 'AbortError' });
    const calls = fetchMock.mock.calls.map(([, init]) => init!.headers as Record<string, string>);
    expect(calls).toHaveLength(2);
    expect(calls[1]).toMatchObject({ 'X-Cancel-Body': calls[0]!['X-Body-Id'] });
  });

  it('an upload cancelled before it starts sends nothing', async () => {
    const shell = await loadShell('/#key=k1');
    const early = new AbortController();
    early.abort();
    await expect(
      shell.invokeWithBody('s3_upload_object', {}, new Blob(['x']), { signal: early.signal }),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
