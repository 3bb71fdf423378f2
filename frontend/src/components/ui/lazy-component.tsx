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
): ComponentType<P> & { preload(): void; ready(): Promise<void> } {
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  let loaded: ComponentType<P> | null = null;
  const loadOnce = () =>
    (loading ??= load().then((component) => {
      loaded = component;
      return { default: component };
    }));
  const Loaded = lazy(loadOnce);
  function Deferred(props: P): ReactElement {
    // Once the module is in, a new use renders it at once: a Suspense boundary would still hold
    // back what it shows for a while. A use that started loading keeps its boundary, and its state.
    const [Ready] = useState(() => loaded);
    if (Ready) return <Ready {...props} />;
    return (
      <Suspense fallback={fallback}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  /** Fetches the module ahead of its first use, when the page is about to need it. */
  Deferred.preload = (): void => {
    void Deferred.ready();
  };
  /** Resolves once the module is in, or its fetch failed. */
  Deferred.ready = (): Promise<void> =>
    loadOnce().then(
      () => undefined,
      () => {
        // A failed fetch is tried again (and reported) when the component renders.
        loading = null;
      },
    );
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
