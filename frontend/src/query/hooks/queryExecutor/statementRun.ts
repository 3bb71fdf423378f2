// One statement's run as the executor makes it: the call, the rows shown while they arrive, the
// switch that stops it and the frames it waits for.
import { failurePlace, showNotice, userError, userErrorText } from '@core';
import { t } from '@i18n';

import { QueryApi } from '../../api/queryApi';
import type { EditorTab } from '../../state/useTabStore';
import { dialectOfConnection } from '../../utils/dialects';
import type { ClassifiedError, RunToast } from '../../utils/execution';
import { notify } from '../../utils/notify';
import { compactResult, type QueryResult, type StoredResult } from '../../utils/results';
import { fluxBucket } from '../../utils/statementReaders';
import type { QueryExecutorOptions } from './types';

/**
 * Where a run goes when the tab has no database picked: a Flux text's own bucket; an IoTDB
 * statement names its full paths and needs none (''); null when a database must be picked.
 */
export function impliedDatabase(
  connection: { dbType?: string; version?: string; defaultQueryLanguage?: string } | null | undefined,
  text: string,
): string | null {
  if (connection?.dbType === 'iotdb') return '';
  return dialectOfConnection(connection) === 'flux' ? fluxBucket(text) : null;
}

export function defaultClassify(error: unknown): ClassifiedError {
  const { title, message, suggestion } = userError(error, 'query');
  return {
    title,
    message,
    place: failurePlace(error),
    ...(suggestion ? { suggestion: t('errors:formatError.suggestion', { suggestion }) } : {}),
  };
}

// Each answer's rows are compacted as it is read, once; the result itself travels on without them.
const compacted = new WeakMap<QueryResult, StoredResult>();

/** Runs one statement. A large answer is read in a worker while it arrives; `onRows` gets its rows
 *  in so far, and `signal` ends the call (the back end then stops the query). */
export async function executeStatement(
  request: {
    connectionId: string;
    database: string;
    query: string;
    language: string;
  },
  onRows?: (stored: StoredResult) => void,
  signal?: AbortSignal,
  runId?: string,
): Promise<QueryResult> {
  const { result, stored } = await QueryApi.execute(request, onRows, signal, runId);
  compacted.set(result, stored);
  return result;
}

export function storedOf(result: QueryResult): StoredResult {
  return compacted.get(result) ?? compactResult(result);
}

/** Shows a tab the rows of an answer while they arrive; `undo` puts back what the tab showed before
 *  when the run ends with no result of its own (stopped, or failed before its answer was read). */
export function arrivingRows(options: () => QueryExecutorOptions, tabId: string) {
  const tab = options().getTab(tabId);
  const before: Partial<EditorTab> = {
    queryResults: tab?.queryResults,
    queryResult: tab?.queryResult,
    executedQueries: tab?.executedQueries,
    executionTime: tab?.executionTime,
  };
  let shown = false;
  return {
    show(statement: string, stored: StoredResult): void {
      shown = true;
      options().onUpdateTab(tabId, {
        queryResults: [stored],
        queryResult: stored,
        executedQueries: [statement],
        executionTime: 0,
      });
    },
    undo(): void {
      if (!shown) return;
      shown = false;
      options().onUpdateTab(tabId, before);
    },
  };
}

/** Resolves once the page has drawn the frame under way, or soon where it draws none (a hidden page). */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });
}

/** A name for one statement's run, by which Stop asks the back end to end it on the server. */
function newRunId(): string {
  return `run-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/** The Stop of one run, set into `stopRun`: each statement races it, and the server is told to
 *  end the one under way. */
export function stopSwitch(stopRun: { current: (() => void) | null }) {
  let stopped = false;
  let runId: string | null = null;
  const ending = new AbortController();
  const whenStopped = new Promise<never>((_, reject) => {
    stopRun.current = () => {
      stopped = true;
      reject(new Error('stopped'));
      // The server is told first, while the statement is still its own; the request ends after.
      const told = runId ? QueryApi.cancel(runId) : Promise.resolve();
      void told
        .then(
          () => notify('info', t('query:run_notice.stopped')),
          (error: unknown) =>
            notify('warning', t('query:run_notice.stop_failed', { error: userErrorText(error, 'query') })),
        )
        .finally(() => ending.abort());
    };
  });
  whenStopped.catch(() => undefined);
  return {
    stopped: (): boolean => stopped,
    race(call: (signal: AbortSignal, runId: string) => Promise<QueryResult>): Promise<QueryResult> {
      runId = newRunId();
      return Promise.race([call(ending.signal, runId), whenStopped]);
    },
  };
}

export function showRunToast(toast: RunToast): void {
  // A run that went well is a completion notice, which the notification settings switch.
  if (toast.type === 'success') showNotice('query_completion', 'success', toast.text);
  else notify(toast.type, toast.text);
}

export function notifyRunFailure(error: unknown): void {
  notify(
    'error',
    t('query:run_toast.failed', { error: userErrorText(error, 'query'), defaultValue: '查询执行失败: {{error}}' }),
  );
}
