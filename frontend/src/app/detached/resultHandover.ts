// Query results cross between the main window and a detached tab window over a broadcast
// channel (structured clone, no size limit, nothing written to disk) instead of web storage.
// The sender keeps the results in memory until the other window asks for them.
//   main -> detached: `offerResults(tabId, results)` before opening the window; the detached
//   window calls `requestResults(tabId)` when it mounts.
//   detached -> main: `sendResultsBack(tabId, results)` before `reattach_tab`; the main window
//   calls `takeReturnedResults(tabId)` when the "reattach-tab" event arrives.
import { logger } from '@core';

export interface HandoverResults {
  queryResult?: unknown;
  queryResults?: unknown[];
  executedQueries?: string[];
  executionTime?: number;
}

const CHANNEL = 'tessaline-detached-tab-results';
const WAIT_MS = 3000;

type Message =
  | { type: 'request'; tabId: string; requestId: string }
  | { type: 'offer-answer'; tabId: string; requestId: string; results: HandoverResults | null }
  | { type: 'return'; tabId: string; requestId: string; results: HandoverResults }
  | { type: 'return-ack'; tabId: string; requestId: string };

const offered = new Map<string, HandoverResults>();
const returned = new Map<string, HandoverResults>();
const returnWaiters = new Map<string, Array<(results: HandoverResults | null) => void>>();
let channel: BroadcastChannel | null = null;

function newRequestId(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

function open(): BroadcastChannel | null {
  if (channel) return channel;
  if (typeof BroadcastChannel === 'undefined') return null;
  channel = new BroadcastChannel(CHANNEL);
  channel.addEventListener('message', (event: MessageEvent<Message>) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (message.type === 'request' && offered.has(message.tabId)) {
      const results = offered.get(message.tabId) ?? null;
      offered.delete(message.tabId);
      channel?.postMessage({
        type: 'offer-answer',
        tabId: message.tabId,
        requestId: message.requestId,
        results,
      } satisfies Message);
    } else if (message.type === 'return') {
      returned.set(message.tabId, message.results);
      channel?.postMessage({
        type: 'return-ack',
        tabId: message.tabId,
        requestId: message.requestId,
      } satisfies Message);
      for (const waiter of returnWaiters.get(message.tabId) ?? []) waiter(message.results);
      returnWaiters.delete(message.tabId);
    }
  });
  return channel;
}

function awaitMessage(predicate: (message: Message) => boolean): Promise<Message | null> {
  const opened = open();
  if (!opened) return Promise.resolve(null);
  const active: BroadcastChannel = opened;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      active.removeEventListener('message', onMessage);
      resolve(null);
    }, WAIT_MS);
    function onMessage(event: MessageEvent<Message>) {
      if (!predicate(event.data)) return;
      clearTimeout(timer);
      active.removeEventListener('message', onMessage);
      resolve(event.data);
    }
    active.addEventListener('message', onMessage);
  });
}

//! Main window: keeps results for the detached window of this tab to collect.
export function offerResults(tabId: string, results: HandoverResults): void {
  open();
  offered.set(tabId, results);
}

//! Detached window: the results the main window offered for this tab, or null.
export async function requestResults(tabId: string): Promise<HandoverResults | null> {
  const active = open();
  if (!active) return null;
  const requestId = newRequestId();
  const answer = awaitMessage((message) => message?.type === 'offer-answer' && message.requestId === requestId);
  active.postMessage({ type: 'request', tabId, requestId } satisfies Message);
  const message = await answer;
  return message && message.type === 'offer-answer' ? message.results : null;
}

//! Detached window: hands the results back and resolves once the main window has them.
export async function sendResultsBack(tabId: string, results: HandoverResults): Promise<boolean> {
  const active = open();
  if (!active) return false;
  const requestId = newRequestId();
  const ack = awaitMessage((message) => message?.type === 'return-ack' && message.requestId === requestId);
  active.postMessage({ type: 'return', tabId, requestId, results } satisfies Message);
  const ok = (await ack) !== null;
  if (!ok) logger.warn('❌ 结果未能移回主窗口:', tabId);
  return ok;
}

//! Main window: the results a detached window sent back for this tab (taken once), waiting a
//! moment when they are still on their way.
export async function takeReturnedResults(tabId: string, waitMs = 500): Promise<HandoverResults | null> {
  open();
  const ready = returned.get(tabId);
  if (ready) {
    returned.delete(tabId);
    return ready;
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      returnWaiters.delete(tabId);
      resolve(null);
    }, waitMs);
    returnWaiters.set(tabId, [
      ...(returnWaiters.get(tabId) ?? []),
      (results) => {
        clearTimeout(timer);
        returned.delete(tabId);
        resolve(results);
      },
    ]);
  });
}

//! Listens in this window (the main one) from the start, so returns are not missed.
export function startResultHandover(): void {
  open();
}
