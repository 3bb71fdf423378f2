// The statement controller and query settings: one shared copy for every screen that shows them,
// saved to the back end with optimistic updates. Saves of a section go out one at a time and
// each carries the newest record, so an older record can never land after a newer one; a failure
// puts back the last record the back end accepted.
import { useEffect } from 'react';
import { create } from 'zustand';

import { logger, type QuerySettingsRecord } from '@core';

import { QueryApi } from '../api/queryApi';

export interface ControllerSettings {
  allow_delete_statements: boolean;
  allow_drop_statements: boolean;
  allow_dangerous_operations: boolean;
  require_confirmation_for_delete: boolean;
  require_confirmation_for_drop: boolean;
}

export type QuerySettings = QuerySettingsRecord;

export interface AllSettings {
  controller: ControllerSettings;
  query: QuerySettings;
}

export const DEFAULT_CONTROLLER_SETTINGS: ControllerSettings = {
  allow_delete_statements: false,
  allow_drop_statements: false,
  allow_dangerous_operations: false,
  require_confirmation_for_delete: true,
  require_confirmation_for_drop: true,
};

export const DEFAULT_QUERY_SETTINGS: QuerySettings = {
  timeout: 30000,
  max_results: 10000,
  auto_complete: true,
  syntax_highlight: true,
  format_on_save: false,
  enable_lazy_loading: true,
  lazy_loading_batch_size: 500,
};

export const BATCH_SIZE_MIN = 100;
export const BATCH_SIZE_MAX = 10000;

export function clampBatchSize(value: number): number {
  if (!Number.isFinite(value) || value < BATCH_SIZE_MIN) return BATCH_SIZE_MIN;
  return Math.min(BATCH_SIZE_MAX, Math.round(value));
}

export interface SettingsBackend {
  getController(): Promise<ControllerSettings>;
  getQuery(): Promise<QuerySettings>;
  saveController(settings: ControllerSettings): Promise<void>;
  saveQuery(settings: QuerySettings): Promise<void>;
  notifyError(text: string): void;
  notifySuccess(text: string): void;
}

interface SettingsState {
  settings: AllSettings;
  loading: boolean;
  initialized: boolean;
  /** The stored settings were read; until then a save would overwrite them with defaults. */
  loaded: boolean;
}

const defaults = (): AllSettings => ({
  controller: { ...DEFAULT_CONTROLLER_SETTINGS },
  query: { ...DEFAULT_QUERY_SETTINGS },
});

export const useControllerSettingsStore = create<SettingsState>()(() => ({
  settings: defaults(),
  loading: false,
  initialized: false,
  loaded: false,
}));

type Section = keyof AllSettings;

/** One queue per section: the newest wanted record and the last one the back end accepted. */
class SectionQueue<K extends Section> {
  private confirmed: AllSettings[K] | null = null;
  private wanted: AllSettings[K] | null = null;
  private running: Promise<void> | null = null;

  constructor(
    private readonly section: K,
    private readonly send: (record: AllSettings[K]) => Promise<void>,
    private readonly onFailure: (record: AllSettings[K], error: unknown) => void,
  ) {}

  accept(record: AllSettings[K]): void {
    this.confirmed = record;
    this.wanted = null;
  }

  /** Resolves once the newest record is saved; rejects with the error of a failed save. */
  save(record: AllSettings[K]): Promise<void> {
    this.wanted = record;
    if (!this.running) this.running = this.drain().finally(() => (this.running = null));
    return this.running;
  }

  private async drain(): Promise<void> {
    while (this.wanted) {
      const record = this.wanted;
      this.wanted = null;
      try {
        await this.send(record);
        this.confirmed = record;
      } catch (error) {
        this.wanted = null;
        this.onFailure(this.confirmed ?? (defaults()[this.section] as AllSettings[K]), error);
        throw error;
      }
    }
  }
}

const store = useControllerSettingsStore;

function setSection<K extends Section>(section: K, record: AllSettings[K]): void {
  store.setState((state) => ({ settings: { ...state.settings, [section]: record } }));
}

let backend: SettingsBackend | null = null;
let queues: { controller: SectionQueue<'controller'>; query: SectionQueue<'query'> } | null = null;
let loadPromise: Promise<void> | null = null;

