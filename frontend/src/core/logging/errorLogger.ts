// The error log: what goes wrong without anyone asking (uncaught errors, unhandled rejections,
// failed requests, console errors and warnings, render errors), written to this window's
// "logs/error.log".
import { argumentText, redactText, redactValue } from './redact';
import { type LogFileSink, SessionLogFile, commandFileSink, windowLogPath } from './fileUtils';
import { randomSuffix } from './timestamp';

export type ErrorKind = 'javascript' | 'promise' | 'network' | 'console' | 'react';

export interface ErrorLogEntry {
  id: string;
  timestamp: string;
  type: ErrorKind;
  level: 'error' | 'warn' | 'info';
  message: string;
  stack?: string;
  url?: string;
  lineNumber?: number;
  columnNumber?: number;
  componentStack?: string;
  userAgent: string;
  pathname: string;
  additional?: unknown;
}

const FLUSH_DELAY_MS = 1000;
const RULE = '='.repeat(80);

/** Rejections and errors of cancelled work, and the editor's own internal errors, are noise. */
export function isIgnoredError(message: string, stack?: string): boolean {
  if (message.includes('Canceled')) return true;
  return !!stack && (/errors\.(js|ts)\b/.test(stack) || stack.includes('monaco'));
}

function indentLines(text: string, indent: string): string {
  return text
    .split('\n')
    .map((line) => indent + line)
    .join('\n');
}

export function formatErrorEntry(entry: ErrorLogEntry, sessionId: string): string {
  const lines = [
    `[${entry.timestamp}] [${sessionId}] [${entry.type.toUpperCase()}:${entry.level.toUpperCase()}] ${redactText(entry.message)}`,
  ];
  if (entry.url) {
    let where = `  URL: ${redactText(entry.url)}`;
    if (entry.lineNumber !== undefined) {
      where += `:${entry.lineNumber}`;
      if (entry.columnNumber !== undefined) where += `:${entry.columnNumber}`;
    }
    lines.push(where);
  }
  if (entry.pathname) lines.push(`  Page: ${entry.pathname}`);
  if (entry.stack) lines.push(`  Stack: \n${indentLines(redactText(entry.stack), '    ')}`);
  if (entry.componentStack) lines.push(`  Component Stack: \n${indentLines(entry.componentStack, '    ')}`);
  if (entry.additional !== undefined) {
    lines.push(`  Additional: \n${indentLines(argumentText(entry.additional, 2), '    ')}`);
  }
  lines.push(RULE);
  return lines.join('\n');
}

type ConsoleFunction = (...data: unknown[]) => void;

function isIpcAddress(url: string): boolean {
  try {
    return new URL(url, typeof location !== 'undefined' ? location.href : 'http://localhost/').pathname.startsWith(
      '/ipc/',
    );
  } catch {
    return false;
  }
}

export class ErrorLogger {
  readonly sessionId = `session-${Date.now()}-${randomSuffix()}`;
  private buffer: ErrorLogEntry[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private file: SessionLogFile | null = null;
  private sink: LogFileSink = commandFileSink;
  private installed = false;
  private readonly original: { error: ConsoleFunction; warn: ConsoleFunction; log: ConsoleFunction };
  private originalFetch: typeof fetch | null = null;
  private uninstallers: (() => void)[] = [];

  constructor() {
    this.original = {
      error: console.error.bind(console),
      warn: console.warn.bind(console),
      log: console.log.bind(console),
    };
  }

  useSink(sink: LogFileSink): void {
    this.sink = sink;
  }

  /** Empties this window's error log, writes the session entry and installs the catchers. */
  async start(windowLabel = 'main', appVersion = '0.9.9'): Promise<void> {
    // Its own write failures go to the original console: capturing them would feed the log.
    this.file = new SessionLogFile(windowLogPath('error', windowLabel), () => this.sink, this.original.error);
    await this.file.start('');
    this.logError({
      type: 'javascript',
      level: 'info',
      message: '=== 新会话开始 ===',
      additional: {
        sessionId: this.sessionId,
        appVersion,
        timestamp: Date.now(),
        url: typeof location !== 'undefined' ? location.origin + location.pathname : '',
      },
    });
    this.install();
    this.original.log(`🐛 错误日志系统已启动 - Session: ${this.sessionId}`);
  }

  getSessionId(): string {
    return this.sessionId;
  }

  logError(partial: Partial<ErrorLogEntry>): void {
    const message = partial.message ?? 'Unknown error';
    if (isIgnoredError(message, partial.stack)) return;
    this.buffer.push({
      id: `${Date.now()}-${randomSuffix()}`,
      timestamp: new Date().toISOString(),
      type: partial.type ?? 'javascript',
      level: partial.level ?? 'error',
      ...partial,
      message,
      userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
      pathname: typeof location !== 'undefined' ? location.pathname : '',
      additional: partial.additional === undefined ? undefined : redactValue(partial.additional),
    });
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.forceFlush(), FLUSH_DELAY_MS);
  }

