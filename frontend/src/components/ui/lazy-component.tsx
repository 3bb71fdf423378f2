import { Loader2 } from 'lucide-react';
import { lazy, Suspense, useState, type ComponentType, type ReactElement, type ReactNode } from 'react';

/**
 * A component whose module is fetched the first time it renders, so the first screen does not
 * carry it. `fallback` stands in while it loads: null for dialogs (nothing is shown before they
 * open), `<PaneLoading />` for a pane that fills its place.
 */
export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): ComponentType<P> {
  const Loaded = lazy(() => load().then((component) => ({ default: component })));
  function Deferred(props: P): ReactElement {
    return (
      <Suspense fallback={fallback}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return Deferred;
}

/**
 * A dialog rendered with an `open` (or `visible`, `isOpen`) flag, whose module is fetched when it first
 * opens; from then on it stays mounted, so closing it plays as before.
 */
export function lazyDialog<P extends object>(
  load: () => Promise<ComponentType<P>>,
  flag: 'open' | 'visible' | 'isOpen' = 'open',
): ComponentType<P> {
  const Loaded = lazy(() => load().then((component) => ({ default: component })));
  function Deferred(props: P): ReactElement | null {
    const open = Boolean((props as Record<string, unknown>)[flag]);
    const [opened, setOpened] = useState(open);
    if (open && !opened) setOpened(true);
    if (!open && !opened) return null;
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return Deferred;
}

/** What a pane shows while its module loads: its own background with a small spinner. */
export function PaneLoading(): ReactElement {
  return (
    <div className="flex h-full w-full items-center justify-center bg-background" role="status" aria-busy="true">
      <Loader2 className="h-5 w-5 animate-spin text-muted-foreground" />
    </div>
  );
}
