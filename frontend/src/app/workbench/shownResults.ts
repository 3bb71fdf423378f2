// The results the workbench's result panel shows. Kept apart from the workbench's own state, so
// that a run's results redraw the panel alone, not the explorer, the toolbar and the editor.
import { create } from 'zustand';

import type { StoredResult } from '@query';

export interface WorkbenchResults {
  queryResult?: unknown;
  queryResults?: unknown[];
  executedQueries?: string[];
  executionTime?: number;
}

interface ShownResultsState {
  results: WorkbenchResults;
}

const NONE: WorkbenchResults = {};

export const useShownResultsStore = create<ShownResultsState>(() => ({ results: NONE }));

// Results this small are drawn in the frame their answer arrives in. A larger one, or rows still
// arriving, is rendered between frames: it must not hold up the page.
const AT_ONCE_ROWS = 10_000;

export function drawnAtOnce(results: WorkbenchResults): boolean {
  const list = results.queryResults ?? (results.queryResult ? [results.queryResult] : []);
  return list.every((entry) => {
    const result = entry as Partial<StoredResult> | undefined;
    return !result?.receiving && (result?.table?.rowCount ?? 0) <= AT_ONCE_ROWS;
  });
}

export function hasShownResults(results: WorkbenchResults): boolean {
  return !!results.queryResult || (results.queryResults?.length ?? 0) > 0;
}

export const shownResults = {
  single(result: unknown): void {
    useShownResultsStore.setState({ results: { queryResult: result } });
  },
  batch(list: unknown[], queries: string[], time: number): void {
    useShownResultsStore.setState({
      results: {
        queryResults: list,
        executedQueries: queries,
        executionTime: time,
        queryResult: list.length === 1 ? list[0] : undefined,
      },
    });
  },
  clear(): void {
    if (useShownResultsStore.getState().results !== NONE) useShownResultsStore.setState({ results: NONE });
  },
};
