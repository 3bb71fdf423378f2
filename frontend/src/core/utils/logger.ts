// The page's logger. The console shows warnings and errors only; info and debug lines are meant
// for the front-end log file, which is not written yet.

export const LogLevel = { ERROR: 0, WARN: 1, INFO: 2, DEBUG: 3 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

type ConsoleFunction = (...data: unknown[]) => void;

export class Logger {
  // Kept at creation so that later console capture cannot loop back into the logger.
  private readonly originalConsole: { error: ConsoleFunction; warn: ConsoleFunction; log: ConsoleFunction };
  private level: LogLevel = LogLevel.WARN;

  constructor() {
    this.originalConsole = {
      error: console.error.bind(console),
      warn: console.warn.bind(console),
      log: console.log.bind(console),
    };
  }

  error(message: string, ...args: unknown[]): void {
    this.originalConsole.error(message, ...args);
  }

  warn(message: string, ...args: unknown[]): void {
    if (this.level >= LogLevel.WARN) this.originalConsole.warn(message, ...args);
  }

  info(message: string, ...args: unknown[]): void {
    if (this.level >= LogLevel.INFO) this.originalConsole.log(message, ...args);
  }

  debug(message: string, ...args: unknown[]): void {
    if (this.level >= LogLevel.DEBUG) this.originalConsole.log(message, ...args);
  }

  //! The console never goes below WARN.
  setLevel(level: LogLevel): void {
    this.level = level > LogLevel.WARN ? LogLevel.WARN : level;
  }

  getLevel(): LogLevel {
    return this.level;
  }
}

export const logger = new Logger();
