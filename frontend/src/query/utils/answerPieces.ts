// The page's side of reading a large query answer in a worker: pieces go over as they arrive
// (handed over, not copied), the rows in so far come back for the grid, and the result at the end.
import { streamedCallFailure, type AnswerPieces } from '@core';

import type { AnswerWorkerReply, AnswerWorkerRequest } from './answerWorker';
import { reviveStoredResult, RowsArriving, type QueryResult, type StoredResult } from './results';

export interface ReadAnswer {
  result: QueryResult;
  stored: StoredResult;
}

function ownBuffer(piece: Uint8Array): ArrayBuffer {
  if (piece.byteOffset === 0 && piece.byteLength === piece.buffer.byteLength && piece.buffer instanceof ArrayBuffer)
    return piece.buffer;
  return piece.slice().buffer as ArrayBuffer;
}

// A worker that read a whole answer reads the next one: its code is compiled by then, which a new
// worker's is not. One that read a large answer goes, and its memory with it.
const KEEP_WORKER_UP_TO_BYTES = 16 * 1024 * 1024;
let spareWorker: Worker | null = null;

function takeWorker(): Worker {
  const worker = spareWorker ?? new Worker(new URL('./answerWorker.ts', import.meta.url), { type: 'module' });
  spareWorker = null;
  return worker;
}

/** Has a spare worker read `answer` while the page is idle, so that the first real answer finds its
 *  code compiled; the worker is then kept for that answer. */
export function warmAnswerReader(answer: string): Promise<void> {
  if (spareWorker) return Promise.resolve();
  const reader = queryAnswerPieces();
  const bytes = new TextEncoder().encode(answer);
  reader.push(bytes);
  return reader.finish().then(
    () => undefined,
    () => undefined,
  );
}

/** Reads an `execute_query` answer in pieces; `onRows` gets the rows in so far while it arrives. */
export function queryAnswerPieces(onRows?: (stored: StoredResult) => void): AnswerPieces<ReadAnswer> {
  const worker = takeWorker();
  let settle: { resolve(answer: ReadAnswer): void; reject(error: unknown): void } | null = null;
  let outcome: { answer?: ReadAnswer; error?: unknown } | null = null;
  let bytes = 0;
  const arriving = new RowsArriving();
  const end = (result: { answer?: ReadAnswer; error?: unknown }): void => {
    if (outcome) return;
    outcome = result;
    worker.onmessage = null;
    worker.onerror = null;
    // Only a worker that answered the end it was sent has nothing of this answer still to read.
    if (result.answer && bytes <= KEEP_WORKER_UP_TO_BYTES && !spareWorker) spareWorker = worker;
    else worker.terminate();
    if (!settle) return;
    if (result.answer) settle.resolve(result.answer);
    else settle.reject(result.error);
  };
  worker.onmessage = (event: MessageEvent<AnswerWorkerReply>) => {
    const reply = event.data;
    if (reply.kind === 'partial') {
      // Once the whole answer is in, its end is on the way: the rows so far would be drawn for nothing.
      if (outcome || settle) return;
      const stored = reviveStoredResult(reply.stored);
      if (!stored) return;
      arriving.set(stored.table.rowCount);
      onRows?.({ ...stored, receiving: arriving });
    } else if (reply.kind === 'progress') arriving.set(reply.rows);
    else if (reply.kind === 'done') {
      const stored = reviveStoredResult(reply.stored) as StoredResult;
      end({ answer: { result: reply.result, stored } });
    } else end({ error: reply.refused ? streamedCallFailure(reply.error) : new Error(reply.error) });
  };
  worker.onerror = (event) => {
    event.preventDefault();
    end({ error: new Error(event.message || 'The answer could not be read') });
  };
  const send = (message: AnswerWorkerRequest, transfer: Transferable[] = []): void => {
    if (!outcome) worker.postMessage(message, transfer);
  };
  return {
    push(piece) {
      bytes += piece.byteLength;
      const buffer = ownBuffer(piece);
      send({ kind: 'piece', piece: buffer }, [buffer]);
    },
    finish() {
      send({ kind: 'end' });
      return new Promise<ReadAnswer>((resolve, reject) => {
        settle = { resolve, reject };
        if (outcome?.answer) resolve(outcome.answer);
        else if (outcome) reject(outcome.error);
      });
    },
    cancel() {
      end({ error: new Error('cancelled') });
    },
  };
}
