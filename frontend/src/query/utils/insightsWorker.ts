// Insights of a large result, off the page's thread: the statistics and rules read every row.
import { CompactTable } from '@data';

import { ColumnAssembly, type PieceArray } from './columnPieces';
import { computeInsights, type InsightRule } from './insights';

/** A large table's columns come one message each, their long arrays in pieces before them, so
 *  that no single copy holds up the page. */
export type InsightsRequest =
  | { id: number; key: string; piece: PieceArray }
  | { id: number; column: unknown }
  | { id: number; columns: string[]; rowCount: number; totalTime: number; resultCount: number };

export interface InsightsAnswer {
  id: number;
  insights: InsightRule[];
}

const received: unknown[] = [];
const assembly = new ColumnAssembly();

self.onmessage = (event: MessageEvent<InsightsRequest>) => {
  const request = event.data;
  if ('piece' in request) {
    assembly.add(request.key, request.piece);
    return;
  }
  if ('column' in request) {
    received.push(assembly.column(request.column));
    return;
  }
  const { id, columns, rowCount, totalTime, resultCount } = request;
  const table = CompactTable.revive({ columns, rowCount, data: received.splice(0) });
  const insights = computeInsights(table, totalTime, resultCount);
  self.postMessage({ id, insights } satisfies InsightsAnswer);
};
