// Runs a query tab: its own connection and database, one run at a time, results into that tab.
import { useCallback, useRef, useState } from 'react';

import { failurePlace, logger, showNotice, userError, userErrorText } from '@core';
import { t } from '@i18n';

import { QueryApi } from '../api/queryApi';
import { preloadResultViews } from '../components/deferred';
import type { EditorTab } from '../state/useTabStore';
import { useConnectionStore } from '@connections';
import { dialectOfConnection, type DialectConnection } from '../utils/dialects';
import { runStatements, runToast, type ClassifiedError, type ConfirmRequest } from '../utils/execution';
import { compactResult, type QueryResult, type StoredResult } from '../utils/results';
import { fluxBucket } from '../utils/statementReaders';
import type { TimeFilter } from '../utils/timeFilter';
import { notify } from '../utils/notify';
import { useControllerSettings } from './useControllerSettings';

export interface ExecutorConnection extends DialectConnection {
  id: string;
  name?: string;
}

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

export interface QueryExecutorOptions {
  /** Reads the tab at the moment of the run; runs always name the tab they belong to. */
  getTab(id: string): EditorTab | undefined;
  getConnection(id: string | undefined): ExecutorConnection | undefined;
  activeConnectionId?: string | null;
  selectedTimeRange?: TimeFilter | null;
  onUpdateTab(id: string, changes: Partial<EditorTab>): void;
  /** Results of a run, for the result panel when the tab is still the one shown. */
  onResults?(tabId: string, results: StoredResult[], statements: string[], totalTime: number): void;
  confirm(request: ConfirmRequest): Promise<boolean>;
  classifyError?(error: unknown): ClassifiedError;
}

export interface QueryExecutor {
  loading: boolean;
  actualExecutedQueries: string[];
  executeQuery(tabId: string, selectedText?: string | null): Promise<void>;
  executeQueryWithContent(tabId: string, statement: string, database: string): Promise<void>;
  /** Stops the run going on: the server is told to end the statement under way where it can, its
   *  answer is dropped, no other one is sent, and a notice says whether the server was told.
   *  False when nothing runs. */
  stop(): boolean;
}

