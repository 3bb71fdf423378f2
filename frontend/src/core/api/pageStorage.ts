// Browser mode's web storage kept by the program. Each start serves the page on a new port, a new
// origin with an empty `localStorage`; the program keeps the entries in a file of its own instead.
// They are read back before any other module runs (the stores read theirs as they load), and every
// change goes back as a patch a moment later, or at once when the page goes away.
import { browserInvokeKey } from './shell';

const ROUTE = '/page-storage';
const FLUSH_AFTER_MS = 150;
// A request sent while the page unloads may carry at most this much.
const KEEPALIVE_LIMIT = 60 * 1024;

interface Patch {
  set: Record<string, string>;
  remove: string[];
  clear?: boolean;
}

/** Posts the patches; a later patch always goes after an earlier one. */
export function createPageStorageSync(
  send: (body: string, atUnload: boolean) => Promise<unknown>,
  schedule: (flush: () => void) => void,
) {
  let pending = new Map<string, string | null>();
  let cleared = false;
  let scheduled = false;
  let chain: Promise<unknown> = Promise.resolve();

  const flush = (atUnload = false) => {
    scheduled = false;
    if (pending.size === 0 && !cleared) return;
    const patch: Patch = { set: {}, remove: [] };
    if (cleared) patch.clear = true;
    for (const [key, value] of pending) {
      if (value === null) patch.remove.push(key);
      else patch.set[key] = value;
    }
    pending = new Map();
    cleared = false;
    const body = JSON.stringify(patch);
    chain = chain.then(() => send(body, atUnload)).catch(() => undefined);
  };
  const changed = () => {
    if (scheduled) return;
    scheduled = true;
    schedule(() => flush());
  };
  return {
    set(key: string, value: string) {
      pending.set(key, value);
      changed();
    },
    remove(key: string) {
      pending.set(key, null);
      changed();
    },
    clear() {
      pending = new Map();
      cleared = true;
      changed();
    },
    flush,
    /** Resolves once every patch posted so far has been answered. */
    settled: () => chain,
  };
}

function restoreEntries(key: string): void {
  // Synchronous on purpose: the stores read their entries while their modules load, right after.
  const request = new XMLHttpRequest();
  request.open('GET', ROUTE, false);
  request.setRequestHeader('X-Invoke-Key', key);
  request.send();
  if (request.status !== 200) throw new Error(`${request.status} ${request.responseText}`);
  const entries = JSON.parse(request.responseText) as Record<string, unknown>;
  for (const [name, value] of Object.entries(entries)) if (typeof value === 'string') localStorage.setItem(name, value);
}

function keepPageStorage(key: string): void {
  try {
    // Only an origin that holds nothing yet (a new port) takes the program's copy: one that holds
    // entries already is this origin's own, which every change has been sent from.
    if (localStorage.length === 0) restoreEntries(key);
  } catch (error) {
    console.warn('Failed to read the page storage kept by the program:', error);
  }
  const sync = createPageStorageSync(
    (body, atUnload) =>
      fetch(ROUTE, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': key },
        body,
        keepalive: atUnload && body.length <= KEEPALIVE_LIMIT,
      }).then(async (response) => {
        if (!response.ok) console.warn('Failed to keep the page storage:', response.status, await response.text());
      }),
    (flush) => setTimeout(flush, FLUSH_AFTER_MS),
  );
  const storage = window.localStorage;
  const proto = Storage.prototype;
  const { setItem, removeItem, clear } = proto;
  proto.setItem = function (this: Storage, name: string, value: string) {
    setItem.call(this, name, value);
    if (this === storage) sync.set(String(name), String(value));
  };
  proto.removeItem = function (this: Storage, name: string) {
    removeItem.call(this, name);
    if (this === storage) sync.remove(String(name));
  };
  proto.clear = function (this: Storage) {
    clear.call(this);
    if (this === storage) sync.clear();
  };
  window.addEventListener('pagehide', () => sync.flush(true));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') sync.flush(true);
  });
}

const invokeKey = typeof window === 'undefined' ? null : browserInvokeKey();
if (invokeKey) keepPageStorage(invokeKey);
