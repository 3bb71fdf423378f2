// Work that the first screen does not show waits until that screen has been drawn: at start-up it
// would share the one thread with the screen's own rendering. The page's entry begins the wait, the
// root component ends it once the routed content is committed; the work then runs after the next
// two frames (or a second later at most, for a page that draws no frames while hidden). Without a
// begun wait (a component rendered on its own) the work runs at once.
const LATEST_MS = 1000;

let begun = false;
let committed = false;
let release: () => void = () => undefined;
const drawn = new Promise<void>((resolve) => {
  release = resolve;
});

/** A named moment of the start-up in the page's timeline (the start-up benchmark prints them). */
export function markStartup(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`page: ${name}`);
}

/** The page's entry: from here on, deferred work waits for the first screen. */
export function beginFirstScreen(): void {
  begun = true;
  markStartup('entry evaluated');
}

/** The root component: the first screen is committed; it is drawn with the next frames. */
export function firstScreenCommitted(): void {
  if (committed) return;
  committed = true;
  markStartup('first screen committed');
  const latest = setTimeout(release, LATEST_MS);
  const done = () => {
    clearTimeout(latest);
    release();
  };
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(done, 0);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));
}

/** Resolves once the first screen has been drawn (at once where no wait was begun). */
export function afterFirstScreen(): Promise<void> {
  return begun ? drawn : Promise.resolve();
}
