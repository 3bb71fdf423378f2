import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import { hasFirstScreenFrame, holdFirstScreenFrame, takeFirstScreenFrame } from './firstScreenFrame';

function element(attribute: string, text = ''): HTMLDivElement {
  const made = document.createElement('div');
  made.setAttribute(attribute, '');
  made.textContent = text;
  return made;
}

describe('the first screen frame', () => {
  it('stays on screen through the first commit, which replaces what the root holds', async () => {
    const root = document.createElement('div');
    root.append(element('data-first-screen-frame', 'Tessaline'), element('data-loading-screen'));
    document.body.append(root);
    const frame = root.firstElementChild;
    takeFirstScreenFrame(root);
    expect(hasFirstScreenFrame()).toBe(true);

    const reactRoot = createRoot(root);
    await act(async () => reactRoot.render(<div className="contents" ref={holdFirstScreenFrame} />));
    expect(root.querySelector('[data-loading-screen]')).toBeNull();
    expect(root.querySelector('[data-first-screen-frame]')).toBe(frame);

    // The workbench's own render takes the placeholder's place, and the frame goes with it.
    await act(async () => reactRoot.render(<main>workbench</main>));
    expect(root.querySelector('[data-first-screen-frame]')).toBeNull();
    expect(root.textContent).toBe('workbench');
    act(() => reactRoot.unmount());
    root.remove();
  });

  it('is none where the loader drew none', () => {
    const root = document.createElement('div');
    root.append(element('data-loading-screen'));
    takeFirstScreenFrame(root);
    expect(hasFirstScreenFrame()).toBe(false);
  });
});