export { fluxBucket };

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

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function defaultClassify(error: unknown): ClassifiedError {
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
async function executeStatement(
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

/** Shows a tab the rows of an answer while they arrive; `undo` puts back what the tab showed before
 *  when the run ends with no result of its own (stopped, or failed before its answer was read). */
function arrivingRows(options: () => QueryExecutorOptions, tabId: string) {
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
function afterPaint(): Promise<void> {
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

function storedOf(result: QueryResult): StoredResult {
  return compacted.get(result) ?? compactResult(result);
}

export function useQueryExecutor(options: QueryExecutorOptions): QueryExecutor {
  const [loading, setLoading] = useState(false);
  const [actualExecutedQueries, setActualExecutedQueries] = useState<string[]>([]);
  const running = useRef(false);
  // Set while a run whose result is drawn finishes the rest (its marks, its notice, its history).
  const finishing = useRef<Promise<void> | null>(null);
  const stopRun = useRef<(() => void) | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const { settings } = useControllerSettings();
  const controller = useRef(settings.controller);
  controller.current = settings.controller;

  const executeQuery = useCallback(async (tabId: string, selectedText?: string | null): Promise<void> => {
    // The run key and the button share this guard: a second run never starts while one is on. One
    // pressed while the last run only finishes starts after it.
    while (finishing.current) await finishing.current;
    if (running.current) return;
    const current = latest.current;
    const tab = current.getTab(tabId);
    if (!tab || tab.type !== 'query') {
      notify('warning', t('query:run_notice.need_query_tab', { defaultValue: '请选择一个查询标签页' }));
      return;
    }
    const connectionId = tab.connectionId ?? current.activeConnectionId ?? undefined;
    if (!connectionId) {
      notify('warning', t('query:run_notice.need_connection', { defaultValue: '请先选择数据库连接' }));
      return;
    }
    const typed = selectedText && selectedText.trim() !== '' ? selectedText : tab.content;
    // A Flux text names its bucket itself, an IoTDB statement its paths: they run without one picked.
    const implied = tab.database ? null : impliedDatabase(current.getConnection(connectionId), typed);
    const database = tab.database || implied || '';
    if (!tab.database && implied === null) {
      notify('warning', t('query:run_notice.need_database', { defaultValue: '请先选择数据库' }));
      return;
    }
    const text = selectedText && selectedText.trim() !== '' ? selectedText : tab.content.trim();
    if (text.trim() === '') {
      notify('warning', t('query:run_notice.need_statement', { defaultValue: '请输入查询语句' }));
      return;
    }
    const connection = current.getConnection(connectionId);
    running.current = true;
    setLoading(true);
    // The result's screens load while the server answers, not after its first rows are in.
    preloadResultViews();
    const started = performance.now();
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
    // The rows of a single statement's answer are shown while they arrive.
    let statementCount = 0;
    const arriving = arrivingRows(() => latest.current, tabId);
    const showRows = (statement: string, stored: StoredResult): void => {
      if (statementCount === 1 && !stopped) arriving.show(statement, stored);
    };
    whenStopped.catch(() => undefined);
    let finished = (): void => undefined;
    let executed: string[] | null = null;
    try {
      const outcome = await runStatements(
        {
          connectionId,
          database,
          text,
          dialect: dialectOfConnection(connection),
          timeRange: current.selectedTimeRange ?? null,
          connection: connection ?? null,
        },
        {
          executeQuery: (request) => {
            runId = newRunId();
            return Promise.race([
              executeStatement(request, (stored) => showRows(request.query, stored), ending.signal, runId),
              whenStopped,
            ]);
          },
          began: (statements) => {
            statementCount = statements.length;
          },
          stopped: () => stopped,
          confirm: current.confirm,
          classifyError: current.classifyError ?? defaultClassify,
          requireConfirmationForDelete: controller.current.require_confirmation_for_delete,
          requireConfirmationForDrop: controller.current.require_confirmation_for_drop,
          allowDeleteStatements: controller.current.allow_delete_statements,
          allowDropStatements: controller.current.allow_drop_statements,
          allowDangerousOperations: controller.current.allow_dangerous_operations,
        },
      );
      if (outcome.kind === 'empty') {
        notify('warning', t('query:run_notice.no_statement', { defaultValue: '未找到有效的SQL语句' }));
        return;
      }
      if (outcome.kind === 'refused') {
        notify('error', outcome.refusal.title, outcome.refusal.message);
        return;
      }
      if (outcome.kind === 'cancelled') {
        arriving.undo();
        // A stop is confirmed by whoever asked for it.
        if (!stopped) notify('info', t('query:run_notice.cancelled', { defaultValue: '操作已取消' }));
        return;
      }
      logger.info(
        `[QueryExecutor] ${outcome.statements.length} 条语句，耗时 ${Math.round(performance.now() - started)}ms`,
      );
      const stored = outcome.results.map(storedOf);
      // The result is drawn first, on its own; the rest follows in the next frames, so that no
      // frame holds it all.
      latest.current.onUpdateTab(tabId, {
        queryResults: stored,
        queryResult: stored.length === 1 ? stored[0] : undefined,
        executedQueries: outcome.statements,
        executionTime: outcome.totalTime,
      });
      finishing.current = new Promise<void>((resolve) => (finished = resolve));
      await afterPaint();
      executed = outcome.statements;
      latest.current.onResults?.(tabId, stored, outcome.statements, outcome.totalTime);
      await afterPaint();
      const toast = runToast(outcome.results, outcome.totalTime);
      // A run that went well is a completion notice, which the notification settings switch.
      if (toast.type === 'success') showNotice('query_completion', 'success', toast.text);
      else notify(toast.type, toast.text);
      await afterPaint();
    } catch (error) {
      arriving.undo();
      logger.error('[QueryExecutor] 查询执行失败:', error);
      notify(
        'error',
        t('query:run_toast.failed', { error: userErrorText(error, 'query'), defaultValue: '查询执行失败: {{error}}' }),
      );
    } finally {
      running.current = false;
      stopRun.current = null;
      // One render of the toolbar for both.
      if (executed) setActualExecutedQueries(executed);
      setLoading(false);
      // The back end has recorded the run in its history; an open history list reloads.
      window.dispatchEvent(new CustomEvent('query-executed'));
      finishing.current = null;
      finished();
    }
  }, []);

  const stop = useCallback((): boolean => {
    if (!stopRun.current) return false;
    logger.info('[QueryExecutor] 用户停止了查询');
    stopRun.current();
    return true;
  }, []);

  const executeQueryWithContent = useCallback(
    async (tabId: string, statement: string, database: string): Promise<void> => {
      if (running.current) return;
      const current = latest.current;
      const tab = current.getTab(tabId);
      const connectionId = tab?.connectionId ?? current.activeConnectionId ?? undefined;
      if (!connectionId) {
        notify('warning', t('query:run_notice.need_connection', { defaultValue: '请先选择数据库连接' }));
        return;
      }
      if (!database) {
        notify('error', t('query:run_notice.empty_database', { defaultValue: '数据库名称为空，无法执行查询' }));
        return;
      }
      running.current = true;
      setLoading(true);
      const arriving = arrivingRows(() => latest.current, tabId);
      try {
        const query = statement.trim();
        const result = await executeStatement(
          { connectionId, database, query, language: dialectOfConnection(current.getConnection(connectionId)) },
          (stored) => arriving.show(query, stored),
        );
        const stored = [storedOf(result)];
        latest.current.onUpdateTab(tabId, {
          queryResults: stored,
          queryResult: stored[0],
          executedQueries: [statement.trim()],
          executionTime: result.executionTime ?? 0,
        });
        latest.current.onResults?.(tabId, stored, [statement.trim()], result.executionTime ?? 0);
        const toast = runToast([result], result.executionTime ?? 0);
        if (toast.type === 'success') showNotice('query_completion', 'success', toast.text);
        else notify(toast.type, toast.text);
      } catch (error) {
        arriving.undo();
        notify(
          'error',
          t('query:run_toast.failed', {
            error: userErrorText(error, 'query'),
            defaultValue: '查询执行失败: {{error}}',
          }),
        );
      } finally {
        running.current = false;
        setLoading(false);
        window.dispatchEvent(new CustomEvent('query-executed'));
      }
    },
    [],
  );

  return { loading, actualExecutedQueries, executeQuery, executeQueryWithContent, stop };
}
