import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Logger, LogLevel, formatLogLine, levelFromName } from '../utils/logger';
import { ErrorLogger } from './errorLogger';
import type { LogFileSink } from './fileUtils';
import { windowLogPath } from './fileUtils';
import { redactText, redactValue } from './redact';
import { localTimestamp, rotationStamp } from './timestamp';

/** The back end's data folder, in memory; `failWrites` makes every write fail. */
function memorySink() {
  const files = new Map<string, string>();
  const state = { failWrites: false, writes: 0 };
  const sink: LogFileSink = {
    async write(path, content) {
      state.writes += 1;
      if (state.failWrites) throw '写入文件失败: No space left on device';
      files.set(path, content);
    },
    async read(path) {
      return files.get(path) ?? '';
    },
    async remove(path) {
      files.delete(path);
    },
    async exists(path) {
      return files.has(path);
    },
    async createDir() {},
    async info(path) {
      return { size: (files.get(path) ?? '').length };
    },
  };
  return { files, state, sink };
}

describe('log texts', () => {
  it.each([
    { name: 'upper case', input: 'ERROR', level: LogLevel.ERROR },
    { name: 'lower case', input: 'warn', level: LogLevel.WARN },
    { name: 'debug', input: 'Debug', level: LogLevel.DEBUG },
    { name: 'unknown counts as info', input: 'verbose', level: LogLevel.INFO },
  ])('maps the level name: $name', ({ input, level }) => {
    expect(levelFromName(input)).toBe(level);
  });

  it('writes local time with its offset, and a rotation stamp without it', () => {
    const date = new Date(2026, 11, 14, 18, 10, 50, 123);
    expect(localTimestamp(date)).toMatch(/^2026-12-14T18:10:50\.123[+-]\d\d:\d\d$/);
    expect(rotationStamp(date)).toBe('2026-12-14T18-10-50-123');
  });

  it('formats a line with its arguments, objects as JSON', () => {
    const line = formatLogLine({
      id: 'x',
      timestamp: new Date(2026, 0, 2, 3, 4, 5, 6),
      level: 'INFO',
      message: 'loaded',
      args: ['text', { rows: 2 }, 7],
    });
    expect(line).toMatch(/^\[2026-01-02T03:04:05\.006[+-]\d\d:\d\d\] \[INFO \] loaded text \{"rows":2\} 7$/);
  });

  it.each([
    {
      name: 'presigned address',
      input: 'GET https://s3.local/bucket/key?X-Amz-Signature=abc&X-Amz-Credential=k failed',
      expected: 'GET https://s3.local/bucket/key?[redacted] failed',
    },
    {
      name: 'password pair',
      input: 'connect password=hunter2 host=db',
      expected: 'connect password=[redacted] host=db',
    },
    { name: 'json token', input: '{"apiToken":"t0k3n","port":1}', expected: '{"apiToken":"[redacted]","port":1}' },
  ])('redacts secrets in texts: $name', ({ input, expected }) => {
    expect(redactText(input)).toBe(expected);
  });

  it('redacts secret keys at any depth of a record', () => {
    expect(
      redactValue({
        name: 'c1',
        password: 'p',
        driver: { secretKey: 's', sessionToken: 't', region: 'r' },
        list: [{ apiToken: 'a' }],
      }),
    ).toEqual({
      name: 'c1',
      password: '[redacted]',
      driver: { secretKey: '[redacted]', sessionToken: '[redacted]', region: 'r' },
      list: [{ apiToken: '[redacted]' }],
    });
  });

  it('gives each window its own files', () => {
    expect(windowLogPath('frontend', 'main')).toBe('logs/frontend.log');
    expect(windowLogPath('error', 'detached-tab-t1-17')).toBe('logs/error-detached-tab-t1-17.log');
    expect(windowLogPath('frontend', '../x')).toBe('logs/frontend-___x.log');
  });
});

