// Insights of a large result, off the page's thread: the statistics and rules read every row.
import { CompactTable } from '@data';

import { computeInsights, type InsightRule } from './insights';

/** A large table's columns come one message each, so that no single copy holds up the page. */
export type InsightsRequest =
  | { id: number; column: unknown }
  | { id: number; columns: string[]; rowCount: number; totalTime: number; resultCount: number };

export interface InsightsAnswer {
  id: number;
  insights: InsightRule[];
}

const received: unknown[] = [];

self.onmessage = (event: MessageEvent<InsightsRequest>) => {
  const request = event.data;
  if ('column' in request) {
    received.push(request.column);
    return;
  }
  const { id, columns, rowCount, totalTime, resultCount } = request;
  const table = CompactTable.revive({ columns, rowCount, data: received.splice(0) });
  const insights = computeInsights(table, totalTime, resultCount);
  self.postMessage({ id, insights } satisfies InsightsAnswer);
};
