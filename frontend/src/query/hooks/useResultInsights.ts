// The insights of every data result of a run (any SELECT, and Flux). Small results are looked at in idle time on the
// page; large ones in a worker, so that the page stays responsive while their rows are read.
import { useEffect, useMemo, useRef, useState } from 'react';

import { logger } from '@core';

import { computeInsights, type InsightRule, type ResultInsights } from '../utils/insights';
import { columnMessages } from '../utils/columnPieces';
import type { InsightsAnswer, InsightsRequest } from '../utils/insightsWorker';
import { beginResultWork } from '../utils/pageQuiet';
import { afterPaint } from './queryExecutor/statementRun';
import { isDataStatement, type StoredResult } from '../utils/results';

/** From this many cells on, a result's insights are computed in a worker. */
export const WORKER_CELLS = 200_000;

export interface ResultInsightsState {
  blocks: ResultInsights<InsightRule>[];
  pending: boolean;
}

let nextRequest = 1;

/** A column's long arrays are sent in pieces of this many items, and the page takes a turn after
 *  this many bytes copied. */
const PIECE_LENGTH = 131_072;
const TASK_BYTES = 2 * 1024 * 1024;

function inWorker(result: StoredResult, totalTime: number, resultCount: number): Promise<InsightRule[]> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('../utils/insightsWorker.ts', import.meta.url), { type: 'module' });
    const id = nextRequest++;
    worker.onmessage = (event: MessageEvent<InsightsAnswer>) => {
      if (event.data.id !== id) return;
      worker.terminate();
      resolve(event.data.insights);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message));
    };
    const { table } = result;
    void (async () => {
      // The copies begin in a task of their own, not in the commit of the result that asked for them.
      await nextTask();
      let sent = 0;
      for (let column = 0; column < table.columns.length; column += 1)
        for (const message of columnMessages(table.columnData(column), PIECE_LENGTH)) {
          const { bytes, transfer, ...rest } = message;
          worker.postMessage({ id, ...rest } satisfies InsightsRequest, transfer);
          sent += bytes;
          if (sent < TASK_BYTES) continue;
          // The page takes a turn between copies.
          sent = 0;
          await nextTask();
        }
      worker.postMessage({
        id,
        columns: [...table.columns],
        rowCount: table.rowCount,
        totalTime,
        resultCount,
      } satisfies InsightsRequest);
    })();
  });
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Once the frames that show the result are drawn, at an idle moment: made in the idle time of
 *  those frames, the insights of a few thousand rows would hold them back. */
async function onIdle(): Promise<void> {
  await afterPaint();
  await afterPaint();
  await new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(undefined), { timeout: 500 });
    else setTimeout(resolve, 0);
  });
}

/** What the panel shows of results whose insights are not made yet: pending while any are to come. */
function waitingFor(results: readonly StoredResult[], statements: readonly string[]): ResultInsightsState {
  return {
    blocks: [],
    pending: results.some((result, index) => result.receiving || isDataStatement(statements[index])),
  };
}

export function useResultInsights(
  results: readonly StoredResult[],
  statements: readonly string[],
  executionTime: number,
): ResultInsightsState {
  // The insights made, by the results they were made of (not holding on to them). New results read
  // as pending in the render that shows them: an effect that said so would render the whole panel
  // a second time.
  const made = useRef(new WeakMap<readonly StoredResult[], ResultInsightsState>());
  const [, setMadeCount] = useState(0);
  useEffect(() => {
    let cancelled = false;
    // Rows still arriving are looked at once they are all in.
    if (results.some((result) => result.receiving)) return undefined;
    const selected = results
      .map((result, queryIndex) => ({ result, queryIndex }))
      .filter(({ queryIndex }) => isDataStatement(statements[queryIndex]));
    if (selected.length === 0) return undefined;
    const endWork = beginResultWork();
    void (async () => {
      const blocks: ResultInsights<InsightRule>[] = [];
      for (const { result, queryIndex } of selected) {
        let insights: InsightRule[] = [];
        if (!result.error && result.table.rowCount > 0) {
          const cells = result.table.rowCount * result.table.columns.length;
          try {
            if (cells >= WORKER_CELLS && typeof Worker === 'function') {
              insights = await inWorker(result, executionTime, results.length);
            } else {
              await onIdle();
              if (cancelled) return;
              insights = computeInsights(result.table, executionTime, results.length);
            }
          } catch (error) {
            logger.warn('⚠️ [ResultInsights] 洞察计算失败:', error);
          }
        }
        if (cancelled) return;
        blocks.push({ queryIndex, queryText: statements[queryIndex] ?? '', insights });
      }
      made.current.set(results, { blocks, pending: false });
      setMadeCount((count) => count + 1);
    })().finally(endWork);
    return () => {
      cancelled = true;
      endWork();
    };
  }, [results, statements, executionTime]);
  // Memoized by the results: a panel that renders again for another reason gets the same state.
  const waiting = useMemo(() => waitingFor(results, statements), [results, statements]);
  return made.current.get(results) ?? waiting;
}
