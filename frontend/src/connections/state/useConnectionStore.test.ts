import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@core/api/shell', async (original) =>
  (await import('../testing/bridgeMock')).shellMock(await original<object>()),
);

import { BackendFailure, connectionFailureText, type FailureKind } from '@core';

import { bridgeTarget } from '../testing/bridgeMock';
import { createFakeBackend, type FakeBackend } from '../testing/fakeBackend';
import type { ConnectionConfig } from '../types';
import { failedStatus } from '../utils/errors';
import { CONNECTION_STORE_KEY, useConnectionStore } from './useConnectionStore';

const record = (id: string, extra: Partial<ConnectionConfig> = {}): ConnectionConfig => ({
  id,
  name: `n-${id}`,
  dbType: 'influxdb',
  version: '1.x',
  host: '127.0.0.1',
  port: 8086,
  username: 'admin',
  ssl: false,
  timeout: 30,
  ...extra,
});

let backend: FakeBackend;

beforeEach(() => {
  backend = createFakeBackend();
  bridgeTarget.backend = backend;
  useConnectionStore.getState().clearConnections();
  localStorage.clear();
});

describe('connection store', () => {
  it('never writes a secret to web storage, even for a record the editor just added', () => {
    useConnectionStore.getState().addConnection(
      record('a', {
        password: 'pw-1',
        v2Config: { apiToken: 'tok-1', organization: 'o', v1CompatibilityApi: false },
        proxyConfig: { enabled: true, host: 'p', port: 1, proxyType: 'http', password: 'proxy-pw' },
        driverConfig: {
          s3: {
            secretKey: 's3-secret',
            sessionToken: 'sess',
            githubToken: 'gh-tok',
            smmsToken: 'smms-tok',
            upyunOperatorPassword: 'upyun-pw',
          },
        },
      }),
    );
    const text = localStorage.getItem(CONNECTION_STORE_KEY)!;
    expect(JSON.parse(text)).toMatchObject({ version: 0, state: { connections: [{ id: 'a', name: 'n-a' }] } });
    for (const secret of ['pw-1', 'tok-1', 'proxy-pw', 's3-secret', 'sess', 'gh-tok', 'smms-tok', 'upyun-pw'])
      expect(text).not.toContain(secret);
  });

  it('creates a connection on the back end first, which alone keeps its secrets', async () => {
    const store = useConnectionStore.getState();
    const id = await store.createConnection({ ...record(''), password: 'pw-new' });
    expect(id).not.toBe('');
    expect(backend.records.get(id)).toMatchObject({ id, name: 'n-', password: 'pw-new' });
    expect(useConnectionStore.getState().getConnection(id)).toMatchObject({ id, name: 'n-' });
    expect(useConnectionStore.getState().getConnection(id)?.password).toBeUndefined();
    expect(localStorage.getItem(CONNECTION_STORE_KEY)).not.toContain('pw-new');
    expect(useConnectionStore.getState().connectionStatuses[id]).toMatchObject({ status: 'disconnected' });
  });

  it('adds nothing to the page when the back end refuses the new connection', async () => {
    backend.failures.set('create_connection', '创建连接失败: 名称重复');
    await expect(useConnectionStore.getState().createConnection(record(''))).rejects.toBe('创建连接失败: 名称重复');
    expect(useConnectionStore.getState().connections).toEqual([]);
  });

  it('re-creates a record the back end lost by the same road, keeping the page copy in place', async () => {
    useConnectionStore.getState().addConnection(record('a', { name: 'kept' }));
    await useConnectionStore.getState().connectToDatabase('a');
    expect(backend.calls.filter((call) => call.command === 'create_connection')).toHaveLength(1);
    expect(backend.records.get('a')).toMatchObject({ id: 'a', name: 'kept' });
    expect(useConnectionStore.getState().connections.map((known) => known.id)).toEqual(['a']);
  });

  it('leaves the shared copy to the main window', () => {
    bridgeTarget.label = 'detached-tab-x-1';
    try {
      useConnectionStore.getState().addConnection(record('d'));
      expect(localStorage.getItem(CONNECTION_STORE_KEY)).toBeNull();
    } finally {
      bridgeTarget.label = 'main';
    }
  });

  it('replaces a record with the same id in place and keeps its statuses', () => {
    const store = useConnectionStore.getState();
    store.addConnection(record('a'));
    store.addConnection(record('b'));
    store.setConnectionStatus('a', { id: 'a', status: 'error', error: 'x' });
    store.addConnection(record('a', { name: 'renamed' }));
    const state = useConnectionStore.getState();
    expect(state.connections.map((c) => c.name)).toEqual(['renamed', 'n-b']);
    expect(state.connectionStatuses.a?.error).toBe('x');
  });

  it('connects a stored connection and marks it connected and active', async () => {
    backend.records.set('a', { ...record('a'), password: 'stored' });
    useConnectionStore.getState().addConnection(record('a'));
    await useConnectionStore.getState().connectToDatabase('a');
    const state = useConnectionStore.getState();
    expect(state.connectionStatuses.a?.status).toBe('connected');
    expect(state.connectedConnectionIds).toEqual(['a']);
    expect(state.activeConnectionId).toBe('a');
    expect(backend.calls.map((c) => c.command)).toEqual([
      'get_connection',
      'establish_connection',
      'connect_to_database',
    ]);
  });

  it('does not re-create the record when the lookup fails, so the stored secret survives', async () => {
    backend.records.set('a', { ...record('a'), password: 'stored' });
    useConnectionStore.getState().addConnection(record('a'));
    backend.failures.set('get_connection', '获取连接失败: busy');
    await useConnectionStore.getState().connectToDatabase('a');
    expect(backend.calls.some((c) => c.command === 'create_connection')).toBe(false);
    expect(backend.records.get('a')?.password).toBe('stored');
  });

  it('pushes a changed address with update, which keeps the stored secret', async () => {
    backend.records.set('a', { ...record('a'), password: 'stored' });
    useConnectionStore.getState().addConnection(record('a', { host: 'localhost' }));
    await useConnectionStore.getState().connectToDatabase('a');
    const update = backend.calls.find((c) => c.command === 'update_connection');
    expect((update?.args.config as ConnectionConfig).password).toBeUndefined();
    expect(backend.records.get('a')).toMatchObject({ host: 'localhost', password: 'stored' });
  });

  // The record decides, never the words: each text says the opposite of its kind.
  const failed = (text: string, kind: FailureKind, reason?: string): BackendFailure =>
    new BackendFailure(text, { kind, text, message: text, causes: reason ? [{ kind, text: 'x', reason }] : [] });
  const failures = [
    {
      name: 'plain failure keeps the raw text',
      failure: failed('连接数据库失败: timeout unreachable', 'authentication'),
      text: '连接数据库失败: timeout unreachable',
      rejection: '连接数据库失败: timeout unreachable',
      removed: false,
    },
    {
      name: 'a timeout gives the friendly text',
      failure: failed('连接数据库失败: bad auth', 'timeout'),
      text: '连接数据库失败: bad auth',
      rejection: '无法连接到数据源 (127.0.0.1:8086)。请检查数据源是否正在运行，或稍后重试。连接配置已保留。',
      removed: false,
    },
    {
      name: 'a refused connect gives the friendly text',
      failure: failed('连接数据库失败: 配置文件损坏', 'internal', 'refused'),
      text: '连接数据库失败: 配置文件损坏',
      rejection: '无法连接到数据源 (127.0.0.1:8086)。请检查数据源是否正在运行，或稍后重试。连接配置已保留。',
      removed: false,
    },
    {
      name: 'a configuration the back end no longer holds is cleaned up',
      failure: failed('连接 a 不存在: timeout', 'not_found'),
      text: '连接 a 不存在: timeout',
      rejection: '连接配置已损坏，已自动清理。请重新创建连接配置。',
      removed: true,
    },
    {
      name: 'a bare text is no kind at all',
      failure: '连接配置已被删除: timeout',
      text: '连接配置已被删除: timeout',
      rejection: '连接配置已被删除: timeout',
      removed: false,
    },
  ];
  for (const row of failures) {
    it(`connect failure: ${row.name}`, async () => {
      backend.records.set('a', record('a'));
      useConnectionStore.getState().addConnection(record('a'));
      backend.failures.set('connect_to_database', row.failure);
      await expect(useConnectionStore.getState().connectToDatabase('a')).rejects.toThrow(row.rejection);
      const state = useConnectionStore.getState();
      expect(state.connections.some((c) => c.id === 'a')).toBe(!row.removed);
      if (!row.removed) expect(state.connectionStatuses.a).toMatchObject({ status: 'error', error: row.text });
      // The status keeps the failure's record, which the page words the failure from.
      if (!row.removed)
        expect(state.connectionStatuses.a?.failure).toEqual(
          row.failure instanceof BackendFailure ? row.failure.record : undefined,
        );
    });
  }

  it('keeps a failed status with its record, worded from it', () => {
    const refusal = new BackendFailure('连接数据库失败: 认证失败', {
      kind: 'authentication',
      key: 'connect_failed',
      args: [],
      text: '连接数据库失败',
      message: '连接数据库失败: 认证失败',
      causes: [{ kind: 'authentication', text: '认证失败', message: '认证失败' }],
      detail: { status: 401, server: 'authorization failed' },
    });
    const status = { id: 'a', status: 'error' as const, ...failedStatus(refusal) };
    expect(status.failure).toBe(refusal.record);
    // One wording for the failure as thrown and as the status keeps it.
    expect(connectionFailureText(status)).toBe(connectionFailureText(refusal));
  });

  it('rejects an unknown id without touching any status', async () => {
    await expect(useConnectionStore.getState().connectToDatabase('nope')).rejects.toThrow('连接配置不存在: nope');
    expect(useConnectionStore.getState().connectionStatuses).toEqual({});
  });

  it('reads "no status held" as disconnected, not as an error', async () => {
    useConnectionStore.getState().addConnection(record('a'));
    await useConnectionStore.getState().refreshConnectionStatus('a');
    expect(useConnectionStore.getState().connectionStatuses.a?.status).toBe('disconnected');
  });

  it('synchronises: adds and drops by id, keeps local copies of shared ids, never writes back', async () => {
    backend.records.set('a', record('a', { name: 'server-name' }));
    backend.records.set('c', record('c'));
    const store = useConnectionStore.getState();
    store.addConnection(record('a', { name: 'local-name' }));
    store.addConnection(record('b'));
    store.setActiveConnection('b');
    await store.syncConnectionsFromBackend();
    const state = useConnectionStore.getState();
    expect(state.connections.map((c) => [c.id, c.name])).toEqual([
      ['a', 'local-name'],
      ['c', 'n-c'],
    ]);
    expect(state.activeConnectionId).toBeNull();
    // Only reads: what the back end holds of each, then the tested statuses.
    expect(backend.calls.map((c) => c.command)).toEqual([
      'get_connections',
      'get_connection_status',
      'get_connection_status',
      'get_all_connection_statuses',
    ]);
  });

  it('keeps every local connection when the back end answers an empty list', async () => {
    useConnectionStore.getState().addConnection(record('a'));
    await useConnectionStore.getState().syncConnectionsFromBackend();
    expect(useConnectionStore.getState().connections).toHaveLength(1);
  });

  it('updates the version label from a successful test', async () => {
    backend.testResult = { success: true, latency: 1, server_version: 'v2.7.1' };
    useConnectionStore.getState().addConnection(record('a', { version: '1.x' }));
    expect(await useConnectionStore.getState().testConnection('a')).toBe(true);
    expect(useConnectionStore.getState().getConnection('a')?.version).toBe('2.x');
    expect(useConnectionStore.getState().connectionStatuses.a?.status).toBe('disconnected');
  });

  it('doubles the reconnect delay up to five minutes and stops on cancel', async () => {
    vi.useFakeTimers();
    try {
      useConnectionStore.getState().addConnection(record('a'));
      backend.testResult = { success: false, error: 'down' };
      const spy = vi.spyOn(globalThis, 'setTimeout');
      useConnectionStore.getState().scheduleReconnect('a', 100_000);
      for (let i = 0; i < 3; i += 1) await vi.runOnlyPendingTimersAsync();
      const delays = spy.mock.calls.map((call) => call[1]).filter((ms) => typeof ms === 'number' && ms >= 100_000);
      expect(delays).toEqual([100_000, 200_000, 300_000, 300_000]);
      useConnectionStore.getState().cancelScheduledReconnect('a');
      expect(useConnectionStore.getState().reconnectTimers).toEqual({});
      spy.mockRestore();
    } finally {
      vi.useRealTimers();
    }
  });
});
