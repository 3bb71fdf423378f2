// When the page has nothing of its own left to do after a result: no result work (its insights)
// running and no long task for a while. Work that only prepares for later waits for this, so it
// never takes a frame from a result that is still being shown.

let running = 0;
const whenDone = new Set<() => void>();

/** Marks result work as running until the returned function is called (once is enough). */
export function beginResultWork(): () => void {
  running += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    running -= 1;
    if (running > 0) return;
    const waiting = [...whenDone];
    whenDone.clear();
    for (const then of waiting) then();
  };
}

/** Whether result work is running now (a run, or its insights). */
export function resultWorkRunning(): boolean {
  return running > 0;
}

/** Polls this often… */
const POLL_MS = 50;
/** …counts a poll this late as a busy page… */
const LATE_MS = 15;
/** …and waits for this long without one. */
const QUIET_MS = 500;

/** Calls `then` once the page has had no long task for `spell` ms, in an idle moment where the page has them. */
function afterQuietSpell(then: () => void, spell: number): () => void {
  let quietSince = performance.now();
  let due = quietSince + POLL_MS;
  let cancelIdle: () => void = () => undefined;
  const quiet = () => {
    if (typeof requestIdleCallback !== 'function') return then();
    const idle = requestIdleCallback(() => then());
    cancelIdle = () => cancelIdleCallback(idle);
  };
  let handle = setTimeout(function poll() {
    const now = performance.now();
    if (now - due > LATE_MS) quietSince = now;
    if (now - quietSince >= spell) return quiet();
    due = now + POLL_MS;
    handle = setTimeout(poll, POLL_MS);
  }, POLL_MS);
  return () => {
    clearTimeout(handle);
    cancelIdle();
  };
}

/** Calls `work` once no result work is running and the page has been quiet (for `spell` ms, by
 *  default half a second); the returned function cancels it. */
export function whenPageQuiet(work: () => void, spell = QUIET_MS): () => void {
  let cancel: () => void = () => undefined;
  let live = true;
  const attempt = () => {
    cancel = afterQuietSpell(() => {
      if (!live) return;
      if (running === 0) {
        live = false;
        work();
        return;
      }
      const next = () => {
        if (live) attempt();
      };
      whenDone.add(next);
      cancel = () => whenDone.delete(next);
    }, spell);
  };
  attempt();
  return () => {
    live = false;
    cancel();
  };
}
