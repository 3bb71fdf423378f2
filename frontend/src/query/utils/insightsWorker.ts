// Insights of a large result, off the page's thread: the statistics and rules read every row.
import { CompactTable } from '@data';

import { computeInsights, type InsightRule } from './insights';

export interface InsightsRequest {
  id: number;
  table: unknown;
  totalTime: number;
  resultCount: number;
}

export interface InsightsAnswer {
  id: number;
  insights: InsightRule[];
}

self.onmessage = (event: MessageEvent<InsightsRequest>) => {
  const { id, table, totalTime, resultCount } = event.data;
  const insights = computeInsights(CompactTable.revive(table), totalTime, resultCount);
  (self as unknown as Worker).postMessage({ id, insights } satisfies InsightsAnswer);
};
