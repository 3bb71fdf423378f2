// Keeps the preview videos written to the cache folder within 500 MiB and 24 hours.
import { logger } from '@core';

import { deleteCachedFile } from '../api/previewFiles';

export interface TempFileEntry {
  path: string;
  size: number;
  createdAt: number;
}

const MAX_SIZE = 500 * 1024 * 1024;
const MAX_AGE = 24 * 60 * 60 * 1000;
const CLEANUP_EVERY = 60 * 60 * 1000;

export class TempFileCache {
  private readonly entries = new Map<string, TempFileEntry>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly remove: (path: string) => Promise<void> = deleteCachedFile,
    private readonly now: () => number = Date.now,
  ) {}

  async addFile(path: string, size: number): Promise<void> {
    this.entries.set(path, { path, size, createdAt: this.now() });
    this.startTimer();
    await this.enforceLimit();
  }

  /** Deletes the file first; the entry stays when that fails, so a later cleanup tries again. */
  async removeFile(path: string): Promise<void> {
    try {
      await this.remove(path);
      this.entries.delete(path);
    } catch (error) {
      logger.error(`Failed to remove cached file: ${path}`, error);
    }
  }

  async cleanupExpiredFiles(): Promise<void> {
    const limit = this.now() - MAX_AGE;
    for (const entry of [...this.entries.values()]) if (entry.createdAt < limit) await this.removeFile(entry.path);
  }

  async clearAll(): Promise<void> {
    for (const path of [...this.entries.keys()]) await this.removeFile(path);
  }

  getStats(): { fileCount: number; totalSize: number; maxSize: number; utilizationPercent: number } {
    const totalSize = this.total();
    return {
      fileCount: this.entries.size,
      totalSize,
      maxSize: MAX_SIZE,
      utilizationPercent: Math.round((totalSize / MAX_SIZE) * 10000) / 100,
    };
  }

  private total(): number {
    let sum = 0;
    for (const entry of this.entries.values()) sum += entry.size;
    return sum;
  }

  private async enforceLimit(): Promise<void> {
    if (this.total() <= MAX_SIZE) return;
    const before = this.total();
    const oldest = [...this.entries.values()].sort((a, b) => a.createdAt - b.createdAt);
    for (const entry of oldest) {
      if (this.total() <= MAX_SIZE * 0.8) break;
      await this.removeFile(entry.path);
    }
    logger.info(`Cache cleanup: freed ${((before - this.total()) / 1048576).toFixed(2)} MB`);
  }

  private startTimer(): void {
    if (this.timer !== null || typeof setInterval === 'undefined') return;
    this.timer = setInterval(() => void this.cleanupExpiredFiles(), CLEANUP_EVERY);
  }
}

export const tempFileCache = new TempFileCache();
