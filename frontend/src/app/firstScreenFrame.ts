// The workbench's frame that the window's loader draws before the page's script runs. The page's
// first commit replaces what the root holds; until the workbench itself is drawn, the start-up's
// placeholder holds the same frame, so that the window does not go blank in between.
let frame: Element | null = null;

/** Takes the loader's frame out of `root`'s hands before the first render; none in browser mode. */
export function takeFirstScreenFrame(root: HTMLElement): void {
  frame = root.querySelector(':scope > [data-first-screen-frame]');
}

export function hasFirstScreenFrame(): boolean {
  return frame !== null;
}

/** The placeholder's ref: the frame moves into it as it is committed. */
export function holdFirstScreenFrame(host: HTMLElement | null): void {
  if (host && frame) host.appendChild(frame);
}
