import { beforeEach, describe, expect, it } from 'vitest';

import {
  DEFAULT_CONTROLLER_SETTINGS,
  DEFAULT_QUERY_SETTINGS,
  clampBatchSize,
  configureSettingsBackend,
  loadSettings,
  updateControllerSettings,
  updateQuerySettings,
  useControllerSettingsStore,
  type ControllerSettings,
  type QuerySettings,
} from './useControllerSettings';

interface Deferred {
  record: ControllerSettings | QuerySettings;
  resolve(): void;
  reject(error: unknown): void;
}

function fakeBackend(options: { failLoad?: boolean } = {}) {
  const sent: Deferred[] = [];
  const messages: string[] = [];
  const stored = {
    controller: { ...DEFAULT_CONTROLLER_SETTINGS, allow_delete_statements: true },
    query: { ...DEFAULT_QUERY_SETTINGS, lazy_loading_batch_size: 2000 },
  };
  const send = (record: ControllerSettings | QuerySettings): Promise<void> =>
    new Promise((resolve, reject) => sent.push({ record, resolve, reject }));
  configureSettingsBackend({
    getController: async () => {
      if (options.failLoad) throw new Error('unreachable');
      return stored.controller;
    },
    getQuery: async () => stored.query,
    saveController: send,
    saveQuery: send,
    notifyError: (text) => messages.push(text),
    notifySuccess: (text) => messages.push(text),
  });
  return { sent, messages };
}

const flush = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

describe('controller settings', () => {
  beforeEach(() => localStorage.clear());

  it('loads the stored settings and allows saving', async () => {
    fakeBackend();
    await loadSettings();
    expect(useControllerSettingsStore.getState()).toMatchObject({ loaded: true, initialized: true });
    expect(useControllerSettingsStore.getState().settings.query.lazy_loading_batch_size).toBe(2000);
  });

  it('keeps defaults and stays locked after a failed load', async () => {
    const { messages } = fakeBackend({ failLoad: true });
    await loadSettings();
    expect(useControllerSettingsStore.getState()).toMatchObject({ loaded: false, initialized: true });
    expect(useControllerSettingsStore.getState().settings.controller).toEqual(DEFAULT_CONTROLLER_SETTINGS);
    expect(messages).toEqual(['加载设置失败']);
  });

  it('sends one save at a time, the newest record last', async () => {
    const { sent } = fakeBackend();
    await loadSettings();
    const first = updateControllerSettings({ allow_drop_statements: true });
    const second = updateControllerSettings({ allow_dangerous_operations: true });
    const third = updateControllerSettings({ require_confirmation_for_drop: false });
    expect(sent).toHaveLength(1);
    sent[0]?.resolve();
    await flush();
    expect(sent).toHaveLength(2);
    expect(sent[1]?.record).toMatchObject({
      allow_drop_statements: true,
      allow_dangerous_operations: true,
      require_confirmation_for_drop: false,
    });
    sent[1]?.resolve();
    await Promise.all([first, second, third]);
    expect(sent).toHaveLength(2);
  });

  it('puts back the last accepted record when a save fails', async () => {
    const { sent, messages } = fakeBackend();
    await loadSettings();
    const save = updateQuerySettings({ lazy_loading_batch_size: 300 });
    expect(useControllerSettingsStore.getState().settings.query.lazy_loading_batch_size).toBe(300);
    sent[0]?.reject(new Error('disk full'));
    await expect(save).rejects.toThrow('disk full');
    expect(useControllerSettingsStore.getState().settings.query.lazy_loading_batch_size).toBe(2000);
    expect(messages).toEqual(['更新设置失败']);
  });

  it('clamps the batch size', () => {
    expect([
      clampBatchSize(50),
      clampBatchSize(20000),
      clampBatchSize(Number('')),
      clampBatchSize(Number.NaN),
      clampBatchSize(1200),
    ]).toEqual([100, 10000, 100, 100, 1200]);
  });
});
