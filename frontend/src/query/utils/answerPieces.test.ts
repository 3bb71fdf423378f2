import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AnswerWorkerReply, AnswerWorkerRequest } from './answerWorker';
import { compactResult } from './results';

// A stand-in for the answer worker: what the page sends is kept, and the test answers for it.
class FakeWorker {
  static made: FakeWorker[] = [];
  sent: AnswerWorkerRequest[] = [];
  onmessage: ((event: { data: AnswerWorkerReply }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: AnswerWorkerRequest): void {
    this.sent.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: AnswerWorkerReply): void {
    this.onmessage?.({ data });
  }
}

function storedOf(rows: number) {
  const values = Array.from({ length: rows }, (_, row) => [`2026-01-01T00:00:0${row % 10}Z`, row]);
  return compactResult({ results: [{ series: [{ name: 'm', columns: ['time', 'v'], values }] }] });
}

async function freshModule() {
  vi.resetModules();
  return import('./answerPieces');
}

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
});
afterEach(() => vi.unstubAllGlobals());

describe('the rows of an answer while it arrives', () => {
  // The rows so far are drawn only while the rest is still on the way: once the whole answer is
  // in, its end follows and drawing them first would only hold it up.
  const cases: [string, boolean, number][] = [
    ['before the whole answer is in', false, 1],
    ['after the whole answer is in', true, 0],
  ];
  it.each(cases)('rows so far that come %s are drawn %#', async (_name, finishedFirst, drawn) => {
    const { queryAnswerPieces } = await freshModule();
    const onRows = vi.fn();
    const reader = queryAnswerPieces(onRows);
    const worker = FakeWorker.made[0] as FakeWorker;
    reader.push(new TextEncoder().encode('{"results":'));
    const whole = finishedFirst ? reader.finish() : null;
    worker.reply({ kind: 'partial', stored: storedOf(500) });
    const done = whole ?? reader.finish();
    const final = storedOf(1_000);
    worker.reply({ kind: 'done', result: final.summary, stored: final });
    const answer = await done;
    expect(onRows).toHaveBeenCalledTimes(drawn);
    expect(answer.stored.table.rowCount).toBe(1_000);
  });
});

describe('the answer reader warmed at idle', () => {
  it('keeps its worker for the first real answer', async () => {
    const { queryAnswerPieces, warmAnswerReader } = await freshModule();
    const warmed = warmAnswerReader('{"results":[]}');
    const worker = FakeWorker.made[0] as FakeWorker;
    expect(worker.sent.map((message) => message.kind)).toEqual(['piece', 'end']);
    const stored = storedOf(3);
    worker.reply({ kind: 'done', result: stored.summary, stored });
    await warmed;
    queryAnswerPieces();
    expect(FakeWorker.made).toHaveLength(1);
    expect(worker.terminated).toBe(false);
  });
});
