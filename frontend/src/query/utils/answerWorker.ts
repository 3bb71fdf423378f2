// Reads a large query answer off the page's thread as its pieces arrive: the rows are parsed while
// the rest is on the way, the first rows go to the page as soon as a screen of them is in, more
// while they keep coming, and the whole result, its rows once by column, at the end. The table's
// typed arrays are handed over, not copied. After a whole answer the worker may read another.
import { queryResultOf, streamedCallFailure, type FailureRecord } from '@core';
import type { CellValue } from '@data';

import { AnswerScanner } from './answerScanner';
import { compactResult, type QueryResult, type StoredResult } from './results';

export type AnswerWorkerRequest = { kind: 'piece'; piece: ArrayBuffer } | { kind: 'end' };

export type AnswerWorkerReply =
  | { kind: 'partial'; stored: StoredResult }
  | { kind: 'progress'; rows: number }
  | { kind: 'done'; result: QueryResult; stored: StoredResult }
  | { kind: 'failed'; error: string; refused: false }
  /** The call's failure the answer ends with: its record, or the bare text of an older back end. */
  | { kind: 'failed'; error: string | FailureRecord; refused: true };

/** The first rows go to the page once this many are in (a screen and more). */
const FIRST_ROWS = 500;
/** Later shows of the rows in so far: at most this often, and only once their number has doubled. */
const SHOW_EVERY_MS = 1000;
/** Nor past this many rows: a show the page has let go of may stay in memory a while. */
const SHOW_AT_MOST = 262_144;
/** How often the page hears how many rows are in. */
const COUNT_EVERY_MS = 250;

/** The buffers of a table's typed arrays, to hand them over with the message. */
function buffersOf(stored: StoredResult): ArrayBuffer[] {
  const buffers: ArrayBuffer[] = [];
  for (let index = 0; index < stored.table.columns.length; index += 1) {
    const column = stored.table.columnData(index);
    if (!column || typeof column !== 'object') continue;
    for (const value of Object.values(column))
      if (ArrayBuffer.isView(value) && value.buffer instanceof ArrayBuffer) buffers.push(value.buffer);
  }
  return buffers;
}

function reply(message: AnswerWorkerReply): void {
  const transfer = message.kind === 'partial' || message.kind === 'done' ? buffersOf(message.stored) : [];
  // In a worker `self` is the worker's scope; its postMessage takes the same options.
  self.postMessage(message, { transfer });
}

// One answer at a time; once one is done the worker reads the next from a clean start, its code
// already compiled.
let decoder = new TextDecoder();
let scanner = new AnswerScanner();
let shown = 0;
let shownAt = 0;
let counted = 0;
let countedAt = 0;
let failed = false;

function nextAnswer(): void {
  decoder = new TextDecoder();
  scanner = new AnswerScanner();
  shown = 0;
  shownAt = 0;
  counted = 0;
  countedAt = 0;
}

function fail(error: unknown): void {
  failed = true;
  reply({ kind: 'failed', error: error instanceof Error ? error.message : String(error), refused: false });
}

/** Shows the rows in so far when there are enough new ones to be worth it, else says how many. */
function showRows(): void {
  const head = scanner.firstSeries;
  const rows = scanner.firstRows;
  if (!head || rows.length < FIRST_ROWS) return;
  const now = performance.now();
  if (shown === 0 || (rows.length >= shown * 2 && rows.length <= SHOW_AT_MOST && now - shownAt >= SHOW_EVERY_MS)) {
    const stored = compactResult({ results: [{ series: [{ ...head, values: rows as CellValue[][] }] }] });
    shown = rows.length;
    shownAt = now;
    counted = rows.length;
    countedAt = now;
    reply({ kind: 'partial', stored });
  } else if (rows.length > counted && now - countedAt >= COUNT_EVERY_MS) {
    counted = rows.length;
    countedAt = now;
    reply({ kind: 'progress', rows: rows.length });
  }
}

function finish(): void {
  scanner.push(decoder.decode());
  const answer = scanner.finish() as Record<string, unknown> | null;
  // A failure after the first piece ends the answer with its record as the last member.
  const failure = answer && typeof answer === 'object' ? streamedCallFailure(answer.streamError) : undefined;
  if (failure !== undefined) {
    reply({ kind: 'failed', error: typeof failure === 'string' ? failure : failure.record, refused: true });
    return;
  }
  if (!answer || typeof answer !== 'object') throw new SyntaxError('The answer is no query result');
  const result = queryResultOf<QueryResult>(answer);
  const stored = compactResult(result);
  nextAnswer();
  reply({ kind: 'done', result: stored.summary, stored });
}

self.onmessage = (event: MessageEvent<AnswerWorkerRequest>) => {
  if (failed) return;
  try {
    if (event.data.kind === 'piece') {
      scanner.push(decoder.decode(event.data.piece, { stream: true }));
      showRows();
    } else finish();
  } catch (error) {
    fail(error);
  }
};