describe('Logger file', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { level: 'ERROR', written: ['ERROR'] },
    { level: 'WARN', written: ['ERROR', 'WARN'] },
    { level: 'INFO', written: ['ERROR', 'WARN', 'INFO'] },
    { level: 'DEBUG', written: ['ERROR', 'WARN', 'INFO', 'DEBUG'] },
  ])('at $level the file and the console get the same levels, header first', async ({ level, written }) => {
    const { files, sink } = memorySink();
    const logger = new Logger();
    const shown: string[] = [];
    for (const name of ['log', 'warn', 'error'] as const)
      vi.spyOn(logger.originalConsole, name).mockImplementation((first: unknown) => {
        if (typeof first === 'string' && /^\[[A-Z]+\]$/.test(first)) shown.push(first.slice(1, -1));
      });
    logger.useSink(sink);
    await logger.enableFileLogging('main');
    logger.updateConfig({ level, enable_file_logging: true });
    logger.debug('debug line', { a: 1 });
    logger.info('info line');
    logger.warn('warn line');
    logger.error('error line');
    await vi.advanceTimersByTimeAsync(2000);
    await logger.flush();
    const text = files.get('logs/frontend.log') ?? '';
    expect(text).toContain('=== 前端日志会话开始 ===');
    expect(text).toContain(`Session ID: ${logger.sessionId}`);
    const inFile = [...text.matchAll(/\] \[(ERROR|WARN |INFO |DEBUG)\] /g)].map((match) => match[1]!.trim());
    expect(new Set(inFile)).toEqual(new Set(written));
    expect(new Set(shown)).toEqual(new Set(written));
    if (level === 'DEBUG') expect(text).toContain('[DEBUG] debug line {"a":1}');
  });

  it('traces performance, renders, data, requests and stores on the console at DEBUG only, never in the file', async () => {
    const { files, sink } = memorySink();
    const logger = new Logger();
    const printed: unknown[][] = [];
    vi.spyOn(logger.originalConsole, 'log').mockImplementation((...data: unknown[]) => void printed.push(data));
    const timed = vi.spyOn(console, 'time').mockImplementation(() => {});
    logger.useSink(sink);
    await logger.enableFileLogging('main');
    const traceAll = (tag: string) => {
      logger.perf(`perf ${tag}`, 12);
      logger.render(`render ${tag}`);
      logger.data(`data ${tag}`);
      logger.network(`network ${tag}`);
      logger.store(`store ${tag}`);
      logger.time(`timer ${tag}`);
    };
    traceAll('before the level is known');
    for (const level of ['ERROR', 'WARN', 'INFO']) {
      logger.updateConfig({ level });
      traceAll(level);
    }
    expect(printed.filter(([first]) => typeof first === 'string' && first.startsWith('['))).toEqual([]);
    expect(timed).not.toHaveBeenCalled();
    logger.updateConfig({ level: 'DEBUG' });
    traceAll('DEBUG');
    expect(printed.filter(([first]) => typeof first === 'string' && first.startsWith('['))).toEqual([
      ['[PERF]', 'perf DEBUG', 12],
      ['[RENDER]', 'render DEBUG'],
      ['[DATA]', 'data DEBUG'],
      ['[NETWORK]', 'network DEBUG'],
      ['[STORE]', 'store DEBUG'],
    ]);
    expect(timed).toHaveBeenCalledWith('timer DEBUG');
    await logger.flush();
    expect(files.get('logs/frontend.log')).not.toMatch(/perf|render|network/);
    expect(logger.getLogs()).toEqual([]);
  });

  it('holds the lines until the level is known, then lets through only those at or above it', async () => {
    const { files, sink } = memorySink();
    const logger = new Logger();
    const printed = vi.spyOn(logger.originalConsole, 'log').mockImplementation(() => {});
    vi.spyOn(logger.originalConsole, 'warn').mockImplementation(() => {});
    logger.useSink(sink);
    await logger.enableFileLogging('main');
    logger.info('before the preferences');
    logger.warn('a warning before them');
    expect(printed).not.toHaveBeenCalled();
    logger.updateConfig({ level: 'WARN' });
    await logger.flush();
    const text = files.get('logs/frontend.log') ?? '';
    expect(text).toContain('a warning before them');
    expect(text).not.toContain('before the preferences');
  });

  it('keeps older lines when later writes go on, and rotates past the size limit', async () => {
    const { files, sink } = memorySink();
    const logger = new Logger();
    vi.spyOn(logger.originalConsole, 'log').mockImplementation(() => {});
    logger.useSink(sink);
    await logger.enableFileLogging('main');
    logger.updateConfig({ level: 'INFO' });
    logger.info('first');
    await logger.flush();
    logger.info('second');
    await logger.flush();
    expect(files.get('logs/frontend.log')).toMatch(/first[\s\S]*second/);

    logger.updateConfig({ level: 'INFO', max_file_size_mb: 200 / (1024 * 1024) });
    logger.info('x'.repeat(150));
    await logger.flush();
    const rotated = [...files.keys()].filter((path) => /^logs\/frontend-\d{4}-\d\d-\d\dT[\d-]+\.log$/.test(path));
    expect(rotated).toHaveLength(1);
    expect(files.get(rotated[0]!)).toContain('second');
    expect(files.get('logs/frontend.log')).not.toContain('second');
    expect(files.get('logs/frontend.log')).toContain('x'.repeat(150));
  });

  it('reports a failing disk once and does not write again on its own', async () => {
    const { state, sink } = memorySink();
    const logger = new Logger();
    const consoleError = vi.spyOn(logger.originalConsole, 'error').mockImplementation(() => {});
    logger.useSink(sink);
    await logger.enableFileLogging('main');
    logger.updateConfig({ level: 'WARN' });
    state.failWrites = true;
    logger.warn('lost');
    await vi.advanceTimersByTimeAsync(2000);
    const writes = state.writes;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(state.writes).toBe(writes);
    expect(consoleError).toHaveBeenCalledTimes(1);
  });
});

