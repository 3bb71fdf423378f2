// A run of a query tab's text or selection, one at a time: its checks, its statements, and its
// result drawn before the rest of the run finishes.
import type { MutableRefObject } from 'react';

import { logger } from '@core';
import { t } from '@i18n';

import { preloadResultViews } from '../../components/deferred';
import { dialectOfConnection } from '../../utils/dialects';
import { runStatements, runToast, type RunOutcome } from '../../utils/execution';
import { beginResultWork } from '../../utils/pageQuiet';
import { notify } from '../../utils/notify';
import type { StoredResult } from '../../utils/results';
import type { ControllerSettings } from '../useControllerSettings';
import type { ExecutorConnection, QueryExecutorOptions } from './types';
import {
  afterPaint,
  arrivingRows,
  defaultClassify,
  executeStatement,
  impliedDatabase,
  notifyRunFailure,
  showRunToast,
  stopSwitch,
  storedOf,
} from './statementRun';

export interface RunRefs {
  running: MutableRefObject<boolean>;
  // Set while a run whose result is drawn finishes the rest (its marks, its notice, its history).
  finishing: MutableRefObject<Promise<void> | null>;
  stopRun: MutableRefObject<(() => void) | null>;
  latest: MutableRefObject<QueryExecutorOptions>;
  controller: MutableRefObject<ControllerSettings>;
  setLoading(loading: boolean): void;
}

interface RunTarget {
  connectionId: string;
  database: string;
  text: string;
  connection: ExecutorConnection | undefined;
}

/** What a run of the tab goes to and runs, or null when something is missing (a notice says what). */
function runTarget(current: QueryExecutorOptions, tabId: string, selectedText?: string | null): RunTarget | null {
  const tab = current.getTab(tabId);
  if (!tab || tab.type !== 'query') {
    notify('warning', t('query:run_notice.need_query_tab', { defaultValue: '请选择一个查询标签页' }));
    return null;
  }
  const connectionId = tab.connectionId ?? current.activeConnectionId ?? undefined;
  if (!connectionId) {
    notify('warning', t('query:run_notice.need_connection', { defaultValue: '请先选择数据库连接' }));
    return null;
  }
  const typed = selectedText && selectedText.trim() !== '' ? selectedText : tab.content;
  // A Flux text names its bucket itself, an IoTDB statement its paths: they run without one picked.
  const implied = tab.database ? null : impliedDatabase(current.getConnection(connectionId), typed);
  const database = tab.database || implied || '';
  if (!tab.database && implied === null) {
    notify('warning', t('query:run_notice.need_database', { defaultValue: '请先选择数据库' }));
    return null;
  }
  const text = selectedText && selectedText.trim() !== '' ? selectedText : tab.content.trim();
  if (text.trim() === '') {
    notify('warning', t('query:run_notice.need_statement', { defaultValue: '请输入查询语句' }));
    return null;
  }
  return { connectionId, database, text, connection: current.getConnection(connectionId) };
}

function runGuards(current: QueryExecutorOptions, controller: ControllerSettings) {
  return {
    confirm: current.confirm,
    classifyError: current.classifyError ?? defaultClassify,
    requireConfirmationForDelete: controller.require_confirmation_for_delete,
    requireConfirmationForDrop: controller.require_confirmation_for_drop,
    allowDeleteStatements: controller.allow_delete_statements,
    allowDropStatements: controller.allow_drop_statements,
    allowDangerousOperations: controller.allow_dangerous_operations,
  };
}

/** The notice of a run that ran nothing; false when it ran to the end. */
function endedEarly(outcome: RunOutcome, undo: () => void, stopped: boolean): boolean {
  if (outcome.kind === 'empty') {
    notify('warning', t('query:run_notice.no_statement', { defaultValue: '未找到有效的SQL语句' }));
    return true;
  }
  if (outcome.kind === 'refused') {
    notify('error', outcome.refusal.title, outcome.refusal.message);
    return true;
  }
  if (outcome.kind === 'cancelled') {
    undo();
    // A stop is confirmed by whoever asked for it.
    if (!stopped) notify('info', t('query:run_notice.cancelled', { defaultValue: '操作已取消' }));
    return true;
  }
  return false;
}

type DoneOutcome = Extract<RunOutcome, { kind: 'done' }>;

