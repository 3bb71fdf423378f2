// The page's logger. The chosen level decides both what the console shows and what goes to this
// window's front-end log file, written every two seconds.
import { argumentText, redactText } from '../logging/redact';
import { type LogFileSink, SessionLogFile, commandFileSink, windowLogPath } from '../logging/fileUtils';
import { localTimestamp, randomSuffix, rotationStamp } from '../logging/timestamp';

export const LogLevel = { ERROR: 0, WARN: 1, INFO: 2, DEBUG: 3 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export const LEVEL_NAMES = ['ERROR', 'WARN', 'INFO', 'DEBUG'] as const;
export type LevelName = (typeof LEVEL_NAMES)[number];

type ConsoleFunction = (...data: unknown[]) => void;

export interface LogEntry {
  id: string;
  timestamp: Date;
  level: LevelName;
  message: string;
  args: unknown[];
}

export interface LoggingPreferences {
  level?: string;
  enable_file_logging?: boolean;
  max_file_size_mb?: number;
  max_files?: number;
}

const MAX_LOGS = 1000;
const MAX_HELD = 500;
const FLUSH_INTERVAL_MS = 2000;

/** "ERROR" 0, "WARN" 1, "INFO" 2, "DEBUG" 3; any other name counts as INFO. */
export function levelFromName(name: string): LogLevel {
  const index = LEVEL_NAMES.indexOf(name.toUpperCase() as LevelName);
  return (index < 0 ? LogLevel.INFO : index) as LogLevel;
}

/** One line of the log file. */
export function formatLogLine(entry: LogEntry): string {
  const head = `[${localTimestamp(entry.timestamp)}] [${entry.level.padEnd(5)}] ${redactText(entry.message)}`;
  return entry.args.length ? `${head} ${entry.args.map((arg) => argumentText(arg)).join(' ')}` : head;
}

export function sessionHeader(sessionId: string, now: Date = new Date()): string {
  const rule = '='.repeat(80);
  return [
    '',
    rule,
    '=== 前端日志会话开始 ===',
    `Session ID: ${sessionId}`,
    `时间: ${localTimestamp(now)}`,
    `User Agent: ${typeof navigator !== 'undefined' ? navigator.userAgent : ''}`,
    `URL: ${typeof location !== 'undefined' ? redactText(location.origin + location.pathname) : ''}`,
    `${rule}\n`,
  ].join('\n');
}

export class Logger {
  // Kept at creation so that later console capture cannot loop back into the logger.
  readonly originalConsole: {
    error: ConsoleFunction;
    warn: ConsoleFunction;
    log: ConsoleFunction;
    debug: ConsoleFunction;
  };
  private level: LogLevel = LogLevel.WARN;
  private held: { level: LevelName; message: string; args: unknown[]; timestamp: Date }[] | null = [];
  private fileLogging = false;
  private logs: LogEntry[] = [];
  private buffer: LogEntry[] = [];
  private flushTimer: ReturnType<typeof setTimeout> | null = null;
  private file: SessionLogFile | null = null;
  private maxFileSizeMB = 10;
  private maxFiles = 5;
  readonly sessionId = `session-${Date.now()}-${randomSuffix()}`;
  private sink: LogFileSink = commandFileSink;

  constructor() {
    this.originalConsole = {
      error: console.error.bind(console),
      warn: console.warn.bind(console),
      log: console.log.bind(console),
      debug: console.debug.bind(console),
    };
  }

  error(message: string, ...args: unknown[]): void {
    this.write('ERROR', message, args);
  }

  warn(message: string, ...args: unknown[]): void {
    this.write('WARN', message, args);
  }

  info(message: string, ...args: unknown[]): void {
    this.write('INFO', message, args);
  }

  debug(message: string, ...args: unknown[]): void {
    this.write('DEBUG', message, args);
  }

  // Console-only helpers for tracing: shown at DEBUG, never written to the file.
  perf(message: string, ...args: unknown[]): void {
    this.trace('PERF', message, args);
  }

  render(message: string, ...args: unknown[]): void {
    this.trace('RENDER', message, args);
  }

  data(message: string, ...args: unknown[]): void {
    this.trace('DATA', message, args);
  }

  network(message: string, ...args: unknown[]): void {
    this.trace('NETWORK', message, args);
  }

  store(message: string, ...args: unknown[]): void {
    this.trace('STORE', message, args);
  }

  group(...label: unknown[]): void {
    if (this.tracing()) console.group(...label);
  }

  groupEnd(): void {
    if (this.tracing()) console.groupEnd();
  }

  time(label?: string): void {
    if (this.tracing()) console.time(label);
  }

  timeEnd(label?: string): void {
    if (this.tracing()) console.timeEnd(label);
  }

  table(data: unknown, columns?: string[]): void {
    if (this.tracing()) console.table(data, columns);
  }

  // Until the user's level is known, nothing traces.
  private tracing(): boolean {
    return this.held === null && this.level === LogLevel.DEBUG;
  }

  private trace(label: string, message: string, args: unknown[]): void {
    if (this.tracing()) this.originalConsole.log(`[${label}]`, message, ...args);
  }

  setLevel(level: LogLevel): void {
    this.level = level;
    this.releaseHeld();
  }

  //! Until the user's level is known (the preferences load at start), lines wait, so that none
  //! below that level reaches the console or the file.
  private write(level: LevelName, message: string, args: unknown[]): void {
    if (this.held) {
      if (this.held.length < MAX_HELD) this.held.push({ level, message, args, timestamp: new Date() });
      return;
    }
    if (this.level < LEVEL_NAMES.indexOf(level)) return;
    this.record(level, message, args);
    const print =
      level === 'ERROR'
        ? this.originalConsole.error
        : level === 'WARN'
          ? this.originalConsole.warn
          : this.originalConsole.log;
    print(`[${level}]`, message, ...args);
  }

  private releaseHeld(): void {
    const held = this.held;
    this.held = null;
    for (const line of held ?? []) this.write(line.level, line.message, line.args);
  }

  getLevel(): LogLevel {
    return this.level;
  }

  /** Where the log files are written (tests give an in-memory sink). */
  useSink(sink: LogFileSink): void {
    this.sink = sink;
  }

  /** Empties this window's log file and starts it with the session header. */
  enableFileLogging(windowLabel = 'main'): Promise<void> {
    this.fileLogging = true;
    this.file = new SessionLogFile(windowLogPath('frontend', windowLabel), () => this.sink, this.originalConsole.error);
    return this.file.start(sessionHeader(this.sessionId), '写入会话开始标记失败:');
  }

  disableFileLogging(): void {
    this.fileLogging = false;
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
  }

  isFileLogging(): boolean {
    return this.fileLogging;
  }

  /** Applies the logging preferences; file logging restarts (and empties its file) when switched on. */
  updateConfig(preferences: LoggingPreferences, windowLabel = 'main'): void {
    const before = { level: this.level, file: this.fileLogging };
    this.setLevel(preferences.level !== undefined ? levelFromName(preferences.level) : LogLevel.ERROR);
    if (preferences.enable_file_logging === true && !this.fileLogging) void this.enableFileLogging(windowLabel);
    if (preferences.enable_file_logging === false && this.fileLogging) this.disableFileLogging();
    if (typeof preferences.max_file_size_mb === 'number') this.maxFileSizeMB = preferences.max_file_size_mb;
    if (typeof preferences.max_files === 'number') this.maxFiles = preferences.max_files;
    if (before.level !== this.level || before.file !== this.fileLogging) {
      const state = (on: boolean) => (on ? '启用' : '禁用');
      this.originalConsole.log(
        `📝 [Logger] 配置已更新 - 级别: ${LEVEL_NAMES[before.level]} -> ${LEVEL_NAMES[this.level]}, 文件日志: ${state(before.file)} -> ${state(this.fileLogging)}`,
      );
    }
  }

  getLogs(): LogEntry[] {
    return [...this.logs];
  }

  getLogsByLevel(level: LevelName): LogEntry[] {
    return this.logs.filter((entry) => entry.level === level);
  }

  getFilteredLogs(level?: number, search?: string): LogEntry[] {
    let entries = this.logs;
    if (level !== undefined) {
      const allowed = LEVEL_NAMES.slice(0, Math.max(0, Math.min(3, level)) + 1) as readonly string[];
      entries = entries.filter((entry) => allowed.includes(entry.level));
    }
    const needle = search?.trim().toLowerCase();
    if (needle) {
      entries = entries.filter(
        (entry) =>
          entry.message.toLowerCase().includes(needle) || argumentText(entry.args).toLowerCase().includes(needle),
      );
    }
    return [...entries];
  }

  clearLogs(): void {
    this.logs = [];
  }

  /** Writes what is buffered now; resolves when the file holds it. */
  async flush(): Promise<void> {
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
    const file = this.file;
    if (!file || this.buffer.length === 0) return file?.settled();
    const entries = this.buffer;
    this.buffer = [];
    const text = `${entries.map(formatLogLine).join('\n')}\n`;
    await file.append(text, (target, addition) => this.rotateIfNeeded(target, addition));
  }

  private async rotateIfNeeded(file: SessionLogFile, addition: string): Promise<void> {
    const limit = this.maxFileSizeMB * 1024 * 1024;
    if (file.size + new TextEncoder().encode(addition).length <= limit) return;
    const target = `logs/frontend-${rotationStamp()}.log`;
    await file.rotateTo(target);
    this.originalConsole.log(`📝 日志文件已轮转: ${target}`);
  }

  private record(level: LevelName, message: string, args: unknown[]): void {
    if (!this.fileLogging) return;
    const entry: LogEntry = { id: `log-${Date.now()}-${randomSuffix()}`, timestamp: new Date(), level, message, args };
    this.logs.unshift(entry);
    if (this.logs.length > MAX_LOGS) this.logs.length = MAX_LOGS;
    this.buffer.push(entry);
    this.flushTimer ??= setTimeout(() => void this.flush(), FLUSH_INTERVAL_MS);
  }

  get limits(): { maxFileSizeMB: number; maxFiles: number } {
    return { maxFileSizeMB: this.maxFileSizeMB, maxFiles: this.maxFiles };
  }
}

export const logger = new Logger();
