// The page's side of the program's IPC: call a command by name, listen to back-end events, know
// this window's label. Two transports, picked when the module loads:
// - the desktop window injects `__TESSALINE_IPC__` ({key, label}) before any page script and
//   pushes events by calling its `dispatch`;
// - browser mode serves the page at http://127.0.0.1:PORT/#key=KEY; the key is taken out of the
//   address and kept for the tab's session, and events come over one event stream.
// Both send calls as POST /ipc/<command> with the invoke key.
import { FAILURE_HEADER, refusedCall, streamedCallFailure, type BackendFailure } from './failure';
import { errorText as pageErrorText } from '../errors/errorTexts';
import { parseAnswer } from './losslessJson';

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;
export type InvokeArgs = Record<string, unknown>;

export interface IpcBridge {
  key: string;
  label: string;
  dispatch?: (event: string, payload: unknown) => void;
}

declare global {
  interface Window {
    __TESSALINE_IPC__?: IpcBridge;
  }
}

export type TransportKind = 'window' | 'browser';

interface Transport {
  kind: TransportKind;
  bridge: IpcBridge;
}

const KEY_STORAGE = 'tessaline-ipc-key';
const LABEL_STORAGE = 'tessaline-window-label';
const DEFAULT_LABEL = 'main';

const handlers = new Map<string, Set<EventHandler>>();

function fanOut(event: string, payload: unknown): void {
  const registered = handlers.get(event);
  if (!registered) return;
  for (const handler of [...registered]) {
    try {
      handler({ event, payload });
    } catch (error) {
      // One failing handler must not keep the event from the others; the page's error
      // handlers still see the failure.
      setTimeout(() => {
        throw error;
      });
    }
  }
}

function readStorage(name: string): string | null {
  try {
    return window.sessionStorage.getItem(name);
  } catch {
    return null;
  }
}

function writeStorage(name: string, value: string): void {
  try {
    window.sessionStorage.setItem(name, value);
  } catch {
    // Without session storage a reload loses the key; the current page still works.
  }
}

//! Takes `key` (and `label`) out of the address fragment so the key is not left in view or in
//! the history, and keeps them for reloads and in-page routes.
function takeKeyFromAddress(): { key: string | null; label: string | null } {
  const fragment = new URLSearchParams(window.location.hash.slice(1));
  const key = fragment.get('key');
  const label = fragment.get('label');
  if (key === null && label === null) return { key: null, label: null };
  fragment.delete('key');
  fragment.delete('label');
  const rest = fragment.toString();
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', pathname + search + (rest ? `#${rest}` : ''));
  if (key) writeStorage(KEY_STORAGE, key);
  if (label) writeStorage(LABEL_STORAGE, label);
  return { key, label };
}

function setUpTransport(): Transport | null {
  if (typeof window === 'undefined') return null;
  const injected = window.__TESSALINE_IPC__;
  if (injected && typeof injected.key === 'string' && injected.key !== '') {
    injected.dispatch = fanOut;
    return { kind: 'window', bridge: injected };
  }
  if (window.location.protocol !== 'http:') return null;
  const fromAddress = takeKeyFromAddress();
  const key = fromAddress.key || readStorage(KEY_STORAGE);
  if (!key) return null;
  const label = fromAddress.label || readStorage(LABEL_STORAGE) || DEFAULT_LABEL;
  const bridge: IpcBridge = { key, label };
  window.__TESSALINE_IPC__ = bridge;
  return { kind: 'browser', bridge };
}

const transport = setUpTransport();

function requireTransport(): Transport {
  if (!transport) throw new Error('Not running inside Tessaline: no IPC transport on this page');
  return transport;
}

function errorText(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

//! An answer sent in pieces as the back end wrote it. A failure after the first piece ends the
//! answer with a last member "streamError" holding the failure's record, read as the call's failure
//! like any other (before the answer is parsed, so any parse may read the rest).
const STREAMED_HEADER = 'X-Ipc-Streamed';
const STREAM_ERROR_MEMBER = ',"streamError":';
const STREAM_ERROR_TAIL = 1024 * 1024;

//! The failure a streamed answer ends with, if any. Outside a JSON string the member's text can
//! only be structure, and the answer's own members never end it.
function streamedFailure(text: string): BackendFailure | string | undefined {
  if (!text.endsWith('}')) return undefined;
  const tail = text.length > STREAM_ERROR_TAIL ? text.slice(-STREAM_ERROR_TAIL) : text;
  const at = tail.lastIndexOf(STREAM_ERROR_MEMBER);
  if (at < 0) return undefined;
  try {
    return streamedCallFailure(JSON.parse(tail.slice(at + STREAM_ERROR_MEMBER.length, -1)));
  } catch {
    return undefined;
  }
}

/** Reads a large answer as its pieces arrive, and gives the answer once the last is in. */
export interface AnswerPieces<R> {
  push(piece: Uint8Array): void;
  /** The answer read; rejects with the command's own error text when the answer ends in one. */
  finish(): Promise<R>;
  /** The answer will not be read to its end: let go of what was read. */
  cancel(): void;
}

/** How a call's answer is read: whole, or a large one in pieces as it arrives. */
export interface AnswerReader<R> {
  whole(text: string): R;
  pieces?(): AnswerPieces<R>;
  /** Ends the call, and the answer's reading, when it fires. */
  signal?: AbortSignal;
}

/** Answers sent in pieces, and whole ones this large or larger, go to a reader's `pieces`. */
const PIECES_FROM = 1024 * 1024;

function readInPieces(response: Response): boolean {
  if (!response.body) return false;
  if (response.headers.get(STREAMED_HEADER) !== null) return true;
  // The window's whole answers carry no length: they are read whole, as they were sent.
  const length = Number(response.headers.get('Content-Length') ?? Number.NaN);
  return Number.isFinite(length) && length >= PIECES_FROM;
}

async function readPieces<R>(command: string, response: Response, pieces: AnswerPieces<R>): Promise<R> {
  const reader = (response.body as ReadableStream<Uint8Array>).getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
    }
  } catch (error) {
    pieces.cancel();
    if (error instanceof DOMException && error.name === 'AbortError') throw error;
    throw new Error(`The answer of ${command} broke off`, { cause: error });
  }
  return pieces.finish();
}