/** The back end the settings use; the page's default talks to the settings commands. */
export function configureSettingsBackend(next: SettingsBackend): void {
  backend = next;
  const failure =
    <K extends Section>(section: K, log: string) =>
    (record: AllSettings[K], error: unknown): void => {
      logger.error(log, error);
      next.notifyError('更新设置失败');
      setSection(section, record);
    };
  queues = {
    controller: new SectionQueue(
      'controller',
      (record) => next.saveController(record),
      failure('controller', '更新控制器设置失败:'),
    ),
    query: new SectionQueue('query', (record) => next.saveQuery(record), failure('query', '更新查询设置失败:')),
  };
  loadPromise = null;
  store.setState({ settings: defaults(), loading: false, initialized: false, loaded: false });
}

function activeBackend(): { backend: SettingsBackend; queues: NonNullable<typeof queues> } {
  if (!backend || !queues) configureSettingsBackend(pageBackend());
  return { backend: backend as SettingsBackend, queues: queues as NonNullable<typeof queues> };
}

export function loadSettings(): Promise<void> {
  const { backend: current, queues: active } = activeBackend();
  store.setState({ loading: true });
  const load = Promise.all([current.getController(), current.getQuery()])
    .then(([controller, query]) => {
      const settings = {
        controller: { ...DEFAULT_CONTROLLER_SETTINGS, ...controller },
        query: { ...DEFAULT_QUERY_SETTINGS, ...query },
      };
      active.controller.accept(settings.controller);
      active.query.accept(settings.query);
      store.setState({ settings, loading: false, initialized: true, loaded: true });
    })
    .catch((error: unknown) => {
      logger.error('加载设置失败:', error);
      current.notifyError('加载设置失败');
      store.setState({ settings: defaults(), loading: false, initialized: true, loaded: false });
    });
  loadPromise = load;
  return load;
}

export function updateControllerSettings(changes: Partial<ControllerSettings>): Promise<void> {
  const { queues: active } = activeBackend();
  const record = { ...store.getState().settings.controller, ...changes };
  setSection('controller', record);
  return active.controller.save(record);
}

export function updateQuerySettings(changes: Partial<QuerySettings>): Promise<void> {
  const { queues: active } = activeBackend();
  const record = { ...store.getState().settings.query, ...changes };
  setSection('query', record);
  return active.query.save(record);
}

export async function updateSettings(changes: {
  controller?: Partial<ControllerSettings>;
  query?: Partial<QuerySettings>;
}): Promise<void> {
  const saves: Promise<void>[] = [];
  if (changes.controller) saves.push(updateControllerSettings(changes.controller));
  if (changes.query) saves.push(updateQuerySettings(changes.query));
  try {
    await Promise.all(saves);
  } catch (error) {
    logger.error('批量更新设置失败:', error);
    throw error;
  }
}

export async function resetSettings(): Promise<void> {
  const { backend: current } = activeBackend();
  const fresh = defaults();
  try {
    await Promise.all([updateControllerSettings(fresh.controller), updateQuerySettings(fresh.query)]);
    current.notifySuccess('设置已重置为默认值');
  } catch (error) {
    logger.error('重置设置失败:', error);
    current.notifyError('重置设置失败');
    throw error;
  }
}

function pageBackend(): SettingsBackend {
  return {
    getController: QueryApi.controllerSettings,
    getQuery: QueryApi.querySettings,
    saveController: async (controllerSettings) => {
      await QueryApi.saveControllerSettings(controllerSettings);
    },
    saveQuery: async (querySettings) => {
      await QueryApi.saveQuerySettings(querySettings);
    },
    notifyError: (text) => notify('error', text),
    notifySuccess: (text) => notify('success', text),
  };
}

let notify: (type: 'error' | 'success', text: string) => void = () => undefined;
/** How the settings report outcomes; the page plugs in its toasts. */
export function setSettingsNotifier(next: (type: 'error' | 'success', text: string) => void): void {
  notify = next;
}

export interface ControllerSettingsHook extends SettingsState {
  loadSettings: typeof loadSettings;
  updateControllerSettings: typeof updateControllerSettings;
  updateQuerySettings: typeof updateQuerySettings;
  updateSettings: typeof updateSettings;
  resetSettings: typeof resetSettings;
}

/** The shared settings; the first screen that uses them loads them. */
export function useControllerSettings(): ControllerSettingsHook {
  const state = useControllerSettingsStore();
  useEffect(() => {
    if (!loadPromise) void loadSettings();
  }, []);
  return { ...state, loadSettings, updateControllerSettings, updateQuerySettings, updateSettings, resetSettings };
}