  logComponentError(error: Error, info: { componentStack?: string | null }): void {
    this.logError({
      type: 'react',
      level: 'error',
      message: error.message,
      stack: error.stack,
      componentStack: info.componentStack ?? undefined,
      additional: { errorName: error.name, componentStack: info.componentStack ?? undefined },
    });
  }

  logCustomError(message: string, additional?: unknown): void {
    this.logError({ type: 'javascript', level: 'error', message, additional });
  }

  logCustomWarning(message: string, additional?: unknown): void {
    this.logError({ type: 'javascript', level: 'warn', message, additional });
  }

  /** Writes what is buffered now; resolves when the file holds it. */
  async forceFlush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (!this.file) return;
    if (this.buffer.length === 0) return this.file.settled();
    const entries = this.buffer;
    this.buffer = [];
    await this.file.append(`${entries.map((entry) => formatErrorEntry(entry, this.sessionId)).join('\n')}\n`);
  }

  cleanup(): Promise<void> {
    return this.forceFlush();
  }

  /** Removes the catchers (tests). */
  uninstall(): void {
    for (const undo of this.uninstallers.splice(0)) undo();
    this.installed = false;
  }

  private install(): void {
    if (this.installed || typeof window === 'undefined') return;
    this.installed = true;

    this.catchPageErrors();
    this.watchFetch();
    this.captureConsole();
  }

  /** The page's uncaught errors and unhandled rejections. */
  private catchPageErrors(): void {
    const onError = (event: ErrorEvent): void => {
      this.logError({
        type: 'javascript',
        level: 'error',
        message: event.message,
        stack: event.error instanceof Error ? event.error.stack : undefined,
        url: event.filename,
        lineNumber: event.lineno,
        columnNumber: event.colno,
        additional: { error: String(event.error) },
      });
    };
    const onRejection = (event: PromiseRejectionEvent): void => {
      const reason: unknown = event.reason;
      const text = reason instanceof Error ? reason.message : String(reason);
      const stack = reason instanceof Error ? reason.stack : undefined;
      if (isIgnoredError(text, stack)) {
        event.preventDefault();
        return;
      }
      this.logError({
        type: 'promise',
        level: 'error',
        message: `Unhandled Promise Rejection: ${text}`,
        stack,
        additional: { reason: text },
      });
    };
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    this.uninstallers.push(() => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    });
  }

  /** Failed requests other than the back end's own calls. */
  private watchFetch(): void {
    if (typeof window.fetch === 'function') {
      const originalFetch = window.fetch.bind(window);
      this.originalFetch = originalFetch;
      window.fetch = async (...args: Parameters<typeof fetch>): Promise<Response> => {
        const url = typeof args[0] === 'string' ? args[0] : args[0] instanceof URL ? args[0].href : args[0].url;
        // Back-end calls answer their failures to their callers; logging them here would also
        // log the error log's own failed writes, over and over.
        if (isIpcAddress(url)) return originalFetch(...args);
        try {
          const response = await originalFetch(...args);
          if (!response.ok) {
            this.logError({
              type: 'network',
              level: 'error',
              message: `HTTP Error: ${response.status} ${response.statusText}`,
              additional: { url, status: response.status, statusText: response.statusText },
            });
          }
          return response;
        } catch (error) {
          this.logError({
            type: 'network',
            level: 'error',
            message: `Network Error: ${String(error)}`,
            stack: error instanceof Error ? error.stack : undefined,
            additional: { url, error: String(error) },
          });
          throw error;
        }
      };
      this.uninstallers.push(() => {
        if (this.originalFetch) window.fetch = this.originalFetch;
      });
    }
  }

  /** What the page writes to the console as an error or a warning. */
  private captureConsole(): void {
    const consoleError = console.error;
    const consoleWarn = console.warn;
    const capture =
      (level: 'error' | 'warn', original: ConsoleFunction): ConsoleFunction =>
      (...args: unknown[]) => {
        original(...args);
        this.logError({
          type: 'console',
          level,
          message: args.map((arg) => argumentText(arg)).join(' '),
          additional: {
            args: args.map((arg) => (typeof arg === 'object' && arg !== null ? argumentText(arg, 2) : arg)),
          },
        });
      };
    console.error = capture('error', consoleError.bind(console));
    console.warn = capture('warn', consoleWarn.bind(console));
    this.uninstallers.push(() => {
      console.error = consoleError;
      console.warn = consoleWarn;
    });
  }
}

export const errorLogger = new ErrorLogger();