describe('ErrorLogger', () => {
  let errors: ErrorLogger;
  let files: Map<string, string>;

  beforeEach(async () => {
    vi.useFakeTimers();
    const memory = memorySink();
    files = memory.files;
    errors = new ErrorLogger();
    errors.useSink(memory.sink);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await errors.start('main');
  });

  afterEach(() => {
    errors.uninstall();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('writes a console warning with an object into the message and, indented, under Additional', async () => {
    vi.spyOn(console, 'warn');
    console.warn('slow query', { connection: 'c1', password: 'secret' });
    await errors.forceFlush();
    const text = files.get('logs/error.log') ?? '';
    expect(text).toContain('=== 新会话开始 ===');
    expect(text).toContain('[CONSOLE:WARN] slow query {"connection":"c1","password":"[redacted]"}');
    expect(text).toMatch(/ {2}Additional: \n {4}\{\n {6}"args": \[/);
    expect(text).not.toContain('secret');
  });

  it('ignores cancelled work and records other rejections', async () => {
    const cancelled = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.assign(cancelled, { reason: new Error('Canceled: superseded') });
    window.dispatchEvent(cancelled);
    const failed = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.assign(failed, { reason: new Error('query timed out') });
    window.dispatchEvent(failed);
    await errors.forceFlush();
    const text = files.get('logs/error.log') ?? '';
    expect(text).not.toContain('Canceled');
    expect(text).toContain('[PROMISE:ERROR] Unhandled Promise Rejection: query timed out');
  });

  it('keeps the answer of a failed request and strips its query string', async () => {
    const answer = new Response('', { status: 404, statusText: 'Not Found' });
    const fetchMock = vi.fn(async () => answer);
    errors.uninstall();
    vi.stubGlobal('fetch', fetchMock);
    await errors.start('main');
    const response = await window.fetch('https://store.local/o?X-Amz-Signature=abc');
    expect(response).toBe(answer);
    await window.fetch('/ipc/write_file_env');
    await errors.forceFlush();
    const text = files.get('logs/error.log') ?? '';
    expect(text).toContain('[NETWORK:ERROR] HTTP Error: 404 Not Found');
    expect(text).not.toContain('abc');
    expect(text).not.toContain('write_file_env');
    vi.unstubAllGlobals();
  });
});
