// Tabs out in windows of their own, kept in web storage (shared by every window of the page) until
// they come back: a detached window that the program quits with, or that is lost, returns as a
// tab at the next start, with the text it last had, and Quit asks about the unsaved ones.
import { logger } from '../../core';

export const DETACHED_RECORD_PREFIX = 'detached-tab-record-';

export interface DetachedRecord {
  id: string;
  title: string;
  content: string;
  type: string;
  connectionId?: string;
  database?: string;
  tableName?: string;
  modified: boolean;
}

export function rememberDetached(record: DetachedRecord): void {
  try {
    localStorage.setItem(DETACHED_RECORD_PREFIX + record.id, JSON.stringify(record));
  } catch (error) {
    logger.warn('[DetachedTabs] 无法保存独立窗口标签:', error);
  }
}

export function forgetDetached(id: string): void {
  try {
    localStorage.removeItem(DETACHED_RECORD_PREFIX + id);
  } catch {
    // Storage unavailable: nothing was kept either.
  }
}

/** Every kept record; an unreadable one is dropped. */
export function detachedRecords(): DetachedRecord[] {
  const records: DetachedRecord[] = [];
  try {
    for (let index = 0; index < localStorage.length; index += 1) {
      const key = localStorage.key(index);
      if (!key?.startsWith(DETACHED_RECORD_PREFIX)) continue;
      try {
        const record = JSON.parse(localStorage.getItem(key) ?? '') as DetachedRecord;
        if (record && typeof record.id === 'string' && typeof record.content === 'string') records.push(record);
      } catch {
        localStorage.removeItem(key);
      }
    }
  } catch {
    // Storage unavailable.
  }
  return records;
}

/** The records whose windows are gone (none of `labels` is theirs): the tabs to bring back. */
export function orphanedRecords(records: readonly DetachedRecord[], labels: readonly string[]): DetachedRecord[] {
  return records.filter((record) => !labels.some((label) => label.startsWith(`detached-tab-${record.id}-`)));
}
