// A window that shows one tab taken out of the main window.
export interface DetachedTabWindowProps {
  /** The URL-decoded JSON of the tab, as the address carries it. */
  payload: string;
}

export function DetachedTabWindow(_props: DetachedTabWindowProps) {
  return (
    <div data-testid="detached-tab-window" className="flex h-screen w-screen flex-col bg-background text-foreground" />
  );
}
