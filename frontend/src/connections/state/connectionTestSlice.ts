// A connection's test: its status while it runs and after, and the server version it reports.
import { logger } from '@core';
import { t } from '@i18n';
import { ConnectionApi } from '../api/connectionApi';
import { failedStatus } from '../utils/errors';
import { classifyServerVersion } from '../utils/serverVersion';
import type { ConnectionStoreState, StoreGet, StoreSet, StoreSlice } from './connectionStoreTypes';
import { writeStatus } from './connectionStoreWrites';

const key = 'tableConnectionStatuses';

async function runTest(set: StoreSet, get: StoreGet, id: string): Promise<{ ok: boolean; version?: string | null }> {
  const previous = get()[key][id];
  set(
    (state) =>
      ({
        [key]: {
          ...state[key],
          [id]: {
            id,
            status: 'connecting',
            lastConnected: previous?.lastConnected,
            serverVersion: previous?.serverVersion,
          },
        },
      }) as Partial<ConnectionStoreState>,
  );
  try {
    const result = await ConnectionApi.testConnection(id);
    if (result.success) {
      writeStatus(set, get, key, id, {
        id,
        status: 'connected',
        latency: result.latency,
        lastConnected: new Date(),
        serverVersion: result.server_version,
      });
      return { ok: true, version: result.server_version };
    }
    writeStatus(set, get, key, id, {
      id,
      status: 'error',
      error: result.error || t('connections:store_errors.test_failed', { defaultValue: '连接测试失败' }),
      ...(result.failure ? { failure: result.failure } : {}),
    });
    return { ok: false };
  } catch (error) {
    writeStatus(set, get, key, id, { id, status: 'error', ...failedStatus(error) });
    return { ok: false };
  }
}

/** The record's version label brought to what the server reported, when that differs. */
function takeVersion(get: StoreGet, id: string, version: string) {
  const record = get().getConnection(id);
  if (!record) return;
  const dbType = record.dbType || 'influxdb';
  const label = classifyServerVersion(version, dbType);
  if (label && label !== record.version) {
    logger.info(`检测到版本变更: ${record.version} -> ${label} (${dbType})`);
    get().updateConnection(id, { version: label });
  }
}

export const connectionTestSlice: StoreSlice<'testConnection' | 'testAllConnections'> = (set, get) => ({
  async testConnection(id) {
    const outcome = await runTest(set, get, id);
    if (outcome.ok && outcome.version) takeVersion(get, id, outcome.version);
    return outcome.ok;
  },

  async testAllConnections() {
    const ids = get()
      .connections.map((record) => record.id)
      .filter(Boolean);
    if (ids.length === 0) return;
    await Promise.all(ids.map((id) => runTest(set, get, id)));
    logger.info('所有连接测试完成');
  },
});
