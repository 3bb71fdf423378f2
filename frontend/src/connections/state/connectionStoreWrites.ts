// The writes every slice of the connection store shares: a status entry, the connected list, a
// connection dropped with all that is kept about it, and the back end's statuses taken in.
import { failureReasons, failureRecord, logger } from '@core';
import { ConnectionApi } from '../api/connectionApi';
import type { BackendConnectionStatus, ConnectionStatusEntry } from '../types';
import type { ConnectionStoreState, StoreGet, StoreSet } from './connectionStoreTypes';

export type StatusKey = 'connectionStatuses' | 'tableConnectionStatuses';

/** The store with no connection in it. */
export const noConnections = () => ({
  connections: [],
  connectionStatuses: {},
  tableConnectionStatuses: {},
  connectedConnectionIds: [],
  activeConnectionId: null,
});

export function disconnected(id: string, previous?: ConnectionStatusEntry): ConnectionStatusEntry {
  return { id, status: 'disconnected', lastConnected: previous?.lastConnected };
}

function sameEntry(a: ConnectionStatusEntry | undefined, b: ConnectionStatusEntry): boolean {
  return !!a && a.status === b.status && a.error === b.error && a.latency === b.latency;
}

function nextEntry(previous: ConnectionStatusEntry | undefined, given: ConnectionStatusEntry): ConnectionStatusEntry {
  const lastConnected =
    given.status === 'connected'
      ? (given.lastConnected ?? new Date())
      : (previous?.lastConnected ?? given.lastConnected);
  return { ...given, lastConnected };
}

export function without<T>(map: Record<string, T>, id: string): Record<string, T> {
  if (!(id in map)) return map;
  const copy = { ...map };
  delete copy[id];
  return copy;
}

export function writeStatus(set: StoreSet, get: StoreGet, key: StatusKey, id: string, entry: ConnectionStatusEntry) {
  const previous = get()[key][id];
  if (sameEntry(previous, entry) && previous?.serverVersion === entry.serverVersion) return;
  set(
    (state) => ({ [key]: { ...state[key], [id]: nextEntry(state[key][id], entry) } }) as Partial<ConnectionStoreState>,
  );
}

export function dropConnection(set: StoreSet, id: string) {
  set((state) => ({
    connections: state.connections.filter((record) => record.id !== id),
    connectionStatuses: without(state.connectionStatuses, id),
    tableConnectionStatuses: without(state.tableConnectionStatuses, id),
    connectedConnectionIds: state.connectedConnectionIds.filter((known) => known !== id),
    activeConnectionId: state.activeConnectionId === id ? null : state.activeConnectionId,
    treeConnectionId: state.treeConnectionId === id ? null : state.treeConnectionId,
  }));
}

export function addConnected(set: StoreSet, id: string) {
  set((state) =>
    state.connectedConnectionIds.includes(id) ? {} : { connectedConnectionIds: [...state.connectedConnectionIds, id] },
  );
}

export function removeConnected(set: StoreSet, id: string) {
  set((state) =>
    state.connectedConnectionIds.includes(id)
      ? { connectedConnectionIds: state.connectedConnectionIds.filter((known) => known !== id) }
      : {},
  );
}

/**
 * The store's statuses with the back end's answers taken in; a connection it is testing right now
 * (connecting) keeps what the page knew.
 */
function withBackendStatuses(
  state: ConnectionStoreState,
  answers: Record<string, BackendConnectionStatus | null | undefined>,
): Partial<ConnectionStoreState> {
  const entries: Record<string, ConnectionStatusEntry> = {};
  for (const [id, answer] of Object.entries(answers)) {
    if (!answer || answer.status === 'connecting') continue;
    const isConnected = answer.status === 'connected';
    entries[id] = nextEntry(state.connectionStatuses[id], {
      id,
      status: isConnected ? 'connected' : 'disconnected',
      error: answer.error,
      latency: answer.latency,
    });
  }
  const connected = new Set(state.connectedConnectionIds);
  for (const [id, entry] of Object.entries(entries)) {
    if (entry.status === 'connected') connected.add(id);
    else connected.delete(id);
  }
  return {
    connectionStatuses: { ...state.connectionStatuses, ...entries },
    tableConnectionStatuses: { ...state.tableConnectionStatuses, ...entries },
    connectedConnectionIds: [...connected],
  };
}

/**
 * Takes in what the back end holds of each connection, at once, then the statuses it tests, which
 * come as late as its slowest server answers.
 */
export async function readBackendStatuses(get: StoreGet, set: StoreSet): Promise<void> {
  const ids = get().connections.map((record) => record.id);
  const held = await Promise.all(
    ids.map((id) =>
      ConnectionApi.getConnectionStatus(id).then(
        (answer) => [id, answer] as const,
        () => null,
      ),
    ),
  );
  set((state) => withBackendStatuses(state, Object.fromEntries(held.filter((entry) => entry !== null))));
  try {
    const statuses = await ConnectionApi.getAllConnectionStatuses();
    set((state) => withBackendStatuses(state, statuses ?? {}));
  } catch (error) {
    logger.warn('同步连接状态失败，将在后续重试:', error);
  }
}

/** The back end's failure itself, or the one a page failure was raised for. */
function backendFailure(error: unknown): unknown {
  let current = error;
  for (let depth = 0; depth < 4 && current instanceof Error && !failureRecord(current); depth += 1)
    current = current.cause;
  return failureRecord(current) ? current : error;
}

/** Whether the failure is a server that could not be reached: by its record's kind or how its request failed. */
export function isUnreachable(error: unknown): boolean {
  const failure = backendFailure(error);
  const kind = failureRecord(failure)?.kind;
  if (kind === 'network' || kind === 'timeout') return true;
  return failureReasons(failure).some((reason) => ['refused', 'unreachable', 'timed_out'].includes(reason));
}
