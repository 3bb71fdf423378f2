// The page's copy of the saved connections in web storage: the list without a secret, written by
// the main window only.
import { currentWindowLabel, logger } from '@core';
import { stripSecrets } from '../utils/secrets';
import type { StoredConnection } from './connectionStoreTypes';

export const CONNECTION_STORE_KEY = 'fathom-ui-connection-store';

// Persisted form: {state: {connections}, version: 0}, secrets stripped.
export function readPersisted(): StoredConnection[] {
  try {
    const text = globalThis.localStorage?.getItem(CONNECTION_STORE_KEY);
    if (!text) return [];
    const parsed = JSON.parse(text) as { state?: { connections?: unknown } };
    const list = parsed?.state?.connections;
    if (!Array.isArray(list)) return [];
    return list
      .filter(
        (record): record is StoredConnection => !!record && typeof record === 'object' && typeof record.id === 'string',
      )
      .map((record) => stripSecrets(record));
  } catch (error) {
    logger.warn('读取已保存的连接列表失败:', error);
    return [];
  }
}

export function writePersisted(connections: readonly StoredConnection[]): void {
  try {
    const text = JSON.stringify({
      state: { connections: connections.map((record) => stripSecrets(record)) },
      version: 0,
    });
    globalThis.localStorage?.setItem(CONNECTION_STORE_KEY, text);
  } catch (error) {
    logger.warn('保存连接列表失败:', error);
  }
}

// Only the main window writes the shared copy; a detached window would write back a list that
// may be older than the main window's.
export function ownsPersistedCopy(): boolean {
  try {
    return currentWindowLabel() === 'main';
  } catch {
    return true;
  }
}
