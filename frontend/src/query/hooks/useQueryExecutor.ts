// Runs a query tab: its own connection and database, one run at a time, results into that tab.
import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { logger } from '@core';

import { useConnectionStore } from '@connections';
import { fluxBucket } from '../utils/statementReaders';
import { useControllerSettings } from './useControllerSettings';
import { runStatementOn, runTab, type RunRefs } from './queryExecutor/runTab';
import { impliedDatabase } from './queryExecutor/statementRun';
import type { ExecutorConnection, QueryExecutorOptions } from './queryExecutor/types';

export type { ExecutorConnection, QueryExecutorOptions } from './queryExecutor/types';

/** The stored connection `id` as a run needs it, read when the run asks. */
export function storedExecutorConnection(id: string | undefined): ExecutorConnection | undefined {
  const found = useConnectionStore.getState().connections.find((connection) => connection.id === id);
  return found
    ? {
        id: found.id,
        name: found.name,
        dbType: found.dbType ?? 'influxdb',
        version: found.version ?? '1.x',
        defaultQueryLanguage: found.defaultQueryLanguage,
      }
    : undefined;
}

/** Whether a run shows as going on. Read where it is drawn (`useRunning`): a run's start and end
 *  then draw the run buttons again, not the whole editor. */
export interface RunningState {
  current(): boolean;
  subscribe(listener: () => void): () => void;
}

/** A run shows as running once it has lasted this long. One answered sooner would only flash the
 *  buttons, and the browser draws that change before it hands the page the answer. */
const SHOWN_RUNNING_AFTER_MS = 150;

function runningState(): RunningState & { set(running: boolean): void } {
  let running = false;
  let timer = 0;
  const listeners = new Set<() => void>();
  const apply = (next: boolean) => {
    if (next === running) return;
    running = next;
    for (const listener of listeners) listener();
  };
  return {
    current: () => running,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      clearTimeout(timer);
      if (next) {
        timer = window.setTimeout(() => apply(true), SHOWN_RUNNING_AFTER_MS);
        return;
      }
      apply(false);
    },
  };
}

export function useRunning(state: RunningState): boolean {
  return useSyncExternalStore(state.subscribe, state.current);
}

export interface QueryExecutor {
  running: RunningState;
  executeQuery(tabId: string, selectedText?: string | null): Promise<void>;
  executeQueryWithContent(tabId: string, statement: string, database: string): Promise<void>;
  /** Stops the run going on: the server is told to end the statement under way where it can, its
   *  answer is dropped, no other one is sent, and a notice says whether the server was told.
   *  False when nothing runs. */
  stop(): boolean;
}

export { fluxBucket };
export { impliedDatabase };

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function useQueryExecutor(options: QueryExecutorOptions): QueryExecutor {
  const [shownRunning] = useState(runningState);
  const running = useRef(false);
  const finishing = useRef<Promise<void> | null>(null);
  const stopRun = useRef<(() => void) | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const { settings } = useControllerSettings();
  const controller = useRef(settings.controller);
  controller.current = settings.controller;
  const refs = useRef<RunRefs>({
    running,
    finishing,
    stopRun,
    latest,
    controller,
    setLoading: shownRunning.set,
  });

  const executeQuery = useCallback(
    (tabId: string, selectedText?: string | null): Promise<void> => runTab(refs.current, tabId, selectedText),
    [],
  );

  const stop = useCallback((): boolean => {
    if (!stopRun.current) return false;
    logger.info('[QueryExecutor] 用户停止了查询');
    stopRun.current();
    return true;
  }, []);

  const executeQueryWithContent = useCallback(
    (tabId: string, statement: string, database: string): Promise<void> =>
      runStatementOn(refs.current, tabId, statement, database),
    [],
  );

  // The same object across renders: what it is handed to is not drawn again for it.
  return useMemo(
    () => ({ running: shownRunning, executeQuery, executeQueryWithContent, stop }),
    [shownRunning, executeQuery, executeQueryWithContent, stop],
  );
}
