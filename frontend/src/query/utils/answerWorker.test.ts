import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import type { AnswerWorkerReply, AnswerWorkerRequest } from './answerWorker';
import { reviveStoredResult } from './results';

// The worker's scope, as the module sees it in a worker: what it posts is kept.
const posted: AnswerWorkerReply[] = [];
const scope = self as unknown as {
  onmessage: ((event: { data: AnswerWorkerRequest }) => void) | null;
  postMessage: (message: AnswerWorkerReply) => void;
};
let postMessage: typeof scope.postMessage;

beforeAll(async () => {
  postMessage = scope.postMessage;
  scope.postMessage = vi.fn((message: AnswerWorkerReply) => posted.push(message));
  await import('./answerWorker');
});
afterAll(() => {
  scope.postMessage = postMessage;
  scope.onmessage = null;
});

function answerOf(name: string, rows: number): string {
  const values = Array.from({ length: rows }, (_, row) => [
    `2026-01-01T00:00:${String(row % 60).padStart(2, '0')}Z`,
    row,
  ]);
  return JSON.stringify({ results: [{ series: [{ name, columns: ['time', 'v'], values }] }], data: 'results' });
}

/** Sends one answer in pieces of `size` bytes and its end; the replies it got. */
function read(text: string, size: number): AnswerWorkerReply[] {
  const from = posted.length;
  const bytes = new TextEncoder().encode(text);
  for (let at = 0; at < bytes.length; at += size) {
    const piece = bytes.slice(at, at + size).buffer;
    scope.onmessage?.({ data: { kind: 'piece', piece } });
  }
  scope.onmessage?.({ data: { kind: 'end' } });
  return posted.slice(from);
}

function rowsOf(reply: AnswerWorkerReply | undefined): { name: unknown; values: unknown[] } {
  if (reply?.kind !== 'done') throw new Error(`no done reply: ${JSON.stringify(reply)}`);
  const stored = reviveStoredResult(reply.stored);
  if (!stored) throw new Error('no stored result');
  const { table } = stored;
  return {
    name: stored.summary.results?.[0]?.series?.[0]?.name,
    values: Array.from({ length: table.rowCount }, (_, row) => table.cell(row, 1)),
  };
}

describe('the answer worker reads one answer after another', () => {
  // Each answer read after others holds its own rows only, whatever was read before it; cut
  // into pieces across rows, and with first rows shown while the big one arrived.
  const answers: [string, number, number][] = [
    ['big', 1_200, 4_096],
    ['small', 3, 7],
    ['middle', 600, 1_000],
    ['whole', 10, 1 << 20],
  ];
  it('keeps nothing of an answer for the next', () => {
    for (const [name, rows, size] of answers) {
      const replies = read(answerOf(name, rows), size);
      const done = replies.find((reply) => reply.kind === 'done');
      const { name: readName, values } = rowsOf(done);
      expect(readName).toBe(name);
      expect(values).toEqual(Array.from({ length: rows }, (_, row) => row));
      expect(replies.filter((reply) => reply.kind === 'failed')).toEqual([]);
    }
  });
});
