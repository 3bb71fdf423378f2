import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type FirstScreen = typeof import('./firstScreen');

// A fresh module per case: the wait is once per page.
async function load(): Promise<FirstScreen> {
  vi.resetModules();
  return import('./firstScreen');
}

async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false;
  void promise.then(() => {
    done = true;
  });
  await vi.advanceTimersByTimeAsync(0);
  return done;
}

describe('afterFirstScreen', () => {
  let frames: FrameRequestCallback[] = [];
  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });
  const drawFrame = () => frames.splice(0).forEach((callback) => callback(0));

  it('runs at once where the page began no wait', async () => {
    const { afterFirstScreen } = await load();
    expect(await settled(afterFirstScreen())).toBe(true);
  });

  it('waits for the commit and two frames after it', async () => {
    const { afterFirstScreen, beginFirstScreen, firstScreenCommitted } = await load();
    beginFirstScreen();
    const waiting = afterFirstScreen();
    drawFrame();
    expect(await settled(waiting)).toBe(false);
    firstScreenCommitted();
    drawFrame();
    expect(await settled(waiting)).toBe(false);
    drawFrame();
    expect(await settled(waiting)).toBe(true);
  });

  it('gives up waiting for frames a second after the commit', async () => {
    const { afterFirstScreen, beginFirstScreen, firstScreenCommitted } = await load();
    beginFirstScreen();
    firstScreenCommitted();
    const waiting = afterFirstScreen();
    expect(await settled(waiting)).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await settled(waiting)).toBe(true);
  });
});