// The result is drawn first, on its own; the rest follows in the next frames, so that no frame
// holds it all.
async function drawOutcome(refs: RunRefs, tabId: string, outcome: DoneOutcome, finishing: () => void): Promise<void> {
  const stored: StoredResult[] = outcome.results.map(storedOf);
  refs.latest.current.onUpdateTab(tabId, {
    queryResults: stored,
    queryResult: stored.length === 1 ? stored[0] : undefined,
    executedQueries: outcome.statements,
    executionTime: outcome.totalTime,
  });
  finishing();
  await afterPaint();
  refs.latest.current.onResults?.(tabId, stored, outcome.statements, outcome.totalTime);
  await afterPaint();
  showRunToast(runToast(outcome.results, outcome.totalTime));
  await afterPaint();
}

export async function runTab(refs: RunRefs, tabId: string, selectedText?: string | null): Promise<void> {
  // The run key and the button share this guard: a second run never starts while one is on. One
  // pressed while the last run only finishes starts after it.
  while (refs.finishing.current) await refs.finishing.current;
  if (refs.running.current) return;
  const current = refs.latest.current;
  const target = runTarget(current, tabId, selectedText);
  if (!target) return;
  refs.running.current = true;
  refs.setLoading(true);
  // Work that only prepares for later waits for the run, and gives way to it.
  const endWork = beginResultWork();
  // The result's screens load while the server answers, not after its first rows are in.
  preloadResultViews();
  const started = performance.now();
  const stop = stopSwitch(refs.stopRun);
  // The rows of a single statement's answer are shown while they arrive.
  let statementCount = 0;
  const arriving = arrivingRows(() => refs.latest.current, tabId);
  const showRows = (statement: string, stored: StoredResult): void => {
    if (statementCount === 1 && !stop.stopped()) arriving.show(statement, stored);
  };
  let finished = (): void => undefined;
  try {
    const { connectionId, database, text, connection } = target;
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
        executeQuery: (request) =>
          stop.race((signal, runId) =>
            executeStatement(request, (stored) => showRows(request.query, stored), signal, runId),
          ),
        began: (statements) => {
          statementCount = statements.length;
        },
        stopped: stop.stopped,
        ...runGuards(current, refs.controller.current),
      },
    );
    if (endedEarly(outcome, arriving.undo, stop.stopped()) || outcome.kind !== 'done') return;
    logger.info(
      `[QueryExecutor] ${outcome.statements.length} 条语句，耗时 ${Math.round(performance.now() - started)}ms`,
    );
    await drawOutcome(refs, tabId, outcome, () => {
      refs.finishing.current = new Promise<void>((resolve) => (finished = resolve));
    });
  } catch (error) {
    arriving.undo();
    logger.error('[QueryExecutor] 查询执行失败:', error);
    notifyRunFailure(error);
  } finally {
    refs.running.current = false;
    refs.stopRun.current = null;
    refs.setLoading(false);
    endWork();
    // The back end has recorded the run in its history; an open history list reloads.
    window.dispatchEvent(new CustomEvent('query-executed'));
    refs.finishing.current = null;
    finished();
  }
}

/** Runs one given statement on a database, not the tab's text. */
export async function runStatementOn(refs: RunRefs, tabId: string, statement: string, database: string): Promise<void> {
  if (refs.running.current) return;
  const current = refs.latest.current;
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
  refs.running.current = true;
  refs.setLoading(true);
  const endWork = beginResultWork();
  const arriving = arrivingRows(() => refs.latest.current, tabId);
  try {
    const query = statement.trim();
    const result = await executeStatement(
      { connectionId, database, query, language: dialectOfConnection(current.getConnection(connectionId)) },
      (stored) => arriving.show(query, stored),
    );
    const stored = [storedOf(result)];
    refs.latest.current.onUpdateTab(tabId, {
      queryResults: stored,
      queryResult: stored[0],
      executedQueries: [statement.trim()],
      executionTime: result.executionTime ?? 0,
    });
    refs.latest.current.onResults?.(tabId, stored, [statement.trim()], result.executionTime ?? 0);
    showRunToast(runToast([result], result.executionTime ?? 0));
  } catch (error) {
    arriving.undo();
    notifyRunFailure(error);
  } finally {
    refs.running.current = false;
    refs.setLoading(false);
    endWork();
    window.dispatchEvent(new CustomEvent('query-executed'));
  }
}