//! Calls a back-end command. Resolves with its JSON answer (read by `parse`, the lossless parse
//! unless told, or by an answer reader); rejects with the command's own error text (a plain string,
//! or a BackendFailure that holds it with its record), or with an Error when the call was refused
//! or never arrived.
export async function invoke<T = unknown>(
  command: string,
  args?: InvokeArgs,
  parse: ((text: string) => unknown) | AnswerReader<unknown> = parseAnswer,
): Promise<T> {
  const { bridge } = requireTransport();
  const reader = typeof parse === 'function' ? { whole: parse } : parse;
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      'X-Invoke-Key': bridge.key,
      'X-Window-Label': bridge.label,
    },
    body: JSON.stringify(args ?? {}),
    ...(reader.signal ? { signal: reader.signal } : {}),
  }).catch((error: unknown) => {
    // The call never arrived (the program is gone, or the page is offline): said in the page's
    // language rather than in the browser's words; a cancelled call stays a cancel.
    if (error instanceof DOMException && error.name === 'AbortError') throw error;
    throw new Error(pageErrorText('networkError'), { cause: error });
  });
  if (response.status === 200 && reader.pieces && readInPieces(response)) {
    return (await readPieces(command, response, reader.pieces())) as T;
  }
  const body = await response.text();
  if (response.status === 200) {
    if (response.headers.get(STREAMED_HEADER) !== null) {
      const failure = streamedFailure(body);
      if (failure !== undefined) throw failure;
    }
    return (body === '' ? null : reader.whole(body)) as T;
  }
  if (response.status === 403) throw new Error(`The call of ${command} was refused (HTTP 403)`);
  throw refusedCall(errorText(body), response.headers.get(FAILURE_HEADER));
}

export interface BodyCallOptions {
  /** Bytes of the body sent so far, and its size. */
  onProgress?: (sent: number, size: number) => void;
  signal?: AbortSignal;
}

const PIECE_BYTES = 8 * 1024 * 1024;

function aborted(): DOMException {
  return new DOMException('The upload was cancelled', 'AbortError');
}

function bodyAnswer<T>(command: string, status: number, text: string, failure: string | null): T {
  if (status === 200) return (text === '' ? null : parseAnswer(text)) as T;
  if (status === 403) throw new Error(`The call of ${command} was refused (HTTP 403)`);
  throw refusedCall(errorText(text), failure);
}

//! The window's scheme takes only bodies held in memory: the file goes as pieces read one at a
//! time, the next sent once the back end has taken the last.
async function sendPieces<T>(
  command: string,
  args: InvokeArgs,
  body: Blob,
  bridge: IpcBridge,
  { onProgress, signal }: BodyCallOptions,
): Promise<T> {
  const url = `/ipc/${encodeURIComponent(command)}`;
  const id = crypto.randomUUID();
  const headers = {
    'Content-Type': 'application/octet-stream',
    'X-Invoke-Key': bridge.key,
    'X-Window-Label': bridge.label,
    'X-Body-Id': id,
    'X-Body-Size': String(body.size),
  };
  let offset = 0;
  try {
    for (;;) {
      if (signal?.aborted) throw aborted();
      const piece = await body.slice(offset, offset + PIECE_BYTES).arrayBuffer();
      const response = await fetch(url, {
        method: 'POST',
        headers: {
          ...headers,
          'X-Body-Offset': String(offset),
          ...(offset === 0 ? { 'X-Ipc-Args': encodeURIComponent(JSON.stringify(args)) } : {}),
        },
        body: piece,
      });
      const text = await response.text();
      offset += piece.byteLength;
      const last = offset >= body.size;
      if (last || response.status !== 200 || text !== 'null') {
        const answer = bodyAnswer<T>(command, response.status, text, response.headers.get(FAILURE_HEADER));
        if (!last) throw new Error(`The call of ${command} ended before its body`);
        onProgress?.(body.size, body.size);
        return answer;
      }
      onProgress?.(offset, body.size);
    }
  } catch (error) {
    if (signal?.aborted)
      void fetch(url, { method: 'POST', headers: { ...headers, 'X-Cancel-Body': id } }).catch(() => undefined);
    throw signal?.aborted ? aborted() : error;
  }
}

