import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { beginResultWork, whenPageQuiet } from './pageQuiet';

describe('work that waits for a quiet page', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    vi.stubGlobal('requestIdleCallback', undefined);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('runs after a quiet spell, and not before', () => {
    const work = vi.fn();
    whenPageQuiet(work);
    vi.advanceTimersByTime(400);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('waits for result work that runs, then for a quiet spell after it', () => {
    const work = vi.fn();
    const end = beginResultWork();
    whenPageQuiet(work);
    vi.advanceTimersByTime(5_000);
    expect(work).not.toHaveBeenCalled();
    end();
    end(); // a second end changes nothing
    vi.advanceTimersByTime(400);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('starts the spell again after a long task', () => {
    const work = vi.fn();
    whenPageQuiet(work);
    vi.advanceTimersByTime(300);
    // A task of 200 ms: the clock moves on while no timer can run.
    const clock = performance.now.bind(performance);
    vi.spyOn(performance, 'now').mockImplementation(() => clock() + 200);
    vi.advanceTimersByTime(450);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('never runs once cancelled, whether waiting on the spell or on result work', () => {
    const work = vi.fn();
    whenPageQuiet(work)();
    const end = beginResultWork();
    const cancel = whenPageQuiet(work);
    vi.advanceTimersByTime(1_000);
    cancel();
    end();
    vi.advanceTimersByTime(5_000);
    expect(work).not.toHaveBeenCalled();
  });
});
