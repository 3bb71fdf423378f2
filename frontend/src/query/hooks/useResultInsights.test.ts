import { renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { readQueryAnswer, type StoredResult } from '../utils/results';
import { useResultInsights } from './useResultInsights';

const resultOf = (values: unknown[][]): StoredResult =>
  readQueryAnswer(
    JSON.stringify({ results: [{ series: [{ name: 'cpu', columns: ['time', 'value'], values }] }], executionTime: 1 }),
  ).stored;

const STATEMENTS = ['SELECT * FROM cpu'];

describe('useResultInsights', () => {
  it('reads new results as pending in the render that shows them, then gives their insights', async () => {
    const first = [resultOf([['2026-01-01T00:00:00Z', 1]])];
    let renders = 0;
    const { result, rerender } = renderHook(
      ({ results, statements }: { results: StoredResult[]; statements: string[] }) => {
        renders += 1;
        return useResultInsights(results, statements, 1);
      },
      { initialProps: { results: first, statements: STATEMENTS } },
    );
    expect(result.current).toEqual({ blocks: [], pending: true });
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.blocks).toHaveLength(1);

    // Another run: pending at once, without a render of its own to say so.
    const before = renders;
    const next = [resultOf([['2026-01-01T00:00:01Z', 2]])];
    rerender({ results: next, statements: STATEMENTS });
    expect(result.current).toEqual({ blocks: [], pending: true });
    expect(renders).toBe(before + 1);
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.blocks[0]?.queryText).toBe(STATEMENTS[0]);
  });

  it('is not pending for statements that read no data', () => {
    const { result } = renderHook(() => useResultInsights([resultOf([])], ['CREATE DATABASE x'], 1));
    expect(result.current).toEqual({ blocks: [], pending: false });
  });
});
