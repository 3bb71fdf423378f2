// File operations of the logs, all relative to the application data directory and all done by
// back-end commands. Their failures go to the console only: reporting them through the logger
// would log a new line, which would write again, and fail again.
import { invoke as shellInvoke } from '../api/shell';
import type { FileInfo } from '../api/records';

/** Where the logs write; the back end's "_env" file commands by default, a fake in tests. */
export interface LogFileSink {
  write(path: string, content: string): Promise<void>;
  read(path: string): Promise<string>;
  remove(path: string): Promise<void>;
  exists(path: string): Promise<boolean>;
  createDir(path: string): Promise<void>;
  info(path: string): Promise<{ size: number }>;
}

export const commandFileSink: LogFileSink = {
  async write(path, content) {
    await shellInvoke('write_file_env', { path, content });
  },
  async read(path) {
    return ((await shellInvoke<string | null>('read_file_env', { path })) ?? '') as string;
  },
  async remove(path) {
    await shellInvoke('delete_file_env', { path });
  },
  async exists(path) {
    return !!(await shellInvoke<boolean | null>('file_exists_env', { path }));
  },
  async createDir(path) {
    await shellInvoke('create_dir_env', { path });
  },
  async info(path) {
    const answer = await shellInvoke<Partial<FileInfo> | null>('get_file_info_env', { path });
    return { size: typeof answer?.size === 'number' ? answer.size : 0 };
  },
};

/**
 * One file written by one writer: the session's text is kept in memory and every flush writes
 * it whole, so no append can lose lines to a failed read, and writes never overlap.
 */
export class SessionLogFile {
  private text = '';
  private chain: Promise<void> = Promise.resolve();
  private failing = false;

  constructor(
    readonly path: string,
    private readonly sink: () => LogFileSink,
    private readonly report: (message: string, error: unknown) => void,
  ) {}

  get size(): number {
    return new TextEncoder().encode(this.text).length;
  }

  /** Empties the file and starts it with `header`; `failureText` names a failed start. */
  start(header: string, failureText?: string): Promise<void> {
    return this.enqueue(async () => {
      this.text = header;
      await this.sink().createDir(this.path.slice(0, this.path.lastIndexOf('/')) || '.');
      await this.sink().write(this.path, this.text);
    }, failureText);
  }

  append(addition: string, beforeWrite?: (file: SessionLogFile, addition: string) => Promise<void>): Promise<void> {
    return this.enqueue(async () => {
      if (beforeWrite) await beforeWrite(this, addition);
      this.text += addition;
      await this.sink().write(this.path, this.text);
    });
  }

  /** Moves the current text to `target` and starts the file afresh. */
  async rotateTo(target: string): Promise<void> {
    await this.sink().write(target, this.text);
    this.text = '';
    await this.sink().write(this.path, '');
  }

  /** Resolves when every write asked for so far has ended. */
  settled(): Promise<void> {
    return this.chain;
  }

  private enqueue(task: () => Promise<void>, failureText?: string): Promise<void> {
    const run = this.chain.then(task).then(
      () => {
        this.failing = false;
      },
      (error: unknown) => {
        // One report per run of failures, not one per flush.
        if (!this.failing) this.report(failureText ?? `无法写入日志文件 ${this.path}:`, error);
        this.failing = true;
      },
    );
    this.chain = run;
    return run;
  }
}

/** The file name of this window's log: the main window keeps the plain name. */
export function windowLogPath(base: 'frontend' | 'error', windowLabel: string): string {
  const label = windowLabel.replace(/[^A-Za-z0-9_-]/g, '_');
  return label === 'main' || label === '' ? `logs/${base}.log` : `logs/${base}-${label}.log`;
}