//! Calls a command that takes a raw body (a file to upload): the body is sent as it is, never
//! read into the page whole, and the arguments travel in a header. Rejects like `invoke`, and with
//! an AbortError when `signal` ends the call.
export function invokeWithBody<T = unknown>(
  command: string,
  args: InvokeArgs,
  body: Blob,
  options: BodyCallOptions = {},
): Promise<T> {
  const { bridge, kind } = requireTransport();
  if (kind === 'window') return sendPieces<T>(command, args, body, bridge, options);
  const { onProgress, signal } = options;
  return new Promise<T>((resolve, reject) => {
    if (signal?.aborted) {
      reject(aborted());
      return;
    }
    // Only XMLHttpRequest reports how much of a request body has gone out.
    const request = new XMLHttpRequest();
    request.open('POST', `/ipc/${encodeURIComponent(command)}`);
    request.setRequestHeader('Content-Type', 'application/octet-stream');
    request.setRequestHeader('X-Invoke-Key', bridge.key);
    request.setRequestHeader('X-Window-Label', bridge.label);
    request.setRequestHeader('X-Ipc-Args', encodeURIComponent(JSON.stringify(args)));
    // Cancelling closes the connection, which the back end sees.
    const stop = () => request.abort();
    signal?.addEventListener('abort', stop, { once: true });
    const settle = () => signal?.removeEventListener('abort', stop);
    request.upload.onprogress = (event) => onProgress?.(event.loaded, body.size);
    request.onload = () => {
      settle();
      try {
        const answer = bodyAnswer<T>(
          command,
          request.status,
          request.responseText,
          request.getResponseHeader?.(FAILURE_HEADER) ?? null,
        );
        onProgress?.(body.size, body.size);
        resolve(answer);
      } catch (error) {
        reject(error);
      }
    };
    request.onerror = () => {
      settle();
      reject(new Error(`The call of ${command} broke off`));
    };
    request.onabort = () => {
      settle();
      reject(aborted());
    };
    request.send(body);
  });
}

// Browser mode: one event stream for the page, opened by the first listener.
let stream: EventSource | null = null;
let streamOpen: Promise<EventSource> | null = null;
const streamEvents = new Set<string>();

function subscribeStream(source: EventSource, event: string): void {
  if (streamEvents.has(event)) return;
  streamEvents.add(event);
  source.addEventListener(event, (message) => {
    let payload: unknown;
    try {
      payload = parseAnswer((message as MessageEvent<string>).data);
    } catch {
      payload = (message as MessageEvent<string>).data;
    }
    fanOut(event, payload);
  });
}

function dropStream(source: EventSource): void {
  source.close();
  if (stream !== source) return;
  stream = null;
  streamOpen = null;
  streamEvents.clear();
}

function openStream(bridge: IpcBridge): Promise<EventSource> {
  if (streamOpen) return streamOpen;
  const query = `key=${encodeURIComponent(bridge.key)}&label=${encodeURIComponent(bridge.label)}`;
  const source = new EventSource(`/events?${query}`);
  stream = source;
  // Names that have listeners from an earlier stream move to this one.
  for (const [event, registered] of handlers) if (registered.size > 0) subscribeStream(source, event);
  streamOpen = new Promise<EventSource>((resolve, reject) => {
    let opened = false;
    source.addEventListener('open', () => {
      opened = true;
      resolve(source);
    });
    source.addEventListener('error', () => {
      // Before the first open, or once the stream gives up, the next listener starts afresh.
      if (!opened || source.readyState === EventSource.CLOSED) {
        dropStream(source);
        if (!opened) reject(new Error('The event stream could not be opened'));
      }
    });
  });
  return streamOpen;
}

//! Subscribes to a back-end event; resolves once events can arrive, with the function that ends
//! the subscription.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const active = requireTransport();
  let registered = handlers.get(event);
  if (!registered) {
    registered = new Set();
    handlers.set(event, registered);
  }
  // A wrapper per subscription, so that unlistening one of two identical handlers keeps the other.
  const entry: EventHandler = (shellEvent) => handler(shellEvent as ShellEvent<T>);
  registered.add(entry);
  if (active.kind === 'browser') {
    try {
      const source = await openStream(active.bridge);
      subscribeStream(source, event);
    } catch (error) {
      registered.delete(entry);
      throw error;
    }
  }
  return () => {
    handlers.get(event)?.delete(entry);
  };
}

export function currentWindowLabel(): string {
  return transport?.bridge.label ?? DEFAULT_LABEL;
}

export function transportKind(): TransportKind | null {
  return transport?.kind ?? null;
}

//! Browser mode's invoke key, for a request the page cannot add headers to (a form's submission
//! that the browser saves as a download); null in the window.
export function browserInvokeKey(): string | null {
  return transport?.kind === 'browser' ? transport.bridge.key : null;
}
